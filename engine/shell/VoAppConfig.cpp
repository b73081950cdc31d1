// "GameEngine.cnf": the engine's own settings, read once at start-up.
#include "shell/VoApp.h"

#include "shell/VoDiskPath.h"
#include "shell/VoFrameRenderer.h"
#include "shell/VoIniText.h"
#include "shell/VoStrings.h"

#include <wx/fileconf.h>
#include <wx/filefn.h>
#include <wx/log.h>

#include <climits>

namespace {

// A key's integer value; false (value untouched) when absent or not a
// decimal 32-bit number.
bool ReadInt(const wxConfigBase& config, const wxString& key, int32_t& value)
{
    wxString text;
    if (!config.HasEntry(key) || !config.Read(key, &text))
        return false;
    long number = 0;
    if (!text.Trim(true).Trim(false).ToLong(&number) || number < INT32_MIN || number > INT32_MAX)
        return false;
    value = static_cast<int32_t>(number);
    return true;
}

void ReadFlag(const wxConfigBase& config, const wxString& key, bool& flag)
{
    int32_t value = 0;
    if (ReadInt(config, key, value))
        flag = value != 0;
}

}  // namespace

void VoApp::CreateConfig()
{
    std::unique_ptr<wxFileConfig> settings = VoReadIniFile(wxS("GameEngine.cnf"));
    Config = settings ? settings.release() : VoReadIni(std::vector<uint8_t>()).release();
    Config->SetAppName(wxS("VoEngineSettings"));
    delete wxConfigBase::Set(Config);
}

bool VoApp::LoadConfig(const wxString& /*fileName*/)
{
    double version = 1.0;
    // Nothing here reports through the toolkit's log (a missing "AppDir"
    // is ignored without a message).
    wxLogNull quiet;
    if (Config) {
        const wxConfigBase& c = *Config;
        ReadInt(c, wxS("LogInRelease"), LogInRelease);
        ReadInt(c, wxS("LogInDebug"), LogInDebug);
        ReadFlag(c, wxS("AssertToFile"), AssertToFile);
        if (c.HasEntry(wxS("AppVersion")))
            c.Read(wxS("AppVersion"), &version);
        ReadInt(c, wxS("StartX"), StartX);
        ReadInt(c, wxS("StartY"), StartY);
        ReadInt(c, wxS("SizeX"), SizeX);
        ReadInt(c, wxS("SizeY"), SizeY);
        ReadFlag(c, wxS("CacheAnims"), CacheAnims);
        ReadInt(c, wxS("FullScreen"), FullScreen);
        if (c.HasEntry(wxS("AppTitle")))
            c.Read(wxS("AppTitle"), &AppTitle);
        ReadFlag(c, wxS("FinalVersion"), FinalVersion);
        ReadFlag(c, wxS("RenderMask"), RenderMask);
        wxString appDir;
        if (c.HasEntry(wxS("AppDir")) && c.Read(wxS("AppDir"), &appDir))
            wxSetWorkingDirectory(appDir);
        ReadFlag(c, wxS("ResizeFrom800"), ResizeFrom800);
        wxConfigBase::Set(Config);
    }
    AppVersion = static_cast<float>(version);

    // The scale lasts only until the renderer's set-up; a size of zero or
    // less leaves it at 1.0.
    if (ResizeFrom800 && Renderer && SizeX > 0 && SizeY > 0) {
        Renderer.Face()->ScaleX = 800.0f / static_cast<float>(SizeX);
        Renderer.Face()->ScaleY = 600.0f / static_cast<float>(SizeY);
    }

    // The title names one file in the working directory, whatever it holds.
    std::string pack = VoResolveDiskPath(VoSafeFileComponent(AppTitle) + wxS(".dat"));
    PackFileName = pack.empty() ? wxString() : VoFromUtf8(pack);
    return true;
}

void VoApp::ReadDebugSettings()
{
    if (!Config)
        return;
    ReadFlag(*Config, wxS("EnableTraceScriptDebug"), EnableTraceScriptDebug);
    ReadFlag(*Config, wxS("AssertOnMissingMask"), AssertOnMissingMask);
}
