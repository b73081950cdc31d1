// 3DS scenes as the loader reads them: lib3ds reads only the file our own
// reading writes from a scene, so its tracks hold the keys of all their
// chunks, unused chunks never reach it, and a file whose leaves, smoothing
// groups or key frames lib3ds would misread is refused with its reason.
// Files are assembled here byte by byte, or written by lib3ds's own saver.

#include "ModelTestSupport.h"
#include "SceneCompare.h"

#include "render/Vo3dsSceneReader.h"
#include "render/Vo3dsSceneWriter.h"
#include "render/VoModelFiles.h"
#include "render/VoRenderImage.h"

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr auto Word = &Vo3dsWord;
constexpr auto Dword = &Vo3dsDword;
constexpr auto Real = &Vo3dsReal;
constexpr auto Name = &Vo3dsName;
constexpr auto Chunk = &Vo3dsChunk;

std::string File(const std::string& sceneData, const std::string& keyFrames = "")
{
    return Chunk(0x4D4D, (sceneData.empty() ? "" : Chunk(0x3D3D, sceneData)) +
                             (keyFrames.empty() ? "" : Chunk(0xB000, keyFrames)));
}

// A key as a track chunk holds it: frame, flags 0, value.
struct Key {
    int32_t frame;
    std::string value;
};
std::string Track(unsigned id, const std::vector<Key>& keys, unsigned flags = 0)
{
    std::string data = Word(flags) + Dword(0) + Dword(0) + Dword(uint32_t(keys.size()));
    for (const Key& key : keys)
        data += Dword(uint32_t(key.frame)) + Word(0) + key.value;
    return Chunk(id, data);
}
std::string Vector(float x, float y, float z)
{
    return Real(x) + Real(y) + Real(z);
}
// A node of the kind given, with its identifier and header, then `rest`.
std::string Node(unsigned kind, unsigned id, const std::string& name, const std::string& rest,
                 unsigned parent = 0xFFFF)
{
    return Chunk(kind, Chunk(0xB030, Word(id)) + Chunk(0xB010, Name(name) + Word(0) + Word(0) + Word(parent)) + rest);
}

// A mesh "box" of one triangle, with `faceChunks` after its face and
// `meshChunks` after its points.
std::string Box(const std::string& faceChunks = "", const std::string& meshChunks = "", unsigned faces = 1)
{
    std::string list = Word(faces);
    for (unsigned f = 0; f < faces; ++f)
        list += Word(0) + Word(1) + Word(2) + Word(0);
    return Chunk(0x4000, Name("box") + Chunk(0x4100, Chunk(0x4110, Word(3) + Vector(0, 0, 0) + Vector(1, 0, 0) +
                                                                       Vector(0, 1, 0)) +
                                                        meshChunks + Chunk(0x4120, list + faceChunks)));
}

class SceneRead : public ModelTest {
protected:
    // Writes `bytes` as "scene.3ds" and loads it: the image's scene, null
    // when refused.
    Lib3dsFile* Load(const std::string& bytes)
    {
        dir->Write("scene.3ds", bytes);
        image = std::make_unique<VoRenderImage>();
        image->Load3DS(wxS("scene.3ds"));
        return image->Scene;
    }
    bool LoggedRefusal(const std::string& reason) const
    {
        return Logged().Contains(wxS("3DS scene scene.3ds cannot be loaded: ") + wxString::FromUTF8(reason));
    }
    std::unique_ptr<VoRenderImage> image;
};

size_t CountKeys(const auto* key)
{
    size_t n = 0;
    for (; key; key = key->next)
        ++n;
    return n;
}

} // namespace

// lib3ds files every track chunk of a node into the one track of that kind;
// a second morph track chunk made it append through a pointer it never set.
// Our reading hands it one track holding the keys of all chunks, in file
// order.
TEST_F(SceneRead, TrackChunksOfAKindMakeOneTrack)
{
    const std::string morph = Node(0xB002, 0, "box",
                                   Track(0xB026, {{0, Name("box")}}) + Track(0xB026, {{10, Name("other")}}) +
                                       Track(0xB020, {{20, Vector(5, 5, 5)}}) + Track(0xB020, {{0, Vector(1, 2, 3)}}));
    Lib3dsFile* scene = Load(File(Box(), morph));
    ASSERT_NE(scene, nullptr) << Logged();
    ASSERT_NE(scene->nodes, nullptr);
    const Lib3dsObjectData& object = scene->nodes->data.object;
    ASSERT_EQ(CountKeys(object.morph_track.keyL), 2u);
    EXPECT_STREQ(object.morph_track.keyL->name, "box");
    EXPECT_STREQ(object.morph_track.keyL->next->name, "other");
    EXPECT_STREQ(object.morph, "box"); // evaluated at frame 0
    // Position keys of two chunks, filed by frame: frame 0 first.
    ASSERT_EQ(CountKeys(object.pos_track.keyL), 2u);
    EXPECT_EQ(object.pos_track.keyL->tcb.frame, 0);
    EXPECT_EQ(object.pos[0], 1.0f);
    EXPECT_EQ(object.pos[2], 3.0f);
}

// The bound on lib3ds's key filing counts the keys of a node's track of a
// kind over all its chunks: hide keys one to a chunk once passed any bound.
// lib3ds walks only past keys of the frame it files (the canonical file
// holds the latest frame first), so only keys sharing a frame count.
TEST_F(SceneRead, KeyFilingIsBoundedOverAllChunksOfATrack)
{
    const struct {
        const char* what;
        std::vector<unsigned> chunks; // keys in each chunk
        bool oneFrame;                // all keys at frame 0, else each at its own
        bool loads;
    } cases[] = {
        {"23,171 chunks of one key at one frame", std::vector<unsigned>(23171, 1), true, false},
        {"two chunks of 11,585 and 11,586 keys at one frame", {11585, 11586}, true, false},
        {"three chunks of 300 keys at one frame", {300, 300, 300}, true, true},
        {"23,171 chunks of one key, each at a frame of its own", std::vector<unsigned>(23171, 1), false, true},
        {"a chunk of 46,340 keys, each at a frame of its own", {46340}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string tracks;
        int32_t frame = 0;
        unsigned all = 0;
        for (unsigned keys : c.chunks) {
            std::vector<Key> list;
            for (unsigned k = 0; k < keys; ++k)
                list.push_back({c.oneFrame ? 0 : frame++, ""});
            tracks += Track(0xB029, list);
            all += keys;
        }
        Lib3dsFile* scene = Load(File("", Node(0xB002, 0, "box", tracks)));
        EXPECT_EQ(scene != nullptr, c.loads);
        if (scene)
            EXPECT_EQ(CountKeys(scene->nodes->data.object.hide_track.keyL), all);
    }
    EXPECT_TRUE(LoggedRefusal("its key tracks take lib3ds more than 268435456 steps to file")) << Logged();
}

namespace {

unsigned WordAt(const std::string& bytes, size_t at)
{
    return unsigned(uint8_t(bytes[at])) | unsigned(uint8_t(bytes[at + 1])) << 8;
}
uint32_t DwordAt(const std::string& bytes, size_t at)
{
    return WordAt(bytes, at) | uint32_t(WordAt(bytes, at + 2)) << 16;
}

// The data of the first chunk `path.back()` inside the first chunk
// `path[n - 2]` ... inside the file: containers hold their chunks from the
// start of their data.
std::string Within(const std::string& bytes, const std::vector<unsigned>& path)
{
    size_t begin = 0, end = bytes.size();
    for (unsigned id : path) {
        size_t at = begin;
        while (at + 6 <= end && WordAt(bytes, at) != id)
            at += DwordAt(bytes, at + 2);
        if (at + 6 > end)
            return "";
        begin = at + 6;
        end = at + DwordAt(bytes, at + 2);
    }
    return bytes.substr(begin, end - begin);
}

// A track's keys as a file holds them: frame and the bytes of the value
// (keys without spline numbers, values of `size` bytes or names).
constexpr size_t NameValue = size_t(-1);
std::vector<std::pair<int32_t, std::string>> KeysOf(const std::string& track, size_t size)
{
    std::vector<std::pair<int32_t, std::string>> keys;
    size_t at = 14;
    for (uint32_t k = 0; track.size() >= 14 && k < DwordAt(track, 10); ++k) {
        const size_t value = at + 6;
        const size_t length = size != NameValue ? size : track.find('\0', value) + 1 - value;
        keys.emplace_back(int32_t(DwordAt(track, at)), track.substr(value, length));
        at = value + length;
    }
    return keys;
}

// lib3ds's list of a track's keys: frame and value, in list order.
template <typename Key, typename Value>
std::vector<std::pair<int32_t, std::string>> ListOf(const Key* key, Value value)
{
    std::vector<std::pair<int32_t, std::string>> keys;
    for (; key; key = key->next)
        keys.emplace_back(key->tcb.frame, value(*key));
    return keys;
}

template <typename T>
std::string BytesOf(const T& value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

// The canonical file holds each track's keys latest frame first, the keys
// of a frame in file order, so that lib3ds files each at the head of its
// list (walking only past the keys of its own frame): the list it makes is
// the one it makes of the original file. Morph keys, which lib3ds appends
// unsorted, stay in file order.
TEST_F(SceneRead, CanonicalKeysComeLatestFrameFirst)
{
    auto keys = [](unsigned size, const std::vector<int32_t>& frames, unsigned& serial) {
        std::vector<Key> list;
        for (int32_t frame : frames) {
            std::string value = size ? std::string(size, '\0') : std::string();
            if (size)
                value.replace(0, 4, Real(float(++serial)));
            list.push_back({frame, value});
        }
        return list;
    };
    unsigned serial = 0;
    // Position keys shuffled over two chunks, with frames met twice and
    // three times; rotations; hide keys; a morph track out of order.
    const std::vector<Key> first = keys(12, {5, 1, 9, 5, 3, -2}, serial), second = keys(12, {9, 0, 5, 7}, serial);
    const std::vector<Key> turns = keys(16, {2, 1, 2, 8}, serial), hides = keys(0, {4, 2, 2, 8, 2}, serial);
    const std::vector<Key> morphs = {{6, Name("box")}, {0, Name("box")}, {3, Name("box")}};
    const std::string file =
        File(Box(), Node(0xB002, 0, "box",
                         Track(0xB020, first) + Track(0xB021, turns) + Track(0xB020, second, 2) +
                             Track(0xB029, hides) + Track(0xB026, morphs)));
    const Vo3dsReading reading = VoRead3dsScene(std::vector<uint8_t>(file.begin(), file.end()));
    ASSERT_EQ(reading.Refused, "");
    const std::vector<uint8_t> written = VoWrite3dsScene(reading.Scene);
    const std::string canonical(written.begin(), written.end());

    const struct {
        unsigned chunk;
        size_t size;
        std::vector<Key> keys; // in file order
    } tracks[] = {
        {0xB020, 12, [&] { auto all = first; all.insert(all.end(), second.begin(), second.end()); return all; }()},
        {0xB021, 16, turns},
        {0xB029, 0, hides},
        {0xB026, NameValue, morphs},
    };
    uint64_t sharing = 0; // keys filed after a key of their frame
    for (const auto& track : tracks) {
        SCOPED_TRACE(track.chunk);
        std::vector<std::pair<int32_t, std::string>> expected;
        for (const Key& key : track.keys)
            expected.emplace_back(key.frame, key.value);
        if (track.chunk != 0xB026) {
            std::stable_sort(expected.begin(), expected.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            for (size_t k = 0; k < expected.size(); ++k)
                for (size_t before = 0; before < k; ++before)
                    sharing += expected[before].first == expected[k].first;
        }
        EXPECT_EQ(KeysOf(Within(canonical, {0x4D4D, 0xB000, 0xB002, track.chunk}), track.size), expected);
    }
    EXPECT_EQ(reading.Counts.CanonicalKeySteps, sharing);
    EXPECT_EQ(sharing, 1u + 3u + 1u + 3u); // frames 9 and 5 (three keys), 2 (two turns), 2 (three hides)

    // lib3ds's lists from the canonical file are those from the original.
    dir->Write("scene.3ds", file);
    Lib3dsFile* original = lib3ds_file_load((dir->Path() + "/scene.3ds").c_str());
    ASSERT_NE(original, nullptr);
    Lib3dsFile* copy = VoLoad3dsFromMemory(written);
    ASSERT_NE(copy, nullptr);
    const Lib3dsObjectData &a = original->nodes->data.object, &b = copy->nodes->data.object;
    auto position = [](const Lib3dsLin3Key& k) { return BytesOf(k.value) + BytesOf(k.ds) + BytesOf(k.dd); };
    auto turn = [](const Lib3dsQuatKey& k) { return BytesOf(k.axis) + BytesOf(k.angle) + BytesOf(k.q); };
    auto nothing = [](const Lib3dsBoolKey&) { return std::string(); };
    auto morph = [](const Lib3dsMorphKey& k) { return std::string(k.name); };
    EXPECT_EQ(ListOf(a.pos_track.keyL, position), ListOf(b.pos_track.keyL, position));
    EXPECT_EQ(ListOf(a.rot_track.keyL, turn), ListOf(b.rot_track.keyL, turn));
    EXPECT_EQ(ListOf(a.hide_track.keyL, nothing), ListOf(b.hide_track.keyL, nothing));
    EXPECT_EQ(ListOf(a.morph_track.keyL, morph), ListOf(b.morph_track.keyL, morph));
    EXPECT_EQ(CountKeys(b.pos_track.keyL), 10u);
    EXPECT_EQ(a.pos_track.flags, b.pos_track.flags);
    lib3ds_file_free(original);
    lib3ds_file_free(copy);
}

// Chunks the engine does not use never reach lib3ds: a point-flag chunk of
// 8 bytes claiming 65,535 flags, a viewport layout of three views, texture
// coordinates, and thousands of empty chunks.
TEST_F(SceneRead, UnusedChunksAreNotHandedToTheLibrary)
{
    const std::string view = Chunk(0x7012, std::string(2 + 2 + 8 + 2 + 4 + 12 + 8 + 11, '\0'));
    const std::string layout = Chunk(0x7001, std::string(14, '\0') + view + view + view);
    std::string empty;
    for (int n = 0; n < 5000; ++n)
        empty += Chunk(0x1234, "");
    const std::string flags = Chunk(0x4111, Word(65535) + Word(1) + Word(2) + Word(3));
    const std::string texels = Chunk(0x4140, Word(3) + std::string(24, '\0'));
    Lib3dsFile* scene = Load(File(layout + empty + Box("", flags + texels)));
    ASSERT_NE(scene, nullptr) << Logged();
    ASSERT_NE(scene->meshes, nullptr);
    EXPECT_EQ(scene->meshes->points, 3u);
    EXPECT_EQ(scene->meshes->faces, 1u);
    EXPECT_EQ(scene->meshes->flags, 0u);
    EXPECT_EQ(scene->meshes->texels, 0u);
    EXPECT_EQ(scene->viewport.layout.views, 0u);

    // The canonical file of the scene is that of the scene without them.
    Vo3dsReading with = VoRead3dsScene(std::vector<uint8_t>(dir->Read("scene.3ds")));
    const std::string plain = File(Box());
    Vo3dsReading without = VoRead3dsScene(std::vector<uint8_t>(plain.begin(), plain.end()));
    ASSERT_TRUE(with.Refused.empty() && without.Refused.empty());
    EXPECT_EQ(VoWrite3dsScene(with.Scene), VoWrite3dsScene(without.Scene));
    EXPECT_GE(with.Counts.Chunks, 5000u);
}

// lib3ds reads a smoothing chunk's double words for every face of its face
// array, whatever the chunk holds.
TEST_F(SceneRead, SmoothingChunksHoldAWordForEveryFace)
{
    const struct {
        const char* what;
        unsigned faces;
        std::string groups;
        bool loads;
    } cases[] = {
        {"empty, for 65,535 faces", 65535, "", false},
        {"one byte short", 2, Dword(1) + std::string(3, '\0'), false},
        {"one for each face", 2, Dword(1) + Dword(6), true},
        {"more than the faces", 2, Dword(1) + Dword(6) + Dword(9), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Lib3dsFile* scene = Load(File(Box(Chunk(0x4150, c.groups), "", c.faces)));
        EXPECT_EQ(scene != nullptr, c.loads);
        if (scene) {
            EXPECT_EQ(scene->meshes->faceL[0].smoothing, 1u);
            EXPECT_EQ(scene->meshes->faceL[1].smoothing, 6u);
        }
    }
    EXPECT_TRUE(LoggedRefusal("a smoothing chunk holds 0 bytes for 65535 faces, 4 bytes a face are read")) << Logged();
}

// Each leaf whose values the engine takes holds what lib3ds reads from it;
// one byte less is refused (lib3ds took the rest from the next chunk or
// from past the file's end), with the chunk named.
TEST_F(SceneRead, LeavesHoldWhatTheLibraryReadsFromThem)
{
    auto material = [](const std::string& chunks) { return Chunk(0xAFFF, Chunk(0xA000, Name("m")) + chunks); };
    auto light = [](const std::string& chunks) { return Chunk(0x4000, Name("lamp") + Chunk(0x4600, Vector(1, 2, 3) + chunks)); };
    auto camera = [](const std::string& chunks) {
        return Chunk(0x4000, Name("Camera_X") + Chunk(0x4700, Vector(9, 0, 0) + Vector(0, 0, 0) + Real(0) + Real(50) + chunks));
    };
    const struct {
        const char* what;
        unsigned chunk;
        std::string (*file)(const std::string& leaf);
        std::string leaf; // the full leaf; the case cuts its last byte
    } cases[] = {
        {"a node's pivot", 0xB013, [](const std::string& l) { return File("", Node(0xB002, 0, "box", l)); }, Vector(1, 2, 3)},
        {"a mesh's matrix", 0x4160, [](const std::string& l) { return File(Box("", l)); }, std::string(48, '\0')},
        {"a camera's ranges", 0x4720, nullptr, Real(1) + Real(100)},
        {"a light's colour", 0x0010, nullptr, Vector(0.25f, 0.5f, 1)},
        {"a material's colour of bytes", 0x0011, nullptr, std::string("\x40\x80\xff", 3)},
        {"a material's linear colour", 0x0013, nullptr, Vector(0.25f, 0.5f, 1)},
        {"a material's shininess", 0x0030, nullptr, Word(40)},
        {"the ambient light", 0x0013, nullptr, Vector(0.25f, 0.5f, 1)},
    };
    for (const auto& c : cases) {
        for (bool whole : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (whole ? " whole" : " one byte short"));
            const std::string leaf = Chunk(c.chunk, whole ? c.leaf : c.leaf.substr(0, c.leaf.size() - 1));
            std::string file;
            const std::string what = c.what;
            if (c.file)
                file = c.file(leaf);
            else if (what == "a camera's ranges")
                file = File(Box() + camera(leaf));
            else if (what == "a light's colour")
                file = File(Box() + light(leaf));
            else if (what == "a material's shininess")
                file = File(material(Chunk(0xA040, leaf)) + Box());
            else if (what == "the ambient light")
                file = File(Chunk(0x2100, leaf) + Box());
            else
                file = File(material(Chunk(0xA020, leaf)) + Box());
            Lib3dsFile* scene = Load(file);
            EXPECT_EQ(scene != nullptr, whole);
            if (!whole) {
                char reason[96];
                std::snprintf(reason, sizeof reason, "chunk 0x%04X holds %zu bytes, %zu are read from it", c.chunk,
                              c.leaf.size() - 1, c.leaf.size());
                EXPECT_TRUE(LoggedRefusal(reason)) << reason << "\n" << Logged();
                continue;
            }
            if (!scene)
                continue;
            if (what == "a camera's ranges")
                EXPECT_EQ(scene->cameras->far_range, 100.0f);
            if (what == "a light's colour")
                EXPECT_EQ(scene->lights->color[1], 0.5f);
            if (what == "a material's colour of bytes")
                EXPECT_EQ(scene->materials->diffuse[1], 128.0f / 255.0f);
            if (what == "a material's linear colour")
                EXPECT_EQ(scene->materials->diffuse[2], 1.0f);
            if (what == "a material's shininess")
                EXPECT_EQ(scene->materials->shininess, 0.4f);
            if (what == "the ambient light")
                EXPECT_EQ(scene->ambient[0], 0.25f);
        }
    }
}

// lib3ds subtracts key frames as int and sums such a difference and a frame
// before it subtracts another (so frames a step apart at the top of the
// range overflowed); and a repeating track whose keys all stand at one frame
// at or before frame 0 made it read past the last key when evaluated at
// frame 0.
TEST_F(SceneRead, KeyFramesLib3dsArithmeticCannotHoldAreRefused)
{
    constexpr int32_t Furthest = (1 << 30) - 1;
    const struct {
        const char* what;
        std::vector<int32_t> frames;
        unsigned flags;
        bool loads;
    } cases[] = {
        {"frames at both ends of the range", {INT32_MIN, INT32_MAX}, 0, false},
        {"frames 2^30 apart", {0, 1 << 30}, 0, false},
        {"frames 2^30 - 1 apart", {-1, (1 << 30) - 2}, 2, true},
        {"three keys a frame apart at the top of the range", {INT32_MAX - 2, INT32_MAX - 1, INT32_MAX}, 0, false},
        {"a smooth track of two keys at the top of the range", {INT32_MAX - 1, INT32_MAX}, 2, false},
        {"keys at the bottom of the range", {INT32_MIN, INT32_MIN + 1, INT32_MIN + 2}, 0, false},
        {"a key a frame beyond 2^30 - 1", {Furthest - 4, Furthest + 1}, 0, false},
        {"a key a frame below -(2^30 - 1)", {-Furthest - 1, -Furthest + 4}, 0, false},
        {"a smooth track of keys at 0 and 2^30 - 1", {0, Furthest, Furthest - 1}, 2, true},
        {"a smooth track of keys at -(2^30 - 1) and 0", {-Furthest, 0, -1}, 2, true},
        {"a repeating track of keys at one frame before 0", {-5, -5}, 1, false},
        {"a repeating track past its last key", {-10, -4}, 1, true},
        {"keys at one frame, not repeating", {-5, -5}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Key> keys;
        for (int32_t frame : c.frames)
            keys.push_back({frame, Vector(float(keys.size()), 0, 0)});
        Lib3dsFile* scene = Load(File("", Node(0xB002, 0, "box", Track(0xB020, keys, c.flags))));
        EXPECT_EQ(scene != nullptr, c.loads);
    }
    EXPECT_TRUE(LoggedRefusal("node box has key frames -2147483648 and 2147483647, too far apart for lib3ds's "
                              "arithmetic"))
        << Logged();
    EXPECT_TRUE(LoggedRefusal("node box has a key at frame 2147483647, beyond the frames -1073741823 to "
                              "1073741823 lib3ds's arithmetic holds"))
        << Logged();
    EXPECT_TRUE(LoggedRefusal("node box has a key at frame -1073741824, beyond the frames -1073741823 to "
                              "1073741823 lib3ds's arithmetic holds"))
        << Logged();
    EXPECT_TRUE(LoggedRefusal("node box has a repeating track lib3ds cannot evaluate at frame 0")) << Logged();
}

namespace {

// A mesh "box" of one triangle made by lib3ds, its corners `size` along
// each axis.
Lib3dsMesh* Triangle(float size)
{
    Lib3dsMesh* mesh = lib3ds_mesh_new("box");
    lib3ds_mesh_new_point_list(mesh, 3);
    for (int i = 0; i < 3; ++i)
        mesh->pointL[i].pos[i] = size;
    lib3ds_mesh_new_face_list(mesh, 1);
    mesh->faceL[0].points[1] = 1;
    mesh->faceL[0].points[2] = 2;
    return mesh;
}

// A scene whose spot light "spot" has a projector named `projector`, made
// by lib3ds's routines: with a mesh and a node after the light unless
// `alone`; with spot chunks after the projector when `more`.
Lib3dsFile* SpotScene(const std::string& projector, bool more, bool alone)
{
    Lib3dsFile* file = lib3ds_file_new();
    if (!alone) {
        lib3ds_file_insert_mesh(file, Triangle(1.0f));
        Lib3dsNode* node = lib3ds_node_new_object();
        std::strcpy(node->name, "box");
        node->parent_id = LIB3DS_NO_PARENT;
        lib3ds_file_insert_node(file, node);
    }
    Lib3dsLight* light = lib3ds_light_new("spot");
    light->position[1] = 4.0f;
    light->color[0] = 0.5f;
    light->spot_light = LIB3DS_TRUE;
    light->spot[2] = -1.0f;
    light->hot_spot = 20.0f;
    light->fall_off = 30.0f;
    light->use_projector = LIB3DS_TRUE;
    std::strcpy(light->projector, projector.c_str());
    light->spot_overshoot = more;
    light->ray_bias = more ? 0.5f : 0.0f;
    light->ray_shadows = more;
    lib3ds_file_insert_light(file, light);
    return file;
}

// The scene above saved by lib3ds's own saver.
void SaveSpotScene(const std::string& path, const std::string& projector, bool more, bool alone)
{
    Lib3dsFile* file = SpotScene(projector, more, alone);
    ASSERT_TRUE(lib3ds_file_save(file, path.c_str()));
    lib3ds_file_free(file);
}

// A light "spot" at (1, 2, 3) in a scene of a mesh: its spot chunk holds
// `chunks` after its target, hot spot and fall-off.
std::string SpotLight(const std::string& chunks)
{
    return Chunk(0x4000, Name("spot") + Chunk(0x4600, Vector(1, 2, 3) + Chunk(0x4610, Vector(0, 0, -1) + Real(20) +
                                                                                          Real(30) + chunks)));
}
// A chunk header of the length given, whatever follows it.
std::string Header(unsigned id, uint32_t length)
{
    return Word(id) + Dword(length);
}

} // namespace

// lib3ds's saver writes a spot light's projector chunk with a length of 10
// whatever the name: lib3ds reads the name to its zero, then the bytes at
// the chunk's stated end as the next header, which runs past the spot
// chunk and so ends it. Such scenes load as lib3ds reads them; nothing else
// runs past its parent.
TEST_F(SceneRead, ScenesLib3dsSavesWithASpotProjectorLoad)
{
    const std::string path = dir->Path() + "/saved.3ds";
    for (const std::string& projector : {std::string("proj.tga"), std::string(), std::string("ab"),
                                         std::string("abc"), std::string("abcd"), std::string("projector"),
                                         std::string(63, 'p'), std::string(10, '\xFF')})
        for (bool more : {false, true})
            for (bool alone : {false, true}) {
                SCOPED_TRACE("\"" + projector + "\"" + (more ? ", more chunks" : "") + (alone ? ", alone" : ""));
                SaveSpotScene(path, projector, more, alone);
                Lib3dsFile* original = lib3ds_file_load(path.c_str());
                ASSERT_NE(original, nullptr);
                // A light alone ends the file: after a name of 4 to 6 bytes
                // lib3ds reads a header part of whose identifier or length
                // lies past the file's end, taking those bytes from wherever
                // its buffer stood.
                const bool known = !alone || more || projector.size() < 4 || projector.size() > 6;
                std::string why;
                Lib3dsFile* canonical = VoLoad3dsScene(path, why);
                EXPECT_EQ(canonical != nullptr, known) << why;
                if (canonical) {
                    lib3ds_file_eval(original, 0.0f);
                    lib3ds_file_eval(canonical, 0.0f);
                    EXPECT_EQ(VoSceneDifference(*original, *canonical), "");
                    ASSERT_NE(canonical->lights, nullptr);
                    EXPECT_TRUE(canonical->lights->spot_light);
                    EXPECT_EQ(canonical->lights->fall_off, 30.0f);
                    EXPECT_EQ(canonical->lights->position[1], 4.0f);
                    lib3ds_file_free(canonical);
                }
                lib3ds_file_free(original);
            }

    const std::string saved = Header(0x4653, 10);
    const std::string roll = Chunk(0x4656, Real(1));
    // After an empty name, a roll's identifier whose length holds the
    // next header (identifier 0x1234, length 2^32 - 3): lib3ds goes back to
    // the roll, reads its number, and its length ends the spot's chunks.
    const std::string backOntoARoll = Name("") + Word(0x4656) + "x" + Word(0x1234) + Dword(0xFFFFFFFD);
    const struct {
        const char* what;
        std::string file;
        bool loads;
    } cases[] = {
        {"a saved projector whose name runs past it", File(SpotLight(saved + Name("proj.tga")) + Box()), true},
        {"a saved projector whose name's rest reads as a projector naming nothing",
         File(SpotLight(saved + Name("abcdSFxyzw")) + Box()), true},
        {"a saved projector whose name runs past the spot chunk", File(SpotLight(saved + "proj.tga") + Box()),
         false},
        {"a projector of another length whose name runs past it",
         File(SpotLight(Header(0x4653, 12) + Name("proj.tga")) + Box()), false},
        {"a saved projector, then a header of length 0 within the spot chunk",
         File(SpotLight(saved + "abcd" + Header(0x4656, 0) + Real(1)) + Box()), false},
        // A length past 2^32 takes lib3ds back by 2^32 less the length.
        {"a saved projector, then a length that takes lib3ds back 16 bytes, into the hot spot, whose bytes "
         "and the fall-off's make a length past the spot chunk",
         File(SpotLight(saved + "abcd" + Header(0x1234, 0xFFFFFFF0) + Name("x")) + Box()), true},
        {"a saved projector, then a length that takes lib3ds back before the spot chunk",
         File(SpotLight(saved + "abcd" + Header(0x1234, 0xFFFFFFC0) + Name("x")) + Box()), false},
        {"a saved projector, then a length that takes lib3ds back to the roll before it, and round again",
         File(SpotLight(roll + saved + "abcd" + Header(0x1234, 0xFFFFFFEC) + Name("x")) + Box()), false},
        {"a saved projector naming nothing, then a length that takes lib3ds back 3 bytes, onto a roll whose "
         "number lies within the file",
         File(SpotLight(saved + backOntoARoll) + Box()), true},
        {"the same, the spot light ending the file: the roll's number lies past it",
         File(SpotLight(saved + backOntoARoll)), false},
        {"a chunk that runs past the spot chunk after a roll", File(SpotLight(roll + Header(0x1234, 100)) + Box()),
         false},
        {"a saved projector in a spot chunk outside a light",
         File(Chunk(0x4000, Name("spot") + Chunk(0x4610, Vector(0, 0, -1) + Real(20) + Real(30) + saved +
                                                             Name("proj.tga"))) +
              Box()),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Lib3dsFile* scene = Load(c.file);
        EXPECT_EQ(scene != nullptr, c.loads) << Logged();
        if (scene && c.loads) {
            ASSERT_NE(scene->lights, nullptr);
            EXPECT_EQ(scene->lights->hot_spot, 20.0f);
        }
    }
}

namespace {

// A file lib3ds writes into memory, or reads from there watched: whether it
// read past the file's end, went back to an earlier place (by a seek to a
// place before the one sought last), went back before the spot chunk at
// `Spot` once it had come that far, or walked round for ever (past
// MostSeeks seeks, from where on it reads zeros, which end every walk of
// chunks).
struct WatchedFile {
    static constexpr size_t MostSeeks = 10000;
    std::vector<uint8_t> Bytes;
    size_t Spot = 0;
    size_t At = 0;
    size_t Sought = 0;
    size_t Seeks = 0;
    bool WentBack = false;
    bool CameToTheSpot = false;
    bool LeftTheSpot = false;
    bool PastTheEnd = false;

    static Lib3dsBool Error(void*) { return LIB3DS_FALSE; }
    static long Seek(void* self, long offset, Lib3dsIoSeek origin)
    {
        WatchedFile& file = *static_cast<WatchedFile*>(self);
        const long base = origin == LIB3DS_SEEK_SET ? 0 : origin == LIB3DS_SEEK_CUR ? long(file.At)
                                                                                  : long(file.Bytes.size());
        if (base + offset < 0)
            return -1;
        file.At = size_t(base + offset);
        ++file.Seeks;
        if (origin == LIB3DS_SEEK_SET) {
            file.WentBack = file.WentBack || (file.CameToTheSpot && file.At < file.Sought);
            file.Sought = file.At;
        }
        file.LeftTheSpot = file.LeftTheSpot || (file.CameToTheSpot && file.At < file.Spot);
        file.CameToTheSpot = file.CameToTheSpot || file.At >= file.Spot;
        return 0;
    }
    static long Tell(void* self) { return long(static_cast<WatchedFile*>(self)->At); }
    static size_t Read(void* self, void* buffer, size_t size)
    {
        WatchedFile& file = *static_cast<WatchedFile*>(self);
        std::memset(buffer, 0, size);
        if (file.Seeks > MostSeeks)
            return size;
        const size_t count = file.At < file.Bytes.size() ? std::min(size, file.Bytes.size() - file.At) : 0;
        if (count)
            std::memcpy(buffer, file.Bytes.data() + file.At, count);
        file.PastTheEnd = file.PastTheEnd || count < size;
        file.At += count;
        return count;
    }
    static size_t Write(void* self, const void* buffer, size_t size)
    {
        WatchedFile& file = *static_cast<WatchedFile*>(self);
        file.Bytes.resize(std::max(file.Bytes.size(), file.At + size));
        std::memcpy(file.Bytes.data() + file.At, buffer, size);
        file.At += size;
        return size;
    }

    // What lib3ds's saver writes of `scene`.
    static std::vector<uint8_t> Saved(Lib3dsFile* scene)
    {
        WatchedFile file;
        Lib3dsIo* io = lib3ds_io_new(&file, Error, Seek, Tell, Read, Write);
        const bool written = lib3ds_file_write(scene, io);
        lib3ds_io_free(io);
        EXPECT_TRUE(written);
        return std::move(file.Bytes);
    }

    // lib3ds's reading; null where it fails, reads past the file, leaves the
    // spot chunk backwards or walks round for ever.
    Lib3dsFile* Load()
    {
        Lib3dsIo* io = lib3ds_io_new(this, Error, Seek, Tell, Read, Write);
        Lib3dsFile* scene = lib3ds_file_new();
        const bool read = lib3ds_file_read(scene, io);
        lib3ds_io_free(io);
        if (read && !PastTheEnd && !LeftTheSpot && Seeks <= MostSeeks)
            return scene;
        lib3ds_file_free(scene);
        return nullptr;
    }
};

} // namespace

// Projector names drawn so that the header lib3ds reads after the saved
// projector chunk often has a length past 2^32, taking lib3ds back: a scene
// lib3ds's saver writes loads exactly where lib3ds itself reads it without
// failing, reading past the file, walking back out of the spot chunk or
// walking round for ever, and then as lib3ds reads it.
TEST_F(SceneRead, SavedProjectorNamesLoadWhereLib3dsReadsThemSafely)
{
    // Bytes that make lengths past 2^32, identifiers after which lib3ds
    // reads more (roll, projector, shadow), small lengths.
    const std::string alphabet = "\xFF\xFE\xF6\xE0\xD2\x80\x46\x56\x53\x41\x10\x06\x0A\x01" "a";
    const std::string fields = Vector(0, 0, -1) + Real(20) + Real(30);
    const std::vector<uint8_t> target(fields.begin(), fields.end());
    std::mt19937 draw(5);
    size_t loaded = 0, refused = 0, backAndLoaded = 0;
    for (int n = 0; n < 3000; ++n) {
        std::string projector(10, ' ');
        for (size_t k = 0; k < projector.size(); ++k)
            projector[k] = k >= 7 && draw() % 4 ? '\xFF' : alphabet[draw() % alphabet.size()];
        const bool more = n % 2;
        std::string hex;
        for (char c : projector) {
            char text[4];
            std::snprintf(text, sizeof text, "%02X ", unsigned(uint8_t(c)));
            hex += text;
        }
        SCOPED_TRACE("projector " + hex + (more ? ", more chunks" : ""));
        Lib3dsFile* scene = SpotScene(projector, more, false);
        WatchedFile file{WatchedFile::Saved(scene)};
        lib3ds_file_free(scene);
        const auto spot = std::search(file.Bytes.begin(), file.Bytes.end(), target.begin(), target.end());
        ASSERT_NE(spot, file.Bytes.end());
        file.Spot = size_t(spot - file.Bytes.begin()) - 6;
        Lib3dsFile* original = file.Load();
        // As the loader reads the file, in memory.
        const Vo3dsReading reading = VoRead3dsScene(file.Bytes);
        Lib3dsFile* canonical = reading.Refused.empty() ? VoLoad3dsFromMemory(VoWrite3dsScene(reading.Scene)) : nullptr;
        EXPECT_EQ(canonical != nullptr, original != nullptr) << reading.Refused;
        if (canonical && original) {
            lib3ds_file_eval(original, 0.0f);
            lib3ds_file_eval(canonical, 0.0f);
            EXPECT_EQ(VoSceneDifference(*original, *canonical), "");
            backAndLoaded += file.WentBack;
        }
        (canonical ? loaded : refused) += 1;
        if (canonical)
            lib3ds_file_free(canonical);
        if (original)
            lib3ds_file_free(original);
    }
    // The draw meets both verdicts, and scenes lib3ds reads by going back.
    EXPECT_GT(loaded, 100u);
    EXPECT_GT(refused, 10u);
    EXPECT_GT(backAndLoaded, 10u);
}

// A reason quoting a name from the file keeps its words whatever the name's
// bytes: a name that is not UTF-8 is read as Windows-1252.
TEST_F(SceneRead, ReasonsKeepNamesThatAreNotUtf8)
{
    const std::vector<Key> keys = {{INT32_MIN, Vector(0, 0, 0)}, {INT32_MAX, Vector(1, 0, 0)}};
    EXPECT_EQ(Load(File("", Node(0xB002, 0, "k\xE4st", Track(0xB020, keys, 0)))), nullptr);
    EXPECT_TRUE(Logged().Contains(wxS("3DS scene scene.3ds cannot be loaded: node k\u00E4st has key frames")))
        << Logged();
}

namespace {

// A node made by lib3ds's constructor given, named and filed in `file`.
template <typename Make>
Lib3dsNode* AddNode(Lib3dsFile* file, Make make, const char* name, unsigned id, unsigned parent, auto fill)
{
    Lib3dsNode* node = make();
    std::strcpy(node->name, name);
    node->node_id = Lib3dsWord(id);
    node->parent_id = Lib3dsWord(parent);
    fill(*node);
    lib3ds_file_insert_node(file, node);
    return node;
}

// A scene made through lib3ds's own routines, with nodes of every kind and
// tracks of keys with spline numbers, saved by lib3ds's own saver.
void WriteRichScene(const std::string& path)
{
    Lib3dsFile* file = lib3ds_file_new();
    file->ambient[0] = 0.1f;
    Lib3dsMaterial* material = lib3ds_material_new();
    std::strcpy(material->name, "red");
    material->diffuse[0] = 1.0f;
    material->shininess = 0.3f;
    material->two_sided = LIB3DS_TRUE;
    lib3ds_file_insert_material(file, material);
    Lib3dsMesh* mesh = Triangle(2.0f);
    mesh->faceL[0].smoothing = 5;
    std::strcpy(mesh->faceL[0].material, "red");
    mesh->matrix[3][0] = 4.0f;
    lib3ds_file_insert_mesh(file, mesh);
    Lib3dsCamera* camera = lib3ds_camera_new("Camera_X");
    camera->position[0] = 10.0f;
    camera->fov = 40.0f;
    camera->far_range = 300.0f;
    lib3ds_file_insert_camera(file, camera);
    Lib3dsLight* light = lib3ds_light_new("lamp");
    light->spot_light = LIB3DS_TRUE;
    light->spot[2] = -1.0f;
    light->color[1] = 0.75f;
    lib3ds_file_insert_light(file, light);

    const unsigned none = LIB3DS_NO_PARENT;
    AddNode(file, lib3ds_node_new_object, "box", 0, none, [](Lib3dsNode& object) {
        object.data.object.pivot[1] = 0.5f;
        for (int k = 0; k < 3; ++k) {
            Lib3dsLin3Key* key = lib3ds_lin3_key_new();
            key->tcb.frame = 10 * k - 10;
            key->tcb.flags = LIB3DS_USE_TENSION;
            key->tcb.tens = 0.25f;
            key->value[0] = float(k);
            lib3ds_lin3_track_insert(&object.data.object.pos_track, key);
            Lib3dsQuatKey* turn = lib3ds_quat_key_new();
            turn->tcb.frame = 10 * k - 5;
            turn->angle = 0.5f;
            turn->axis[2] = 1.0f;
            lib3ds_quat_track_insert(&object.data.object.rot_track, turn);
        }
        object.data.object.pos_track.flags = LIB3DS_SMOOTH;
    });
    AddNode(file, lib3ds_node_new_object, "$$$DUMMY", 1, 0, [](Lib3dsNode&) {});
    AddNode(file, lib3ds_node_new_camera, "Camera_X", 2, none, [](Lib3dsNode& camera) {
        Lib3dsLin1Key* fov = lib3ds_lin1_key_new();
        fov->value = 30.0f;
        lib3ds_lin1_track_insert(&camera.data.camera.fov_track, fov);
    });
    AddNode(file, lib3ds_node_new_light, "lamp", 3, none, [](Lib3dsNode& light) {
        Lib3dsLin3Key* colour = lib3ds_lin3_key_new();
        colour->value[2] = 0.5f;
        lib3ds_lin3_track_insert(&light.data.light.col_track, colour);
    });
    AddNode(file, lib3ds_node_new_spot, "lamp", 4, none, [](Lib3dsNode&) {});
    AddNode(file, lib3ds_node_new_target, "Camera_X", 5, none, [](Lib3dsNode&) {});
    ASSERT_TRUE(lib3ds_file_save(file, path.c_str()));
    lib3ds_file_free(file);
}

} // namespace

// On scenes lib3ds reads safely, its reading of the file itself and of the
// canonical file we hand it agree on everything the engine uses: scenes
// its own saver wrote, the fixtures, nodes numbered by position.
TEST_F(SceneRead, TheLibraryReadsTheCanonicalFileAsTheOriginal)
{
    WriteRichScene(dir->Path() + "/rich.3ds");
    std::vector<std::string> files = {"rich.3ds"};
    Vo3dsFixture fixture;
    fixture.Points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {2, 0, 1}, {0, 2, 1}};
    fixture.Smoothing = {1, 3};
    fixture.Materials = {{"a", {1, 0, 0}}, {"b", {0, 1, 0}}};
    fixture.FaceMaterials = {"b", "a"};
    fixture.Camera = fixture.Light = fixture.Views = fixture.Gradient = fixture.Dummy = true;
    fixture.TextureMap = "skin.tga";
    ASSERT_TRUE(VoWrite3ds(dir->Path() + "/fixture.3ds", fixture));
    files.push_back("fixture.3ds");
    // Nodes without identifiers, a parent named by its position, a morph
    // track, and hide keys in two chunks.
    auto old = [](unsigned kind, const std::string& name, unsigned parent, const std::string& rest) {
        return Chunk(kind, Chunk(0xB010, Name(name) + Word(0) + Word(0) + Word(parent)) + rest);
    };
    dir->Write("old.3ds",
               File(Box(Chunk(0x4150, Dword(2))),
                    old(0xB002, "box", 0xFFFF, Track(0xB026, {{0, Name("box")}, {5, Name("box")}})) +
                        old(0xB002, "box", 0, Track(0xB029, {{3, ""}}) + Track(0xB029, {{1, ""}}) +
                                                  Chunk(0xB013, Vector(1, 2, 3)))));
    files.push_back("old.3ds");
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string path = dir->Path() + "/" + name;
        Lib3dsFile* original = lib3ds_file_load(path.c_str());
        ASSERT_NE(original, nullptr);
        std::string why;
        Lib3dsFile* canonical = VoLoad3dsScene(path, why);
        ASSERT_NE(canonical, nullptr) << why;
        lib3ds_file_eval(original, 0.0f);
        lib3ds_file_eval(canonical, 0.0f);
        EXPECT_EQ(VoSceneDifference(*original, *canonical), "");
        ASSERT_NE(original->nodes, nullptr);
        lib3ds_file_free(original);
        lib3ds_file_free(canonical);
    }
}
