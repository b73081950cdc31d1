// The animated entity: sequence selection, the clock, frame stepping and
// the record additions.

#include "entities/VoAnimateEntity.h"
#include "entities/VoEntityServices.h"
#include "entities/VoModelMatrix.h"

#include "entities/VoFilingRule.h"
#include "entities/VoSectorServer.h"
#include "render/VoRenderImage.h"
#include "script/VoObjectHandles.h"
#include "script/VoScript.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoLoaderLog.h"
#include "shell/VoLog.h"
#include "shell/VoSoundSystem.h"
#include "shell/VoStrings.h"
#include "shell/VoWrapInt.h"

#include <cal3d/coreanimation.h>
#include <cal3d/coremodel.h>
#include <cal3d/mixer.h>
#include <cal3d/model.h>

#include <cmath>
#include <unordered_set>

wxIMPLEMENT_ABSTRACT_CLASS(VoAnimateEntity, VoEntity);
wxIMPLEMENT_ABSTRACT_CLASS(VoAreaEntity, VoEntity);

namespace {

VoApp* App()
{
    return static_cast<VoApp*>(wxApp::GetInstance());
}

wxString LowerInPlace(wxString& s)
{
    VoLowerCaseInPlace(s);
    return s;
}

} // namespace

VoAnimateEntity::VoAnimateEntity()
{
    Kind = VoEntityKindAnimate;
    m_animatedPosition = true;
    Static = false;
    TexturaCompression = true;
    DisplayValue = -2;
}

VoAnimateEntity::~VoAnimateEntity()
{
    WakeUp();
    // The cameras keep the shifted position the getters answer.
    DetachCameras();
}

VoAreaEntity::VoAreaEntity()
{
    Kind = VoEntityKindArea;
}

// --- Clock -------------------------------------------------------------------

bool VoAnimateEntity::Start(int milliseconds, bool oneShot)
{
    WakeUp();
    Interval = milliseconds;
    OneShot = oneShot;
    FrameIndex = 0;
    Fraction = 0.0f;
    Elapsed = 0.0f;
    PlayDirection = 1;
    return true;
}

void VoAnimateEntity::Stop()
{
    WakeUp();
    Interval = 0;
}

// Inline, as it was written in the update: every step of an entity awake
// ends here.
[[gnu::always_inline]] inline void VoAnimateEntity::AfterMove(int x0, int y0, float shiftX0,
                                                               float shiftY0)
{
    if (Collision && Layer == 2) {
        const int oldX = Truncate(float(x0) + shiftX0, x0);
        const int oldY = Truncate(float(y0) + shiftY0, y0);
        int32_t self = VoObjectHandles::Acquire(this);
        if (VoScript::DispatchEvent(EventEntityMoved, self, 0, self, oldX, oldY, 0, 0, -1) == 0 &&
            CollisionTest(oldX, oldY) != 0) {
            VoEntityLevel* level = CurrentLevel();
            if (level && level->EngineMove)
                ChangeAction(DefaultAction);
        }
    }
    // CurrentGame, inline.
    VoApp* app = App();
    VoEntityGame* game = VoEntityGameOfApp();
    if (game && game->ActCamera && game->ActCamera->Entity == this) {
        game->ActCamera->MoveY(0);
        game->ActCamera->MoveX(0);
    }
    if (Channel != -1 && app && app->SoundSystem)
        app->SoundSystem->SetChannel3DAttributes(Channel, float(VoWrapAdd(GetX(), HotspotX)),
                                                 float(VoWrapAdd(GetY(), HotspotY)), 0.0f, 0.0f,
                                                 0.0f, 0.0f);
}

void VoAnimateEntity::Update(float seconds)
{
    WakeUp();
    if (!Active) {
        Stop();
        return;
    }
    // The position before the step, by the step's own getters (no kind of
    // entity overrides them), worked out only for the event that needs it.
    const int x0 = X, y0 = Y;
    const float shiftX0 = ShiftX, shiftY0 = ShiftY;
    if (!Advance(seconds))
        TheSectorServer.AddEntity(this);
    else
        AfterMove(x0, y0, shiftX0, shiftY0);
    if (OneShot)
        Stop();
}

// --- Sequence selection ------------------------------------------------------

wxString VoAnimateEntity::ComposeSequenceName() const
{
    return wxString::Format(wxS("%s %s %s"), Prefix, Action, Direction);
}

bool VoAnimateEntity::ChangeAction(const wxString& action)
{
    Action = action;
    return SetSequence(ComposeSequenceName());
}

bool VoAnimateEntity::ChangePrefix(const wxString& prefix)
{
    Prefix = prefix;
    return SetSequence(ComposeSequenceName());
}

bool VoAnimateEntity::ChangeDirection(const wxString& direction)
{
    Direction = direction;
    return SetSequence(ComposeSequenceName());
}

bool VoAnimateEntity::SetSequence(const wxString& name)
{
    WakeUp();
    // The level start passes the entity's own name: it is lowered where it
    // stands.
    if (&name != &SequenceName)
        SequenceName = name;
    VoLowerCaseInPlace(SequenceName);
    if (!Library) {
        if (Model)
            Start(20, false);
        return false;
    }
    VoAnimSequence* found = Library->Find(SequenceName);
    if (!found) {
        ReportMissingSequence();
        return false;
    }
    if (found != Sequence || PassRunning == 0) {
        Sequence = found;
        SetX(Truncate(float(Truncate(ShiftX, 0) + X) + found->HotPosX, X));
        SetY(Truncate(float(Truncate(ShiftY, 0) + Y) + found->HotPosY, Y));
        FrameIndex = 0;
        Elapsed = 0.0f;
        Fraction = 0.0f;
        PlayDirection = 1;
        PassRunning = 0;
        // A sequence without frames keeps the frame shown.
        if (!found->Frames.empty())
            ShowLibraryFrame(*found->Frames.front());
        Start(20, false);
    }
    return true;
}

float VoAnimateEntity::GetAnimShiftX(std::wstring_view sequence) const
{
    VoAnimSequence* found = Library ? Library->Find(sequence) : nullptr;
    return found ? found->HotPosX : 0.0f;
}

float VoAnimateEntity::GetAnimShiftY(std::wstring_view sequence) const
{
    VoAnimSequence* found = Library ? Library->Find(sequence) : nullptr;
    return found ? found->HotPosY : 0.0f;
}

void VoAnimateEntity::SetAnimShiftX(std::wstring_view sequence, float value)
{
    if (VoAnimSequence* found = Library ? Library->Find(sequence) : nullptr)
        found->HotPosX = value;
}

void VoAnimateEntity::SetAnimShiftY(std::wstring_view sequence, float value)
{
    if (VoAnimSequence* found = Library ? Library->Find(sequence) : nullptr)
        found->HotPosY = value;
}

// --- Library -------------------------------------------------------------------

void VoAnimateEntity::ReportFaults(const wxString& file, const std::vector<wxString>& faults) const
{
    // A file damaged all through names its first faults and counts the rest.
    constexpr size_t Shown = 8;
    for (size_t i = 0; i < faults.size() && i < Shown; ++i)
        VO_LOG_REFUSED(wxS("Animation file"), file, faults[i]);
    if (faults.size() > Shown)
        VO_LOG_REFUSED(wxS("Animation file"), file,
                       wxString::Format(wxS("%zu more faults like these"), faults.size() - Shown));
}

void VoAnimateEntity::ReportMissingSequence() const
{
    // A name of blanks (no prefix, action or direction) asks for nothing.
    if (!VoLoaderLogsFile(LibraryName) || SequenceName.find_first_not_of(wxS(' ')) == wxString::npos)
        return;
    VO_LOG_REFUSED(wxS("Animation file"), LibraryName, wxS("has no sequence \"") + SequenceName + wxS("\""));
}

void VoAnimateEntity::AddAnimLibrary(const wxString& file, bool reload)
{
    if (file.empty())
        return;
    if (AnimLibraryCache.count(file)) {
        LoadAnimLibrary(nullptr, file, reload);
        return;
    }
    VoApp* app = App();
    const VoFileStream stream = app ? app->OpenFileStream(file) : VoFileStream();
    if (!stream) {
        VO_LOG_MISSING(wxS("Animation file"), file);
        return;
    }
    LoadAnimLibrary(stream.get(), file, reload);
}

void VoAnimateEntity::LoadAnimLibrary(wxInputStream* stream, const wxString& file, bool reload)
{
    WakeUp();
    LibraryName = file;
    auto cached = AnimLibraryCache.find(file);
    if (cached != AnimLibraryCache.end()) {
        if (cached->second.get() == Library)
            return;
        Library = cached->second.get();
    } else {
        auto library = std::make_unique<VoAnimLibrary>();
        Library = library.get();
        AnimLibraryCache[file] = std::move(library);
        if (stream)
            ReportFaults(file, ReadAnimFile(*Library, *stream, TexturaCompression, reload));
    }
    Frame = VoAnimFrame();
    m_shown = nullptr;
    Sequence = nullptr;
}

// --- Frames ----------------------------------------------------------------------

void VoAnimateEntity::SetFrame(const VoAnimFrame& frame)
{
    WakeUp();
    Frame = frame;
    m_shown = nullptr;
    TakeImagesOf(frame);
}

[[gnu::always_inline]] inline void VoAnimateEntity::ShowLibraryFrame(const VoAnimFrame& frame)
{
    m_shown = &frame;
    TakeImagesOf(frame);
}

// Stores a value only when it differs, as the setters do: most steps show
// what they showed, and the entity's lines then stay clean; a shift keeps
// 0.0 when -0.0 comes. True when stored.
template <typename T>
static bool Keep(T& field, T value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

[[gnu::always_inline]] inline void VoAnimateEntity::TakeImagesOf(const VoAnimFrame& frame)
{
    Keep(Image, frame.Image);
    Keep(ImageId, Image ? Image->ImageId : -1);
    Keep(MaskImage, frame.Mask);
    Keep(MaskId, MaskImage ? MaskImage->ImageId : -1);
    Keep(DisplayValue, -1);
}

void VoAnimateEntity::SetShiftX(float value)
{
    WakeUp();
    if (value == ShiftX)
        return;
    ShiftX = value;
    UpdateMatrix();
}

void VoAnimateEntity::SetShiftY(float value)
{
    WakeUp();
    if (value == ShiftY)
        return;
    ShiftY = value;
    UpdateMatrix();
}

[[gnu::always_inline]] inline void VoAnimateEntity::ShowFrame(const VoAnimFrame& frame, float share,
                                                               float kept)
{
    bool takenBack = false;
    if (Fraction != 0.0f) {
        const VoAnimFrame& shown = ShownFrame();
        takenBack = Keep(ShiftX, ShiftX - Fraction * shown.ShiftX);
        takenBack = Keep(ShiftY, ShiftY - Fraction * shown.ShiftY) || takenBack;
        Fraction = 0.0f;
    }
    const float x = ShiftX + share * frame.ShiftX;
    const float y = ShiftY + share * frame.ShiftY;
    const bool added = !(x == ShiftX) || !(y == ShiftY);
    // A shift taken back and none added: the matrix keeps the frame shown
    // so far.
    if (takenBack && !added)
        UpdateOwnMatrix();
    Keep(PassRunning, 1);
    ShowLibraryFrame(frame);
    Fraction = kept;
    Keep(ShiftX, x);
    Keep(ShiftY, y);
    if (added)
        UpdateOwnMatrix();
}

[[gnu::always_inline]] inline void VoAnimateEntity::ApplyFully(const VoAnimFrame& frame)
{
    ShowFrame(frame, 1.0f, 0.0f);
}

// The share of a frame shown when `elapsed` falls before `reference`, its
// end; a frame without positive duration is shown whole.
static float PartShare(const VoAnimFrame& frame, float reference, float elapsed)
{
    return frame.Duration > 0.0f ? (frame.Duration - (reference - elapsed)) / frame.Duration
                                 : 1.0f;
}

[[gnu::always_inline]] inline void VoAnimateEntity::ApplyPartly(const VoAnimFrame& frame,
                                                                 float reference)
{
    const float share = PartShare(frame, reference, Elapsed);
    ShowFrame(frame, share, share);
}

void VoAnimateEntity::EndPass(bool filed)
{
    PassRunning = 0;
    // Filed while the listeners run. The callers file the entity anew
    // right after, which leaves it in the cells of its fields as taking it
    // out first would: the cells it keeps are not left and entered again.
    if (!filed)
        TheSectorServer.AddEntity(this);
    VoScript::DispatchEvent(EventSequenceWrapped, 0, 0, m_handle.Acquire(this), 0, 0, 0, -1, -1);
}

bool VoAnimateEntity::AdvanceModel(float seconds)
{
    if (!Model)
        return false;
    Elapsed += seconds;
    CalCoreModel* core = Model->getCoreModel();
    if (core && core->getCoreAnimationCount() >= 1) {
        if (Elapsed >= ModelAnimationDuration) {
            Model->getMixer()->executeAction(0, ModelAnimationDuration, ModelBlendOutTime, 1.0f,
                                             false);
            Elapsed = 0.0f;
            seconds = 0.0f;
        }
        Model->update(seconds);
    }
    return true;
}

[[gnu::always_inline]] inline bool VoAnimateEntity::AdvanceForward(bool pingPong)
{
    const auto& frames = Sequence->Frames;
    const unsigned count = unsigned(frames.size());
    if (FrameIndex >= count) {
        if (pingPong) {
            Elapsed = 0.0f;
            FrameIndex = count - 1;
            PlayDirection = -1;
        }
        return false;
    }
    // The frames change the position without a look at the index in
    // between: the entity is filed anew once they are applied.
    bool changed = false;
    for (;;) {
        const VoAnimFrame& frame = *frames[FrameIndex];
        if (Elapsed < frame.EndTime) {
            ApplyPartly(frame, frame.EndTime);
            changed = true;
            break;
        }
        bool exact = Elapsed == frame.EndTime;
        ApplyFully(frame);
        ++FrameIndex;
        if (FrameIndex == count) {
            Elapsed = 0.0f;
            if (pingPong) {
                FrameIndex = count - 1;
                PlayDirection = -1;
            } else if (Sequence->Type == AnimLooped) {
                FrameIndex = 0;
            }
            EndPass();
            changed = true;
            break;
        }
        // Forward PINGPONG goes on to the next frame on an exact hit too.
        if (exact && !pingPong) {
            changed = true;
            break;
        }
    }
    Refile();
    return changed;
}

bool VoAnimateEntity::AdvancePingPongBack()
{
    const auto& frames = Sequence->Frames;
    if (FrameIndex >= frames.size())
        return false;
    for (;;) {
        const VoAnimFrame& frame = *frames[FrameIndex];
        if (Elapsed < frame.TimeToEnd) {
            ApplyPartly(frame, frame.TimeToEnd);
            break;
        }
        bool exact = Elapsed == frame.TimeToEnd;
        ApplyFully(frame);
        if (FrameIndex == 0) {
            Elapsed = 0.0f;
            PlayDirection = 1;
            EndPass();
            break;
        }
        --FrameIndex;
        if (exact)
            break;
    }
    Refile();
    return true;
}

[[gnu::always_inline]] inline void VoAnimateEntity::UpdateOwnMatrix()
{
    BuildMatrix(VoAnimateEntity::GetRotation(), VoAnimateEntity::GetX(), VoAnimateEntity::GetY());
}

[[gnu::always_inline]] inline void VoAnimateEntity::Refile()
{
    // The index's own check, inline: most steps leave the entity in its
    // cells.
    const int x = VoAnimateEntity::GetX(), y = VoAnimateEntity::GetY();
    if (!VoFilingRule::Holds(this, x, y))
        TheSectorServer.UpdateEntity(this, x, y);
}

bool VoAnimateEntity::AdvanceFrame(float seconds)
{
    WakeUp();
    return Advance(seconds);
}

[[gnu::always_inline]] inline bool VoAnimateEntity::Advance(float seconds)
{
    if (!Sequence)
        return AdvanceModel(seconds);
    Elapsed += seconds;
    switch (Sequence->Type) {
    case AnimSingle:
    case AnimLooped:
        return AdvanceForward(false);
    case AnimPingPong:
        return PlayDirection == 1 ? AdvanceForward(true) : AdvancePingPongBack();
    default:
        return false;
    }
}

// --- Skipped steps -------------------------------------------------------------

[[gnu::always_inline]] inline bool VoAnimateEntity::AsLeft(const VoAnimDoze& doze,
                                                            const VoEntity* followed) const
{
    // The walk's test, the step's branches after the frame (collision
    // event, camera, sound), the frame's images, and what the filing rests
    // on: all on one line of the entity, and the image. The entity had no
    // model instance when it fell asleep, and only methods that wake it
    // make one; its shifts change only through such methods too. The
    // display value is the draw's own, which the step only resets.
    const VoAnimFrame& frame = *doze.Frame;
    const VoRenderImage* image = Image;
    return X == doze.X && Y == doze.Y && Active && !Hidden && !Effect && Channel == -1 &&
           !(Collision && Layer == 2) && followed != this && image == frame.Image &&
           ImageId == (image ? image->ImageId : -1) && MaskImage == frame.Mask &&
           MaskId == (MaskImage ? MaskImage->ImageId : -1) && Layer == doze.Layer &&
           PositionType == doze.PositionType && Static == doze.Static &&
           IndexFlag == doze.IndexFlag && BoundingBox == doze.BoundingBox &&
           Filing.Key == doze.Filed &&
           (!image || (image->Width == doze.Width && image->Height == doze.Height &&
                       image->Scene == doze.Scene));
}

// Whether `frame`, shown at `elapsed`, is shown partly and without shift:
// the steps until its end take back and add nothing.
static bool HoldsStill(const VoAnimFrame& frame, float elapsed)
{
    return frame.ShiftX == 0.0f && frame.ShiftY == 0.0f && frame.Duration > 0.0f &&
           elapsed < frame.EndTime;
}

[[gnu::always_inline]] inline bool VoAnimateEntity::PlaysForward() const
{
    const int type = Sequence->Type;
    return type == AnimSingle || type == AnimLooped ||
           (type == AnimPingPong && PlayDirection == 1);
}

bool VoAnimateEntity::FallAsleepHere(VoAnimDozeList& list, size_t entry, const VoEntity* followed)
{
    // Shown partly, the current frame, without shift: the next steps take
    // back and add nothing. A shift that is not a number would change. The
    // share grows with the time toward 1 from a finite one, and stays
    // finite. An entity that its frames carry along fails here, on the
    // step's own line.
    if (!Sequence || Interval == 0 || OneShot || PassRunning != 1 || !m_shown)
        return false;
    if (!HoldsStill(*m_shown, Elapsed) || !std::isfinite(Fraction) || std::isnan(ShiftX) ||
        std::isnan(ShiftY))
        return false;
    const auto& frames = Sequence->Frames;
    if (FrameIndex >= frames.size() || frames[FrameIndex].get() != m_shown || !PlaysForward())
        return false;
    if (Effect || HasModel() || Channel != -1 || (Collision && Layer == 2) || followed == this)
        return false;
    Doze(list, entry);
    return true;
}

void VoAnimateEntity::Doze(VoAnimDozeList& list, size_t entry)
{
    VoAnimDoze& doze = list[entry];
    doze.X = X;
    doze.Y = Y;
    doze.Layer = Layer;
    doze.PositionType = PositionType;
    doze.Static = Static;
    doze.IndexFlag = IndexFlag;
    doze.BoundingBox = BoundingBox;
    DozeOn(list, entry);
    KeptBy(list, entry);
}

[[gnu::always_inline]] inline void VoAnimateEntity::DozeOn(VoAnimDozeList& list, size_t entry)
{
    // The step just filed the entity where its fields put it (or, at the
    // start of a pass, is about to: in the same cells).
    const VoAnimFrame& frame = *m_shown;
    VoAnimDoze& doze = list[entry];
    const bool running = PassRunning == 1;
    doze.Frame = &frame;
    doze.EndTime = running ? frame.EndTime : 0.0f;
    doze.Width = doze.Height = 0;
    doze.Scene = nullptr;
    if (Image) {
        doze.Width = Image->Width;
        doze.Height = Image->Height;
        doze.Scene = Image->Scene;
    }
    doze.Filed = Filing.Key;
    list.Sleep(entry, Elapsed, doze.EndTime);
}

void VoAnimateEntity::KeptBy(VoAnimDozeList& list, size_t entry)
{
    m_dozes = &list;
    m_dozeEntry = uint32_t(entry);
}

bool VoAnimateEntity::StepAsleep(VoAnimDozeList& list, size_t entry, float seconds,
                                 const VoEntity* followed)
{
    // AdvanceFrame's addition; the share is taken when the entity wakes.
    const VoAnimDoze& doze = list[entry];
    const float elapsed = list.ElapsedOf(entry) + seconds;
    if (AsLeft(doze, followed)) {
        if (elapsed < doze.EndTime) {
            list.SetElapsed(entry, elapsed);
            return true;
        }
        if (StepIntoNextFrame(list, entry, elapsed))
            return true;
    }
    WakeUp();
    return false;
}

[[gnu::always_inline]] inline void VoAnimateEntity::RefileAsleep(const VoAnimDoze& doze,
                                                                  bool imaged, bool masked)
{
    // The sleeper is filed as its fields put it before the step (what the
    // filing rests on is as the doze recorded it, and the step that
    // recorded it left the filing holding), and the step changed only its
    // images. Whether it has an image and a mask decides its sectors, the
    // image's size and scene its cells and how loosely it may be filed.
    if (imaged != (Image != nullptr) || masked != (MaskImage != nullptr)) {
        Refile();
        return;
    }
    if (!Image || (Image->Width == doze.Width && Image->Height == doze.Height &&
                   Image->Scene == doze.Scene))
        return;
    // The same sectors: those of the filing that holds.
    const VoFilingRule::SectorSet sectors(Filing.Key & 0xFF);
    const int x = VoAnimateEntity::GetX(), y = VoAnimateEntity::GetY();
    if (!VoFilingRule::Holds(this, Filing.Key, VoFilingRule::CoveredKey(this, sectors, x, y)))
        TheSectorServer.UpdateEntity(this, x, y);
}

[[gnu::always_inline]] inline bool VoAnimateEntity::StepIntoNextFrame(VoAnimDozeList& list,
                                                                       size_t entry, float elapsed)
{
    // The frame shown ends within the step, past its end, and the pass
    // goes on into a frame without shift that runs on after the step: the
    // entity stays asleep in it. The step is AdvanceForward's for this
    // case, with the entity's own time; the steps skipped in the frame
    // that ends left the shifts, and the share that the wake would take,
    // as they were. The end of a looped pass has a step of its own;
    // anything else (the frame ends exactly, more than one frame ends,
    // another kind of pass ends) is the full step's.
    //
    // At the start of a pass (the pass-end step left the last frame shown
    // and its time at 0), the first frame is next and no frame ends.
    if (!PlaysForward())
        return false;
    const auto& frames = Sequence->Frames;
    const size_t next = PassRunning == 1 ? size_t(FrameIndex) + 1 : size_t(FrameIndex);
    if (next == frames.size() && PassRunning == 1)
        return StepAcrossPassEnd(list, entry, elapsed);
    if (next >= frames.size() || !(elapsed > list[entry].EndTime))
        return false;
    const VoAnimFrame& frame = *frames[next];
    if (!HoldsStill(frame, elapsed))
        return false;
    const float share = PartShare(frame, frame.EndTime, elapsed);
    if (!std::isfinite(share))
        return false;
    // ApplyFully of the frame that ends, then ApplyPartly of the next: the
    // shifts, finite or infinite and never not a number while asleep, take
    // back and add the zeros of frames without shift and stay as they
    // are, and so does the matrix. What is left is the frame's images, the
    // share taken and the pass running.
    Elapsed = elapsed;
    FrameIndex = unsigned(next);
    Fraction = share;
    Keep(PassRunning, 1);
    const bool imaged = Image != nullptr, masked = MaskImage != nullptr;
    ShowLibraryFrame(frame);
    RefileAsleep(list[entry], imaged, masked);
    DozeOn(list, entry);
    return true;
}

bool VoAnimateEntity::StepAcrossPassEnd(VoAnimDozeList& list, size_t entry, float elapsed)
{
    // AdvanceForward's end of a looped pass, whether the last frame ends
    // exactly or before the step's end: the frame shown whole (its zero
    // shifts move nothing, its share is dropped), the time and the index
    // back to the start, the pass-end event, the filing, and the rest of
    // the update. The entity sleeps at the start of the pass from before
    // the event on, so that a listener that wakes it finds the time the
    // step left; one that changes it without waking it is found out by
    // the next step.
    if (Sequence->Type != AnimLooped || !(elapsed >= list[entry].EndTime))
        return false;
    const int x0 = X, y0 = Y;
    const float shiftX0 = ShiftX, shiftY0 = ShiftY;
    Fraction = 0.0f;
    ShowLibraryFrame(*m_shown);
    Elapsed = 0.0f;
    FrameIndex = 0;
    PassRunning = 0;
    DozeOn(list, entry);
    // Nothing the filing rests on changed since the step that filed the
    // sleeper: the addition would find it filed, unless in several blocks.
    EndPass(Filing.Key != 0);
    Refile();
    AfterMove(x0, y0, shiftX0, shiftY0);
    if (OneShot)
        Stop();
    return true;
}

void VoAnimateEntity::Park(VoAnimDozeList& list, size_t entry)
{
    list.Park(entry);
    KeptBy(list, entry);
}

void VoAnimateEntity::Park(VoAnimDozeList& list, size_t entry, const std::array<int32_t, 4>& rect)
{
    list.Park(entry, rect);
    KeptBy(list, entry);
}

void VoAnimateEntity::LeaveWalk()
{
    VoAnimDozeList& list = *m_dozes;
    m_dozes = nullptr;
    // Parked, the entity had no steps: its time is its own.
    if (list.Parked(m_dozeEntry)) {
        list.Wake(m_dozeEntry);
        return;
    }
    const VoAnimDoze& doze = list[m_dozeEntry];
    Elapsed = list.ElapsedOf(m_dozeEntry);
    list.Wake(m_dozeEntry);
    // ApplyPartly's share at the last step skipped. Without a step skipped
    // the time is the one the share was taken at.
    if (Elapsed != doze.FellAt)
        Fraction = PartShare(*doze.Frame, doze.EndTime, Elapsed);
}

// --- Position and appearance -------------------------------------------------

void VoAnimateEntity::SetX(int x)
{
    VoEntity::SetX(x);
    SetShiftX(0.0f);
}

void VoAnimateEntity::SetY(int y)
{
    VoEntity::SetY(y);
    SetShiftY(0.0f);
}

float VoAnimateEntity::GetScaleX() const
{
    return Sequence ? ShownFrame().ScaleX * ScaleX : ScaleX;
}

float VoAnimateEntity::GetScaleY() const
{
    return Sequence ? ShownFrame().ScaleY * ScaleY : ScaleY;
}

bool VoAnimateEntity::GetFlipX() const
{
    return Sequence ? ShownFrame().FlipX : FlipX;
}

bool VoAnimateEntity::GetFlipY() const
{
    return Sequence ? ShownFrame().FlipY : FlipY;
}

void VoAnimateEntity::SwapMaskChannels()
{
    if (!Library || !Sequence)
        return;
    std::unordered_set<VoRenderImage*> masks;
    for (const auto& frame : Sequence->Frames)
        if (frame->Mask && masks.insert(frame->Mask).second)
            frame->Mask->SwapGreenAlpha();
}

// --- Cal3D -----------------------------------------------------------------------

void VoAnimateEntity::SetCoreModel(CalCoreModel* core)
{
    WakeUp();
    if (!core || !core->getCoreSkeleton())
        return;
    VoEntity::SetCoreModel(core);
    if (!Model || core->getCoreAnimationCount() < 1)
        return;
    FrameIndex = 0;
    ModelBlendOutTime = 0.3f;
    ModelAnimationDuration = core->getCoreAnimation(0)->getDuration();
    Model->getMixer()->executeAction(0, 0.0f, 0.3f, 1.0f, false);
    Model->update(0.0f);
}

// --- Copy and record ---------------------------------------------------------

void VoAnimateEntity::CopyFrom(const VoEntity& source)
{
    WakeUp();
    VoEntity::CopyFrom(source);
    if (!source.IsKindOf(wxCLASSINFO(VoAnimateEntity)))
        return;
    const auto& from = static_cast<const VoAnimateEntity&>(source);
    DisplayValue = -2;
    Frame = VoAnimFrame();
    m_shown = nullptr;
    LibraryName = from.LibraryName;
    Prefix = from.Prefix;
    Action = from.Action;
    DefaultAction = from.DefaultAction;
    Direction = from.Direction;
    SequenceName = from.SequenceName;
    Interval = from.Interval;
    if (!LibraryName.empty()) {
        AddAnimLibrary(LibraryName, false);
        if (!SequenceName.empty())
            SetSequence(SequenceName);
    }
}

void VoAnimateEntity::Save(VoWriter& out)
{
    VoEntity::Save(out);
    LibraryName = VoLowerCase(LibraryName);
    LibraryName.Replace(wxS("\\"), wxS("/"));
    LibraryName.Replace(wxS("//"), wxS("/"));
    out.WideString(LibraryName);
    out.WideString(LowerInPlace(Prefix));
    out.WideString(LowerInPlace(Action));
    out.WideString(LowerInPlace(DefaultAction));
    out.WideString(LowerInPlace(Direction));
    out.WideString(LowerInPlace(SequenceName));
}

bool VoAnimateEntity::Load(VoReader& in)
{
    WakeUp();
    if (!VoEntity::Load(in))
        return false;
    VoEntityLevel* level = CurrentLevel();
    const int32_t version = level ? level->FileVersion : VoEntityLevel::NewestFileVersion;
    // The names are lowered where they were read.
    auto lowered = [&] {
        wxString s = in.RecordString(version);
        VoLowerCaseInPlace(s);
        return s;
    };
    wxString library = lowered();
    if (!library.empty())
        LibraryName = library;
    Prefix = lowered();
    Action = lowered();
    if (!Action.empty())
        DefaultAction = Action;
    if (version >= 12) {
        wxString fallback = lowered();
        if (!fallback.empty())
            DefaultAction = fallback;
    }
    Direction = lowered();
    SequenceName = lowered();
    if (SequenceName.empty())
        SequenceName = ComposeSequenceName();
    if (version == 22 || version == 23) {
        in.U32();
        in.U32();
    }
    if (!in.Ok()) {
        VO_LOG(2, wxString::Format(wxS("Entity record %d: the animation fields end early"), Id));
        return false;
    }
    if (!LibraryName.empty()) {
        AddAnimLibrary(LibraryName, false);
        if (!SequenceName.empty())
            SetSequence(SequenceName);
    }
    UpdateMatrix();
    return true;
}
