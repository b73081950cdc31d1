// Binds every native the engine has built, file by file. The table order
// (and so which row of a name wins) is the name list's, not this one's.
#include "natives/VoNatives.h"

void VoRegisterEngineNatives()
{
    VoRegisterEventNatives();
    VoRegisterSteppingNatives();
    VoRegisterTraceNatives();
    VoRegisterStringNatives();
    VoRegisterNumberNatives();
    VoRegisterDigestNatives();
    VoRegisterScriptStringNatives();
    VoRegisterFileNatives();
    VoRegisterCollisionTestNatives();
    VoRegisterLookupNatives();
    VoRegisterPlacementNatives();
    VoRegisterAppearanceNatives();
    VoRegisterCameraNatives();
    VoRegisterSoundNatives();
    VoRegisterFlowNatives();
    VoRegisterAnimNatives();
    VoRegisterPropertyNatives();
    VoRegisterGamePropertyNatives();
    VoRegisterDifficultyNatives();
    VoRegisterAssortedNatives();
    VoRegisterEntityValueNatives();
    VoRegisterDirectionNatives();
    VoRegisterSystemNatives();
    VoRegisterTextControlNatives();
    VoRegisterDrawingNatives();
    VoRegisterGamePadNatives();
    VoRegisterEntityLifeNatives();
    VoRegisterIterationNatives();
    VoRegisterPauseNatives();
    VoRegisterInventoryNatives();
    VoRegisterEntitySoundNatives();
    VoRegisterMusicNatives();
    VoRegisterDistanceNatives();
    VoRegisterCollisionQueryNatives();
    VoRegisterSelectorNatives();
    VoRegisterPropertyIterationNatives();
    VoRegisterNameNatives();
}
