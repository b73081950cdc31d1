// Sounds: samples by file name and from the two banks, playing, channel
// volume and pan, stopping.
#include "natives/VoNatives.h"

#include "script/VoScriptNatives.h"
#include "shell/VoApp.h"
#include "shell/VoSoundSystem.h"
#include "shell/VoStrings.h"

#include <string_view>

namespace {

VoSoundSystem* Sound()
{
    return wxGetApp().SoundSystem.get();
}

// "AddSound" and "AddAmbientSound": a lower-case file name, 0 when empty. A
// short name of a sample in the cache is found without a string of its
// own; any other is fetched (and loaded) by a string.
template <class Fetch>
cell SampleByName(const char* functionName, AMX* amx, const cell* params, Fetch&& fetch)
{
    return VoNativeGuard(functionName, 0, [&](cell& result) {
        VoScriptName name = VoNative(amx, params).Name(1);
        name.LowerCase();
        const std::wstring_view text = name.View();
        if (text.empty() || !Sound())
            return;
        VoSoundSample sample = Sound()->CachedSample(text);
        if (!sample)
            sample = fetch(*Sound(), wxString(text.data(), text.size()));
        result = static_cast<cell>(sample);
    });
}

cell VoScript_AddSound(AMX* amx, const cell* params)
{
    return SampleByName("VoScript_AddSound", amx, params,
                        [](VoSoundSystem& s, const wxString& name) { return s.GetSample3D(name); });
}

cell VoScript_AddAmbientSound(AMX* amx, const cell* params)
{
    return SampleByName("VoScript_AddAmbientSound", amx, params,
                        [](VoSoundSystem& s, const wxString& name) { return s.GetSample2D(name); });
}

cell VoScript_GetSoundID(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_GetSoundID", 0, [&](cell& result) {
        if (Sound())
            result = static_cast<cell>(Sound()->GetBankSample(VoNative(amx, params).Arg(1), false));
    });
}

cell VoScript_GetAmbientSoundID(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_GetAmbientSoundID", 0, [&](cell& result) {
        if (Sound())
            result = static_cast<cell>(Sound()->GetBankSample(VoNative(amx, params).Arg(1), true));
    });
}

// Arguments: sample, volume, loop flag, pan.
cell VoScript_PlaySound(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_PlaySound", 0, [&](cell& result) {
        VoNative n(amx, params);
        result = Sound() ? Sound()->Play(static_cast<VoSoundSample>(n.Arg(1)), n.Arg(2), n.Arg(3) != 0, n.Arg(4))
                         : -1;
    });
}

// Arguments: channel, volume, pan. Channels are positive; 0 and negative
// values name none.
cell VoScript_SetChannelProps(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetChannelProps", 0, [&](cell&) {
        VoNative n(amx, params);
        const cell channel = n.Arg(1), volume = n.Arg(2), pan = n.Arg(3);
        wxGetApp().Log(3,
                       wxString::Format(wxS("SetChannelProps: channel %i, volume %i, pan %i"),
                                        int(channel), int(volume), int(pan)),
                       __FILE__, __LINE__);
        if (channel > 0 && Sound())
            Sound()->SetVolumePan(channel, volume, pan);
    });
}

cell VoScript_StopSound(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_StopSound", 0, [&](cell&) {
        if (Sound())
            Sound()->Stop(VoNative(amx, params).Arg(1));
    });
}

} // namespace

void VoRegisterSoundNatives()
{
    VoBindNative("AddSound", VoScript_AddSound);
    VoBindNative("PlaySound", VoScript_PlaySound);
    VoBindNative("StopSound", VoScript_StopSound);
    VoBindNative("SetChannelProps", VoScript_SetChannelProps);
    VoBindNative("AddAmbientSound", VoScript_AddAmbientSound);
    VoBindNative("GetSoundID", VoScript_GetSoundID);
    VoBindNative("GetAmbientSoundID", VoScript_GetAmbientSoundID);
}
