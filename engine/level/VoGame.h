#pragma once
// The game: the start-up sequencer, "Game.cnf", game properties, the
// game-pad table, fonts and the per-frame scene render.

#include "entities/VoCamera.h"
#include "level/VoFont.h"

#include <wx/timer.h>

#include <wx/string.h>

#include <cstdint>

#include <memory>

class VoLevel;
class VoTextServer;

class VoGame : public wxTimer {
public:
    VoGame();
    ~VoGame() override;

    // The level object that serves every level in turn; never null.
    VoLevel* Level = nullptr;
    // The localised texts; never null.
    std::unique_ptr<VoTextServer> TextServer;
    // Name of the language folder ("Game.cnf").
    wxString Language;
    float ModelLod = 1.0f;
    int32_t CurrentFont = 0;
    // The game's fonts by number (1, 2, ... in list order).
    VoFontMap Fonts;
    int32_t EffectVolume = 255;
    VoCamera Camera;
    VoCamera* ActCamera = &Camera;

private:
    std::unique_ptr<VoLevel> m_level;
};
