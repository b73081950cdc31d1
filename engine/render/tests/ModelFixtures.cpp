/*
 * Writes small model files with Cal3D's and lib3ds's own savers, reads Cal3D parts back through
 * the library loader to count what it holds, and builds lib3ds meshes and scenes in memory. The
 * Cal3D writers build core skeleton, mesh, material and animation objects and save each one under
 * a base path plus an extension. The first letter of that extension selects binary or XML.
 * Animation tracks are freed explicitly after each save or load. VoWrite3ds fills one Lib3dsFile
 * from a fixture, saves it and frees it, while the in-memory builders return unique_ptrs whose
 * deleters call lib3ds's free routines. The byte helpers assemble little-endian 3DS chunks by
 * hand.
 */
#include "ModelFixtures.h"

#include <cal3d/coreanimation.h>
#include <cal3d/corebone.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/corematerial.h>
#include <cal3d/coremesh.h>
#include <cal3d/coreskeleton.h>
#include <cal3d/coresubmesh.h>
#include <cal3d/coretrack.h>
#include <cal3d/loader.h>
#include <cal3d/saver.h>

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>
#include <lib3ds/viewport.h>
#include <lib3ds/vector.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

// A core animation leaves its tracks to whoever made them.
void FreeTracks(CalCoreAnimation& animation)
{
    for (CalCoreTrack* track : animation.getListCoreTrack()) {
        track->destroy();
        delete track;
    }
    // Clearing the list leaves no dangling pointers behind when the animation itself is destroyed
    // afterwards.
    animation.getListCoreTrack().clear();
}

// Saves a one-track animation on bone 0 with two keyframes and identity rotations. With duration 1
// and end (0, -60, 0), the keys are position 0 at t = 0 and (0, -60, 0) at t = 1.
void WriteAnimation(const std::string& path, float duration, const CalVector& end)
{
    CalCoreAnimationPtr animation(new CalCoreAnimation());
    animation->setDuration(duration);
    auto* track = new CalCoreTrack();
    track->create();
    track->setCoreBoneId(0);
    for (int i = 0; i < 2; ++i) {
        auto* key = new CalCoreKeyframe();
        key->create();
        // i * duration puts the first key at 0 and the second at the full duration, so the keys
        // span the whole animation.
        key->setTime(i * duration);
        key->setTranslation(i ? end : CalVector(0, 0, 0));
        key->setRotation(CalQuaternion(0, 0, 0, 1));
        track->addCoreKeyframe(key);
    }
    animation->addCoreTrack(track);
    CalSaver::saveCoreAnimation(path, animation.get());
    // The tracks were created here and are not freed with the animation, so they are released once
    // the save is done.
    FreeTracks(*animation);
}

} // namespace

// The skeleton, mesh and material take the fixture's Name, but the two animations always take the
// fixed names walk and run in the same folder.
void VoWriteCalModel(const VoCalFixture& f)
{
    std::filesystem::create_directories(f.Folder);
    const std::string base = f.Folder + "/" + f.Name;
    // The suffixes sf, mf, rf and af are appended to this. For Name "hero" without Xml, that gives
    // hero.csf, hero.cmf, hero.crf, walk.caf and run.caf.
    const std::string x = f.Xml ? ".x" : ".c";

    CalCoreSkeletonPtr skeleton(new CalCoreSkeleton());
    auto* bone = new CalCoreBone("root");
    bone->setParentId(-1);
    bone->setTranslation(CalVector(0, 0, 0));
    bone->setRotation(CalQuaternion(0, 0, 0, 1));
    bone->setTranslationBoneSpace(CalVector(0, 0, 0));
    bone->setRotationBoneSpace(CalQuaternion(0, 0, 0, 1));
    bone->setCoreSkeleton(skeleton.get());
    skeleton->addCoreBone(bone);
    // The bone is tied to its skeleton and the skeleton's state is computed before saving.
    skeleton->calculateState();
    CalSaver::saveCoreSkeleton(base + x + "sf", skeleton.get());

    CalCoreMeshPtr mesh(new CalCoreMesh());
    auto* submesh = new CalCoreSubmesh();
    // Room for 4 vertices, no texture-coordinate sets, 2 faces and no springs, matching what the
    // loops below fill.
    submesh->reserve(4, 0, 2, 0);
    submesh->setCoreMaterialThreadId(0);
    submesh->setLodCount(0);
    // These are (y, z) pairs with x fixed at 0, so the square spans 10 to 40 on both axes with its
    // normal along +x.
    const float corners[4][2] = {{10, 10}, {40, 10}, {40, 40}, {10, 40}};
    for (int i = 0; i < 4; ++i) {
        CalCoreSubmesh::Vertex v;
        v.position = CalVector(0, corners[i][0], corners[i][1]);
        v.normal = CalVector(1, 0, 0);
        v.collapseId = -1;
        v.faceCollapseCount = 0;
        // Each vertex is weighted wholly (1.0) to bone 0, the only bone.
        v.vectorInfluence.push_back({0, 1.0f});
        submesh->setVertex(i, v);
    }
    // The two triangles split the square along its diagonal from corner 0 to corner 2.
    submesh->setFace(0, CalCoreSubmesh::Face{{0, 1, 2}});
    submesh->setFace(1, CalCoreSubmesh::Face{{0, 2, 3}});
    mesh->addCoreSubmesh(submesh);
    CalSaver::saveCoreMesh(base + x + "mf", mesh.get());

    CalCoreMaterialPtr material(new CalCoreMaterial());
    material->setAmbientColor({0, 0, 0, 255});
    material->setDiffuseColor({f.Diffuse[0], f.Diffuse[1], f.Diffuse[2], 255});
    material->setSpecularColor({0, 0, 0, 255});
    material->setShininess(0.0f);
    // One map slot per file name, filled in order at indices 0 to n-1, with no user data.
    material->reserve(int(f.Maps.size()));
    for (size_t i = 0; i < f.Maps.size(); ++i) {
        CalCoreMaterial::Map map;
        map.strFilename = f.Maps[i];
        map.userData = nullptr;
        material->setMap(int(i), map);
    }
    CalSaver::saveCoreMaterial(base + x + "rf", material.get());

    WriteAnimation(f.Folder + "/walk" + x + "af", 1.0f, CalVector(0, -60, 0));
    // Run ends where it starts, at the origin, so the bone stands still for its 2 seconds.
    WriteAnimation(f.Folder + "/run" + x + "af", 2.0f, CalVector(0, 0, 0));
}

namespace {

// With detailed set, builds 4 vertices, 2 texture sets, 2 faces and 1 spring on material thread 0,
// with one level-of-detail step in which vertex 3 collapses onto vertex 2 and takes one face.
// Otherwise it builds 3 vertices, one face, no maps and no springs on thread 1.
CalCoreSubmesh* RichSubmesh(bool detailed)
{
    const int vertices = detailed ? 4 : 3, maps = detailed ? 2 : 0, springs = detailed ? 1 : 0;
    auto* submesh = new CalCoreSubmesh();
    submesh->reserve(vertices, maps, detailed ? 2 : 1, springs);
    submesh->setCoreMaterialThreadId(detailed ? 0 : 1);
    submesh->setLodCount(detailed ? 1 : 0);
    for (int i = 0; i < vertices; ++i) {
        CalCoreSubmesh::Vertex v;
        // Vertex i sits at (i, i % 2, 1). For example, vertex 3 sits at (3, 1, 1).
        v.position = CalVector(float(i), float(i % 2), 1.0f);
        v.normal = CalVector(0, 0, 1);
        v.collapseId = detailed && i == 3 ? 2 : -1;
        v.faceCollapseCount = detailed && i == 3 ? 1 : 0;
        // Detailed vertices split their weight 0.75 to bone 0 and 0.25 to bone 1. Plain ones carry
        // only the 0.75 on bone 0.
        v.vectorInfluence.push_back({0, 0.75f});
        if (detailed)
            v.vectorInfluence.push_back({1, 0.25f});
        submesh->setVertex(i, v);
        for (int m = 0; m < maps; ++m)
            submesh->setTextureCoordinate(i, m, CalCoreSubmesh::TextureCoordinate{0.5f * float(m), 0.25f});
        // Physical properties are given only when the submesh has a spring, with each vertex
        // weighted 0.5.
        if (springs) {
            CalCoreSubmesh::PhysicalProperty physique;
            physique.weight = 0.5f;
            submesh->setPhysicalProperty(i, physique);
        }
    }
    if (springs) {
        // One spring joins vertices 0 and 1, with idle length 2.
        CalCoreSubmesh::Spring spring;
        spring.vertexId[0] = 0;
        spring.vertexId[1] = 1;
        spring.springCoefficient = 1.0f;
        spring.idleLength = 2.0f;
        submesh->setSpring(0, spring);
    }
    submesh->setFace(0, CalCoreSubmesh::Face{{0, 1, 2}});
    if (detailed)
        submesh->setFace(1, CalCoreSubmesh::Face{{0, 2, 3}});
    return submesh;
}

} // namespace

void VoWriteCalRichParts(const std::string& folder, bool xml)
{
    std::filesystem::create_directories(folder);
    // For example, a binary write produces rich.csf, rich.cmf and rich.caf. No material is
    // written.
    const std::string base = folder + "/rich" + (xml ? ".x" : ".c");

    CalCoreSkeletonPtr skeleton(new CalCoreSkeleton());
    for (int b = 0; b < 2; ++b) {
        auto* bone = new CalCoreBone(b ? "arm" : "root");
        bone->setParentId(b ? 0 : -1);
        bone->setTranslation(CalVector(0, 0, float(b)));
        bone->setRotation(CalQuaternion(0, 0, 0, 1));
        // The bone-space translation is the negation of the translation: the arm sits at z = 1
        // with bone space z = -1.
        bone->setTranslationBoneSpace(CalVector(0, 0, -float(b)));
        bone->setRotationBoneSpace(CalQuaternion(0, 0, 0, 1));
        bone->setCoreSkeleton(skeleton.get());
        skeleton->addCoreBone(bone);
    }
    skeleton->getCoreBone(0)->addChildId(1);
    skeleton->calculateState();
    CalSaver::saveCoreSkeleton(base + "sf", skeleton.get());

    CalCoreMeshPtr mesh(new CalCoreMesh());
    mesh->addCoreSubmesh(RichSubmesh(true));
    mesh->addCoreSubmesh(RichSubmesh(false));
    CalSaver::saveCoreMesh(base + "mf", mesh.get());

    CalCoreAnimationPtr animation(new CalCoreAnimation());
    animation->setDuration(0.5f);
    // One track per bone, each with a single keyframe at time 0 holding that bone's own
    // translation.
    for (int b = 0; b < 2; ++b) {
        auto* track = new CalCoreTrack();
        track->create();
        track->setCoreBoneId(b);
        auto* key = new CalCoreKeyframe();
        key->create();
        key->setTime(0.0f);
        key->setTranslation(CalVector(0, 0, float(b)));
        key->setRotation(CalQuaternion(0, 0, 0, 1));
        track->addCoreKeyframe(key);
        animation->addCoreTrack(track);
    }
    CalSaver::saveCoreAnimation(base + "af", animation.get());
    FreeTracks(*animation);
}

// The part kind is taken from the second-to-last character of the path, lowercased, so "a.csf" and
// "a.XSF" both count as skeletons. Any other letter, or a path shorter than 3 characters, returns
// false. The counts are reset to a default-constructed value first, so fields that do not apply to
// the kind keep that value.
bool VoCalLibraryCounts(const std::string& path, CalCoreSkeleton* skeleton, VoCalPartCounts& counts)
{
    counts = VoCalPartCounts();
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    const char kind = path.size() < 3 ? '?' : char(std::tolower(static_cast<unsigned char>(path[path.size() - 2])));
    switch (kind) {
    case 's': {
        CalCoreSkeletonPtr loaded = CalLoader::loadCoreSkeleton(path);
        if (!loaded)
            return false;
        counts.Bones = int32_t(loaded->getVectorCoreBone().size());
        return true;
    }
    case 'a': {
        // The animation is loaded against the caller's skeleton, which may have to match the bones
        // its tracks name.
        CalCoreAnimationPtr loaded = CalLoader::loadCoreAnimation(path, skeleton);
        if (!loaded)
            return false;
        counts.Duration = loaded->getDuration();
        for (CalCoreTrack* track : loaded->getListCoreTrack()) {
            ++counts.Tracks;
            // Tracks counts the tracks, and Keyframes sums their keyframes over all tracks.
            counts.Keyframes += track->getCoreKeyframeCount();
        }
        // The loaded tracks are released here too, as with those built in this file.
        FreeTracks(*loaded);
        return true;
    }
    case 'm': {
        CalCoreMeshPtr loaded = CalLoader::loadCoreMesh(path);
        if (!loaded)
            return false;
        counts.Submeshes = loaded->getCoreSubmeshCount();
        for (CalCoreSubmesh* submesh : loaded->getVectorCoreSubmesh()) {
            counts.Vertices += submesh->getVertexCount();
            counts.Faces += submesh->getFaceCount();
            counts.Springs += submesh->getSpringCount();
            // Maps adds each submesh's number of texture-coordinate sets.
            counts.Maps += int64_t(submesh->getVectorVectorTextureCoordinate().size());
            // Sums every index of every face. For the square's faces {0,1,2} and {0,2,3}, the sum
            // is 8.
            for (const CalCoreSubmesh::Face& face : submesh->getVectorFace())
                for (CalIndex vertex : face.vertexId)
                    counts.FaceIndexSum += vertex;
        }
        return true;
    }
    case 'r': {
        CalCoreMaterialPtr loaded = CalLoader::loadCoreMaterial(path);
        if (!loaded)
            return false;
        // For a material, Maps is its map count rather than a count of texture sets.
        counts.Maps = loaded->getMapCount();
        return true;
    }
    default:
        return false;
    }
}

namespace {

// Makes a new object node with one key on each track: a position key as newly made, a rotation key
// with its axis along +z, and a scale key of 1 on all axes. The name must fit the node's name
// array.
Lib3dsNode* ObjectNode(const char* name, unsigned id, unsigned parent)
{
    Lib3dsNode* node = lib3ds_node_new_object();
    std::strcpy(node->name, name);
    node->node_id = Lib3dsWord(id);
    node->parent_id = Lib3dsWord(parent);
    Lib3dsLin3Key* pos = lib3ds_lin3_key_new();
    lib3ds_lin3_track_insert(&node->data.object.pos_track, pos);
    Lib3dsQuatKey* rot = lib3ds_quat_key_new();
    rot->axis[2] = 1.0f;
    lib3ds_quat_track_insert(&node->data.object.rot_track, rot);
    Lib3dsLin3Key* scl = lib3ds_lin3_key_new();
    scl->value[0] = scl->value[1] = scl->value[2] = 1.0f;
    lib3ds_lin3_track_insert(&node->data.object.scl_track, scl);
    return node;
}

// Lays out two views, the second at (100, 50), in a 640 by 480 area, with a top default view 300
// wide.
void AddViews(Lib3dsViewport& viewport)
{
    viewport.layout.style = 3;
    viewport.layout.active = 1;
    viewport.layout.size[0] = 640;
    viewport.layout.size[1] = 480;
    // The views must be allocated before viewL[1] is written below.
    lib3ds_viewport_set_views(&viewport, 2);
    viewport.layout.viewL[1].position[0] = 100;
    viewport.layout.viewL[1].position[1] = 50;
    viewport.default_view.type = LIB3DS_VIEW_TYPE_TOP;
    viewport.default_view.width = 300.0f;
}

// Adds a material "skin" whose first texture map names the given file, mirrored and scaled 2 along
// u and 1 along v, and points every face of the mesh at it.
void AddTextureMaterial(Lib3dsFile& file, Lib3dsMesh& mesh, const std::string& map)
{
    Lib3dsMaterial* material = lib3ds_material_new();
    std::strcpy(material->name, "skin");
    // Copies at most one byte less than the name array, so a long map name is cut short.
    std::strncpy(material->texture1_map.name, map.c_str(), sizeof material->texture1_map.name - 1);
    material->texture1_map.flags = LIB3DS_MIRROR;
    material->texture1_map.scale[0] = 2.0f;
    material->texture1_map.scale[1] = 1.0f;
    lib3ds_file_insert_material(&file, material);
    for (Lib3dsDword p = 0; p < mesh.faces; ++p)
        std::strcpy(mesh.faceL[p].material, "skin");
}

} // namespace

// Returns what lib3ds_file_save reports. The file is freed whether or not the save succeeds.
bool VoWrite3ds(const std::string& path, const Vo3dsFixture& f)
{
    Lib3dsFile* file = lib3ds_file_new();
    file->ambient[0] = file->ambient[1] = file->ambient[2] = f.Ambient;
    Lib3dsMesh* mesh = lib3ds_mesh_new("box");
    lib3ds_mesh_new_point_list(mesh, Lib3dsDword(f.Points.size()));
    for (size_t i = 0; i < f.Points.size(); ++i)
        for (int k = 0; k < 3; ++k)
            mesh->pointL[i].pos[k] = f.Points[i][k];
    // Without explicit faces, each consecutive triple of points makes one face. For example, 7
    // points give 2 faces from points 0 to 5, and point 6 is left unused.
    lib3ds_mesh_new_face_list(mesh, Lib3dsDword(f.Faces.empty() ? f.Points.size() / 3 : f.Faces.size()));
    for (Lib3dsDword p = 0; p < mesh->faces; ++p) {
        Lib3dsFace& face = mesh->faceL[p];
        for (int i = 0; i < 3; ++i)
            face.points[i] = Lib3dsWord(f.Faces.empty() ? 3 * p + i : f.Faces[p][i]);
        // Faces beyond the Smoothing list get no groups (0), and faces beyond FaceMaterials keep
        // the material they were created with.
        face.smoothing = p < f.Smoothing.size() ? f.Smoothing[p] : 0;
        if (p < f.FaceMaterials.size())
            std::strcpy(face.material, f.FaceMaterials[p].c_str());
    }
    // The mesh is filed in the scene and is released with it by lib3ds_file_free below.
    lib3ds_file_insert_mesh(file, mesh);
    if (f.Views) {
        AddViews(file->viewport);
        // The scene-data viewport and the key-frame viewport get the same layout.
        AddViews(file->viewport_keyf);
    }
    if (!f.TextureMap.empty())
        AddTextureMaterial(*file, *mesh, f.TextureMap);
    if (f.Gradient) {
        Lib3dsBackground& background = file->background;
        background.gradient.use = LIB3DS_TRUE;
        // Only the top and middle colours are set here. The bottom keeps what the new file holds.
        background.gradient.percent = 0.4f;
        for (int k = 0; k < 3; ++k) {
            background.gradient.top[k] = 1.0f;
            background.gradient.middle[k] = 0.5f;
        }
    }
    for (const Vo3dsFixture::Material& m : f.Materials) {
        Lib3dsMaterial* material = lib3ds_material_new();
        std::strcpy(material->name, m.Name.c_str());
        std::fill(material->ambient, material->ambient + 3, 0.0f);
        std::fill(material->specular, material->specular + 3, 0.0f);
        std::copy(m.Diffuse.begin(), m.Diffuse.end(), material->diffuse);
        // Ambient and specular are zeroed, and the diffuse alpha is forced to 1 after the three
        // given channels.
        material->diffuse[3] = 1.0f;
        lib3ds_file_insert_material(file, material);
    }
    // Parent id given to root nodes here.
    const unsigned none = 65535;
    // Chain takes precedence over Dummy, and Dummy over Node. With Chain 3, node 0 is a root, node
    // 1 sits under 0 and node 2 sits under 1, all named "box".
    if (f.Chain) {
        for (unsigned id = 0; id < f.Chain; ++id)
            lib3ds_file_insert_node(file, ObjectNode("box", id, id ? id - 1 : none));
    } else if (f.Dummy) {
        lib3ds_file_insert_node(file, ObjectNode("$$$DUMMY", 0, none));
        lib3ds_file_insert_node(file, ObjectNode("box", 1, 0));
    } else if (f.Node) {
        lib3ds_file_insert_node(file, ObjectNode("box", 0, none));
    }
    if (f.SecondNode) {
        // A further root node, id 2, for the same mesh "box" under the instance name "again".
        Lib3dsNode* again = ObjectNode("box", 2, none);
        std::strcpy(again->data.object.instance, "again");
        lib3ds_file_insert_node(file, again);
    }
    if (f.Camera) {
        // The camera sits at x = 50 with a 45-degree field of view and a far range of 100.
        Lib3dsCamera* camera = lib3ds_camera_new("Cam1");
        camera->position[0] = 50.0f;
        camera->fov = 45.0f;
        camera->far_range = 100.0f;
        lib3ds_file_insert_camera(file, camera);
    }
    if (f.Light) {
        Lib3dsLight* light = lib3ds_light_new("Lamp");
        light->color[0] = light->color[1] = light->color[2] = 1.0f;
        light->position[0] = 20.0f;
        lib3ds_file_insert_light(file, light);
    }
    // The result is kept so the file can be freed before returning.
    bool ok = lib3ds_file_save(file, path.c_str());
    lib3ds_file_free(file);
    return ok;
}

namespace {

// Visits children before the node itself, so descendants come first in the list. Non-object nodes
// and "$$$DUMMY" nodes are skipped, but their children are still visited. The mesh is looked up by
// morph name, then by the node's own name, and a node with neither is left out.
void DrawnByTheLibrary(Lib3dsFile& scene, Lib3dsNode* node, std::vector<Vo3dsDrawnNode>& drawn)
{
    for (Lib3dsNode* child = node->childs; child; child = child->next)
        DrawnByTheLibrary(scene, child, drawn);
    if (node->type != LIB3DS_OBJECT_NODE || std::strcmp(node->name, "$$$DUMMY") == 0)
        return;
    Lib3dsMesh* mesh = lib3ds_file_mesh_by_name(&scene, node->data.object.morph);
    if (!mesh)
        mesh = lib3ds_file_mesh_by_name(&scene, node->name);
    if (mesh)
        drawn.push_back({node, mesh});
}

} // namespace

std::vector<Vo3dsDrawnNode> VoDrawnByTheLibrary(Lib3dsFile& scene)
{
    std::vector<Vo3dsDrawnNode> drawn;
    // Top-level nodes are taken in the order of the scene's node list.
    for (Lib3dsNode* node = scene.nodes; node; node = node->next)
        DrawnByTheLibrary(scene, node, drawn);
    return drawn;
}

// Fills a flat buffer with lib3ds's normals, three floats per corner and three corners per face,
// and compares them with the given ones by bit pattern. So 0.0 and -0.0 differ, while any two NaNs
// match. The caller's array must hold mesh.faces * 3 normals.
std::string VoNormalsAgainstTheLibrary(const Lib3dsMesh& mesh, const std::array<float, 3>* normals)
{
    const size_t corners = size_t(mesh.faces) * 3;
    std::vector<float> theirs(corners * 3);
    if (corners)
        lib3ds_mesh_calculate_normals(const_cast<Lib3dsMesh*>(&mesh), reinterpret_cast<Lib3dsVector*>(theirs.data()));
    size_t differing = 0;
    std::string first;
    for (size_t c = 0; c < corners; ++c)
        for (size_t k = 0; k < 3; ++k) {
            const float a = normals[c][k], b = theirs[3 * c + k];
            if (std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b)))
                continue;
            // The post-increment makes only the first mismatch build the message, while every
            // mismatch is counted.
            if (!differing++)
                first = "corner " + std::to_string(c) + " axis " + std::to_string(k) + ": " + std::to_string(a) +
                        " against the library's " + std::to_string(b);
        }
    // For example: "corner 4 axis 1: 0.000000 against the library's 1.000000 (2 components
    // differ)". A full match returns an empty string.
    return differing ? first + " (" + std::to_string(differing) + " components differ)" : std::string();
}

void Vo3dsMeshFree::operator()(Lib3dsMesh* mesh) const
{
    lib3ds_mesh_free(mesh);
}

void Vo3dsFileFree::operator()(Lib3dsFile* file) const
{
    lib3ds_file_free(file);
}

// Points and faces are copied in order, and each face's normal is computed from its three points
// with lib3ds_vector_normal. Face indices must lie within the points.
Vo3dsMeshPtr VoMake3dsMesh(const std::vector<std::array<float, 3>>& points,
                           const std::vector<std::array<unsigned, 3>>& faces, const std::vector<uint32_t>& smoothing,
                           const char* name)
{
    Vo3dsMeshPtr mesh(lib3ds_mesh_new(name));
    lib3ds_mesh_new_point_list(mesh.get(), Lib3dsDword(points.size()));
    for (size_t i = 0; i < points.size(); ++i)
        std::copy(points[i].begin(), points[i].end(), mesh->pointL[i].pos);
    lib3ds_mesh_new_face_list(mesh.get(), Lib3dsDword(faces.size()));
    for (size_t p = 0; p < faces.size(); ++p) {
        Lib3dsFace& face = mesh->faceL[p];
        for (int i = 0; i < 3; ++i)
            face.points[i] = Lib3dsWord(faces[p][i]);
        // A non-empty smoothing list is read for every face, so it must be at least as long as
        // faces.
        face.smoothing = smoothing.empty() ? 1u : smoothing[p];
        lib3ds_vector_normal(face.normal, mesh->pointL[faces[p][0]].pos, mesh->pointL[faces[p][1]].pos,
                             mesh->pointL[faces[p][2]].pos);
    }
    return mesh;
}

// Overwrites the normals of the first normals.size() faces. The mesh must have at least that many
// faces.
void VoSet3dsNormals(Lib3dsMesh& mesh, const std::vector<std::array<float, 3>>& normals)
{
    for (size_t p = 0; p < normals.size(); ++p)
        std::copy(normals[p].begin(), normals[p].end(), mesh.faceL[p].normal);
}

namespace {

// A right triangle at the origin in the z = 0 plane, shared by the builders below.
const std::vector<std::array<float, 3>> ThreePoints = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

} // namespace

Vo3dsMeshPtr VoSmoothedFacesOnThreePoints(unsigned n)
{
    std::vector<std::array<unsigned, 3>> faces;
    for (unsigned p = 0; p < n; ++p)
        faces.push_back(p % 2 ? std::array<unsigned, 3>{0, 2, 1} : std::array<unsigned, 3>{0, 1, 2});
    return VoMake3dsMesh(ThreePoints, faces);
}

Vo3dsMeshPtr VoFanOfDistinctNormals(unsigned n)
{
    // All n + 2 points sit at the origin, so every face is degenerate and only the hand-set
    // normals tell the faces apart.
    std::vector<std::array<float, 3>> points(n + 2, std::array<float, 3>{0, 0, 0});
    std::vector<std::array<unsigned, 3>> faces;
    std::vector<std::array<float, 3>> normals;
    // The grid is side by side. For n = 10, side is 4, and face 5 lands in row 1, column 1.
    const unsigned side = unsigned(std::ceil(std::sqrt(double(n))));
    for (unsigned p = 0; p < n; ++p) {
        faces.push_back({0, p + 1, p + 2});
        const double b = 0.005 * (double(p / side) - side / 2.0);
        // a is the azimuth and b the elevation, both centred on the grid's middle. Dividing by
        // cos(b) keeps row neighbours about 0.005 radians apart on the sphere. For side 4 and face
        // 5, b = -0.005.
        const double a = 0.005 * (double(p % side) - side / 2.0) / std::cos(b);
        normals.push_back({float(std::cos(a) * std::cos(b)), float(std::sin(a) * std::cos(b)), float(std::sin(b))});
    }
    Vo3dsMeshPtr mesh = VoMake3dsMesh(points, faces);
    // The hand-set normals replace those VoMake3dsMesh computed from the coincident points.
    VoSet3dsNormals(*mesh, normals);
    return mesh;
}

Vo3dsMeshPtr VoSixtyFourMasksOnThreePoints(unsigned n)
{
    std::vector<uint32_t> masks;
    for (unsigned p = 0; p < n; ++p) {
        const unsigned k = p % 32;
        // Faces 0 to 31 get the single bit p % 32. Faces 32 to 63 add bit (k + 7) % 32, so face 35
        // gets bits 3 and 10 (0x408). The 64 masks repeat every 64 faces.
        masks.push_back(1u << k | (p % 64 >= 32 ? 1u << (k + 7) % 32 : 0u));
    }
    return VoMake3dsMesh(ThreePoints, std::vector<std::array<unsigned, 3>>(n, {0, 1, 2}), masks);
}

// Makes a material of the given name, which must fit the name array, and files it in the scene,
// which then frees it.
Lib3dsMaterial* VoAdd3dsMaterial(Lib3dsFile& scene, const char* name)
{
    Lib3dsMaterial* material = lib3ds_material_new();
    std::strcpy(material->name, name);
    lib3ds_file_insert_material(&scene, material);
    return material;
}

// Takes a node newly made by the caller, of any kind, sets its ids and name, copies the morph name
// only into object nodes, and files it by its parent id.
Lib3dsNode* VoAdd3dsNode(Lib3dsFile& scene, Lib3dsNode* node, unsigned id, unsigned parent, const char* name,
                         const char* morph)
{
    node->node_id = Lib3dsWord(id);
    node->parent_id = Lib3dsWord(parent);
    std::strcpy(node->name, name);
    if (node->type == LIB3DS_OBJECT_NODE)
        std::strcpy(node->data.object.morph, morph);
    lib3ds_file_insert_node(&scene, node);
    return node;
}

// Face p names material p % materials. For 5 faces and 2 materials, that gives m0, m1, m0, m1, m0.
// Materials must be non-zero whenever faces is.
Vo3dsFilePtr VoSceneOfFacesAmongMaterials(unsigned faces, unsigned materials)
{
    Vo3dsFilePtr scene(lib3ds_file_new());
    for (unsigned m = 0; m < materials; ++m)
        VoAdd3dsMaterial(*scene, ("m" + std::to_string(m)).c_str());
    Vo3dsMeshPtr mesh = VoSmoothedFacesOnThreePoints(faces);
    for (unsigned p = 0; p < faces; ++p)
        std::strcpy(mesh->faceL[p].material, ("m" + std::to_string(p % materials)).c_str());
    // release hands the mesh to the scene, which frees it with the file.
    lib3ds_file_insert_mesh(scene.get(), mesh.release());
    return scene;
}

Vo3dsFilePtr VoSceneOfNodesAndMeshes(unsigned n)
{
    Vo3dsFilePtr scene(lib3ds_file_new());
    for (unsigned i = 0; i < n; ++i) {
        const std::string name = "n" + std::to_string(i);
        lib3ds_file_insert_mesh(scene.get(), lib3ds_mesh_new(name.c_str()));
        // Each node carries its mesh's name, so a look-up by the node's own name finds that mesh.
        VoAdd3dsNode(*scene, lib3ds_node_new_object(), i, LIB3DS_NO_PARENT, name.c_str());
    }
    return scene;
}

// Low byte first, then high byte. For example, 0x1234 gives 0x34 then 0x12, and bits above 16 are
// dropped.
std::string Vo3dsWord(unsigned value)
{
    return std::string{char(value & 0xff), char((value >> 8) & 0xff)};
}

std::string Vo3dsDword(uint32_t value)
{
    // Low word first, so all four bytes come out least significant first.
    return Vo3dsWord(value & 0xffff) + Vo3dsWord(value >> 16);
}

std::string Vo3dsReal(float value)
{
    // The float's bit pattern is written as a little-endian double word.
    return Vo3dsDword(std::bit_cast<uint32_t>(value));
}

std::string Vo3dsName(const std::string& name)
{
    // Appends exactly one zero byte as the terminator.
    return name + std::string(1, '\0');
}

std::string Vo3dsChunk(unsigned id, const std::string& data)
{
    // The length counts the 2-byte id and 4-byte length too. For example, 4 bytes of data give a
    // length of 10.
    return Vo3dsWord(id) + Vo3dsDword(uint32_t(data.size() + 6)) + data;
}
