// Start-up of the sound engine: the sound system and its two sample banks.
#include "shell/VoApp.h"

#include "shell/VoLoaderLog.h"
#include "shell/VoSoundSystem.h"

#include <algorithm>
#include <cstdint>

bool VoApp::InitSoundEngine()
{
    // Without a working sound system no bank is loaded and the start fails; a bank that cannot be
    // read is only logged, and the start still succeeds.
    if (!SoundSystem->Init(true))
        return false;
    struct Bank {
        const wxChar* name;
        void (VoSoundSystem::*load)(const void*, int, const wxString&);
    };
    for (Bank bank : {Bank{wxS("sound/environment2d.fsb"), &VoSoundSystem::LoadBank2D},
                      Bank{wxS("sound/effects3d.fsb"), &VoSoundSystem::LoadBank3D}}) {
        size_t size = 0;
        void* buffer = LoadFile(bank.name, &size);
        // The load methods take an int size, so a size above INT32_MAX is cut to it.
        if (buffer)
            (SoundSystem.get()->*bank.load)(buffer, int(std::min<size_t>(size, INT32_MAX)), bank.name);
        else
            VO_LOG_MISSING(wxS("Sound bank"), bank.name);
        ReleaseFile(buffer, bank.name, &size, true);
    }
    return true;
}
