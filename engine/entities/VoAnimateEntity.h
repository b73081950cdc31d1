#pragma once
// The entity that moves and changes its picture by itself: it plays the
// sequences of an animation library against the frame time, adds the
// displacement its frames carry, and drives the animation of a Cal3D model
// instance when its image is one. Its clock is no system timer: Start and
// Stop record the state, and the level's frame loop calls Update.

#include "entities/VoAnimDoze.h"
#include "entities/VoAnimLibrary.h"
#include "entities/VoEntity.h"
#include "entities/VoInventory.h"
#include "script/VoObjectHandles.h"
#include "shell/VoStrings.h"

#include <string_view>
#include <unordered_map>

class wxInputStream;

class VoAnimateEntity : public VoEntity {
    wxDECLARE_ABSTRACT_CLASS(VoAnimateEntity);

public:
    VoAnimateEntity();
    ~VoAnimateEntity() override;

    // The clock: records interval and one-shot flag and restarts the
    // sequence's stepping; no system timer runs.
    bool Start(int milliseconds = -1, bool oneShot = false) override;
    void Stop() override;
    // True while the clock runs (a non-zero interval).
    bool ClockRunning() const { return Interval != 0; }

    void Update(float seconds) override;
    void SetCoreModel(CalCoreModel* core) override;
    void Save(VoWriter& out) override;
    bool Load(VoReader& in) override;
    int GetRenderID() const override { return VoEntity::GetRenderID(); }
    // The position with the shift the frames added, truncated toward zero.
    // Inline where called directly: every step asks.
    [[gnu::always_inline]] int GetX() const final { return Truncate(float(X) + ShiftX, X); }
    [[gnu::always_inline]] int GetY() const final { return Truncate(float(Y) + ShiftY, Y); }
    void SetX(int x) override;
    void SetY(int y) override;
    void SetZ(int z) override { VoEntity::SetZ(z); }
    void SwapMaskChannels() override;
    [[gnu::always_inline]] float GetRotation() const override
    {
        return Sequence ? ShownFrame().Rotation : Rotation;
    }
    float GetScaleX() const override;
    float GetScaleY() const override;
    bool GetFlipX() const override;
    bool GetFlipY() const override;
    void CopyFrom(const VoEntity& source) override;
    VoAnimateEntity* AsAnimated() override { return this; }
    virtual int GetDepth() const { return Z; }
    virtual bool SetSequence(const wxString& name);

    // Animation library.
    void AddAnimLibrary(const wxString& file, bool reload);
    void LoadAnimLibrary(wxInputStream* stream, const wxString& file, bool reload);
    // Reads one animation file into `library`; compressed goes with every
    // frame image to the level's image look-up, reload with images and masks.
    // Gives what is wrong with the file (a part that is missing or does not
    // fit), in file order: empty for a file without fault.
    static std::vector<wxString> ReadAnimFile(VoAnimLibrary& library, wxInputStream& stream,
                                              bool compressed, bool reload);

    // Sequence selection by prefix, action and direction.
    wxString ComposeSequenceName() const;
    bool ChangeAction(const wxString& action);
    bool ChangePrefix(const wxString& prefix);
    bool ChangeDirection(const wxString& direction);
    wxString GetAnimPrefixName() const { return Prefix; }
    wxString GetAnimAction() const { return Action; }
    wxString GetAnimDirection() const { return Direction; }
    // Hot position of a sequence of the library (shared by its users).
    float GetAnimShiftX(std::wstring_view sequence) const;
    float GetAnimShiftY(std::wstring_view sequence) const;
    void SetAnimShiftX(std::wstring_view sequence, float value);
    void SetAnimShiftY(std::wstring_view sequence, float value);

    // Steps a level's walk skips (see VoAnimDoze); every method of the
    // entity takes back the time the walk kept.
    //
    // After a step of the walk, in two tests: whether the steps after it
    // may be skipped while `followed` (the entity the game's camera
    // follows) stays another; `list` then keeps the step's time. The first
    // test reads only the step's own line: an entity that its frames carry
    // along, most of those awake, fails it, and the walk looks no further.
    bool MayFallAsleep() const
    {
        return m_shown && m_shown->ShiftX == 0.0f && m_shown->ShiftY == 0.0f;
    }
    bool FallAsleepHere(VoAnimDozeList& list, size_t entry, const VoEntity* followed);
    // A step skipped, as the step would have left the entity; false when the
    // entity must step itself (it is then awake).
    bool StepAsleep(VoAnimDozeList& list, size_t entry, float seconds,
                    const VoEntity* followed);
    // After the walk passed the entity without a step (stopped, hidden,
    // inactive, or an effect out of view at `rect`): the walk passes it
    // again without a look until it wakes, or the rectangle meets the view.
    void Park(VoAnimDozeList& list, size_t entry);
    void Park(VoAnimDozeList& list, size_t entry, const std::array<int32_t, 4>& rect);
    // Takes back the time a walk kept.
    void WakeUp()
    {
        if (m_dozes)
            LeaveWalk();
    }
    bool Asleep() const { return m_dozes != nullptr; }

    // Frames.
    // The frame shown.
    const VoAnimFrame& ShownFrame() const { return m_shown ? *m_shown : Frame; }
    bool AdvanceFrame(float seconds);
    void SetFrame(const VoAnimFrame& frame);
    void SetShiftX(float value);
    void SetShiftY(float value);

    // What every frame's step reads and writes comes first, on a cache
    // line of its own.
    alignas(64) VoAnimSequence* Sequence = nullptr;

private:
    // The library frame shown, null when Frame holds the frame shown. A
    // library's frames stay as read while the library lives, so the entity
    // keeps the frame by its place there (shared by every entity that plays
    // it) and copies nothing when the step moves on.
    const VoAnimFrame* m_shown = nullptr;
    // The walk's list while it skips steps, null while awake.
    VoAnimDozeList* m_dozes = nullptr;

public:
    // Milliseconds of the last Start; 0 when the clock is stopped.
    int Interval = 0;
    unsigned FrameIndex = 0;
    // Seconds into the sequence's pass. This and Fraction lag while a walk
    // skips steps (see VoAnimDoze); the entity's methods take them back
    // first.
    float Elapsed = 0.0f;
    // Share of the shown frame's shift already added to the entity's shift.
    float Fraction = 0.0f;
    float ShiftX = 0.0f;
    float ShiftY = 0.0f;
    int PlayDirection = 1;
    // 1 once a frame of the current pass has been applied.
    int PassRunning = 0;
    bool OneShot = false;

private:
    // The entity's entry in the walk's list while it skips steps.
    uint32_t m_dozeEntry = 0;

public:
    // The frame shown when it is none of the library's (SetFrame's own
    // copy); ShownFrame answers the frame shown in every case.
    VoAnimFrame Frame;
    VoAnimLibrary* Library = nullptr;
    wxString LibraryName;
    wxString Prefix;
    wxString Action;
    wxString DefaultAction;
    wxString Direction;
    wxString SequenceName;
    float ModelAnimationDuration = 0.0f;
    float ModelBlendOutTime = 0.0f;
    // Named inventories by lower-case name; kept in memory only (neither
    // saved nor copied). An emptied inventory stays. A name is looked up by
    // its characters, without a string of its own.
    std::unordered_map<wxString, VoInventory, VoNameHash, VoNameEqual> Inventories;

private:
    enum class Step { Stop, Continue };
    // The loader lines naming the library's file: what its reader found
    // wrong, and a sequence asked for that it lacks.
    void ReportFaults(const wxString& file, const std::vector<wxString>& faults) const;
    void ReportMissingSequence() const;
    // AdvanceFrame of an entity awake.
    bool Advance(float seconds);
    // Takes back the share of the shown frame's shift that was added, shows
    // `frame` and adds `share` of its shift, recording `kept` as the share
    // added. The matrix ends as the shift setters one after another would
    // leave it, rebuilt once.
    void ShowFrame(const VoAnimFrame& frame, float share, float kept);
    // SetFrame for a frame of the library, which stays where it is while a
    // sequence of it plays.
    void ShowLibraryFrame(const VoAnimFrame& frame);
    // The frame's image and mask become the entity's, to be drawn anew.
    void TakeImagesOf(const VoAnimFrame& frame);
    // Files the entity anew at its position after a step.
    void Refile();
    // Refile after a sleeper's step that showed another frame; `imaged` and
    // `masked`: whether it had an image and a mask before.
    void RefileAsleep(const VoAnimDoze& doze, bool imaged, bool masked);
    // Whether a step now would change nothing but the time: what the step
    // and the walk read is as it was when the walk began to skip.
    bool AsLeft(const VoAnimDoze& doze, const VoEntity* followed) const;
    // Whether the sequence plays its frames from first to last now.
    bool PlaysForward() const;
    // Records the entity as asleep in the frame shown; at the start of a
    // pass (the last frame still shown, the first one next), until the next
    // step.
    void Doze(VoAnimDozeList& list, size_t entry);
    // Doze of a sleeper whose step showed another frame: what AsLeft found
    // as recorded stays so.
    void DozeOn(VoAnimDozeList& list, size_t entry);
    // The list and entry that keep the entity asleep or parked.
    void KeptBy(VoAnimDozeList& list, size_t entry);
    // WakeUp of an entity that a walk keeps.
    void LeaveWalk();
    // A sleeper's step that ends its frame, taken asleep where it can be.
    bool StepIntoNextFrame(VoAnimDozeList& list, size_t entry, float elapsed);
    // A sleeper's step that ends the last frame of a looped pass.
    bool StepAcrossPassEnd(VoAnimDozeList& list, size_t entry, float elapsed);
    // The rest of an update after a step that changed the frame, from the
    // position and shifts before the step.
    void AfterMove(int x0, int y0, float shiftX0, float shiftY0);
    // UpdateMatrix by the step's own getters (no animated kind overrides
    // them).
    void UpdateOwnMatrix();
    void ApplyFully(const VoAnimFrame& frame);
    void ApplyPartly(const VoAnimFrame& frame, float reference);
    // Ends a pass with its event; the caller files the entity anew after it.
    // `filed`: the entity is filed where its fields put it already.
    void EndPass(bool filed = false);
    bool AdvanceModel(float seconds);
    bool AdvanceForward(bool pingPong);
    bool AdvancePingPongBack();

    // The handle the pass-end event names the entity by.
    VoObjectHandles::Cached m_handle;
};

// The position the entity's getters answer, without the virtual call: for
// readers that pass over many entities and read little of each.
[[gnu::always_inline]] inline int VoPositionX(const VoEntity* entity)
{
    return entity->AnimatedPosition() ? static_cast<const VoAnimateEntity*>(entity)->GetX()
                                      : entity->X;
}

[[gnu::always_inline]] inline int VoPositionY(const VoEntity* entity)
{
    return entity->AnimatedPosition() ? static_cast<const VoAnimateEntity*>(entity)->GetY()
                                      : entity->Y;
}

// An area: a kind that the engine never constructs; its record and copy do
// nothing.
class VoAreaEntity : public VoEntity {
    wxDECLARE_ABSTRACT_CLASS(VoAreaEntity);

public:
    VoAreaEntity();
    void Save(VoWriter&) override {}
    bool Load(VoReader&) override { return true; }
    void CopyFrom(const VoEntity&) override {}

    std::unordered_map<int32_t, int32_t> First;
    std::unordered_map<int32_t, int32_t> Second;
};
