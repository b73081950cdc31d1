// 3D model images: Cal3D core models (".cfg" descriptors) and 3DS scenes.
#include "render/VoRenderImage.h"

#include "render/Vo3dsDrawPlan.h"
#include "render/Vo3dsNormals.h"
#include "render/VoCalPartCheck.h"
#include "render/VoLevelServices.h"
#include "render/VoModelFiles.h"
#include "shell/VoApp.h"
#include "shell/VoDiskPath.h"
#include "shell/VoIniText.h"
#include "shell/VoLoaderLog.h"
#include "shell/VoLog.h"
#include "shell/VoStrings.h"

#include <cal3d/coremodel.h>
#include <cal3d/corematerial.h>
#include <cal3d/error.h>
#include <lib3ds/file.h>

#include <wx/fileconf.h>
#include <wx/log.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace {

// Entries of a descriptor group in file order.
std::vector<wxString> GroupValues(wxFileConfig& ini, const wxString& group)
{
    std::vector<wxString> values;
    if (!ini.HasGroup(group))
        return values;
    ini.SetPath(wxS("/") + group);
    wxString key;
    long cookie = 0;
    for (bool more = ini.GetFirstEntry(key, cookie); more; more = ini.GetNextEntry(key, cookie))
        values.push_back(ini.Read(key, wxString()));
    ini.SetPath(wxS("/"));
    return values;
}

// The disk path Cal3D opens for a descriptor entry; empty when there is no
// such file.
std::string CalPath(const wxString& descriptor, const wxString& value)
{
    wxString name = VoModelFileInFolder(descriptor, value);
    std::string path = name.empty() ? std::string() : VoResolveDiskPath(name);
    if (path.empty() && !name.empty())
        VO_LOG_REFUSED(wxS("Cal3D model"), descriptor,
                       name + wxS(" ") + VoDiskFileReason(name, wxS("not found below the game folder")));
    return path;
}

// What Cal3D says about its last error.
wxString CalErrorText()
{
    wxString text = wxString::FromUTF8(CalError::getLastErrorDescription().c_str());
    const std::string& detail = CalError::getLastErrorText();
    if (!detail.empty())
        text += wxS(" (") + wxString::FromUTF8(detail.c_str()) + wxS(")");
    return text;
}

// Runs one of Cal3D's file loaders on a part our own check passed; a part
// the check refuses never reaches the library. The library sizes its arrays
// by the counts a file gives before it reads them, and throws when that
// fails: the file is then refused like any other that does not load (-1),
// and the model goes on without it.
template <typename Load>
int LoadPart(VoCalPartCheck& check, const wxString& descriptor, const std::string& path, Load load)
{
    std::string why = check.Check(path);
    if (why.empty()) {
        try {
            const int loaded = load();
            if (loaded < 0)
                VO_LOG_REFUSED(wxS("Cal3D model"), descriptor,
                               wxString::FromUTF8(path.c_str()) + wxS(" refused: ") + CalErrorText());
            return loaded;
        } catch (const std::exception& e) {
            why = e.what();
        }
    }
    VO_LOG(1, wxS("Cal3D model ") + descriptor + wxS(": ") + wxString::FromUTF8(path.c_str()) +
                  wxS(" refused: ") + wxString::FromUTF8(why.c_str()));
    return -1;
}

void LoadMaterials(CalCoreModel& core, VoCalPartCheck& check, wxFileConfig& ini, const wxString& descriptor)
{
    for (const wxString& value : GroupValues(ini, wxS("material"))) {
        std::string path = CalPath(descriptor, value);
        int id = path.empty() ? -1 : LoadPart(check, descriptor, path, [&] { return core.loadCoreMaterial(path); });
        if (id < 0 || !core.getCoreMaterial(id))
            continue;
        core.createCoreMaterialThread(id);
        core.setCoreMaterialId(id, 0, id);
    }
}

void AttachTextures(CalCoreModel& core, const wxString& descriptor, bool compressed)
{
    VoApp& app = wxGetApp();
    VoRenderLevel* level = VoRenderLevelOfApp();
    for (int m = 0; m < core.getCoreMaterialCount(); ++m) {
        CalCoreMaterial* material = core.getCoreMaterial(m);
        if (!material)
            continue;
        for (int j = 0; j < material->getMapCount(); ++j) {
            // Older tools name maps in their 8-bit code page.
            const std::string& map = material->getMapFilename(j);
            wxString path = VoModelFileInFolder(descriptor, VoFromLegacy8(map.data(), map.size()));
            VoFileStream probe = path.empty() ? VoFileStream() : app.OpenFileStream(path);
            if (!probe) {
                VO_LOG_MISSING(wxS("Image"), path);
                continue;
            }
            // The map's image reads the file next: it stays in the cache.
            probe.KeepFile();
            probe.Close();
            VoRenderImage* image =
                level ? level->GetImage(path, nullptr, compressed, false, false) : nullptr;
            int32_t texture = image ? image->RenderID : -1;
            material->setMapUserData(j, reinterpret_cast<Cal::UserData>(intptr_t(texture)));
            VO_LOG(2, wxString::Format(wxS("setMapUserData materialId %i mapId %i error: %i %s RenderID %i"),
                                       m, j, int(CalError::getLastErrorCode()), path, texture));
        }
    }
}

// Every face names points of its mesh, and no point carries more smoothing
// masks than the draw's normals take.
bool SceneDrawable(const Lib3dsFile& scene, const wxString& name)
{
    if (!VoSceneFacesValid(scene))
        return false;
    if (VoSceneSmoothingBounded(scene))
        return true;
    VO_LOG_REFUSED(wxS("3DS scene"), name,
                   wxString::Format(wxS("more than %zu smoothing masks meet at one point"),
                                    VoMost3dsSmoothingMasksAtAPoint));
    return false;
}

} // namespace

void VoRenderImage::LoadCal3D(const wxString& name)
{
    Name = name;
    if (CoreModel)
        return;
    CoreModel = new CalCoreModel("VoCoreModel");
    VoApp& app = wxGetApp();
    VoFileStream stream = app.OpenFileStream(name);
    if (!stream) {
        VO_LOG_MISSING(wxS("Cal3D model"), name);
        return;
    }
    std::unique_ptr<wxFileConfig> ini = VoReadIni(*stream);
    double scale = 1.0;
    if (ini->Read(wxS("scale"), wxString()).ToCDouble(&scale) && std::isfinite(scale))
        ModelScale = float(scale);

    VoCalPartCheck check;
    std::string skeleton = CalPath(name, ini->Read(wxS("skeleton"), wxString()));
    if (skeleton.empty() ||
        LoadPart(check, name, skeleton, [&] { return CoreModel->loadCoreSkeleton(skeleton) ? 0 : -1; }) != 0 ||
        !CoreModel->getCoreSkeleton()) {
        VO_LOG(1, wxS("Cal3D model ") + name + wxS(": the skeleton does not load"));
        return;
    }
    for (const wxString& value : GroupValues(*ini, wxS("animation"))) {
        std::string path = CalPath(name, value);
        if (!path.empty())
            LoadPart(check, name, path, [&] { return CoreModel->loadCoreAnimation(path); });
    }
    for (const wxString& value : GroupValues(*ini, wxS("mesh"))) {
        std::string path = CalPath(name, value);
        if (!path.empty())
            LoadPart(check, name, path, [&] { return CoreModel->loadCoreMesh(path); });
    }
    LoadMaterials(*CoreModel, check, *ini, name);
    AttachTextures(*CoreModel, name, Compressed);
    stream.Close();
    CoreModel->scale(ModelScale);
}

void VoRenderImage::Load3DS(const wxString& name)
{
    Name = name;
    if (Scene)
        return;
    std::string path = VoResolveDiskPath(name);
    std::string why;
    Scene = path.empty() ? nullptr : VoLoad3dsScene(path, why);
    if (!Scene) {
        // The reason may quote a name from the file, in whatever bytes it has.
        const wxString reason = why.empty() ? wxString() : wxS(": ") + VoFromLegacy8(why.data(), why.size());
        VO_LOG(1, wxS("3DS scene ") + name + wxS(" cannot be loaded") + reason);
        return;
    }
    if (!SceneDrawable(*Scene, name)) {
        lib3ds_file_free(Scene);
        Scene = nullptr;
        VO_LOG(1, wxS("3DS scene ") + name + wxS(" cannot be loaded"));
        return;
    }
    VoAddDefaultCamerasAndLights(*Scene, VoSceneBoundingBox(*Scene));
    lib3ds_file_eval(Scene, 0.0f);
}

void VoRenderImage::ReleaseModel()
{
    delete CoreModel;
    CoreModel = nullptr;
    delete ScenePlan;
    ScenePlan = nullptr;
    if (Scene)
        lib3ds_file_free(Scene);
    Scene = nullptr;
}
