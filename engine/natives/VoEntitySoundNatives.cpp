// Entity sounds (a 3D sample per entity, started and stopped on its own
// channel), the game's music and effect volumes, and a channel's reverb.
// The volume setters and the reverb talk to the sound layer directly,
// whether or not the sound system runs; values pass through unchecked.
#include "natives/VoNatives.h"

#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "script/VoScriptNatives.h"
#include "shell/VoApp.h"
#include "shell/VoSoundSystem.h"
#include "vosound/VoSound.h"

#include <bit>
#include <cstdint>

namespace {

// Runs the body on the entity of argument 1; a null or stale handle
// answers 0 and does nothing.
template <class Body>
cell OnEntity(const char* functionName, AMX* amx, const cell* params, Body&& body)
{
    return VoNativeGuard(functionName, 0, [&](cell& result) {
        VoNative n(amx, params);
        if (VoEntity* e = n.Entity(1))
            body(*e, n, result);
    });
}

void StopPlaying(VoEntity& e)
{
    if (e.Channel != -1)
        e.StopSound();
}

// Arguments: entity, sound file name, minimum distance (float). Answers
// the new sample, 0 when the file gives none; nothing starts playing.
cell VoScript_SetEntitySound(AMX* amx, const cell* params)
{
    return OnEntity("VoScript_SetEntitySound", amx, params, [](VoEntity& e, VoNative& n, cell& result) {
        StopPlaying(e);
        e.SoundFile = n.String(2);
        e.SoundDistance = n.Float(3);
        VoSoundSystem* sound = wxGetApp().SoundSystem.get();
        e.Sample = sound ? sound->GetSample3D(e.SoundFile) : 0;
        result = static_cast<cell>(e.Sample);
    });
}

// Arguments: entity, sample, minimum distance (float). The file name stays,
// so a sample of 0 makes the next start load the file's sample again.
cell VoScript_SetEntitySoundEffect(AMX* amx, const cell* params)
{
    return OnEntity("VoScript_SetEntitySoundEffect", amx, params, [](VoEntity& e, VoNative& n, cell& result) {
        StopPlaying(e);
        e.Sample = static_cast<uint32_t>(n.Arg(2));
        e.SoundDistance = n.Float(3);
        result = n.Arg(2);
    });
}

// Arguments: entity, loop flag. Answers the entity's channel afterwards:
// the new one, -1 when playing failed, or the old one when there was no
// sample to play.
cell VoScript_StartEntitySound(AMX* amx, const cell* params)
{
    return OnEntity("VoScript_StartEntitySound", amx, params, [](VoEntity& e, VoNative& n, cell& result) {
        e.StartSound(n.Arg(2) != 0);
        result = e.Channel;
    });
}

// Answers the channel the entity had before (-1 for none).
cell VoScript_StopEntitySound(AMX* amx, const cell* params)
{
    return OnEntity("VoScript_StopEntitySound", amx, params, [](VoEntity& e, VoNative&, cell& result) {
        result = e.Channel;
        e.StopSound();
    });
}

VoGame& Game()
{
    return *wxGetApp().Game;
}

int32_t MusicChannel()
{
    VoLevel* level = VoCurrentLevel();
    return level ? level->MusicChannel : -1;
}

cell VoScript_GetMusicVolume(AMX*, const cell*)
{
    return VoNativeGuard("VoScript_GetMusicVolume", 0, [](cell& result) { result = Game().MusicVolume; });
}

cell VoScript_GetEffectVolume(AMX*, const cell*)
{
    return VoNativeGuard("VoScript_GetEffectVolume", 0, [](cell& result) { result = Game().EffectVolume; });
}

// Answers the previous volume; the playing music takes the new one at once.
cell VoScript_SetMusicVolume(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetMusicVolume", 0, [&](cell& result) {
        VoGame& game = Game();
        result = game.MusicVolume;
        game.MusicVolume = VoNative(amx, params).Arg(1);
        if (const int32_t music = MusicChannel(); music != -1)
            vosound::SetVolume(music, game.MusicVolume);
    });
}

// Answers the previous volume; every playing channel takes the new one,
// then the music goes back to the music volume.
cell VoScript_SetEffectVolume(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetEffectVolume", 0, [&](cell& result) {
        VoGame& game = Game();
        result = game.EffectVolume;
        game.EffectVolume = VoNative(amx, params).Arg(1);
        vosound::SetVolume(vosound::kAllChannels, game.EffectVolume);
        if (const int32_t music = MusicChannel(); music != -1)
            vosound::SetVolume(music, game.MusicVolume);
    });
}

// Arguments: channel, then the 18 fields of the channel reverb record in
// the layer's order, each cell's bits as they stand (floats as floats).
// Fields the call leaves out are 0. Answers 1 when the layer took them.
cell VoScript_SetReverb(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetReverb", 0, [&](cell& result) {
        VoNative n(amx, params);
        constexpr int Fields = 18;
        uint32_t words[Fields] = {};
        for (int i = 0; i < Fields && i + 2 <= n.ArgCount(); ++i)
            words[i] = std::bit_cast<uint32_t>(n.Arg(i + 2));
        const vosound::ChannelReverb record = vosound::ChannelReverbFromWords(words);
        result = vosound::SetChannelReverb(n.Arg(1), record) ? 1 : 0;
    });
}

} // namespace

void VoRegisterEntitySoundNatives()
{
    VoBindNative("SetEntitySound", VoScript_SetEntitySound);
    VoBindNative("SetEntitySoundEffect", VoScript_SetEntitySoundEffect);
    VoBindNative("StartEntitySound", VoScript_StartEntitySound);
    VoBindNative("StopEntitySound", VoScript_StopEntitySound);
    VoBindNative("GetMusicVolume", VoScript_GetMusicVolume);
    VoBindNative("SetMusicVolume", VoScript_SetMusicVolume);
    VoBindNative("GetEffectVolume", VoScript_GetEffectVolume);
    VoBindNative("SetEffectVolume", VoScript_SetEffectVolume);
    VoBindNative("SetReverb", VoScript_SetReverb);
}
