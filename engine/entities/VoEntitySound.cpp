// The entity's 3D sound: its sample on its own channel, placed at the
// entity's reference point.

#include "entities/VoEntity.h"

#include "entities/VoCamera.h"
#include "entities/VoEntityServices.h"
#include "shell/VoApp.h"
#include "shell/VoSoundSystem.h"
#include "shell/VoWrapInt.h"

namespace {

// The application's sound system, or null when there is no application object or no sound system.
VoSoundSystem* Sound()
{
    auto* app = static_cast<VoApp*>(wxApp::GetInstance());
    return app ? app->SoundSystem.get() : nullptr;
}

} // namespace

void VoEntity::StartSound(bool loop)
{
    VoSoundSystem* sound = Sound();
    VoEntityGame* game = CurrentGame();
    if (!sound || !game)
        return;
    // The sample is fetched once from SoundFile and kept. While Sample is set, a changed SoundFile
    // is not fetched again.
    if (!Sample) {
        if (SoundFile.empty())
            return;
        Sample = sound->GetSample3D(SoundFile);
        if (!Sample)
            return;
    }
    // The entity plays on one channel at most: a running one is stopped before the replay.
    if (Channel != -1)
        sound->Stop(Channel);
    // On -1 the distances and position are skipped, and Channel stays -1, so pausing and resuming
    // do nothing.
    Channel = sound->Play(Sample, game->EffectVolume, loop, 128);
    if (Channel == -1)
        return;
    // The followed entity is heard at full level wherever the listener is.
    if (game->ActCamera && game->ActCamera->Entity == this)
        sound->SetChannelMinMaxDistance(Channel, 1000000.0f, 100000000.0f);
    else
        sound->SetChannelMinMaxDistance(Channel, SoundDistance, 1000000.0f);
    // Heard at the position plus the hotspot, added with wrap-around, with zero velocity.
    sound->SetChannel3DAttributes(Channel, float(VoWrapAdd(GetX(), HotspotX)),
                                  float(VoWrapAdd(GetY(), HotspotY)), 0.0f, 0.0f, 0.0f, 0.0f);
}

// Channel is reset to -1 even when there is no sound system.
void VoEntity::StopSound()
{
    if (VoSoundSystem* sound = Sound())
        sound->Stop(Channel);
    Channel = -1;
}

void VoEntity::PauseSound()
{
    if (Channel == -1)
        return;
    if (VoSoundSystem* sound = Sound())
        sound->Pause(Channel);
}

void VoEntity::ResumeSound()
{
    if (Channel == -1)
        return;
    if (VoSoundSystem* sound = Sound())
        sound->Resume(Channel);
}
