#pragma once
// The game: the start-up sequencer, "Game.cnf", game properties, the
// game-pad table, fonts and the per-frame scene render.

#include <wx/timer.h>

#include <memory>

class VoLevel;

class VoGame : public wxTimer {
public:
    VoGame();
    ~VoGame() override;

    // The level object that serves every level in turn; never null.
    VoLevel* Level = nullptr;

private:
    std::unique_ptr<VoLevel> m_level;
};
