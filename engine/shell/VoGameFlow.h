#pragma once
// What the application shell asks of the game and its current level: the
// start-up and shutdown steps, the scene of a frame, the player's input,
// the save on request and the exit when the window closes. The game
// implements it and registers itself as `TheGameFlow` when the application
// object makes it.

#include <wx/string.h>

#include <memory>

class VoTextServer;
class wxJoystickEvent;
class wxKeyEvent;
class wxMouseEvent;
class wxPoint;

class VoGameFlow {
public:
    VoGameFlow();
    virtual ~VoGameFlow();

    // Start-up step "InitGameEngine"; true in every case.
    virtual bool Init() = 0;
    // Arms the start-up sequencer; true.
    virtual bool StartGame() = 0;
    // Stops the start-up sequencer's timer (shutdown).
    virtual void StopStartup() = 0;
    // Writes "Game.cnf".
    virtual bool SaveConfig(const wxString& fileName) = 0;
    // Writes "Game.cnf" from the game's state in memory and does nothing
    // else (no GL, no window, no timer): the save at the exit, on the
    // player's request, and of a program whose display went away. Until the
    // step "InitGameEngine" has run to its end (it read the file) it writes
    // nothing, as the file then holds the player's state.
    virtual bool SavePlayersState() = 0;
    // A fault code caught in a step of the start-up: the frame loop's
    // "Fatal Error" line naming the step, at level 0; the start-up's timer
    // stops and the game ends as the frame loop ends it on a fault (the
    // level left, the frame asked to go).
    virtual void EndAfterFault(int code, const wxChar* step) = 0;
    // Shutdown: deletes the fonts.
    virtual void FreeFonts() = 0;

    // Draws the current level's scene between the frame's start and swap.
    virtual void Render() = 0;
    // Saves the screenshot the player asked for from the frame just drawn.
    virtual void SaveRequestedScreenshot() = 0;

    // The current level's part: the editor's save, the exit the window's
    // close and the shutdown ask for, and whether the frame loop runs.
    virtual void AskSaveLevel() = 0;
    virtual void RequestExit() = 0;
    // Shutdown: a level that was started and never left (the end came
    // between its start and its first frame) is left as the frame loop
    // leaves one: its level-exit listeners run, within the end's bound.
    virtual void LeaveLevel() = 0;
    virtual bool FrameLoopRunning() const = 0;

    // The canvas's input, handed to the current level.
    virtual void OnKeyDown(wxKeyEvent& event) = 0;
    virtual void OnKeyUp(wxKeyEvent& event) = 0;
    virtual void OnMouseLeftDown(wxMouseEvent& event) = 0;
    virtual void OnMouseLeftUp(wxMouseEvent& event) = 0;
    virtual void OnMouseDrag(const wxPoint* delta) = 0;
    virtual void OnJoystickEvent(wxJoystickEvent& event) = 0;
    // Moves the active camera by canvas pixels; false without one.
    virtual bool PanCamera(int dx, int dy) = 0;
    // Gives ModelLod to every model of the current level.
    virtual void SetModelsLod() = 0;

    // Name of the language folder ("Game.cnf").
    wxString Language;
    // The models' level of detail (Shift and the mouse wheel change it).
    float ModelLod = 1.0f;
    // The localised texts; never null.
    std::unique_ptr<VoTextServer> TextServer;
};

// The game of the application object, null while there is none. The folders
// above the shell reach the game and its current level through it.
inline VoGameFlow* TheGameFlow = nullptr;
