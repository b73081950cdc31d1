/*
 * Compares two lib3ds scenes and reports where they first differ, or returns an empty string. A
 * Comparison object keeps the first mismatch in Difference, and each later check does nothing once
 * it is set. Lists and Nodes set Where to the entry being checked, so a message reads like "mesh
 * 2: faces". VoSceneDifference checks the ambient light, then meshes, materials, cameras and
 * lights in their linked lists, then the node tree. Values are compared as raw bytes, so 0.0 and
 * -0.0 differ, while two identical NaNs match.
 */
#include "SceneCompare.h"

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

class Comparison {
public:
    // Stays empty until the first mismatch. The checks test it so that only the first difference
    // is kept.
    std::string Difference;

    template <typename T>
    void Same(const char* what, const T& a, const T& b)
    {
        // memcmp covers every byte of T, including any padding, so equality is bitwise rather than
        // by the value operator.
        if (Difference.empty() && std::memcmp(&a, &b, sizeof(T)) != 0)
            Difference = Where + what;
    }
    void SameName(const char* what, const char* a, const char* b)
    {
        // A name mismatch reports both strings, for example "material 1: name (red against blue)".
        if (Difference.empty() && std::strcmp(a, b) != 0)
            Difference = Where + what + " (" + a + " against " + b + ")";
    }
    std::string Where;

    // Two lists of lib3ds entries, entry by entry, each pair by `fields`.
    template <typename Entry, typename Fields>
    void Lists(const char* kind, const Entry* a, const Entry* b, Fields fields)
    {
        // Both lists are walked in step. When one ends first, the loop reports "missing" at that
        // index and returns before following a null next.
        for (size_t n = 0; Difference.empty() && (a || b); ++n, a = a->next, b = b->next) {
            Where = kind + (" " + std::to_string(n)) + ": ";
            if (!a || !b) {
                Difference = Where + "missing";
                return;
            }
            SameName("name", a->name, b->name);
            fields(*a, *b);
        }
    }

    void Mesh(const Lib3dsMesh& a, const Lib3dsMesh& b)
    {
        // Counts are compared first, and a mismatch returns before the loops, so neither array is
        // indexed past the shorter one's length.
        Same("matrix", a.matrix, b.matrix);
        Same("points", a.points, b.points);
        Same("faces", a.faces, b.faces);
        if (!Difference.empty())
            return;
        for (Lib3dsDword p = 0; p < a.points; ++p)
            Same("point", a.pointL[p].pos, b.pointL[p].pos);
        for (Lib3dsDword f = 0; f < a.faces && Difference.empty(); ++f) {
            Same("face points", a.faceL[f].points, b.faceL[f].points);
            Same("face smoothing", a.faceL[f].smoothing, b.faceL[f].smoothing);
            Same("face normal", a.faceL[f].normal, b.faceL[f].normal);
            SameName("face material", a.faceL[f].material, b.faceL[f].material);
        }
    }

    void Material(const Lib3dsMaterial& a, const Lib3dsMaterial& b)
    {
        Same("ambient", a.ambient, b.ambient);
        Same("diffuse", a.diffuse, b.diffuse);
        Same("specular", a.specular, b.specular);
        Same("shininess", a.shininess, b.shininess);
        Same("two-sided", a.two_sided, b.two_sided);
    }

    void Camera(const Lib3dsCamera& a, const Lib3dsCamera& b)
    {
        Same("position", a.position, b.position);
        Same("target", a.target, b.target);
        Same("roll", a.roll, b.roll);
        Same("field of view", a.fov, b.fov);
        Same("near range", a.near_range, b.near_range);
        Same("far range", a.far_range, b.far_range);
    }

    void Light(const Lib3dsLight& a, const Lib3dsLight& b)
    {
        Same("colour", a.color, b.color);
        Same("position", a.position, b.position);
        Same("spot light", a.spot_light, b.spot_light);
        Same("spot", a.spot, b.spot);
    }

    void NodeData(const Lib3dsNode& a, const Lib3dsNode& b)
    {
        SameName("name", a.name, b.name);
        Same("type", a.type, b.type);
        Same("identifier", a.node_id, b.node_id);
        Same("parent", a.parent_id, b.parent_id);
        Same("matrix", a.matrix, b.matrix);
        if (!Difference.empty())
            return;
        // Only the data member for the node's type is compared. The types are already known to be
        // equal here, because of the early return above.
        switch (a.type) {
        case LIB3DS_AMBIENT_NODE:
            Same("colour", a.data.ambient.col, b.data.ambient.col);
            break;
        case LIB3DS_OBJECT_NODE: {
            const Lib3dsObjectData &x = a.data.object, &y = b.data.object;
            Same("pivot", x.pivot, y.pivot);
            Same("position", x.pos, y.pos);
            Same("rotation", x.rot, y.rot);
            Same("scale", x.scl, y.scl);
            Same("hidden", x.hide, y.hide);
            SameName("morph", x.morph, y.morph);
            break;
        }
        case LIB3DS_CAMERA_NODE:
            Same("position", a.data.camera.pos, b.data.camera.pos);
            Same("field of view", a.data.camera.fov, b.data.camera.fov);
            Same("roll", a.data.camera.roll, b.data.camera.roll);
            break;
        case LIB3DS_TARGET_NODE:
            Same("position", a.data.target.pos, b.data.target.pos);
            break;
        case LIB3DS_LIGHT_NODE:
            Same("position", a.data.light.pos, b.data.light.pos);
            Same("colour", a.data.light.col, b.data.light.col);
            Same("hot spot", a.data.light.hotspot, b.data.light.hotspot);
            Same("fall-off", a.data.light.falloff, b.data.light.falloff);
            Same("roll", a.data.light.roll, b.data.light.roll);
            break;
        case LIB3DS_SPOT_NODE:
            Same("position", a.data.spot.pos, b.data.spot.pos);
            break;
        default:
            break;
        }
    }

    // Both trees in the same order, without recursion.
    void Nodes(const Lib3dsNode* a, const Lib3dsNode* b)
    {
        // An explicit stack of sibling-chain pairs: each popped pair is walked along next, and
        // each node's pair of child chains is pushed for later.
        std::vector<std::pair<const Lib3dsNode*, const Lib3dsNode*>> siblings{{a, b}};
        size_t n = 0;
        while (!siblings.empty() && Difference.empty()) {
            auto [x, y] = siblings.back();
            siblings.pop_back();
            // n numbers the nodes in visit order. Both trees are visited the same way, so equal
            // numbers name corresponding nodes.
            for (; Difference.empty() && (x || y); x = x->next, y = y->next, ++n) {
                Where = "node " + std::to_string(n) + ": ";
                if (!x || !y) {
                    Difference = Where + "missing";
                    return;
                }
                NodeData(*x, *y);
                // Null child pairs are pushed too. When popped, they fail the loop condition at
                // once and are dropped.
                siblings.emplace_back(x->childs, y->childs);
            }
        }
    }
};

} // namespace

std::string VoSceneDifference(const Lib3dsFile& a, const Lib3dsFile& b)
{
    Comparison c;
    c.Where = "scene: ";
    c.Same("ambient light", a.ambient, b.ambient);
    c.Lists("mesh", a.meshes, b.meshes, [&](auto& x, auto& y) { c.Mesh(x, y); });
    c.Lists("material", a.materials, b.materials, [&](auto& x, auto& y) { c.Material(x, y); });
    c.Lists("camera", a.cameras, b.cameras, [&](auto& x, auto& y) { c.Camera(x, y); });
    c.Lists("light", a.lights, b.lights, [&](auto& x, auto& y) { c.Light(x, y); });
    c.Nodes(a.nodes, b.nodes);
    return c.Difference;
}
