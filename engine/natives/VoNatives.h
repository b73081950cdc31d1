#pragma once
#include <cstdint>

// Registration functions of the native files: each binds its natives by
// name (VoBindNative). Add a line for a new file here and in VoNatives.cpp.

void VoRegisterEventNatives();
void VoRegisterSteppingNatives();
void VoRegisterTraceNatives();
void VoRegisterStringNatives();
void VoRegisterNumberNatives();
void VoRegisterDigestNatives();
void VoRegisterScriptStringNatives();
void VoRegisterFileNatives();
void VoRegisterCollisionTestNatives();
void VoRegisterLookupNatives();
void VoRegisterPlacementNatives();
void VoRegisterAppearanceNatives();
void VoRegisterCameraNatives();
void VoRegisterSoundNatives();
void VoRegisterFlowNatives();
void VoRegisterAnimNatives();
void VoRegisterPropertyNatives();
void VoRegisterGamePropertyNatives();
void VoRegisterDifficultyNatives();
void VoRegisterAssortedNatives();
void VoRegisterEntityValueNatives();
void VoRegisterDirectionNatives();
void VoRegisterSystemNatives();
void VoRegisterTextControlNatives();
void VoRegisterDrawingNatives();
void VoRegisterGamePadNatives();
void VoRegisterEntityLifeNatives();
void VoRegisterIterationNatives();
void VoRegisterPauseNatives();
void VoRegisterInventoryNatives();
void VoRegisterEntitySoundNatives();
void VoRegisterMusicNatives();
void VoRegisterDistanceNatives();
void VoRegisterCollisionQueryNatives();
void VoRegisterSelectorNatives();
void VoRegisterPropertyIterationNatives();
void VoRegisterNameNatives();

// The identifier counter of "GetNewIDValue": 0 at program start, never
// reset by the engine (tests start it again).
extern int32_t VoNewIdCounter;

// Binds every native the engine has built (all of the above).
void VoRegisterEngineNatives();
