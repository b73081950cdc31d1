// Compiled into every program that links the natives: the script host's
// native table binds them on its first use, and a level's clear empties
// their caches.
#include "level/VoLevel.h"
#include "natives/VoEntityNameCache.h"
#include "natives/VoNatives.h"
#include "script/VoScriptNatives.h"

namespace {

[[maybe_unused]] const bool NativesRegistered =
    (VoSetEngineNativesBinder(VoRegisterEngineNatives), VoSetLevelCacheClearer(VoClearNativeCaches), true);

} // namespace
