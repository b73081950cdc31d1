#pragma once
// 2D and 3D sound: samples by name, bank samples, channels, the listener.
// A thin layer over the sound library (vosound); the application object
// holds the one instance. Samples are the library's 32-bit handles (0 for
// none), owned by the sample cache; channels are the library's channel
// numbers, -1 for none.

#include "vosound/VoSound.h"

#include <wx/string.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class VoSoundLoader;

using VoSoundSample = vosound::SampleHandle;

class VoSoundSystem {
public:
    VoSoundSystem();
    ~VoSoundSystem();

    // Life cycle.
    bool Init(bool enable);
    // Opens the sound device for a later Init(true) on a thread of its own;
    // until then the system does what it did before.
    void Prepare();
    // A bank whose data is refused stays empty; the reason is logged with
    // `fileName`.
    void LoadBank2D(const void* data, int length, const wxString& fileName = wxString());
    void LoadBank3D(const void* data, int length, const wxString& fileName = wxString());
    void Shutdown();
    void FreeAllSamples();

    // Samples. GetSample3D may run on the preloading thread; the rest run on
    // the GUI thread.
    VoSoundSample GetSample3D(const wxString& name);
    VoSoundSample GetSample2D(const wxString& name);
    // The sample the cache holds under the name's key, found by the name's
    // characters without a string of its own; 0 when the cache holds none
    // (or the system is off), or when the key is too long for that.
    VoSoundSample CachedSample(std::wstring_view name) const;
    VoSoundSample GetBankSample(int index, bool is2D);
    void FreeSample(VoSoundSample sample);

    // Channels (-1: none; Pause and Resume act on every channel for -1).
    int Play(VoSoundSample sample, int volume, bool loop, int pan);
    void Pause(int channel);
    void Resume(int channel);
    void Stop(int channel);
    void SetVolumePan(int channel, int volume, int pan);
    void SetChannelMinMaxDistance(int channel, float min, float max);
    void SetChannel3DAttributes(int channel, float px, float py, float pz, float vx, float vy, float vz);
    void SetSampleMinMaxDistance(VoSoundSample sample, float min, float max);

    // The 3D listener, once per frame; also applies the frame's 3D changes.
    void SetListener(float px, float py, float pz, float vx, float vy, float vz, float fx, float fy,
                     float fz, float tx, float ty, float tz);

    // Loads the 3D effects of a folder into the cache (the preloading
    // thread's walk).
    void PreloadDirectory(const wxString& folder);

    // The cache key: lower case, "\" turned to "/", "//" to "/".
    static wxString NormalizeName(const wxString& name);

    bool IsEnabled() const { return m_enabled; }
    // Whether the 2D or the 3D sample bank was loaded.
    // Whether the preloading thread was ever started, and whether it is
    // still walking its folder.
    bool LoaderStarted() const;
    bool LoaderBusy() const;
    // Whether the cache holds a sample under the name's key.
    bool IsCached(const wxString& name) const;
    // Stops the preloading thread (if running) and waits for it.
    void StopLoader();

private:
    void LoadBank(vosound::BankHandle& bank, const void* data, int length, unsigned mode, const wxString& fileName);
    void StartLoader();
    bool StopLoading() const;

    // Hashes a key as std::hash<std::string> does, from its characters.
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };
    std::unordered_map<std::string, VoSoundSample, KeyHash, std::equal_to<>> m_samples;
    bool m_enabled = true;
    // Whether Init opened the sound device, which Shutdown closes.
    bool m_deviceOpen = false;
    vosound::BankHandle m_bank2D = 0;
    vosound::BankHandle m_bank3D = 0;
    std::unique_ptr<VoSoundLoader> m_loader;
    bool m_loaderRunning = false;
    std::atomic<bool> m_stopLoading{false};
};
