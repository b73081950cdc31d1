// The sound system: a sample cache by normalised file name shared by 2D and
// 3D samples, the two sample banks, channels and the listener, over the
// sound library. The sound mutex guards the cache against the preloading
// thread; it is always taken before the file-cache mutex.
#include "shell/VoLoaderLog.h"
#include "shell/VoSoundSystem.h"

#include "shell/VoApp.h"
#include "shell/VoDiskPath.h"
#include "shell/VoFault.h"
#include "shell/VoLog.h"
#include "shell/VoMemory.h"
#include "shell/VoSoundLoader.h"
#include "shell/VoStrings.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

std::mutex g_soundMutex;

constexpr int kMixRate = 22050;
constexpr int kChannels = 32;
constexpr float kDistanceFactor = 40.0f;
const wxChar* const kEffectsFolder = wxS("Sound/Effects3D");

bool EndsWithNoCase(const std::string& name, const char* suffix)
{
    size_t n = strlen(suffix);
    if (name.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (tolower(static_cast<unsigned char>(name[name.size() - n + i])) != suffix[i])
            return false;
    return true;
}

// The folder on disk, its components matched case-insensitively; empty when
// there is none.
std::string ResolveFolder(const wxString& folder)
{
    std::string probe = VoResolveNewDiskPath(folder + wxS("/.probe"));
    if (probe.empty())
        return std::string();
    std::filesystem::path dir = std::filesystem::path(probe).parent_path();
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec) ? dir.string() : std::string();
}

// Why the sound library made no sample of a file it was given: without a
// sound device it makes none, whatever the file holds.
wxString SampleRefusal()
{
    return vosound::IsReady() ? wxS("not a WAV or Ogg sound that can be decoded")
                              : wxS("not loaded: there is no sound device to play it");
}

// The sound library's own thread (the device's opening) ends on a fault
// code as the engine's threads do.
void EndAfterSoundThreadFault(int code, const char* work)
{
    VoEndAfterThreadFault(code, wxString::FromUTF8(work));
}

}  // namespace

VoSoundSystem::VoSoundSystem()
{
    m_samples.reserve(100);
}

VoSoundSystem::~VoSoundSystem()
{
    StopLoader();
}

wxString VoSoundSystem::NormalizeName(const wxString& name)
{
    wxString key = VoLowerCase(name);
    key.Replace(wxS("\\"), wxS("/"));
    key.Replace(wxS("//"), wxS("/"));
    return key;
}

bool VoSoundSystem::Init(bool enable)
{
    StopLoader();
    m_loader.reset();
    m_stopLoading = false;
    m_enabled = enable;
    if (!enable)
        return true;
    if (vosound::Version() < 3.75f) {
        VO_LOG(1, wxS("VoSoundSystem::Init Error WRONGDLL"));
        return false;
    }
    if (!vosound::Init(kMixRate, kChannels, 0)) {
        VO_LOG(1, wxS("VoSoundSystem::Init Error INITFAILED"));
        return false;
    }
    m_deviceOpen = true;
    vosound::SetEffectsMasterVolume(255);
    vosound::SetDistanceFactor(kDistanceFactor);
    return true;
}

void VoSoundSystem::Prepare()
{
    if (m_deviceOpen)
        return;
    vosound::SetThreadFaultHandler(EndAfterSoundThreadFault);
    vosound::Prepare(kMixRate, kChannels);
}

void VoSoundSystem::LoadBank2D(const void* data, int length, const wxString& fileName)
{
    LoadBank(m_bank2D, data, length, vosound::kMode2D, fileName);
}

void VoSoundSystem::LoadBank3D(const void* data, int length, const wxString& fileName)
{
    LoadBank(m_bank3D, data, length, vosound::kMode3D, fileName);
}

void VoSoundSystem::LoadBank(vosound::BankHandle& bank, const void* data, int length, unsigned mode,
                             const wxString& fileName)
{
    if (!m_enabled)
        return;
    vosound::FreeBank(bank);
    std::string reason;
    bank = vosound::LoadBank(data, size_t(std::max(length, 0)), vosound::kModeFromMemory | mode, &reason);
    if (!bank && !reason.empty())
        VO_LOG_REFUSED(wxS("Sound bank"), fileName, VoFromUtf8(reason));
}

void VoSoundSystem::Shutdown()
{
    // The preloading thread reads files and fills the cache: it must be gone
    // before either is torn down.
    StopLoader();
    if (m_enabled) {
        vosound::Stop(vosound::kAllChannels);
        vosound::FreeBank(m_bank2D);
        vosound::FreeBank(m_bank3D);
        m_bank2D = m_bank3D = 0;
    }
    FreeAllSamples();
    // The device and its context are closed as the program ends: a device
    // left open is reported by the sound library at exit. Later calls do
    // nothing.
    if (m_deviceOpen) {
        vosound::Close();
        m_deviceOpen = false;
    } else {
        vosound::DropPrepared();
    }
}

void VoSoundSystem::FreeAllSamples()
{
    std::lock_guard<std::mutex> lock(g_soundMutex);
    vosound::Stop(vosound::kAllChannels);
    for (auto& [key, sample] : m_samples)
        vosound::FreeSample(sample);
    m_samples.clear();
}

VoSoundSample VoSoundSystem::GetSample3D(const wxString& name)
{
    if (!m_enabled)
        return 0;
    std::lock_guard<std::mutex> lock(g_soundMutex);
    wxString key = NormalizeName(name);
    std::string cacheKey = VoToUtf8(key);
    if (auto it = m_samples.find(cacheKey); it != m_samples.end())
        return it->second;

    // A private copy: a cached buffer could be released by the GUI thread
    // (a level load empties the file cache) while this thread decodes it.
    VoSoundSample sample = 0;
    size_t size = 0;
    if (void* copy = wxGetApp().LoadFileCopy(key, &size)) {
        VO_LOG(3, key);
        VO_LOG(3, wxS("Hang effekt fizikai feltoltese start"));
        sample = vosound::LoadSample(copy, size, vosound::kModeFromMemory | vosound::kMode3D);
        if (sample)
            m_samples[cacheKey] = sample;
        else
            VO_LOG_REFUSED(wxS("Sound sample"), key, SampleRefusal());
        VoFree(copy);
        VO_LOG(3, wxS("Hang effekt fizikai feltoltese end"));
    } else {
        VO_LOG_MISSING(wxS("Sound sample"), key);
    }
    if (!m_loader)
        StartLoader();
    return sample;
}

VoSoundSample VoSoundSystem::GetSample2D(const wxString& name)
{
    wxString key = NormalizeName(name);
    if (!m_enabled)
        return 0;
    std::lock_guard<std::mutex> lock(g_soundMutex);
    std::string cacheKey = VoToUtf8(key);
    if (auto it = m_samples.find(cacheKey); it != m_samples.end())
        return it->second;
    VoApp& app = wxGetApp();
    size_t size = 0;
    void* buffer = app.LoadFile(key, &size);
    if (!buffer) {
        VO_LOG_MISSING(wxS("Sound sample"), key);
        return 0;
    }
    VO_LOG(3, name);
    VO_LOG(3, wxS("Hang fizikai feltoltese start"));
    VoSoundSample sample = vosound::LoadSample(
        buffer, size, vosound::kModeFromMemory | vosound::kMode2D | vosound::kModeStereo | vosound::kMode16Bits);
    if (sample)
        m_samples[cacheKey] = sample;
    else
        VO_LOG_REFUSED(wxS("Sound sample"), key, SampleRefusal());
    app.ReleaseFile(buffer, key, &size, true);
    VO_LOG(3, wxS("Hang fizikai feltoltese end"));
    return sample;
}

VoSoundSample VoSoundSystem::GetBankSample(int index, bool is2D)
{
    if (!m_enabled)
        return 0;
    return vosound::BankSample(is2D ? m_bank2D : m_bank3D, index);
}

void VoSoundSystem::FreeSample(VoSoundSample sample)
{
    std::lock_guard<std::mutex> lock(g_soundMutex);
    vosound::FreeSample(sample);
    for (auto it = m_samples.begin(); it != m_samples.end(); ++it) {
        if (it->second == sample) {
            m_samples.erase(it);
            break;
        }
    }
}

int VoSoundSystem::Play(VoSoundSample sample, int volume, bool loop, int pan)
{
    if (!m_enabled)
        return -1;
    int channel = vosound::Play(vosound::kFreeChannel, sample, true);
    if (channel == -1)
        return -1;
    vosound::SetVolume(channel, volume);
    vosound::SetPan(channel, pan);
    vosound::SetLoopMode(channel, loop ? vosound::kLoopNormal : vosound::kLoopOff);
    vosound::SetPaused(channel, false);
    return channel;
}

void VoSoundSystem::Pause(int channel)
{
    if (m_enabled)
        vosound::SetPaused(channel == -1 ? vosound::kAllChannels : channel, true);
}

void VoSoundSystem::Resume(int channel)
{
    if (m_enabled)
        vosound::SetPaused(channel == -1 ? vosound::kAllChannels : channel, false);
}

void VoSoundSystem::Stop(int channel)
{
    if (m_enabled && channel != -1)
        vosound::Stop(channel);
}

void VoSoundSystem::SetVolumePan(int channel, int volume, int pan)
{
    if (!m_enabled || channel == -1)
        return;
    vosound::SetVolume(channel, volume);
    vosound::SetPan(channel, pan);
}

void VoSoundSystem::SetChannelMinMaxDistance(int channel, float min, float max)
{
    if (m_enabled && channel != -1)
        vosound::SetChannelMinMaxDistance(channel, min, max);
}

void VoSoundSystem::SetChannel3DAttributes(int channel, float px, float py, float pz, float vx, float vy,
                                           float vz)
{
    if (!m_enabled)
        return;
    const float position[3] = {px, py, pz};
    const float velocity[3] = {vx, vy, vz};
    vosound::SetChannelAttributes(channel, position, velocity);
}

void VoSoundSystem::SetSampleMinMaxDistance(VoSoundSample sample, float min, float max)
{
    if (m_enabled && sample)
        vosound::SetSampleMinMaxDistance(sample, min, max);
}

void VoSoundSystem::SetListener(float px, float py, float pz, float vx, float vy, float vz, float fx, float fy,
                                float fz, float tx, float ty, float tz)
{
    if (!m_enabled)
        return;
    const float position[3] = {px, py, pz};
    const float velocity[3] = {vx, vy, vz};
    vosound::SetListener(position, velocity, fx, fy, fz, tx, ty, tz);
    vosound::Update();
}

void VoSoundSystem::PreloadDirectory(const wxString& folder)
{
    VoApp& app = wxGetApp();
    if (app.PackStream) {
        // The pack index names are lower case with "/" separators.
        wxString part = VoLowerCase(folder.AfterLast(wxS('/')));
        for (const auto& [name, entry] : app.PackIndex) {
            if (StopLoading())
                return;
            wxString entryName = VoFromUtf8(name);
            if (entryName.Contains(part) && (entryName.Contains(wxS(".wav")) || entryName.Contains(wxS(".ogg"))))
                GetSample3D(entryName);
        }
        return;
    }

    std::string dir = ResolveFolder(folder);
    if (dir.empty())
        return;
    std::vector<std::string> wavs, oggs, folders;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::string leaf = entry.path().filename().string();
        if (leaf.empty() || leaf[0] == '.')
            continue;
        std::error_code typeError;
        if (entry.is_directory(typeError))
            folders.push_back(leaf);
        else if (entry.is_regular_file(typeError) && EndsWithNoCase(leaf, ".wav"))
            wavs.push_back(leaf);
        else if (entry.is_regular_file(typeError) && EndsWithNoCase(leaf, ".ogg"))
            oggs.push_back(leaf);
    }
    for (auto* group : {&wavs, &oggs, &folders})
        std::sort(group->begin(), group->end());
    for (auto* group : {&wavs, &oggs}) {
        for (const std::string& leaf : *group) {
            if (StopLoading())
                return;
            GetSample3D(folder + wxS("/") + VoFromUtf8(leaf));
        }
    }
    for (const std::string& leaf : folders) {
        if (StopLoading())
            return;
        PreloadDirectory(folder + wxS("/") + VoFromUtf8(leaf));
    }
}

bool VoSoundSystem::LoaderStarted() const
{
    std::lock_guard<std::mutex> lock(g_soundMutex);
    return m_loader != nullptr;
}

bool VoSoundSystem::StopLoading() const
{
    // The toolkit asks a thread to end when the program ends before the
    // shutdown did.
    wxThread* self = wxThread::This();
    return m_stopLoading || (self && self->TestDestroy());
}

bool VoSoundSystem::LoaderBusy() const
{
    return m_loaderRunning && m_loader->IsAlive();
}

bool VoSoundSystem::IsCached(const wxString& name) const
{
    std::lock_guard<std::mutex> lock(g_soundMutex);
    return m_samples.count(VoToUtf8(NormalizeName(name))) != 0;
}

namespace {

// Appends the character to the key as UTF-8; false for a value that is no
// character (a surrogate, anything past U+10FFFF) or when the key is full.
bool AppendUtf8(char32_t c, char* key, size_t room, size_t& length)
{
    char bytes[4];
    size_t count = 0;
    if (c < 0x80) {
        bytes[count++] = char(c);
    } else if (c < 0x800) {
        bytes[count++] = char(0xC0 | (c >> 6));
        bytes[count++] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        if (c >= 0xD800 && c <= 0xDFFF)
            return false;
        bytes[count++] = char(0xE0 | (c >> 12));
        bytes[count++] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[count++] = char(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        bytes[count++] = char(0xF0 | (c >> 18));
        bytes[count++] = char(0x80 | ((c >> 12) & 0x3F));
        bytes[count++] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[count++] = char(0x80 | (c & 0x3F));
    } else {
        return false;
    }
    if (room - length < count)
        return false;
    for (size_t i = 0; i < count; ++i)
        key[length++] = bytes[i];
    return true;
}

// The cache key of the name as NormalizeName and VoToUtf8 make it, written
// into `key`: lowered, every "\" turned to "/", then every "//" (taken
// from the left, not overlapping) to "/". False when it does not fit.
bool WriteSampleKey(std::wstring_view name, char* key, size_t room, size_t& length)
{
    length = 0;
    const auto separated = [&](size_t i) {
        const char32_t c = VoLowerChar(static_cast<char32_t>(name[i]));
        return c == U'\\' ? U'/' : c;
    };
    for (size_t i = 0; i < name.size(); ++i) {
        const char32_t c = separated(i);
        if (c == U'/' && i + 1 < name.size() && separated(i + 1) == U'/')
            ++i;
        if (!AppendUtf8(c, key, room, length))
            return false;
    }
    return true;
}

} // namespace

VoSoundSample VoSoundSystem::CachedSample(std::wstring_view name) const
{
    if (!m_enabled)
        return 0;
    char key[256];
    size_t length = 0;
    if (!WriteSampleKey(name, key, sizeof key, length))
        return 0;
    std::lock_guard<std::mutex> lock(g_soundMutex);
    auto it = m_samples.find(std::string_view(key, length));
    return it == m_samples.end() ? 0 : it->second;
}

void VoSoundSystem::StartLoader()
{
    // The platform's default stack: a few thousand bytes is below what the
    // system allows for a thread.
    m_loader = std::make_unique<VoSoundLoader>(*this, kEffectsFolder);
    m_loaderRunning = m_loader->Create() == wxTHREAD_NO_ERROR && m_loader->Run() == wxTHREAD_NO_ERROR;
}

void VoSoundSystem::StopLoader()
{
    if (!m_loaderRunning)
        return;
    m_stopLoading = true;
    m_loader->Wait(wxTHREAD_WAIT_BLOCK);
    m_loaderRunning = false;
}
