#pragma once
// Checks a Cal3D model part before the library reads it. The library trusts
// its files: it sizes arrays by the counts a file gives, reads names up to a
// zero byte wherever that lies, takes null for a missing XML attribute and
// uses bone, vertex and child indices without bounds. A part passes only
// when its layout holds together and every index it holds names something
// that exists.

#include <cstdint>
#include <string>
#include <vector>

// What a part that passed holds, as the check walked it: bones of a
// skeleton; tracks, keyframes and the duration of an animation; submeshes
// of a mesh with
// their vertices, faces, springs and texture-coordinate sets (Maps), and
// the sum of every face's vertex indices; maps of a material.
struct VoCalPartCounts {
    int32_t Bones = 0;
    int32_t Tracks = 0;
    int64_t Keyframes = 0;
    int32_t Submeshes = 0;
    int64_t Vertices = 0;
    int64_t Faces = 0;
    int64_t FaceIndexSum = 0;
    int64_t Springs = 0;
    int64_t Maps = 0;
    float Duration = 0.0f;

    bool operator==(const VoCalPartCounts&) const = default;
};

class VoCalPartCheck {
public:
    // Counts a file cannot bound by its size: bones, which the library walks
    // recursively along their children, and texture-coordinate sets of a
    // submesh, which the library allocates even for a submesh without
    // vertices.
    static constexpr int32_t MaxBones = 10000;
    static constexpr int32_t MaxMaps = 32;
    // File versions the library reads.
    static constexpr int32_t FirstVersion = 699;
    static constexpr int32_t LastVersion = 1100;

    // Bones of the model's skeleton: the range of the bone indices of
    // animations and meshes. A skeleton that passes sets it.
    int32_t Bones = 0;
    // What the last part checked holds; meaningful when it passed.
    VoCalPartCounts Walked;

    // Empty when the part may go to the library; otherwise the reason it is
    // refused. The kind comes from the extension: ".csf", ".caf", ".cmf" and
    // ".crf" binary, ".xsf", ".xaf", ".xmf" and ".xrf" XML, in any case.
    std::string Check(const std::string& path);
    std::string CheckData(const std::string& extension, const std::vector<uint8_t>& data);

    // Rules shared by both forms; each answers empty or the reason.
    // Parents are -1 or another bone; children are bones; no bone is the
    // child of two bones, and no root is anyone's child.
    static std::string BonesHoldTogether(const std::vector<int32_t>& parents,
                                         const std::vector<std::vector<int32_t>>& children);
    // The last `lodSteps` vertices are those the level of detail may drop:
    // each must collapse to a vertex before it, and together they drop no
    // more faces than the submesh has. Other collapse targets are -1 or a
    // vertex of the submesh.
    static std::string CollapsesHoldTogether(const std::vector<int32_t>& collapse,
                                             const std::vector<int32_t>& faceCollapse,
                                             int32_t lodSteps, int32_t faces);

private:
    std::string CheckSkeleton(const std::vector<uint8_t>& data);
    std::string CheckAnimation(const std::vector<uint8_t>& data);
    std::string CheckMesh(const std::vector<uint8_t>& data);
    std::string CheckMaterial(const std::vector<uint8_t>& data);
    std::string CheckXml(char kind, const std::vector<uint8_t>& data);
};
