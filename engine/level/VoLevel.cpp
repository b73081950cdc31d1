#include "level/VoLevel.h"

VoLevel::VoLevel() = default;
VoLevel::~VoLevel() = default;
