// Background music: one looped sample per level on one channel.
#include "level/VoLevel.h"

#include "level/VoGame.h"
#include "shell/VoApp.h"
#include "shell/VoSoundSystem.h"

// A playing channel is stopped before the sample is replaced, so the new one sounds only at the
// next StartBackgroundMusic.
void VoLevel::SetBackgroundMusic(uint32_t sample)
{
    if (MusicSample && MusicChannel != -1)
        wxGetApp().SoundSystem->Stop(MusicChannel);
    MusicSample = sample;
}

void VoLevel::StartBackgroundMusic()
{
    VoSoundSystem& sound = *wxGetApp().SoundSystem;
    // The file is loaded only when no sample is set, so a sample given to SetBackgroundMusic wins
    // over MusicFile.
    if (!MusicFile.empty() && !MusicSample)
        MusicSample = sound.GetSample2D(MusicFile);
    if (!MusicSample)
        return;
    if (MusicChannel != -1)
        sound.Stop(MusicChannel);
    MusicChannel = sound.Play(MusicSample, wxGetApp().Game->MusicVolume, true, 128);
}
