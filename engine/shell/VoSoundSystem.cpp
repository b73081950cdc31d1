#include "shell/VoSoundSystem.h"

VoSoundSystem::VoSoundSystem() = default;
VoSoundSystem::~VoSoundSystem() = default;
