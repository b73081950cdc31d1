#pragma once
// The game: the start-up sequencer, "Game.cnf", game properties, the
// game-pad table, fonts and the per-frame scene render.

#include "entities/VoEntityServices.h"
#include "entities/VoProperty.h"
#include "level/VoDrawOrder.h"
#include "shell/VoStrings.h"

#include <wx/string.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class VoEntity;
class VoLevel;
class VoReader;
class VoTextServer;
class VoWriter;
class wxInputStream;

class VoGame : public wxTimer, public VoEntityGame {
public:
    VoGame();
    ~VoGame() override;

    // Start-up step "InitGameEngine"; true in every case.
    bool Init() override;
    // Arms the game's timer for one expiry after 100 ms.
    bool StartGame() override;
    // The start-up sequencer: the first tick shows the loading screen, the
    // second starts the sound engine and the first level. Once the program
    // is ending (a termination or close request, or the window closed) it
    // stops where it stands and starts nothing more.
    void Notify() override;
    void StartFirstLevel();
    // What the player is told when the first level could not be loaded:
    // the level file and why, or why none is named.
    wxString NoFirstLevelText() const;

    // Draws the current level's scene between the renderer's frame start
    // and its buffer swap.
    void Render() override;
    // Puts RenderList into draw order.
    void BuildRenderLists();
    // Moves the entities of `list` that `entity` covers (each after what it
    // covers in turn) to the end of RenderList.
    void AppendCoveredEntities(std::vector<VoEntity*>& list, VoEntity* entity);
    // -1 when a's mask stands in front of an opaque pixel of b's mask, 1
    // when their mask rectangles only meet, 0 otherwise.
    static int32_t MaskCovers(const VoEntity* a, const VoEntity* b);
    static bool MaskRectsMeet(const VoEntity* a, const VoEntity* b);

    // "Game.cnf": read once at start-up, written at every level change and
    // at exit. The writer goes through a temporary file renamed over the
    // old one, so a failed write never loses the previous state. A file
    // that exists but cannot be read is not written over in that run.
    void LoadConfigFile(const wxString& name);
    void LoadConfig(wxInputStream& stream);
    void ReadConfig(VoReader& in);
    void WriteConfig(VoWriter& out);
    bool SaveConfig(const wxString& fileName) override;
    bool SavePlayersState() override;

    // Shutdown: deletes the fonts and the start-up's loading screen (left
    // when no level was read) and lets go of the active camera; "Game.cnf"
    // is written no more.
    void FreeFonts() override;

    // The rest of what the shell asks of the game (shell/VoGameFlow.h),
    // mostly handed to the current level.
    void StopStartup() override;
    void EndAfterFault(int code, const wxChar* step) override;
    void SaveRequestedScreenshot() override;
    void AskSaveLevel() override;
    void RequestExit() override;
    void LeaveLevel() override;
    bool FrameLoopRunning() const override;
    void OnKeyDown(wxKeyEvent& event) override;
    void OnKeyUp(wxKeyEvent& event) override;
    void OnMouseLeftDown(wxMouseEvent& event) override;
    void OnMouseLeftUp(wxMouseEvent& event) override;
    void OnMouseDrag(const wxPoint* delta) override;
    void OnJoystickEvent(wxJoystickEvent& event) override;
    bool PanCamera(int dx, int dy) override;
    void SetModelsLod() override;

    // Game properties: typed value lists by exact name (a wxString, or the
    // characters of a name without a string of their own).
    VoProperty* FindGameProperty(VoPropertyKey name) const;
    int32_t GetGamePropertyCount(VoPropertyKey name) const;
    int32_t GetGamePropertyInt(VoPropertyKey name, int32_t index) const;
    double GetGamePropertyFloat(VoPropertyKey name, int32_t index) const;
    wxString GetGamePropertyString(VoPropertyKey name, int32_t index) const;
    VoEntity* GetGamePropertyEntity(VoPropertyKey name, int32_t index) const;
    void SetGamePropertyInt(VoPropertyKey name, int32_t value, int32_t index);
    void AddGamePropertyInt(VoPropertyKey name, int32_t value);
    void SetGamePropertyFloat(VoPropertyKey name, double value, int32_t index);
    void AddGamePropertyFloat(VoPropertyKey name, double value);
    void SetGamePropertyString(VoPropertyKey name, const wxString& value, int32_t index);
    void AddGamePropertyString(VoPropertyKey name, const wxString& value);
    void SetGamePropertyEntity(VoPropertyKey name, VoEntity* entity, int32_t index);
    void AddGamePropertyEntity(VoPropertyKey name, VoEntity* entity);
    void DeleteGameProperty(VoPropertyKey name, int32_t index);

    // The newest "Game.cnf" format version.
    static constexpr int32_t ConfigVersion = 25;
    // Entries of the game-pad table.
    static constexpr int GamePadCount = 10;

    // Persistent settings ("Game.cnf").
    wxString FirstLevel;
    // The difficulty level scripts pick values by (a signed byte to them).
    int8_t Difficulty = 0;
    wxString LoadingScreen;
    float GameTransparency = 0.5f;
    float FadeAlpha = 1.0f;
    float SpareFloat = 40.0f;
    int32_t GameTransparencyFadeTime = 500;
    int32_t MusicVolume = 128;
    // Which tick of the start-up sequencer comes next.
    uint8_t StartStage = 0;
    uint8_t FadeActive = 1;

    // The entities of the current frame in draw order (not owned).
    std::vector<VoEntity*> RenderList;
    // The start-up loading screen (owned), until the first level file
    // replaces it.
    VoEntity* LoadingScreenEntity = nullptr;
    // Joystick dead zone in raw stick units.
    int32_t DeadZoneX = 1200;
    int32_t DeadZoneY = 1200;
    // The game-pad table: entry i of the three arrays is game key i + 1.
    std::vector<int32_t> GamePadExtra;
    std::vector<int32_t> GamePadKeys;
    std::vector<wxString> GamePadNames;

    // Owned; names compared exactly. Properties hold entities by identifier.
    std::unordered_map<wxString, std::unique_ptr<VoProperty>, VoNameHash, VoNameEqual> GameProperties;

    // The default game-pad table (d, q, w, p, Escape, Return, F7 .. F10).
    void ResetGamePads();

private:
    template <class Kind>
    VoProperty& FindOrCreate(VoPropertyKey name);
    void CalibrateDeadZone();
    void DrawLoadingScreen(VoEntity* screen, int32_t left, int32_t top);

    std::unique_ptr<VoLevel> m_level;
    VoDrawOrder m_drawOrder;
    // The configuration file that existed at start-up but could not be
    // read: saves leave it alone. Empty when there is none.
    wxString m_unreadConfig;
    // Why the start-up read no configuration file ("not found in the game
    // folder", "cannot be read: <reason>"); empty when it read one.
    wxString m_noConfigReason;
    // Set once the start-up step "InitGameEngine" has run to its end,
    // "Game.cnf" found or not: from then on the game's state in memory is
    // the player's. A fault in the step, or before it, leaves it clear.
    bool m_configLoaded = false;
};

// The game of the application object and its current level, or null.
inline VoGame* VoCurrentGame()
{
    return static_cast<VoGame*>(VoEntityGameOfApp());
}

inline VoLevel* VoCurrentLevel()
{
    VoGame* game = VoCurrentGame();
    return game ? static_cast<VoLevel*>(game->Level) : nullptr;
}

// Makes every application object made from now on own a game (and a
// renderer): `VoApp::Game`, the shell's TheGameFlow, the script host's owner
// reader.
void VoRegisterGame();
