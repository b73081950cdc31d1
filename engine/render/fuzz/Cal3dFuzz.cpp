// A Cal3D model through its ".cfg" descriptor. The input is one part, of
// the kind VO_FUZZ_CAL_PART names by its extension, or with "cfg" the
// descriptor itself; the model's other parts are valid ones, written by the
// library's own saver (the skeleton of two bones, so that the parts of both
// model fixtures fit it). A model that loads is then posed and read out as the
// renderer would: an instance with every mesh, a lower level of detail, its
// first animation played, and each submesh's vertices and faces.
// Every input part the model check passes and the library loads must hold
// for the library what the check walked: the same bones, tracks,
// keyframes, duration, submeshes, vertices, faces (and face indices),
// springs and maps; an animation's duration finite and positive.
#include "ModelFixtures.h"

#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoCalPartCheck.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "testing/VoFuzzSupport.h"

#include <cal3d/coremodel.h>
#include <cal3d/coreskeleton.h>
#include <cal3d/mixer.h>
#include <cal3d/model.h>
#include <cal3d/renderer.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string Part = VO_FUZZ_CAL_PART;

// The descriptor naming the input in place of the valid part of its kind.
std::string Descriptor()
{
    const std::string input = "input." + Part;
    auto pick = [&](char kind, const char* valid) {
        return Part.size() == 3 && Part[1] == kind ? input : std::string(valid);
    };
    return "scale=2\nskeleton=" + pick('s', "rich.csf") + "\n[animation]\na=" + pick('a', "walk.caf") +
           "\nb=rich.xaf\n[mesh]\na=" + pick('m', "m.cmf") + "\nb=rich.xmf\n[material]\na=" +
           pick('r', "m.crf") + "\n";
}

std::string Describe(const VoCalPartCounts& c)
{
    return "bones " + std::to_string(c.Bones) + ", tracks " + std::to_string(c.Tracks) + ", keyframes " +
           std::to_string(c.Keyframes) + ", duration " + std::to_string(c.Duration) + ", submeshes " +
           std::to_string(c.Submeshes) + ", vertices " + std::to_string(c.Vertices) + ", faces " +
           std::to_string(c.Faces) + " (index sum " + std::to_string(c.FaceIndexSum) + "), springs " +
           std::to_string(c.Springs) + ", maps " + std::to_string(c.Maps);
}

// The input part, when the check passes it and the library loads it, must
// hold for the library what the check walked; an animation, a duration the
// animated entity can restart it by.
void CompareWithCheck(const uint8_t* data, size_t size, CalCoreModel& core)
{
    if (Part == "cfg")
        return;
    VoCalPartCheck check;
    check.Bones = int32_t(core.getCoreSkeleton()->getVectorCoreBone().size());
    VoCalPartCounts read;
    if (!check.CheckData("." + Part, std::vector<uint8_t>(data, data + size)).empty() ||
        !VoCalLibraryCounts("m/input." + Part, core.getCoreSkeleton(), read))
        return;
    if (Part[1] == 'a' && !(std::isfinite(read.Duration) && read.Duration > 0.0f)) {
        std::fprintf(stderr, "the library holds a duration of %g\n", double(read.Duration));
        std::abort();
    }
    if (!(read == check.Walked)) {
        std::fprintf(stderr, "the library read %s\nthe check walked %s\n", Describe(read).c_str(),
                     Describe(check.Walked).c_str());
        std::abort();
    }
}

void Pose(CalCoreModel& core)
{
    CalModel model(&core);
    for (int m = 0; m < core.getCoreMeshCount(); ++m)
        model.attachMesh(m);
    model.setMaterialSet(0);
    model.setLodLevel(0.5f);
    if (core.getCoreAnimationCount() > 0) {
        model.getMixer()->executeAction(0, 0.0f, 0.3f, 1.0f, false);
        model.update(0.0f);
        model.update(0.25f);
    }
    CalRenderer* renderer = model.getRenderer();
    if (!renderer->beginRendering())
        return;
    for (int m = 0; m < renderer->getMeshCount(); ++m)
        for (int s = 0; s < renderer->getSubmeshCount(m); ++s) {
            if (!renderer->selectMeshSubmesh(m, s))
                continue;
            const int vertices = renderer->getVertexCount();
            std::vector<float> values(size_t(vertices > 0 ? vertices : 0) * 3 + 3);
            renderer->getVertices(values.data());
            renderer->getNormals(values.data());
            renderer->getTextureCoordinates(0, values.data());
            const int faces = renderer->getFaceCount();
            std::vector<CalIndex> indices(size_t(faces > 0 ? faces : 0) * 3 + 3);
            const int drawn = renderer->getFaces(indices.data());
            // The renderer draws these indices into the vertex arrays.
            for (int i = 0; i < 3 * drawn; ++i)
                if (indices[size_t(i)] < 0 || indices[size_t(i)] >= vertices) {
                    std::fprintf(stderr, "face index %d of %d vertices\n", int(indices[size_t(i)]), vertices);
                    std::abort();
                }
        }
    renderer->endRendering();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(true);
    for (bool xml : {false, true}) {
        VoCalFixture fixture;
        fixture.Folder = "m";
        fixture.Name = "m";
        fixture.Xml = xml;
        VoWriteCalModel(fixture);
        VoWriteCalRichParts("m", xml);
    }
    VoFuzzWriteTga("m/tex.tga", 4, 4);
    if (Part != "cfg") {
        const std::string descriptor = Descriptor();
        VoFuzzWriteFile("m/m.cfg", reinterpret_cast<const uint8_t*>(descriptor.data()), descriptor.size());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoApp& app = wxGetApp();
    VoFuzzWriteFile(Part == "cfg" ? "m/m.cfg" : "m/input." + Part, data, size);
    {
        VoRenderImage image;
        image.LoadCal3D(wxS("m/m.cfg"));
        if (image.CoreModel && image.CoreModel->getCoreSkeleton()) {
            CompareWithCheck(data, size, *image.CoreModel);
            Pose(*image.CoreModel);
        }
    }
    app.Game->Level->ClearLevel();
    app.Renderer->DeleteAll();
    app.ClearFileCache();
    return 0;
}
