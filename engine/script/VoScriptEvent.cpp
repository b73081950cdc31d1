// Listener and timer objects, the listener registry and the running timers.
#include "script/VoScriptEvent.h"

#include "script/VoObjectHandles.h"
#include "script/VoScript.h"
#include "script/VoScriptWorld.h"
#include "shell/VoBinary.h"

#include <algorithm>
#include <utility>

wxIMPLEMENT_CLASS(VoScriptEvent, wxTimer);

VoCommandListeners CommandListeners;
VoRunningScriptTimers RunningScriptTimers;

void VoNoteTimerGateChange()
{
    RunningScriptTimers.NoteGateChange();
}

namespace {

// The timer of a handle from the running timers: every handle there was
// made for a timer, and a handle is never made again for another object,
// so a live one names that timer.
VoScriptEvent* FindTimer(int32_t handle)
{
    return static_cast<VoScriptEvent*>(VoObjectHandles::Find(handle));
}

bool InView(const VoScriptOwner& entity, int32_t viewX, int32_t viewY, int32_t viewWidth, int32_t viewHeight)
{
    int64_t x = entity.X;
    int64_t y = entity.Y;
    int64_t width = entity.Width;
    int64_t height = entity.Height;
    int64_t left = std::max<int64_t>(x, viewX);
    int64_t right = std::min<int64_t>(x + width, int64_t(viewX) + viewWidth);
    int64_t top = std::max<int64_t>(y, viewY);
    int64_t bottom = std::min<int64_t>(y + height, int64_t(viewY) + viewHeight);
    return right > left && bottom > top;
}

int32_t FilterId(int32_t handle)
{
    if (handle == 0)
        return -1;
    const VoScriptOwner entity = VoReadScriptOwner(VoObjectHandles::Find(handle));
    return entity.Entity ? entity.Id : -1;
}

} // namespace

// --- registries -------------------------------------------------------------

void VoCommandListeners::Add(int32_t code, int32_t handle)
{
    // Handle 0 stands for no object: nothing would be called through it.
    if (handle == 0)
        return;
    Listeners& list = m_byCode[code];
    auto [place, added] = m_places.try_emplace(handle, list.Handles.size());
    if (!added)
        m_listedTwice = true;
    list.Handles.push_back(handle);
}

void VoCommandListeners::Remove(int32_t code, int32_t handle)
{
    auto it = m_byCode.find(code);
    if (it == m_byCode.end() || handle == 0)
        return;
    Listeners& list = it->second;
    if (m_listedTwice) {
        RemoveEverywhere(list, handle);
        return;
    }
    auto place = m_places.find(handle);
    if (place == m_places.end() || place->second >= list.Handles.size() ||
        list.Handles[place->second] != handle)
        return; // listed under another code, or not at all
    list.Handles[place->second] = 0;
    ++list.Holes;
    m_places.erase(place);
    if (list.Holes * 2 > list.Handles.size())
        CloseUp(list);
}

void VoCommandListeners::RemoveEverywhere(Listeners& list, int32_t handle)
{
    std::replace(list.Handles.begin(), list.Handles.end(), handle, 0);
    CloseUp(list);
}

void VoCommandListeners::CloseUp(Listeners& list)
{
    size_t kept = 0;
    for (int32_t handle : list.Handles) {
        if (handle == 0)
            continue;
        if (!m_listedTwice)
            m_places[handle] = kept;
        list.Handles[kept++] = handle;
    }
    list.Handles.resize(kept);
    list.Holes = 0;
}

std::vector<int32_t> VoCommandListeners::Snapshot(int32_t code) const
{
    auto it = m_byCode.find(code);
    if (it == m_byCode.end())
        return {};
    const Listeners& list = it->second;
    if (list.Holes == 0)
        return list.Handles;
    std::vector<int32_t> listed;
    listed.reserve(list.Handles.size() - list.Holes);
    for (int32_t handle : list.Handles)
        if (handle != 0)
            listed.push_back(handle);
    return listed;
}

void VoCommandListeners::Clear()
{
    m_byCode.clear();
    m_places.clear();
    m_listedTwice = false;
}

void VoRunningScriptTimers::Add(VoScriptEvent& timer)
{
    timer.m_inRunningSet = true;
    if (!timer.m_listed) {
        timer.m_listed = true;
        timer.m_listIndex = uint32_t(m_entries.size());
        m_entries.push_back({timer.m_handle, 0, 0});
    }
}

void VoRunningScriptTimers::Remove(VoScriptEvent& timer)
{
    // The list entry goes at the next snapshot.
    Settle(timer);
    timer.m_inRunningSet = false;
    m_takenOut = true;
    VoNoteTimerGateChange();
}

void VoRunningScriptTimers::Settle(VoScriptEvent& timer)
{
    if (!timer.m_listed)
        return;
    Entry& entry = m_entries[timer.m_listIndex];
    // The ticks passed over kept the sum below the interval, and above
    // what the timer had: it is what their additions one by one give.
    timer.m_accumulated = int32_t(int64_t(timer.m_accumulated) + entry.Owed);
    entry.Owed = 0;
    entry.Slack = 0;
}

int64_t VoRunningScriptTimers::OwedTo(const VoScriptEvent& timer) const
{
    return timer.m_listed ? m_entries[timer.m_listIndex].Owed : 0;
}

void VoRunningScriptTimers::DropTakenOut()
{
    if (!m_takenOut || m_ticking)
        return;
    m_takenOut = false;
    size_t kept = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry entry = m_entries[i];
        VoScriptEvent* timer = FindTimer(entry.Handle);
        if (!timer)
            continue;
        if (!timer->m_inRunningSet) {
            timer->m_listed = false;
            continue;
        }
        timer->m_listIndex = uint32_t(kept);
        m_entries[kept++] = entry;
    }
    m_entries.resize(kept);
}

std::vector<int32_t> VoRunningScriptTimers::Snapshot()
{
    DropTakenOut();
    std::vector<int32_t> handles;
    handles.reserve(m_entries.size());
    for (const Entry& entry : m_entries) {
        const VoScriptEvent* timer = FindTimer(entry.Handle);
        if (timer && timer->m_inRunningSet)
            handles.push_back(entry.Handle);
    }
    return handles;
}

size_t VoRunningScriptTimers::Size()
{
    return Snapshot().size();
}

void VoRunningScriptTimers::Clear()
{
    for (const Entry& entry : m_entries) {
        if (VoScriptEvent* timer = FindTimer(entry.Handle)) {
            Settle(*timer);
            timer->m_inRunningSet = false;
            timer->m_listed = false;
        }
    }
    m_entries.clear();
    m_takenOut = false;
    VoNoteTimerGateChange();
}

namespace {

// Whether the level lets the timers of scripts other than the pause script
// add their time (none: the gate lets every timer through).
bool LevelLetsTimersRun()
{
    const VoScriptLevel* level = VoScriptLevelOfApp();
    return !level || (!level->Paused && !level->PauseScript);
}

} // namespace

void VoRunningScriptTimers::Tick(int32_t milliseconds, int32_t viewX, int32_t viewY,
                                 int32_t viewWidth, int32_t viewHeight)
{
    DropTakenOut();
    // The walk follows the list as it stands now: timers started by the
    // timers it fires are first ticked in the next tick. The copy's storage
    // is kept from tick to tick (a tick inside a tick makes its own).
    static std::vector<int32_t> spare;
    std::vector<int32_t> handles = std::move(spare);
    handles.clear();
    for (const Entry& entry : m_entries)
        handles.push_back(entry.Handle);
    struct Ticking {
        explicit Ticking(VoRunningScriptTimers& set)
            : Set(set), Was(set.m_ticking)
        {
            Set.m_ticking = true;
            // Until the walk ends well, the slacks are not to be trusted.
            Stamp = std::exchange(Set.m_slackStamp, ~uint64_t(0));
        }
        ~Ticking() { Set.m_ticking = Was; }
        VoRunningScriptTimers& Set;
        bool Was;
        uint64_t Stamp;
    } ticking(*this);

    const uint64_t changes = m_gateChanges;
    bool steady = ticking.Stamp == changes && milliseconds > 0 && LevelLetsTimersRun();
    bool changed = false;
    for (size_t i = 0; i < handles.size(); ++i) {
        if (steady) {
            // Nothing changed since the slack was taken: the tick would
            // only add the time.
            Entry& entry = m_entries[i];
            if (int64_t(milliseconds) < entry.Slack) {
                entry.Slack -= milliseconds;
                entry.Owed += milliseconds;
                continue;
            }
        }
        const int32_t handle = handles[i];
        VoScriptEvent* timer = FindTimer(handle);
        if (!timer)
            continue; // deleted by an earlier timer of this tick
        const uint64_t retired = VoObjectHandles::Retired();
        timer->Tick(milliseconds, viewX, viewY, viewWidth, viewHeight);
        if (changed || m_gateChanges != changes || !LevelLetsTimersRun()) {
            // From here on every timer is looked at.
            steady = false;
            changed = true;
            continue;
        }
        // The timer lives on unless some handle was retired in its tick.
        VoScriptEvent* after = VoObjectHandles::Retired() == retired ? timer : FindTimer(handle);
        if (after && after->m_listed && after->m_listIndex == i)
            m_entries[i].Slack = after->QuietSlack();
    }
    if (!changed)
        m_slackStamp = changes;
    spare = std::move(handles);
}

// --- the event object ----------------------------------------------------------

VoScriptEvent::VoScriptEvent()
{
    m_handle = VoObjectHandles::Acquire(this);
}

VoScriptEvent::~VoScriptEvent()
{
    if (IsTimer)
        Stop();
    else
        SetCommandCode(0);
    RunningScriptTimers.Remove(*this);
    VoObjectHandles::Release(this);
    Script = nullptr;
}

bool VoScriptEvent::Start(int milliseconds, bool oneShot)
{
    if (Removed || !IsTimer)
        return true;
    RunningScriptTimers.Settle(*this);
    VoNoteTimerGateChange();
    Interval = milliseconds;
    TimerOneShot = oneShot;
    Stopped = false;
    if (milliseconds != 0) {
        TimerInterval = milliseconds;
        m_accumulated = 0;
    }
    RunningScriptTimers.Add(*this);
    return true;
}

void VoScriptEvent::Stop()
{
    VoNoteTimerGateChange();
    TimerInterval = 0;
    if (Stopped)
        return;
    Stopped = true;
    if (IsTimer)
        RunningScriptTimers.Remove(*this);
}

void VoScriptEvent::SetCommandCode(int32_t code)
{
    VoNoteTimerGateChange();
    if (EventCode != 0)
        CommandListeners.Remove(EventCode, m_handle);
    if (code != 0)
        CommandListeners.Add(code, m_handle);
    EventCode = code;
    TimerInterval = 0;
    Stopped = true;
}

int32_t VoScriptEvent::Invoke(int32_t c1, int32_t c2, int32_t c3, int32_t c4, int32_t c5)
{
    if (Removed || !Script || IsTimer)
        return 0;
    VoScriptLevel* level = VoScriptLevelOfApp();
    if (!level)
        return 0;
    if (level->Paused) {
        if (Script != level->PauseScript)
            return 0;
    } else {
        if (!level->Running)
            return 0;
        const VoScriptOwner owner = VoReadScriptOwner(Script->GetOwner(), false);
        if (owner.Entity && !owner.Active)
            return 0;
    }
    return Script->CallPublic(PublicIndex, c1, c2, c3, c4, c5);
}

void VoScriptEvent::MarkRemoved()
{
    VoNoteTimerGateChange();
    Removed = true;
    VoScriptLevel::RequestPurge();
}

void VoScriptEvent::Fire(int32_t milliseconds)
{
    RunningScriptTimers.Settle(*this);
    if (Stopped || Removed || TimerInterval == 0)
        return;
    VoScriptLevel* level = VoScriptLevelOfApp();
    const bool paused = level && level->Paused;
    const bool pauseScript = level && Script && Script == level->PauseScript;
    if (paused != pauseScript)
        return;
    m_accumulated += milliseconds;
    if (!Script || Interval == 0) {
        Stop();
        return;
    }
    if (m_accumulated < Interval)
        return;
    if (TimerOneShot) {
        Stop();
        MarkRemoved();
    }
    if (!paused && !(level && level->Running))
        return;
    // The call may delete this event (its script replaced): keep what the
    // reset needs, and once some handle was retired look the event up
    // again.
    const int32_t handle = m_handle;
    const uint64_t retired = VoObjectHandles::Retired();
    Script->CallPublic(PublicIndex, m_accumulated, 0, 0, 0, 0);
    if (handle != 0 && VoObjectHandles::Retired() == retired)
        m_accumulated = 0;
    else if (VoScriptEvent* self = FindTimer(handle))
        self->m_accumulated = 0;
}

void VoScriptEvent::TickTimers(int32_t milliseconds, int32_t viewX, int32_t viewY, int32_t viewWidth,
                               int32_t viewHeight)
{
    RunningScriptTimers.Tick(milliseconds, viewX, viewY, viewWidth, viewHeight);
}

void VoScriptEvent::Tick(int32_t milliseconds, int32_t viewX, int32_t viewY, int32_t viewWidth,
                         int32_t viewHeight)
{
    if (Stopped || Removed) {
        RunningScriptTimers.Remove(*this);
        return;
    }
    // The owner's place is read only for an effect's view test.
    const wxObject* ownerObject = Script ? Script->GetOwner() : nullptr;
    VoScriptOwner owner = VoReadScriptOwner(ownerObject, false);
    m_ownerGates = owner.Entity && owner.Animated && (!owner.Active || owner.Effect);
    if (!owner.Entity || !owner.Animated) {
        Fire(milliseconds);
    } else if (!owner.Active) {
        RunningScriptTimers.Remove(*this);
    } else if (!owner.Effect) {
        Fire(milliseconds);
    } else if (owner = VoReadScriptOwner(ownerObject, true);
               InView(owner, viewX, viewY, viewWidth, viewHeight)) {
        Fire(milliseconds);
    }
}

int64_t VoScriptEvent::QuietSlack() const
{
    // Fire's own gates, and the tick's gate of owners: the owner and its
    // flags are as the tick found them (a change of either is counted).
    if (!m_inRunningSet || Stopped || Removed || TimerInterval == 0 || !Script || Interval == 0 ||
        m_ownerGates)
        return 0;
    const int64_t owed = RunningScriptTimers.OwedTo(*this);
    const int64_t slack = int64_t(Interval) - (int64_t(m_accumulated) + owed);
    return slack > 0 ? slack : 0;
}

void VoScriptEvent::Save(VoWriter& out) const
{
    out.WideString(PublicName);
    out.I32(Interval);
    out.I32(EventCode);
    out.U8(OneShot ? 1 : 0);
    out.I32(PublicIndex);
    out.I32(FilterId(SubjectFilter));
    out.I32(FilterId(TargetFilter));
    out.U8(IsTimer ? 1 : 0);
}

bool VoScriptEvent::Load(VoReader& in)
{
    wxString name = in.WideString();
    int32_t interval = in.I32();
    int32_t code = in.I32();
    bool oneShot = in.U8() != 0;
    int32_t index = in.I32();
    in.I32(); // the filters stay as they are
    in.I32();
    bool isTimer = in.U8() != 0;
    if (!in.Ok())
        return false;
    PublicName = name;
    VoNoteTimerGateChange();
    Interval = interval;
    OneShot = oneShot;
    PublicIndex = index;
    IsTimer = isTimer;
    if (code != 0)
        SetCommandCode(code);
    return true;
}
