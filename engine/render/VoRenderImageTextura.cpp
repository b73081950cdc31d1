// ".textura" descriptors: a sub-image of an atlas image, drawn with the
// atlas's texture, optionally with a mask image.
#include "render/VoRenderImage.h"

#include "render/VoLevelServices.h"
#include "render/VoOpenGLRender.h"
#include "shell/VoApp.h"
#include "shell/VoDiskPath.h"
#include "shell/VoIniText.h"
#include "shell/VoLoaderLog.h"
#include "shell/VoLog.h"
#include "shell/VoSafeFile.h"
#include "shell/VoStrings.h"

#include <wx/filename.h>
#include <wx/fileconf.h>

#include <memory>

namespace {

// The descriptor as an INI file, read straight from disk below the working
// directory; an empty configuration when there is no such file.
std::unique_ptr<wxFileConfig> OpenDescriptor(const wxString& name, bool& found)
{
    // The found flag reports whether the file was read. When it was not, an empty configuration is
    // returned so callers can always dereference the result.
    std::unique_ptr<wxFileConfig> config = VoReadIniFile(name);
    found = config != nullptr;
    if (!found)
        VO_LOG_REFUSED(wxS("Atlas descriptor"), name, VoDiskFileReason(name, wxS("not found below the game folder")));
    return config ? std::move(config) : VoReadIni(std::vector<uint8_t>());
}

// The flag is left untouched when the key is absent, and any nonzero number reads as true.
bool ReadFlag(wxFileConfig& config, const wxString& key, bool& flag)
{
    long value = 0;
    if (!config.Read(key, &value))
        return false;
    flag = value != 0;
    return true;
}

}  // namespace

void VoRenderImage::LoadTextura(const wxString& name)
{
    Name = name;
    bool found = false;
    std::unique_ptr<wxFileConfig> config = OpenDescriptor(name, found);
    // Both flags start false, so a descriptor without these keys gives false.
    Compressed = false;
    MaskObject = false;
    ReadFlag(*config, wxS("Compressed"), Compressed);
    ReadFlag(*config, wxS("MaskObject"), MaskObject);
    // Any missing key ends the load with only Name and the two flags changed.
    for (const wxChar* key : {wxS("ImageName"), wxS("StartPosX"), wxS("StartPosY"), wxS("Width"), wxS("Height")}) {
        if (!config->HasEntry(key)) {
            // A descriptor that is not there has been named already.
            if (found)
                VO_LOG_REFUSED(wxS("Atlas descriptor"), name, wxString(wxS("lacks the key ")) + key);
            return;
        }
    }

    VoRenderLevel& level = *VoRenderLevelOfApp();
    wxString imageName = config->Read(wxS("ImageName"), wxEmptyString);
    // The atlas is fetched through the level with the descriptor's Compressed flag. Without it,
    // the image keeps its previous texture and owner.
    VoRenderImage* atlas = level.GetImage(imageName, nullptr, Compressed, false, false);
    if (!atlas)
        return;
    TextureOwnerId = atlas->ImageId;
    Name = name;

    long startX = 0, startY = 0, width = 0, height = 0;
    config->Read(wxS("StartPosX"), &startX);
    config->Read(wxS("StartPosY"), &startY);
    config->Read(wxS("Width"), &width);
    config->Read(wxS("Height"), &height);
    StartPosX = int32_t(startX);
    StartPosY = int32_t(startY);
    Width = int32_t(width);
    Height = int32_t(height);
    // A sub-image has no buffer of its own.
    BufferWidth = Width;
    BufferHeight = Height;
    // The old pixels are dropped and DataSize is zeroed, so nothing from a previous load stays
    // with the sub-image.
    ReleasePixels();
    DataSize = 0;

    // Coordinates are relative to the atlas buffer: StartPosX 64 and Width 32 in a 256-wide atlas
    // give U0 0.25 and U1 0.375.
    ComputeTexCoords(atlas);
    ResetVertices();
    RenderID = wxGetApp().Renderer->ShareTexture(this, atlas);
    VO_LOG(2, wxString::Format(wxS("FileName %s TextureStartPosX %i TextureStartPosY %i RenderID %i"), name, StartPosX,
                               StartPosY, RenderID));

    wxString maskName;
    // MaskName is optional and its image is loaded uncompressed. MaskId is left as it was when
    // either the key or the image is missing.
    if (config->Read(wxS("MaskName"), &maskName)) {
        VoRenderImage* mask = level.GetImage(maskName, nullptr, false, false, false);
        if (mask)
            MaskId = mask->ImageId;
    }
}

// The descriptor is named after the image with its extension replaced by textura; when no disk
// path can be made, nothing is written.
void VoRenderImage::SaveTextura(const wxString& imageName)
{
    wxFileName file(imageName);
    file.SetExt(wxS("textura"));
    std::string path = VoResolveNewDiskPath(file.GetFullPath(wxPATH_UNIX));
    if (path.empty())
        return;
    // Written as the reader reads it: values literal, backslashes included.
    wxString text;
    // Flags are written as 1 or 0, which ReadFlag reads back as nonzero or zero, one key per line.
    text << wxS("ImageName=") << imageName << wxS("\n")
         << wxS("Compressed=") << (Compressed ? 1 : 0) << wxS("\n")
         << wxS("MaskObject=") << (MaskObject ? 1 : 0) << wxS("\n")
         << wxS("StartPosX=") << StartPosX << wxS("\n")
         << wxS("StartPosY=") << StartPosY << wxS("\n")
         << wxS("Width=") << Width << wxS("\n")
         << wxS("Height=") << Height << wxS("\n");
    // The text is stored as UTF-8 bytes.
    const std::string bytes = VoToUtf8(text);
    VoSaveWholeFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}
