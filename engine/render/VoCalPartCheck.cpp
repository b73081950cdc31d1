// The check of Cal3D parts: the kind by extension, the rules both forms
// share and the walk of the binary forms. A binary part is little-endian:
// a four-byte magic ("CSF", "CAF", "CMF", "CRF" and a zero byte), a 32-bit
// file version, then the part's records; a string is a 32-bit length and
// that many bytes holding a terminating zero.
#include "render/VoCalPartCheck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Reads the part field by field; the first failure keeps its reason and
// every later read fails.
class Walk {
public:
    // Walk keeps a reference to the bytes, not a copy, so the vector must outlive the Walk.
    explicit Walk(const std::vector<uint8_t>& data) : Data(data) {}

    // Empty while every read has succeeded. Once it is set, every read returns false without
    // moving, so a caller can chain reads and test Why once at the end.
    std::string Why;

    // Only the first reason is kept, tagged with the offset where it was found. It always returns
    // false, so a check can return it directly.
    bool Fail(const std::string& why)
    {
        if (Why.empty())
            Why = why + " (at byte " + std::to_string(At) + ")";
        return false;
    }
    // Every advance checks the bytes left first, so At never passes Data.size() and this
    // subtraction cannot wrap.
    uint64_t Left() const { return Data.size() - At; }

    bool Header(const char* magic)
    {
        // The four bytes compared include the zero that ends the three-letter literal, so "CSF"
        // matches the file bytes 'C','S','F',0.
        if (Data.size() < 8 || std::memcmp(Data.data(), magic, 4) != 0)
            return Fail(std::string("no \"") + magic + "\" magic");
        At = 4;
        int32_t version = 0;
        // The size test above guarantees these four bytes exist, so this read cannot fail.
        I32(version);
        if (version < VoCalPartCheck::FirstVersion || version > VoCalPartCheck::LastVersion)
            return Fail("file version " + std::to_string(version) + " is not one the library reads");
        return true;
    }
    bool I32(int32_t& value)
    {
        if (!Why.empty())
            return false;
        if (Left() < 4)
            return Fail("the file ends inside a field");
        // Assembled little-endian whatever the host: bytes 01 00 00 00 give 1, and FF FF FF FF
        // give -1 after the cast.
        uint32_t v = uint32_t(Data[At]) | uint32_t(Data[At + 1]) << 8 | uint32_t(Data[At + 2]) << 16 |
                     uint32_t(Data[At + 3]) << 24;
        value = int32_t(v);
        At += 4;
        return true;
    }
    bool F32(float& value)
    {
        int32_t bits = 0;
        if (!I32(bits))
            return false;
        // The bits are copied unchanged, so infinities and NaNs come through; callers that need a
        // finite value test it themselves.
        std::memcpy(&value, &bits, 4);
        return true;
    }
    bool Skip(uint64_t bytes)
    {
        if (!Why.empty())
            return false;
        if (Left() < bytes)
            return Fail("the file ends inside a record");
        At += size_t(bytes);
        return true;
    }
    // A count whose records take at least `each` bytes apiece, at most
    // `limit` of them.
    bool Count(int32_t& count, uint64_t each, const char* what, int32_t limit = INT32_MAX)
    {
        // The count is in a 32-bit range and `each` is small, so the product fits in 64 bits. For
        // example, 1000 bones at MinBoneBytes (69) need 69000 bytes left. This is how a count is
        // refused before any vector is sized by it.
        if (!I32(count))
            return false;
        if (count < 0 || count > limit)
            return Fail(std::string(what) + " " + std::to_string(count) + " is out of range");
        if (uint64_t(count) * each > Left())
            return Fail(std::string(what) + " " + std::to_string(count) + " needs more bytes than the file holds");
        return true;
    }
    bool String(const char* what)
    {
        int32_t length = 0;
        if (!I32(length))
            return false;
        // A length of at least 1 leaves room for the zero byte. The zero may lie anywhere in those
        // bytes: length 5 holding "abc", 0, 'x' passes.
        if (length < 1 || uint64_t(length) > Left())
            return Fail(std::string(what) + " of " + std::to_string(length) + " bytes does not fit the file");
        const uint8_t* begin = Data.data() + At;
        if (!std::memchr(begin, 0, size_t(length)))
            return Fail(std::string(what) + " has no terminating zero");
        At += size_t(length);
        return true;
    }
    bool Index(int32_t value, int32_t count, const char* what)
    {
        if (!Why.empty())
            return false;
        // With a count of 0 every value fails. An animation or mesh checked before any skeleton
        // has passed (Bones 0) is therefore refused at its first bone index.
        if (value < 0 || value >= count)
            return Fail(std::string(what) + " " + std::to_string(value) + " names none of " +
                        std::to_string(count));
        return true;
    }

private:
    const std::vector<uint8_t>& Data;
    size_t At = 0;
};

// Name length, name of at least its zero byte, two translations and two
// rotations, parent and child count.
constexpr uint64_t MinBoneBytes = 4 + 1 + 14 * 4 + 4 + 4;
// Time, translation and rotation.
constexpr uint64_t KeyframeBytes = 8 * 4;
// Material thread, vertex, face, level-of-detail, spring and map counts.
constexpr uint64_t SubmeshHeaderBytes = 6 * 4;
// Position, normal, collapse target, face collapse count, influence count.
constexpr uint64_t MinVertexBytes = 6 * 4 + 4 + 4 + 4;

std::string Lower(std::string text)
{
    // The cast to unsigned char keeps tolower away from negative char values, which it does not
    // accept.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string VoCalPartCheck::Check(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "the file cannot be opened";
    // The whole file is read into memory. The extension runs from the last dot and keeps the dot;
    // a path without a dot gives an empty extension, which matches no kind.
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t dot = path.find_last_of('.');
    return CheckData(dot == std::string::npos ? std::string() : path.substr(dot), data);
}

std::string VoCalPartCheck::CheckData(const std::string& extension, const std::vector<uint8_t>& data)
{
    const std::string ext = Lower(extension);
    // Walked is reset before dispatch, so after a refusal it holds only what this walk counted
    // before failing.
    Walked = VoCalPartCounts();
    if (ext == ".csf")
        return CheckSkeleton(data);
    if (ext == ".caf")
        return CheckAnimation(data);
    if (ext == ".cmf")
        return CheckMesh(data);
    if (ext == ".crf")
        return CheckMaterial(data);
    if (ext == ".xsf" || ext == ".xaf" || ext == ".xmf" || ext == ".xrf")
        return CheckXml(ext[2], data);
    return "not a Cal3D part by its extension";
}

std::string VoCalPartCheck::BonesHoldTogether(const std::vector<int32_t>& parents,
                                              const std::vector<std::vector<int32_t>>& children)
{
    // `children` must hold one list per entry of `parents`. Example: parents {-1, 0} with children
    // {{1}, {}} passes; children {{1, 1}, {}} fails on the second 1, and a bone whose parent is
    // itself fails at once.
    const int32_t bones = int32_t(parents.size());
    std::vector<bool> isChild(parents.size(), false);
    for (int32_t b = 0; b < bones; ++b) {
        int32_t parent = parents[size_t(b)];
        if (parent != -1 && (parent < 0 || parent >= bones || parent == b))
            return "bone " + std::to_string(b) + " has parent " + std::to_string(parent);
        for (int32_t child : children[size_t(b)]) {
            if (child < 0 || child >= bones)
                return "bone " + std::to_string(b) + " has child " + std::to_string(child);
            if (isChild[size_t(child)] || parents[size_t(child)] == -1)
                return "bone " + std::to_string(child) + " is a root or the child of two bones";
            isChild[size_t(child)] = true;
        }
    }
    return std::string();
}

std::string VoCalPartCheck::CollapsesHoldTogether(const std::vector<int32_t>& collapse,
                                                  const std::vector<int32_t>& faceCollapse,
                                                  int32_t lodSteps, int32_t faces)
{
    // Both vectors must be as long as there are vertices. Example: 5 vertices and 2 steps make
    // vertices 3 and 4 droppable. Vertex 4 must then collapse to 0..3, while vertices 0..2 may
    // name -1..4.
    const int32_t vertices = int32_t(collapse.size());
    if (lodSteps < 0 || lodSteps > vertices)
        return std::to_string(lodSteps) + " level-of-detail steps for " + std::to_string(vertices) + " vertices";
    // The sum is 64-bit so many large per-vertex counts cannot overflow before the comparison with
    // faces.
    int64_t dropped = 0;
    for (int32_t v = 0; v < vertices; ++v) {
        int32_t target = collapse[size_t(v)];
        bool droppable = v >= vertices - lodSteps;
        if (droppable ? (target < 0 || target >= v) : (target < -1 || target >= vertices))
            return "vertex " + std::to_string(v) + " collapses to " + std::to_string(target);
        if (faceCollapse[size_t(v)] < 0)
            return "vertex " + std::to_string(v) + " collapses a negative number of faces";
        if (droppable)
            dropped += faceCollapse[size_t(v)];
    }
    if (dropped > faces)
        return "the level of detail drops more faces than the submesh has";
    return std::string();
}

std::string VoCalPartCheck::CheckSkeleton(const std::vector<uint8_t>& data)
{
    Walk walk(data);
    int32_t bones = 0;
    // The bone count is bounded both by MaxBones and by the bytes left, before the two vectors are
    // sized by it.
    if (walk.Header("CSF") && walk.Count(bones, MinBoneBytes, "bone count", MaxBones)) {
        std::vector<int32_t> parents(size_t(bones), -1);
        std::vector<std::vector<int32_t>> children(static_cast<size_t>(bones));
        for (int32_t b = 0; b < bones && walk.Why.empty(); ++b) {
            int32_t childCount = 0;
            walk.String("bone name");
            // Two translations and two rotations: 3 + 4 + 3 + 4 floats.
            walk.Skip(14 * 4);
            walk.I32(parents[size_t(b)]);
            // Stopping here keeps a refused child count from resizing the vector.
            if (!walk.Count(childCount, 4, "child count"))
                break;
            children[size_t(b)].resize(size_t(childCount));
            for (int32_t& child : children[size_t(b)])
                walk.I32(child);
        }
        if (walk.Why.empty())
            walk.Why = BonesHoldTogether(parents, children);
    }
    if (walk.Why.empty())
        Bones = Walked.Bones = bones;
    return walk.Why;
}

std::string VoCalPartCheck::CheckAnimation(const std::vector<uint8_t>& data)
{
    Walk walk(data);
    float duration = 0.0f;
    int32_t tracks = 0;
    if (!walk.Header("CAF") || !walk.F32(duration))
        return walk.Why;
    // Zero, negative, infinite and NaN durations are all refused. This reason is returned
    // directly, without a byte offset.
    if (!std::isfinite(duration) || duration <= 0.0f)
        return "the duration is not a positive number";
    // Each track needs its bone and keyframe count (8 bytes) plus at least one keyframe.
    walk.Count(tracks, 8 + KeyframeBytes, "track count");
    Walked.Duration = duration;
    Walked.Tracks = tracks;
    for (int32_t t = 0; t < tracks && walk.Why.empty(); ++t) {
        int32_t bone = 0, keyframes = 0;
        walk.I32(bone);
        walk.Index(bone, Bones, "track bone");
        walk.Count(keyframes, KeyframeBytes, "keyframe count");
        if (walk.Why.empty() && keyframes < 1)
            walk.Fail("a track without keyframes");
        Walked.Keyframes += keyframes;
        // The clamp keeps a refused negative count from becoming a huge unsigned byte count.
        walk.Skip(uint64_t(std::max(keyframes, 0)) * KeyframeBytes);
    }
    return walk.Why;
}

std::string VoCalPartCheck::CheckMesh(const std::vector<uint8_t>& data)
{
    Walk walk(data);
    int32_t submeshes = 0;
    if (!walk.Header("CMF") || !walk.Count(submeshes, SubmeshHeaderBytes, "submesh count"))
        return walk.Why;
    Walked.Submeshes = submeshes;
    for (int32_t s = 0; s < submeshes && walk.Why.empty(); ++s) {
        int32_t material = 0, vertices = 0, faces = 0, lodSteps = 0, springs = 0, maps = 0;
        walk.I32(material);
        walk.I32(vertices);
        walk.I32(faces);
        walk.I32(lodSteps);
        walk.I32(springs);
        walk.I32(maps);
        if (!walk.Why.empty())
            break;
        // Only the map count has a fixed ceiling; the other counts are bounded by the byte test
        // below. The number of level-of-detail steps is left to CollapsesHoldTogether.
        if (vertices < 0 || faces < 0 || springs < 0 || maps < 0 || maps > MaxMaps)
            return "submesh " + std::to_string(s) + " has a count out of range";
        // The library sizes every array of the submesh before it reads one.
        const uint64_t need = uint64_t(vertices) * (MinVertexBytes + 8 * uint64_t(maps) + (springs ? 4 : 0)) +
                              uint64_t(springs) * 16 + uint64_t(faces) * 12;
        if (need > walk.Left())
            return "submesh " + std::to_string(s) + " counts more than the file holds";
        Walked.Vertices += vertices;
        Walked.Faces += faces;
        Walked.Springs += springs;
        Walked.Maps += maps;
        std::vector<int32_t> collapse(static_cast<size_t>(vertices)), faceCollapse(static_cast<size_t>(vertices));
        for (int32_t v = 0; v < vertices && walk.Why.empty(); ++v) {
            int32_t influences = 0;
            walk.Skip(6 * 4);
            walk.I32(collapse[size_t(v)]);
            walk.I32(faceCollapse[size_t(v)]);
            walk.Skip(8 * uint64_t(maps));
            walk.Count(influences, 8, "influence count");
            // Each influence is a bone index and a 4-byte weight, which matches the 8 bytes apiece
            // counted above.
            for (int32_t i = 0; i < influences && walk.Why.empty(); ++i) {
                int32_t bone = 0;
                walk.I32(bone);
                walk.Index(bone, Bones, "influence bone");
                walk.Skip(4);
            }
            if (springs)
                walk.Skip(4);
        }
        // A spring is two vertex indices followed by 8 bytes, its coefficient and length.
        for (int32_t p = 0; p < springs && walk.Why.empty(); ++p) {
            int32_t a = 0, b = 0;
            walk.I32(a);
            walk.I32(b);
            walk.Index(a, vertices, "spring vertex");
            walk.Index(b, vertices, "spring vertex");
            walk.Skip(8);
        }
        // A face is three vertex indices, and each is added to FaceIndexSum.
        for (int32_t f = 0; f < 3 * faces && walk.Why.empty(); ++f) {
            int32_t vertex = 0;
            walk.I32(vertex);
            walk.Index(vertex, vertices, "face vertex");
            Walked.FaceIndexSum += vertex;
        }
        if (walk.Why.empty())
            walk.Why = CollapsesHoldTogether(collapse, faceCollapse, lodSteps, faces);
    }
    return walk.Why;
}

std::string VoCalPartCheck::CheckMaterial(const std::vector<uint8_t>& data)
{
    Walk walk(data);
    int32_t maps = 0;
    // Ambient, diffuse and specular colours (four bytes each), shininess.
    if (walk.Header("CRF") && walk.Skip(12 + 4) && walk.Count(maps, 5, "map count"))
        Walked.Maps = maps;
    if (walk.Why.empty())
        for (int32_t m = 0; m < maps && walk.Why.empty(); ++m)
            walk.String("map file name");
    return walk.Why;
}
