// Our reading of 3DS files: the chunks lib3ds reads, walked as lib3ds walks
// them, and the values lib3ds would end up with.
#include "render/Vo3dsSceneReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <utility>

namespace {

// Chunk identifiers used in more than one place.
constexpr uint32_t Mesh = 0x4100;
constexpr uint32_t Faces = 0x4120;
constexpr uint32_t Gradient = 0x1300;
constexpr uint32_t NamedObject = 0x4000;
constexpr uint32_t Material = 0xAFFF;
constexpr uint32_t Camera = 0x4700;
constexpr uint32_t Light = 0x4600;
constexpr uint32_t Spot = 0x4610;
constexpr uint32_t Shininess = 0xA040;
constexpr uint32_t Layout = 0x7001;
constexpr uint32_t MorphTrack = 0xB026;

// The track kinds lib3ds reads for a node of each kind (other track chunks
// of a node it skips).
bool TrackRead(uint32_t node, uint32_t track)
{
    switch (node) {
    case 0xB001: // ambient
        return track == 0xB025;
    case 0xB002: // object: position, rotation, scale, morph, hide
        return track == 0xB020 || track == 0xB021 || track == 0xB022 || track == MorphTrack || track == 0xB029;
    case 0xB003: // camera: position, field of view, roll
        return track == 0xB020 || track == 0xB023 || track == 0xB024;
    case 0xB005: case 0xB007: // light: position, colour, hot spot, fall-off, roll
        return track == 0xB020 || track == 0xB025 || track == 0xB027 || track == 0xB028 || track == 0xB024;
    default: // target, spot: position
        return track == 0xB020;
    }
}

// Tracks lib3ds evaluates by looking for the keys around a frame (all but
// morph and hide tracks).
bool Interpolated(uint32_t track)
{
    return track != MorphTrack && track != 0xB029;
}

// Whether lib3ds finds the keys around frame `t` of a track whose frames,
// sorted, are `frames`, as it compares them (each frame made a float).
bool FoundAround(const std::vector<int32_t>& frames, float t)
{
    for (size_t k = 0; k + 1 < frames.size(); ++k)
        if (t >= float(frames[k]) && t < float(frames[k + 1]))
            return true;
    return false;
}

// The steps lib3ds walks filing the keys of a track at these frames from
// the canonical file: each key past those of its frame filed before it.
uint64_t StepsAmongKeysOfAFrame(std::vector<int32_t> frames)
{
    std::sort(frames.begin(), frames.end());
    uint64_t steps = 0;
    for (size_t first = 0, k = 0; k < frames.size(); ++k) {
        if (frames[k] != frames[first])
            first = k;
        steps += k - first;
    }
    return steps;
}

// lib3ds evaluates a repeating track past its last key at the frame taken
// modulo the track's length; where that lands between no two keys (all keys
// at one frame, or frames too large for a float to tell apart) it reads
// past the last key. The engine evaluates at frame 0 only.
bool RepeatsSafelyAtZero(std::vector<int32_t> frames)
{
    std::sort(frames.begin(), frames.end());
    const float t = 0.0f;
    if (frames.size() < 2 || t < float(frames.front()) || FoundAround(frames, t))
        return true;
    const int32_t first = frames.front(), length = frames.back() - first;
    const float at = float(std::fmod(double(t - float(first)), double(length))) + float(first);
    return FoundAround(frames, at);
}

class SceneReader {
public:
    explicit SceneReader(const std::vector<uint8_t>& data) : Data(data) {}

    Vo3dsReading Read()
    {
        Vo3dsReading reading;
        if (Data.size() < 6 || U16(0) != 0x4D4D || U32(2) < 6 || U32(2) > Data.size())
            Refuse("not a 3DS file");
        else if (Chunks(0, U32(2), 0, 0) && NodesFormATree())
            reading.Scene = std::move(Scene);
        else
            Broken(); // names the fault unless a more precise reason came first
        if (!Why.empty()) {
            reading.Refused = Why;
            return reading;
        }
        reading.Counts = Counts;
        reading.Counts.Nodes = Nodes.size();
        return reading;
    }

private:
    const std::vector<uint8_t>& Data;
    std::string Why;
    Vo3dsScene Scene;
    Vo3dsCounts Counts;

    bool Refuse(const std::string& why)
    {
        if (Why.empty())
            Why = why;
        return false;
    }
    // The structural faults: a chunk that does not fit its parent, a count
    // past its chunk, a name without its end.
    bool Broken() { return Refuse("its chunks do not hold together"); }
    bool Short(uint32_t id, size_t holds, size_t reads)
    {
        char text[128];
        std::snprintf(text, sizeof text, "chunk 0x%04X holds %zu bytes, %zu are read from it", unsigned(id), holds,
                      reads);
        return Refuse(text);
    }
    // A leaf of the scene read for its first `bytes` bytes.
    bool Leaf(uint32_t id, size_t begin, size_t end, size_t bytes, std::string* into)
    {
        if (end - begin < bytes)
            return Short(id, end - begin, bytes);
        into->assign(reinterpret_cast<const char*>(Data.data() + begin), bytes);
        return true;
    }
    std::string Bytes(size_t begin, size_t end) const
    {
        return std::string(reinterpret_cast<const char*>(Data.data() + begin), end - begin);
    }

    // The lists of the triangle mesh being walked. lib3ds keeps only the
    // last points chunk and the last face array of a mesh, and computes the
    // face normals once the whole mesh is read: the faces it ends with must
    // name points of the points it ends with, wherever the chunks stand.
    // lib3ds reads points and faces only as chunks of the mesh itself: the
    // same chunks elsewhere (inside a light or a nested mesh) neither count
    // nor are checked against the mesh's points.
    struct MeshLists {
        size_t Points = 0;
        size_t Faces = 0;
        size_t PointsNamed = 0; // the highest point a face names, plus one
    };
    MeshLists Lists;
    // Faces of the face array being walked: lib3ds writes a material
    // group's material into each face it names, without a bound.
    size_t FaceCount = 0;
    // Key-frame nodes lib3ds reads, as (identifier, parent identifier).
    std::vector<std::pair<uint32_t, uint32_t>> Nodes;
    // The chunks around the one being walked, outermost first (0 stands for
    // the file itself): lib3ds reads meshes and nodes only at their places.
    std::vector<uint32_t> Path;
    // lib3ds files each mesh, material, light and camera into its list by a
    // walk along the list: time growing with the square of the count (4,096
    // materials about 0.4 s, 40,000 about 20 s). Counted wherever they stand.
    std::array<size_t, 4> Listed{};

    // What lib3ds reads into, for the chunk being walked: each is set while
    // its chunk is walked at the place lib3ds reads it, and null inside any
    // chunk lib3ds does not read (a mesh nested in a mesh is skipped).
    Vo3dsMesh* CurrentMesh = nullptr;
    Vo3dsMesh* CurrentFaces = nullptr; // the mesh whose face array is walked
    Vo3dsMaterial* CurrentMaterial = nullptr;
    const std::string* CurrentObject = nullptr; // the named object's name
    Vo3dsCamera* CurrentCamera = nullptr;
    Vo3dsLight* CurrentLight = nullptr;
    // A colour chunk lib3ds reads: its chunk, which colour leaves it takes
    // (a bit for each of 0x0010 to 0x0013), and whether a linear one came.
    struct ColourTarget {
        uint32_t Owner = 0;
        Vo3dsColour* Into = nullptr;
        unsigned Takes = 0;
        bool HaveLinear = false;
    };
    ColourTarget* CurrentColour = nullptr;
    std::optional<int16_t>* CurrentPercent = nullptr;
    size_t ViewsInLayout = 0;

    template <typename T>
    struct Scoped {
        Scoped(T& at, T value) : At(at), Outer(at) { at = value; }
        ~Scoped() { At = Outer; }
        T& At;
        T Outer;
    };

    bool At(std::initializer_list<uint32_t> path) const
    {
        return std::equal(Path.begin(), Path.end(), path.begin(), path.end());
    }
    bool InSceneData() const { return At({0, 0x4D4D, 0x3D3D}); }

    // lib3ds ends the chunks of a container at a chunk of identifier 0,
    // whatever its length, and skips the rest of the container.
    static constexpr uint32_t EndOfChunks = 0;

    // The chunks whose sub-chunks lib3ds reads, other than those walked on
    // their own below (file, scene data, key frames, named objects, meshes,
    // face arrays, nodes), with the fixed fields lib3ds reads before the
    // sub-chunks. lib3ds reads them in these places and skips them
    // elsewhere; the walk takes them wherever they stand.
    //   scene data: ambient light, solid and gradient backgrounds, fog,
    //     distance cue, layered fog, materials;
    //   scene data and key frames: viewport layout, default view;
    //   named object: light, camera; light: spot light;
    //   material: colours, percentages, texture maps and masks.
    // Every other chunk is plain data to lib3ds, the tiling, blur, scales,
    // offsets, angle and tints of a map (0xA351 to 0xA368) among them.
    static constexpr size_t NotAContainer = size_t(-1);
    static size_t ContainerPrefix(uint32_t id)
    {
        switch (id) {
        case 0x2100: case 0x1200: case 0x3000: case Material: // ambient, background, default view, material
        case 0xA010: case 0xA020: case 0xA030: // colours
        case Shininess: case 0xA041: case 0xA050: case 0xA052: case 0xA053: case 0xA084: // percentages
        case 0xA200: case 0xA204: case 0xA210: case 0xA220: case 0xA230: // maps
        case 0xA33A: case 0xA33C: case 0xA33D: case 0xA33E: case 0xA340: case 0xA342: // masks, second map
        case 0xA344: case 0xA346: case 0xA348: case 0xA34A: case 0xA34C:
            return 0;
        case Gradient: // the middle colour's place
            return 4;
        case Light: // position
            return 12;
        case Layout: // seven words (style, active view, swaps)
            return 14;
        case 0x2200: case 0x2300: case 0x2302: // fog, distance cue, layered fog: four numbers
            return 16;
        case Spot: // target, hot spot, fall-off
            return 20;
        case Camera: // position, target, roll, lens
            return 32;
        default:
            return NotAContainer;
        }
    }

    // lib3ds reads a gradient's colours into three places per kind (plain
    // and linear), one more with each such chunk, without a bound: a
    // fourth of a kind writes past them, over its stack.
    static constexpr size_t GradientColours = 3;
    std::array<size_t, 2> Colours{};

    // A key track: flags, two words, a key count, then its keys, each a
    // frame number, flags, the numbers the flags ask for (tension,
    // continuity, bias, ease to and from) and its value; `value` answers
    // where the value at `at` ends, or 0 when it does not fit. lib3ds reads
    // the keys one after the other whatever the chunk's length, and gives
    // up half-way (leaking what it read) on a key past the end. The keys
    // are added to `into` when given.
    template <typename Value>
    bool Keys(size_t begin, size_t end, Value value, Vo3dsTrack* into)
    {
        if (end - begin < 14)
            return Broken();
        const uint64_t keys = U32(begin + 10);
        if (keys * 6 > end - begin - 14)
            return Broken();
        const size_t first = begin + 14;
        size_t at = first;
        const uint64_t before = into ? into->Keys : 0;
        for (uint64_t key = 0; key < keys; ++key) {
            if (end - at < 6)
                return Broken();
            if (into) {
                into->Frames.push_back(int32_t(U32(at)));
                into->Starts.push_back(into->Bytes.size() + (at - first));
            }
            at += 6 + 4 * size_t(std::popcount(U16(at + 4) & 0x1Fu));
            if (at > end || (at = value(at)) == 0)
                return Broken();
        }
        if (into) {
            into->Flags = uint16_t(U16(begin));
            into->Keys += uint32_t(keys);
            into->Bytes += Bytes(first, at);
            ++into->Chunks;
            // lib3ds files the keys of this chunk after those it holds.
            Counts.LibrarySteps += keys * before + keys * (keys - (keys > 0)) / 2;
        }
        return true;
    }

    // A track chunk: each key's value is 12, 16 or 4 bytes, none for hide
    // keys, and the name of a mesh for morph keys (read into a buffer of 11
    // bytes).
    bool Track(uint32_t id, size_t begin, size_t end, Vo3dsTrack* into)
    {
        if (id == MorphTrack)
            return Keys(begin, end, [&](size_t at) { return at < end ? Name(at, end, 11) : 0; }, into);
        size_t bytes = 0;
        switch (id) {
        case 0xB020: case 0xB022: case 0xB025: // position, scale, colour
            bytes = 12;
            break;
        case 0xB021: // rotation
            bytes = 16;
            break;
        case 0xB023: case 0xB024: case 0xB027: case 0xB028: // field of view, roll, hot spot, fall-off
            bytes = 4;
            break;
        default: // hide
            break;
        }
        return Keys(begin, end, [&](size_t at) { return end - at >= bytes ? at + bytes : 0; }, into);
    }
    static bool IsTrack(uint32_t id) { return id >= 0xB020 && id <= 0xB029; }

    // The merged tracks of a node: lib3ds files the canonical file's keys
    // within its bound of steps, and its sums of their frames hold as int.
    bool TracksFit(const Vo3dsNode& node)
    {
        for (const Vo3dsTrack& track : node.Tracks) {
            if (track.Chunk != MorphTrack)
                Counts.CanonicalKeySteps += StepsAmongKeysOfAFrame(track.Frames);
            if (Counts.CanonicalKeySteps > VoMost3dsKeySteps)
                return Refuse("its key tracks take lib3ds more than " + std::to_string(VoMost3dsKeySteps) +
                              " steps to file");
            if (track.Chunks > 1 && track.Chunk == MorphTrack)
                Counts.MorphTracksMerged = true;
            if (track.Frames.empty())
                continue;
            auto [low, high] = std::minmax_element(track.Frames.begin(), track.Frames.end());
            if (int64_t(*high) - int64_t(*low) > VoWidest3dsKeyFrames)
                return Refuse("node " + node.Name + " has key frames " + std::to_string(*low) + " and " +
                              std::to_string(*high) + ", too far apart for lib3ds's arithmetic");
            const int32_t furthest = *high > VoFurthest3dsKeyFrame ? *high : *low;
            if (furthest > VoFurthest3dsKeyFrame || furthest < -VoFurthest3dsKeyFrame)
                return Refuse("node " + node.Name + " has a key at frame " + std::to_string(furthest) +
                              ", beyond the frames -" + std::to_string(VoFurthest3dsKeyFrame) + " to " +
                              std::to_string(VoFurthest3dsKeyFrame) + " lib3ds's arithmetic holds");
            if (Interpolated(track.Chunk) && (track.Flags & 1) && !RepeatsSafelyAtZero(track.Frames))
                return Refuse("node " + node.Name + " has a repeating track lib3ds cannot evaluate at frame 0");
        }
        return true;
    }

    // lib3ds numbers the nodes of a key-frame section from 0 in the order it
    // reads them, whatever their kind; a node's identifier chunk (0xB030)
    // replaces its number. Older writers give nodes no identifier chunk and
    // name a parent by that number. Each section numbers its nodes anew.
    uint32_t NodesOfTheSection = 0;

    // A node chunk: its identifier (0xB030), header (0xB010: name, two flag
    // words, parent identifier, 0xFFFF for none), pivot and tracks.
    bool Node(uint32_t kind, size_t begin, size_t end, int depth)
    {
        // The header is required: lib3ds leaves a node without one with
        // parent 0.
        const bool read = At({0, 0x4D4D, 0xB000});
        Vo3dsNode node;
        node.Kind = kind;
        uint32_t id = read ? NodesOfTheSection++ : 0xFFFF, parent = 0xFFFF;
        bool header = false;
        Path.push_back(kind);
        while (end - begin >= 6) {
            uint32_t child = U16(begin);
            if (child == EndOfChunks) {
                begin = end;
                break;
            }
            uint32_t length = U32(begin + 2);
            if (length < 6 || length > end - begin)
                return Broken();
            ++Counts.Chunks;
            size_t data = begin + 6, stop = begin + length;
            if (child == 0xB030) {
                // lib3ds reads the word beyond a shorter chunk.
                if (stop - data < 2)
                    return Short(child, stop - data, 2);
                id = U16(data);
            }
            if (child == 0xB010) {
                size_t words = Name(data, stop);
                if (!words || stop - words < 6)
                    return Broken();
                node.Name = Bytes(data, words - 1);
                parent = U16(words + 4);
                header = true;
            }
            if (child == 0xB013 && read && kind == 0xB002 && !Leaf(child, data, stop, 12, &node.Pivot.emplace()))
                return false;
            if (IsTrack(child)) {
                Vo3dsTrack* into = nullptr;
                if (read && TrackRead(kind, child)) {
                    auto same = std::find_if(node.Tracks.begin(), node.Tracks.end(),
                                             [&](const Vo3dsTrack& t) { return t.Chunk == child; });
                    into = same != node.Tracks.end() ? &*same : &node.Tracks.emplace_back();
                    into->Chunk = child;
                }
                if (!Track(child, data, stop, into))
                    return false;
            } else if (!Chunk(child, data, stop, depth + 1, kind)) {
                return false;
            }
            begin = stop;
        }
        Path.pop_back();
        if (!header || begin != end)
            return Broken();
        if (read) {
            Nodes.emplace_back(id, parent);
            node.Id = uint16_t(id);
            node.Parent = uint16_t(parent);
            if (!TracksFit(node))
                return false;
            Scene.Nodes.push_back(std::move(node));
        }
        return true;
    }

    // lib3ds files each node under its parent as it reads it, searching the
    // whole tree for the parent, so its reading takes time growing with the
    // square of the node count (8,000 nodes about 0.4 s, 32,000 about 8 s);
    // it and the draw walk go down the tree by recursion (lib3ds overflowed
    // an 8 MB stack between 32,000 and 65,000 levels, the draw walk at
    // 20,000). Real scenes stay far below both bounds (VoMost3dsOfAKind,
    // VoDeepest3dsNode).
    //
    // Every node has an identifier of its own and its parent chain ends
    // within the depth bound. A node whose parent is missing is a root, as
    // lib3ds files it. Each node's depth is found once: linear time.
    bool NodesFormATree()
    {
        const std::string why = "its key-frame nodes form no tree of at most " + std::to_string(VoMost3dsOfAKind) +
                                " nodes and " + std::to_string(VoDeepest3dsNode) + " levels";
        if (Nodes.size() > VoMost3dsOfAKind)
            return Refuse(why);
        std::unordered_map<uint32_t, size_t> byId;
        for (size_t n = 0; n < Nodes.size(); ++n) {
            auto [id, parent] = Nodes[n];
            if (id == 0xFFFF || parent == id || !byId.emplace(id, n).second)
                return Refuse(why);
        }
        constexpr uint32_t Unknown = 0, Climbing = uint32_t(-1);
        std::vector<uint32_t> depth(Nodes.size(), Unknown);
        std::vector<size_t> chain;
        for (size_t n = 0; n < Nodes.size(); ++n) {
            // Climb to a root or to a node whose depth is known.
            chain.clear();
            uint32_t known = 0;
            for (size_t at = n;;) {
                if (depth[at] == Climbing)
                    return Refuse(why); // a cycle
                if (depth[at] != Unknown) {
                    known = depth[at];
                    break;
                }
                depth[at] = Climbing;
                chain.push_back(at);
                auto parent = byId.find(Nodes[at].second);
                if (parent == byId.end())
                    break;
                at = parent->second;
            }
            for (auto at = chain.rbegin(); at != chain.rend(); ++at)
                if ((depth[*at] = ++known) > VoDeepest3dsNode)
                    return Refuse(why);
            Counts.Deepest = std::max<size_t>(Counts.Deepest, known);
        }
        return true;
    }

    // lib3ds reads names into buffers of 64 bytes (the key-frame header's
    // into 13, a morph key's into 11) and refuses a longer one half-way
    // through the file, leaving what it had made for the object unfreed.
    static constexpr size_t NameBuffer = 64;
    // Where the zero-terminated name at `begin` ends (after its zero), or 0
    // when it has no zero within the chunk or does not fit the buffer.
    size_t Name(size_t begin, size_t end, size_t buffer = NameBuffer) const
    {
        size_t stop = std::min(end, begin + buffer);
        auto nul = std::find(Data.begin() + long(begin), Data.begin() + long(stop), uint8_t(0));
        return nul == Data.begin() + long(stop) ? 0 : size_t(nul - Data.begin()) + 1;
    }

    uint32_t U16(size_t at) const { return uint32_t(Data[at]) | uint32_t(Data[at + 1]) << 8; }
    uint32_t U32(size_t at) const { return U16(at) | U16(at + 2) << 16; }
    float F32(size_t at) const { return std::bit_cast<float>(U32(at)); }

    // An array chunk: a 16-bit count followed by count records of `size`
    // bytes; answers where the records end.
    bool Array(size_t begin, size_t end, size_t size, size_t& after)
    {
        if (end - begin < 2)
            return Broken();
        after = begin + 2 + size_t(U16(begin)) * size;
        return after <= end || Broken();
    }

    // lib3ds's saver writes a spot light's projector chunk with a length of
    // 10 whatever its name, so the name runs past the chunk or falls short
    // of it. lib3ds reads the name to its zero, then takes what stands at the
    // chunk's stated end for the next chunk's header: the rest of the name,
    // or a chunk met part-way. A header that runs past the spot chunk ends
    // the spot's chunks (lib3ds goes on after the spot chunk), once lib3ds
    // has read what its identifier asks for; one that lies within it is a
    // chunk as any other. A length past 2^32 takes lib3ds back (its place
    // is a 32-bit sum): see LibraryWalkBack. Nothing else may run past its
    // parent.
    static constexpr uint32_t Projector = 0x4653;
    static constexpr uint32_t SavedProjectorLength = 10;
    bool InTheSpotOfALight() const
    {
        return CurrentLight && At({0, 0x4D4D, 0x3D3D, NamedObject, Light, Spot});
    }
    // What lib3ds meets at `at` after such a projector chunk, in the spot
    // chunk [spot, end): a chunk within the spot chunk (walked on), the end
    // of the spot's chunks, or a header it cannot read as it stands. Where
    // the header runs past the file, lib3ds takes its missing bytes from
    // wherever its buffer stood: the header is read only when they cannot
    // change what lib3ds does (the identifier whole, and a length that ends
    // the spot's chunks whatever its missing high bytes).
    enum class Met { Chunk, End, Refused };
    Met AfterSavedProjector(size_t at, size_t spot, size_t end) const
    {
        if (at >= end)
            return Met::End; // lib3ds's place is past the spot chunk already
        const size_t known = std::min<size_t>(Data.size() - at, 6);
        if (known < 2)
            return Met::Refused;
        const uint32_t id = U16(at);
        if (id == EndOfChunks)
            return Met::End;
        uint64_t least = 0, most = 0; // the length, its missing bytes 0 or 0xFF
        for (size_t k = 0; k < 4; ++k) {
            const bool have = 2 + k < known;
            least |= uint64_t(have ? Data[at + 2 + k] : 0) << (8 * k);
            most |= uint64_t(have ? Data[at + 2 + k] : 0xFF) << (8 * k);
        }
        if (end - at >= 6 && least <= end - at)
            return Met::Chunk;
        // A length shorter than a header keeps lib3ds inside it (or in
        // place, for ever).
        if (least < 6 || !LibraryReadsWithinTheFile(id, at + 6))
            return Met::Refused;
        if (at + most <= UINT32_MAX)
            return Met::End;
        if (known < 6)
            return Met::Refused; // whether it wraps, and where to, is not in the file
        return LibraryWalkBack(uint32_t(at + least), spot, end);
    }
    // lib3ds's walk of the spot's chunks from `at`, where a length past 2^32
    // has taken its place back: at each header it meets it adds the length
    // to its place (modulo 2^32) and reads what the identifier asks for,
    // until a header of identifier 0 or a place past the spot chunk ends the
    // spot's chunks. A saver-written projector name whose 7th to 10th bytes
    // are 0xFF takes it back: a name of ten 0xFF bytes a byte at a time,
    // through the name to the zero high bytes of the projector's length.
    // The walk is read as lib3ds reads it while it stays within the spot
    // chunk and the file; one that leaves the spot chunk backwards, or comes
    // back to a place it has been (lib3ds walks round for ever), is refused.
    Met LibraryWalkBack(size_t at, size_t spot, size_t end) const
    {
        for (size_t steps = 0; steps <= end - spot; ++steps) {
            if (at < spot || Data.size() - at < 6)
                return Met::Refused;
            const uint32_t id = U16(at);
            if (id == EndOfChunks)
                return Met::End;
            if (!LibraryReadsWithinTheFile(id, at + 6))
                return Met::Refused;
            at = uint32_t(at + U32(at + 2));
            if (at >= end)
                return Met::End;
        }
        return Met::Refused; // more steps than places: it came back to one
    }
    // What lib3ds reads from a spot light's chunk `id` at `at`, whatever
    // the chunk's length: it must lie within the file.
    bool LibraryReadsWithinTheFile(uint32_t id, size_t at) const
    {
        const size_t left = at < Data.size() ? Data.size() - at : 0;
        switch (id) {
        case 0x4656: case 0x4657: case 0x4658: // roll, aspect, ray bias: a number
            return left >= 4;
        case 0x4641: // shadow: two numbers and a word
            return left >= 10;
        case Projector:
            return left > 0 && Name(at, Data.size()) != 0;
        default:
            return true;
        }
    }

    // The chunks in [begin, end) of a chunk `parent`; containers are walked
    // into.
    bool Chunks(size_t begin, size_t end, int depth, uint32_t parent)
    {
        if (depth > 32)
            return Refuse("its chunks nest deeper than 32");
        Path.push_back(parent);
        const bool spot = InTheSpotOfALight();
        // The spot chunk's header and fixed fields stand before its chunks.
        const size_t spotChunk = spot ? begin - ContainerPrefix(Spot) - 6 : 0;
        bool afterSavedProjector = false;
        while (begin < end) {
            if (std::exchange(afterSavedProjector, false)) {
                const Met met = AfterSavedProjector(begin, spotChunk, end);
                if (met == Met::Refused)
                    return Broken();
                if (met == Met::End)
                    break;
            }
            if (end - begin < 6)
                return Broken();
            uint32_t id = U16(begin);
            if (id == EndOfChunks)
                break;
            uint32_t length = U32(begin + 2);
            afterSavedProjector = spot && id == Projector && length == SavedProjectorLength;
            if (afterSavedProjector && !Name(begin + 6, end))
                return Broken();
            if (!afterSavedProjector && (length < 6 || length > end - begin))
                return Broken();
            ++Counts.Chunks;
            if (!afterSavedProjector && !Chunk(id, begin + 6, begin + length, depth, parent))
                return false;
            begin += length;
        }
        Path.pop_back();
        return true;
    }

    // A triangle mesh: its lists, then whether its faces fit its points.
    bool TriangleMesh(size_t begin, size_t end, int depth, uint32_t parent)
    {
        const bool read = parent == NamedObject && CurrentObject;
        Vo3dsMesh* mesh = nullptr;
        if (read) {
            mesh = &Scene.Meshes.emplace_back();
            mesh->Name = *CurrentObject;
        }
        const Scoped<Vo3dsMesh*> current(CurrentMesh, mesh);
        const Scoped<Vo3dsMesh*> noFaces(CurrentFaces, nullptr);
        const MeshLists outer = Lists;
        Lists = {};
        const bool walked = Chunks(begin, end, depth + 1, Mesh);
        const bool ok = walked && (Lists.PointsNamed <= Lists.Points || Refuse("a face names a point its mesh lacks"));
        if (ok && read) {
            ++Counts.Meshes;
            Counts.Points += Lists.Points;
            Counts.Faces += Lists.Faces;
        }
        Lists = outer;
        return ok;
    }

    bool WithinItsList(uint32_t id)
    {
        static constexpr std::array<uint32_t, 4> Listings = {Mesh, Material, Light, Camera};
        auto kind = std::find(Listings.begin(), Listings.end(), id);
        return kind == Listings.end() || ++Listed[size_t(kind - Listings.begin())] <= VoMost3dsOfAKind ||
               Refuse("it holds more than " + std::to_string(VoMost3dsOfAKind) +
                      " meshes, materials, lights or cameras of a kind");
    }

    // A colour leaf (0x0010 to 0x0013) of the colour chunk lib3ds reads: a
    // linear one always sets the colour, a plain one only before any linear
    // one. Lights take plain float colours only, the ambient light float
    // colours only.
    bool ColourLeaf(uint32_t id, size_t begin, size_t end)
    {
        ColourTarget& target = *CurrentColour;
        const unsigned bit = 1u << (id - 0x0010);
        if (!(target.Takes & bit))
            return true;
        const bool linear = id == 0x0012 || id == 0x0013;
        if (!linear && target.HaveLinear)
            return true;
        target.HaveLinear = target.HaveLinear || linear;
        const bool bytes = id == 0x0011 || id == 0x0012;
        if (end - begin < (bytes ? 3u : 12u))
            return Short(id, end - begin, bytes ? 3 : 12);
        std::array<float, 3> colour{};
        for (size_t i = 0; i < 3; ++i)
            colour[i] = bytes ? 1.0f * float(Data[begin + i]) / 255.0f : F32(begin + 4 * i);
        *target.Into = colour;
        return true;
    }

    // A chunk whose colour leaves lib3ds reads into `into`.
    bool ColourChunk(uint32_t id, size_t begin, size_t end, int depth, Vo3dsColour* into, unsigned takes)
    {
        ColourTarget target{id, into, takes};
        const Scoped<ColourTarget*> current(CurrentColour, into ? &target : nullptr);
        return Container(id, begin, end, depth);
    }

    bool Chunk(uint32_t id, size_t begin, size_t end, int depth, uint32_t parent)
    {
        if (!WithinItsList(id))
            return false;
        size_t after = 0;
        if ((id == 0x4110 || id == 0x4111 || id == 0x4140 || id == 0x4160 || id == Faces) && parent != Mesh)
            return true;
        if ((id == 0x4130 || id == 0x4150 || id == 0x4190) && parent != Faces)
            return true;
        if (id >= 0x0010 && id <= 0x0013 && CurrentColour && parent == CurrentColour->Owner &&
            !ColourLeaf(id, begin, end))
            return false;
        if (parent == Layout && id == 0x7012)
            Counts.LibrarySteps += ++ViewsInLayout; // lib3ds grows its list of views one at a time
        switch (id) {
        case Mesh:
            return TriangleMesh(begin, end, depth, parent);
        case 0xB000: // key frames
            if (At({0, 0x4D4D}))
                NodesOfTheSection = 0;
            return Chunks(begin, end, depth + 1, id);
        case 0x4D4D: // file
        case 0x3D3D: // scene data
            return Chunks(begin, end, depth + 1, id);
        case NamedObject: { // a name, then its chunks
            size_t chunks = Name(begin, end);
            if (!chunks)
                return Broken();
            const std::string name = Bytes(begin, chunks - 1);
            const Scoped<const std::string*> current(CurrentObject, InSceneData() ? &name : nullptr);
            return Chunks(chunks, end, depth + 1, id);
        }
        case Material: {
            Vo3dsMaterial* material = InSceneData() ? &Scene.Materials.emplace_back() : nullptr;
            const Scoped<Vo3dsMaterial*> current(CurrentMaterial, material);
            return Container(id, begin, end, depth);
        }
        case 0xA000: // material name
            if (!Name(begin, end))
                return Broken();
            if (parent == Material && CurrentMaterial)
                CurrentMaterial->Name = Bytes(begin, Name(begin, end) - 1);
            return true;
        case 0xA010: case 0xA020: case 0xA030: { // ambient, diffuse, specular colours
            Vo3dsColour* into = nullptr;
            if (parent == Material && CurrentMaterial)
                into = id == 0xA010 ? &CurrentMaterial->Ambient
                                    : id == 0xA020 ? &CurrentMaterial->Diffuse : &CurrentMaterial->Specular;
            return ColourChunk(id, begin, end, depth, into, 0xF);
        }
        case 0x2100: // ambient light: float colours
            return ColourChunk(id, begin, end, depth, InSceneData() ? &Scene.Ambient : nullptr, 0x9);
        case Shininess: {
            std::optional<int16_t>* into = parent == Material && CurrentMaterial ? &CurrentMaterial->Shininess : nullptr;
            const Scoped<std::optional<int16_t>*> current(CurrentPercent, into);
            return Container(id, begin, end, depth);
        }
        case 0x0030: // a whole percentage
            if (parent == Shininess && CurrentPercent) {
                if (end - begin < 2)
                    return Short(id, end - begin, 2);
                *CurrentPercent = int16_t(U16(begin));
            }
            return true;
        case 0xA081: // two-sided material
            if (parent == Material && CurrentMaterial)
                CurrentMaterial->TwoSided = true;
            return true;
        case Camera: {
            Vo3dsCamera* camera = nullptr;
            if (parent == NamedObject && CurrentObject && end - begin >= 32) {
                camera = &Scene.Cameras.emplace_back();
                camera->Name = *CurrentObject;
                camera->Fixed = Bytes(begin, begin + 32);
            }
            const Scoped<Vo3dsCamera*> current(CurrentCamera, camera);
            return Container(id, begin, end, depth);
        }
        case 0x4720: // camera ranges
            return parent != Camera || !CurrentCamera || Leaf(id, begin, end, 8, &CurrentCamera->Ranges.emplace());
        case Light: {
            Vo3dsLight* light = nullptr;
            if (parent == NamedObject && CurrentObject && end - begin >= 12) {
                light = &Scene.Lights.emplace_back();
                light->Name = *CurrentObject;
                light->Position = Bytes(begin, begin + 12);
            }
            const Scoped<Vo3dsLight*> current(CurrentLight, light);
            return ColourChunk(id, begin, end, depth, light ? &light->Colour : nullptr, 0x1);
        }
        case Spot:
            if (parent == Light && CurrentLight && end - begin >= 20)
                CurrentLight->Spot = Bytes(begin, begin + 20);
            return Container(id, begin, end, depth);
        case 0xA300: case 0xB011: case 0x1100: // map file name, instance name, background bitmap
        case Projector: // spot light projector's map
            return Name(begin, end) != 0 || Broken();
        case 0xB00A: // key-frame header: revision, name
            return (end - begin >= 2 && Name(begin + 2, end, 13) != 0) || Broken();
        case 0xB001: case 0xB002: case 0xB003: case 0xB004: // key-frame nodes
        case 0xB005: case 0xB006: case 0xB007:
            return Node(id, begin, end, depth);
        case 0xB020: case 0xB021: case 0xB022: case 0xB023: case 0xB024: // tracks outside a node
        case 0xB025: case 0xB026: case 0xB027: case 0xB028: case 0xB029:
            return Track(id, begin, end, nullptr);
        case 0x4110: // points
            if (!Array(begin, end, 12, after))
                return false;
            Lists.Points = U16(begin);
            if (CurrentMesh) {
                CurrentMesh->Points = uint16_t(U16(begin));
                CurrentMesh->PointBytes = Bytes(begin + 2, after);
            }
            return true;
        case 0x4111: // point flags: lib3ds reads as many as the count says
            if (CurrentMesh)
                Counts.LibrarySteps += end - begin >= 2 ? U16(begin) : 0xFFFF;
            return true;
        case 0x4160: // the mesh's matrix
            return !CurrentMesh || Leaf(id, begin, end, 48, &CurrentMesh->Matrix.emplace());
        case 0x4140: // texture coordinates
            return Array(begin, end, 8, after);
        case Faces:
            return FaceArray(begin, end, depth);
        case 0x4130: { // material group: a name, then a count of face indices
            size_t indices = Name(begin, end);
            if (!indices || !Array(indices, end, 2, after))
                return Broken();
            for (size_t at = indices + 2; at < after; at += 2)
                if (U16(at) >= FaceCount)
                    return Refuse("a material group names a face its face array lacks");
            if (CurrentFaces)
                for (size_t at = indices + 2; at < after; at += 2)
                    CurrentFaces->Faces[U16(at)].Material = Bytes(begin, indices - 1);
            return true;
        }
        case 0x4150: // smoothing groups: one double word for each face
            if (!CurrentFaces)
                return true;
            Counts.LibrarySteps += FaceCount;
            if (end - begin < 4 * FaceCount)
                return Refuse("a smoothing chunk holds " + std::to_string(end - begin) + " bytes for " +
                              std::to_string(FaceCount) + " faces, 4 bytes a face are read");
            for (size_t face = 0; face < FaceCount; ++face)
                CurrentFaces->Faces[face].Smoothing = U32(begin + 4 * face);
            CurrentFaces->Smoothed = true;
            return true;
        case 0x4190: // box map: six map names
            for (int map = 0; map < 6 && begin; ++map)
                begin = Name(begin, end);
            return begin != 0 || Broken();
        case 0x0010: case 0x0013: // colour, linear colour
            return parent != Gradient || ++Colours[id == 0x0013] <= GradientColours ||
                   Refuse("a gradient holds more than three colours of a kind");
        case Gradient: {
            const auto outer = Colours;
            Colours = {};
            const bool ok = Container(id, begin, end, depth);
            Colours = outer;
            return ok;
        }
        case Layout: {
            const Scoped<size_t> views(ViewsInLayout, 0);
            return Container(id, begin, end, depth);
        }
        default:
            return Container(id, begin, end, depth);
        }
    }

    // Faces (three point indices and flags), then sub-chunks, which lib3ds
    // reads only when there are faces.
    bool FaceArray(size_t begin, size_t end, int depth)
    {
        size_t after = 0;
        if (!Array(begin, end, 8, after))
            return false;
        const size_t faces = U16(begin);
        Lists.Faces = faces;
        Lists.PointsNamed = 0;
        for (size_t face = begin + 2; face < after; face += 8)
            for (size_t corner = 0; corner < 3; ++corner)
                Lists.PointsNamed = std::max<size_t>(Lists.PointsNamed, U16(face + 2 * corner) + 1);
        if (CurrentMesh) {
            CurrentMesh->Faces.assign(faces, {});
            CurrentMesh->Smoothed = false;
            for (size_t face = 0; face < faces; ++face)
                CurrentMesh->Faces[face].Corners = Bytes(begin + 2 + 8 * face, begin + 10 + 8 * face);
        }
        const Scoped<size_t> count(FaceCount, faces);
        const Scoped<Vo3dsMesh*> current(CurrentFaces, faces ? CurrentMesh : nullptr);
        const Scoped<Vo3dsMesh*> noMesh(CurrentMesh, nullptr);
        return Chunks(after, end, depth + 1, Faces);
    }

    // The chunks after the fixed part of a chunk ContainerPrefix names;
    // true for any other chunk.
    bool Container(uint32_t id, size_t begin, size_t end, int depth)
    {
        const size_t prefix = ContainerPrefix(id);
        if (prefix == NotAContainer)
            return true;
        if (end - begin < prefix)
            return Short(id, end - begin, prefix);
        return Chunks(begin + prefix, end, depth + 1, id);
    }
};

} // namespace

Vo3dsReading VoRead3dsScene(const std::vector<uint8_t>& data)
{
    return SceneReader(data).Read();
}
