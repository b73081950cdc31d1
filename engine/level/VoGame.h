#pragma once
// The game: the start-up sequencer, "Game.cnf", game properties, the
// game-pad table, fonts and the per-frame scene render.

#include "entities/VoCamera.h"
#include "level/VoFont.h"

#include <wx/string.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

class VoEntity;
class VoLevel;
class VoProperty;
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

    // Game properties: typed value lists by exact name.
    VoProperty* FindGameProperty(const wxString& name) const;
    int32_t GetGamePropertyCount(const wxString& name) const;
    int32_t GetGamePropertyInt(const wxString& name, int32_t index) const;
    double GetGamePropertyFloat(const wxString& name, int32_t index) const;
    wxString GetGamePropertyString(const wxString& name, int32_t index) const;
    VoEntity* GetGamePropertyEntity(const wxString& name, int32_t index) const;
    void SetGamePropertyInt(const wxString& name, int32_t value, int32_t index);
    void AddGamePropertyInt(const wxString& name, int32_t value);
    void SetGamePropertyFloat(const wxString& name, double value, int32_t index);
    void AddGamePropertyFloat(const wxString& name, double value);
    void SetGamePropertyString(const wxString& name, const wxString& value, int32_t index);
    void AddGamePropertyString(const wxString& name, const wxString& value);
    void SetGamePropertyEntity(const wxString& name, VoEntity* entity, int32_t index);
    void AddGamePropertyEntity(const wxString& name, VoEntity* entity);
    void DeleteGameProperty(const wxString& name, int32_t index);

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
    // The start-up loading screen, until the first level file replaces it.
    VoEntity* LoadingScreenEntity = nullptr;
    uint8_t FadeActive = 0;
    // The difficulty level scripts pick values by; kept in "Game.cnf".
    int8_t Difficulty = 0;
    float FadeAlpha = 1.0f;
    // The alpha of a see-through entity drawn over a selected entity, and a
    // fade time (ms) kept for scripts; neither is saved.
    float GameTransparency = 0.5f;
    int32_t GameTransparencyFadeTime = 500;

    // Owned; names compared exactly. Properties hold entities by identifier.
    std::unordered_map<wxString, std::unique_ptr<VoProperty>> GameProperties;

private:
    template <class Kind>
    VoProperty& FindOrCreate(const wxString& name);

    std::unique_ptr<VoLevel> m_level;
};
