#pragma once
// The game: the start-up sequencer, "Game.cnf", game properties, the
// game-pad table, fonts and the per-frame scene render.

#include "entities/VoCamera.h"
#include "level/VoFont.h"

#include <wx/string.h>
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

    // Start-up step "InitGameEngine"; true in every case.
    bool Init();
    // Arms the game's timer for one expiry after 100 ms.
    bool StartGame();
    // Draws the current level's scene between the renderer's frame start
    // and its buffer swap.
    void Render();
    // "Game.cnf".
    bool SaveConfig(const wxString& fileName);
    // Shutdown: deletes the fonts and lets go of the active camera.
    void FreeFonts();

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
    // The camera the game owns; the active camera points at it until the
    // shutdown lets go of it.
    VoCamera Camera;
    VoCamera* ActCamera = &Camera;

private:
    std::unique_ptr<VoLevel> m_level;
};
