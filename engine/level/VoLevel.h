#pragma once
// The running level: its content by object identifier, the file reader and
// writer, the image registry, the selectors and the lifecycle (load, start,
// exit, clear). The game owns one level object that plays every level in
// turn.

#include "entities/VoAnimDoze.h"
#include "entities/VoEntityServices.h"
#include "level/VoFrameInput.h"

#include <wx/string.h>
#include <wx/timer.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class VoAnimateEntity;
class VoEntity;
class VoGame;
class VoRenderImage;
class VoScript;
class VoReader;
class VoWriter;
class wxInputStream;
class wxOutputStream;
class wxKeyEvent;
class wxStopWatch;
class wxMouseEvent;
class wxJoystickEvent;
class wxPoint;

// Mirrored copies of images by source image identifier (not owned: the
// copies belong to the level's image map). Emptied before each level read
// and when the level is cleared.
extern std::unordered_map<int32_t, VoRenderImage*> FlippedImages;

class VoLevel : public wxTimer, public VoEntityLevel {
public:
    VoLevel();
    ~VoLevel() override;

    // The most bytes a level file may inflate to. A level carries its
    // records and the pixels of its tile images, a few megabytes each;
    // none comes near this, and a stream that goes on further is refused
    // instead of filling the memory.
    static constexpr size_t MaxInflatedBytes = size_t(256) << 20;

    // Frame loop (the timer's notification): runs frames until the game
    // ends or the loop returns.
    void Notify() override;
    // One frame; answers whether the loop runs the next one.
    bool RunFrame();
    // The end of the loop once RunFrame answered false.
    void EndFrameLoop();
    // A fault code caught outside the frame loop (the start-up's steps, a
    // movie level's tick): the frame loop's "Fatal Error" line naming the
    // operation, at level 0; the game then ends as the loop ends it on a
    // fault.
    void EndAfterFault(int code, const wxChar* operation);
    // Shift+F12 sets ScreenshotRequest; the next drawn frame is then saved
    // as "VoCp%i.jpg" before it is shown (SaveScreenshot reads the frame
    // from the buffer being drawn).
    void SaveScreenshot();
    uint8_t ScreenshotRequest = 0;

    // Lifecycle.
    virtual bool ClearLevel();
    virtual bool NewLevel();
    virtual void LoadLevelData(wxInputStream& in, const wxString& levelName);
    virtual void SaveLevelData(wxOutputStream& out);
    virtual void AskSaveLevel();
    virtual bool LoadLevel(const wxString& name);
    virtual void ReservedHook() {}
    virtual void StartLevel();
    virtual void ExitLevel();
    virtual void Pause();
    virtual void Resume();
    virtual void OnKeyDown(wxKeyEvent& event);
    virtual void OnKeyUp(wxKeyEvent& event);
    virtual void StartNextLevel();

    void SetNextLevel(const wxString& name);
    void PurgeDeletedEntities();

    // Level file in memory: the reader answers false on a damaged file.
    virtual bool ReadLevel(VoReader& in, const wxString& levelName);
    void WriteLevel(VoWriter& out);

    // Background music.
    void StopBackgroundMusic();
    void SetBackgroundMusic(uint32_t sample);
    void StartBackgroundMusic();

    // Image registry and entity creation.
    static wxString MakeMaskName(const wxString& name);
    VoRenderImage* GetImage(const wxString& name, VoRenderImage* image,
                            bool compressed, bool reload, bool intoGiven) override;
    VoRenderImage* GetFlippedImage(VoRenderImage* image, bool mirror);
    VoEntity* CreateEntityFromFile(int kind, VoEntity* source, int id);

    // Entity of the entity map by identifier, or null.
    VoEntity* FindEntity(int32_t id) const;

    // Input from the canvas.
    void OnMouseLeftDown(wxMouseEvent& event);
    void OnMouseLeftUp(wxMouseEvent& event);
    void OnMouseDrag(const wxPoint* delta);
    void OnJoystickEvent(wxJoystickEvent& event);
    void SetModelsLod();

    // Selectors.
    int32_t GetSelectorCount(const wxString& name) const;
    void AddToSelector(const wxString& name, int32_t id);
    bool RemoveFromSelector(const wxString& name, int32_t id);
    VoSelector& IterateSelector(const wxString& name);
    // The same by the name's characters: the selector of the name, or null;
    // and the selector of the name, made (empty) when there is none. Only
    // a selector made takes a string for its name.
    VoSelector* FindSelector(std::wstring_view name);
    VoSelector& SelectorNamed(std::wstring_view name);
    // Drops an identifier from every selector (entity destruction).
    void RemoveFromSelectors(int32_t id);

    // The frame loop's keep-running value (the timer interval it reports):
    // non-zero while the loop keeps running frames. Writing it neither
    // starts nor stops the toolkit timer.
    int32_t FrameInterval = 0;

    // Settings of the level file and the lifecycle.
    wxString NextLevel;
    wxString LevelFile;
    wxString ScriptFile;
    wxString MusicFile;
    wxString LoadingScreen;
    std::array<wxString, 8> DefaultActions;
    int16_t TimeOut = 0;
    int16_t FadeIn = 0;
    int16_t FadeOut = 0;
    int64_t TimeOutLeft = 0;
    int64_t FadeInLeft = 0;
    int64_t FadeOutLeft = 0;
    int64_t LastTick = 0;
    uint8_t ScriptsStarted = 0;
    uint8_t NextLevelRequest = 0;
    uint8_t InExit = 0;
    std::array<int32_t, 4> HeaderValues{0, 0, 5000, 5000};
    uint32_t MusicSample = 0; // sound-system sample handle, 0 none
    int32_t MusicChannel = -1;
    float DistanceFactor = 40.0f;
    std::array<int32_t, 6> LayerShifts{};
    std::array<uint8_t, 3> ClearColour{255, 0, 255};

    // Content by object identifier. The level owns images, entities, tiles
    // and effects; the selection holds identifiers only, so a deleted entity
    // is never reached through it.
    std::unordered_set<int32_t> Selected;
    uint8_t Modified = 0;
    VoEntity* LoadingScreenEntity = nullptr;
    std::array<int32_t, 4> SelectionRect{};

    // Input state.
    uint8_t KeyLeft = 0;
    uint8_t KeyRight = 0;
    uint8_t KeyUp = 0;
    uint8_t KeyDown = 0;
    int32_t Direction = -1;
    std::array<uint8_t, 10> GameKeyDown{};
    uint8_t InputSeen = 0;

    VoScript* Script = nullptr;

    // The frame clock: the monotonic time source (tests replace it), the
    // elapsed milliseconds and seconds of the current frame.
    VoClock Clock = VoMonotonicMillis;
    VoJoystickReader ReadJoystick = VoReadAppJoystick;
    int32_t FrameMs = 0;
    float FrameSeconds = 0.0f;
    // Values of the running loop: the slow-frame flag and the view rectangle
    // (x, y, width, height) of the last frame that computed one.
    bool SlowFrame = false;
    std::array<int32_t, 4> ViewRect{};
    // "levels/" and the file-name part of the name, lower case, with "/"
    // separators.
    static wxString LevelPath(const wxString& name);
    // Why the last level file that LoadLevel or StartNextLevel went for
    // gave nothing (it is missing, cannot be read or was refused); empty
    // when the file was read.
    wxString LoadFailure;
    // Where the reading of that file stopped, in its inflated bytes, when
    // the file is damaged: the level holds what came before. Empty when
    // the file was read whole, or not at all.
    std::optional<size_t> DamagedAt;
    // Tells the player, on standard error and in the fault log at any log
    // threshold, that the level file just read is damaged; nothing for a
    // file read whole.
    void TellDamage() const;
    // The identifier of the entity that shows a level's loading screen.
    static constexpr int32_t LoadingScreenId = 99999998;
    // Deletes a loading screen's entity with the image it alone owns and
    // that image's temporary texture; sets the pointer to null.
    void DeleteLoadingScreen(VoEntity*& entity);

private:
    // The frame loop's lists of the entity map in map order, taken anew
    // whenever the map changed: the animated entities for the update walk
    // and every entity for the purge. Entities made during a frame are in
    // neither until the next walk or purge takes them.
    struct WalkEntry {
        int32_t Id;
        // The entity steps as the animated kinds do (its class does not
        // replace the update): the walk calls the step directly, and skips
        // the steps that would change nothing but its time.
        bool OwnStep;
        VoAnimateEntity* Animated;
    };
    std::vector<WalkEntry> m_animated;
    // The records of the entries whose steps the walk skips, by entry.
    VoAnimDozeList m_dozes;
    // OutsideChanges as the last walk began: a walk after a change visits
    // every sleeping entity, to see whether anything it reads changed.
    uint64_t m_walkedChanges = ~uint64_t(0);
    std::vector<VoEntity*> m_everyEntity;
    std::vector<VoEntity*> m_doomed;
    uint64_t m_listedChanges = ~uint64_t(0);
    // The purge requests and the entity map's changes as the last purge
    // walk found them.
    uint64_t m_purgedRequests = ~uint64_t(0);
    uint64_t m_purgedChanges = ~uint64_t(0);
    void ListEntities();
    // Gives the listed entities back the time of the steps skipped.
    void WakeListed();
    void UpdateEntities();
    // The walk's visit of listed entry `i`; `asleep`: the entry still
    // sleeps (no step asleep was taken).
    void UpdateListed(size_t i, bool asleep, uint64_t destroyed, const VoGame* game);
    // Takes the entities the purge found cleared out of the level.
    void DestroyDoomed();
    void ResetInput();
    void ArmCounters();
    // Reads the level file at `path` (logging `openedLine` at level 1 once
    // it opens, when one is given): empty when it was read, else why it
    // was not. Sets DamagedAt.
    wxString ReadLevelFile(const wxString& path, const wxString& openedLine = wxString());
    // Reads a level file from its packed bytes, inflated once into memory
    // (a file inflating beyond the limit is refused before anything is
    // kept or cleared); false when refused.
    bool ReadPackedLevel(wxInputStream& packed, const wxString& name);
    // The level reader's steps around the records: the level emptied for
    // the file, the inflated bytes read, the level completed.
    void BeginLevelRead(const wxString& levelName);
    void ReadLevelBytes(const uint8_t* data, size_t size, bool damaged, const wxString& levelName);
    void EndLevelRead(const wxStopWatch& watch);
    void ReadImageRecord(VoReader& in, int32_t id);
    // Files the image an image record loaded under `id`, or frees it when
    // the identifier is taken by the `earlier` image, which stays.
    void KeepImageRecord(VoRenderImage* image, int32_t id, VoRenderImage* earlier);
    // Takes an entity out of the sector index and deletes it, leaving the
    // level's images alone.
    void DestroyEntity(VoEntity* entity);
    // Deletes every image of the level but the two given and empties both
    // image maps; drops the mirrored copies among them from FlippedImages.
    void DeleteImages(const VoRenderImage* kept, const VoRenderImage* alsoKept);
    // A new entity of the class a stored kind names.
    static VoEntity* NewEntity(int kind);
    // The next object record; null (the reader failed) when it is damaged.
    // The entity is the caller's until it is stored.
    std::unique_ptr<VoEntity> ReadObject(VoReader& in);
    // Files the entity in `map` (an entity of the same identifier goes);
    // the level owns it from then on.
    VoEntity* StoreObject(VoEntityMap& map, std::unique_ptr<VoEntity> entity);
    void LinkImages(VoEntity* entity);
    void ApplyImageDefaults(VoEntity* entity, bool attachModel);
    void ApplyFilter(VoEntity* entity);
    void LinkParents();
    // Interface records read by the current load: without any, there are
    // no parents to link.
    uint32_t m_interfaceRecords = 0;
    void ShowLoadingScreen();
    // The level as the bytes of a level file; false when any part failed.
    bool PackLevelFile(std::vector<uint8_t>& bytes);
};

// The caches above the level that point into its content (the natives'
// look-up by name) register at start-up how to empty them; every clear of
// a level runs it.
using VoLevelCacheClearer = void (*)();
void VoSetLevelCacheClearer(VoLevelCacheClearer clear);

// Writes the level as a level file: its record as one zlib stream, at the
// fastest compression. False when the stream reported an error.
bool VoSavePackedLevel(VoLevel& level, wxOutputStream& out);

