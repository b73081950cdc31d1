// The GL-free part of drawing a 3DS scene: the nodes to draw with their
// meshes, and the materials and normals of a mesh being compiled.
#include "render/Vo3dsDrawPlan.h"

#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <cstring>

namespace {

// A name of lib3ds's 64-byte buffers, up to its terminating zero.
template <size_t N>
std::string_view NameOf(const char (&name)[N])
{
    return {name, strnlen(name, N)};
}

template <typename Entry>
void Index(std::unordered_map<std::string_view, Entry*>& index, Entry* list, size_t& steps)
{
    for (Entry* entry = list; entry; entry = entry->next, ++steps)
        index.emplace(NameOf(entry->name), entry); // keeps the first of a name
}

template <typename Entry>
Entry* Find(const std::unordered_map<std::string_view, Entry*>& index, std::string_view name)
{
    auto found = index.find(name);
    return found == index.end() ? nullptr : found->second;
}

} // namespace

Vo3dsDrawPlan::Vo3dsDrawPlan(Lib3dsFile& scene)
{
    Index(m_meshes, scene.meshes, m_steps);
    Index(m_materials, scene.materials, m_steps);
    Walk(scene.nodes);
}

// Children first, in list order, then the node; without recursion, as the
// tree may stand as deep as the chunk check lets it.
void Vo3dsDrawPlan::Walk(Lib3dsNode* first)
{
    struct Step {
        Lib3dsNode* Node;
        Lib3dsNode* NextChild;
    };
    std::vector<Step> path;
    for (Lib3dsNode* top = first; top; top = top->next) {
        path.push_back({top, top->childs});
        while (!path.empty()) {
            Lib3dsNode* child = path.back().NextChild;
            if (child) {
                path.back().NextChild = child->next;
                path.push_back({child, child->childs});
                continue;
            }
            Visit(path.back().Node);
            path.pop_back();
        }
    }
}

void Vo3dsDrawPlan::Visit(Lib3dsNode* node)
{
    ++m_steps;
    if (node->type != LIB3DS_OBJECT_NODE || NameOf(node->name) == "$$$DUMMY")
        return;
    Lib3dsMesh* mesh = Find(m_meshes, NameOf(node->data.object.morph));
    if (!mesh)
        mesh = Find(m_meshes, NameOf(node->name));
    if (mesh)
        m_drawn.push_back({node, mesh});
}

bool Vo3dsDrawPlan::Prepare(const Lib3dsMesh& mesh, Vo3dsMeshLook& look) const
{
    look.Materials.assign(mesh.faces, nullptr);
    look.MaterialLookUps = 0;
    std::string_view previous;
    Lib3dsMaterial* material = nullptr;
    for (size_t p = 0; p < mesh.faces; ++p) {
        const std::string_view name = NameOf(mesh.faceL[p].material);
        if (name.empty())
            continue;
        if (!previous.data() || name != previous) {
            material = Find(m_materials, name);
            previous = name;
            ++look.MaterialLookUps;
        }
        look.Materials[p] = material;
    }
    look.Normals.resize(size_t(mesh.faces) * 3);
    look.NormalsWork = VoVertexNormals(mesh, look.Normals.data());
    return look.NormalsWork.Done;
}
