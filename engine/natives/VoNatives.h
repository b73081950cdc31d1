#pragma once
// Registration functions of the native files: each binds its natives by
// name (VoBindNative). Add a line for a new file here and in VoNatives.cpp.

void VoRegisterEventNatives();
void VoRegisterSteppingNatives();
void VoRegisterTraceNatives();
