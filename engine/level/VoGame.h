#pragma once
// The game: the start-up sequencer, "Game.cnf", game properties, the
// game-pad table, fonts and the per-frame scene render.

#include <wx/string.h>
#include <wx/timer.h>

#include <memory>

class VoCamera;
class VoLevel;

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
    // The camera the game owns and the level's selection steers.
    VoCamera* ActCamera = nullptr;
    float ModelLod = 1.0f;

private:
    std::unique_ptr<VoLevel> m_level;
};
