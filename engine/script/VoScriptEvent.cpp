// Listener and timer objects, the listener registry and the running timers.
#include "script/VoScriptEvent.h"

#include "script/VoObjectHandles.h"
#include "script/VoScript.h"
#include "script/VoScriptWorld.h"
#include "shell/VoBinary.h"

#include <algorithm>

wxIMPLEMENT_CLASS(VoScriptEvent, wxTimer);

VoCommandListeners CommandListeners;
VoRunningScriptTimers RunningScriptTimers;

namespace {

VoScriptEvent* FindEvent(int32_t handle)
{
    return wxDynamicCast(VoObjectHandles::Find(handle), VoScriptEvent);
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
        m_handles.push_back(timer.m_handle);
    }
}

void VoRunningScriptTimers::Remove(VoScriptEvent& timer)
{
    // The vector entry goes at the next snapshot.
    timer.m_inRunningSet = false;
    m_takenOut = true;
}

std::vector<int32_t> VoRunningScriptTimers::Snapshot()
{
    if (!m_takenOut)
        return m_handles;
    m_takenOut = false;
    size_t kept = 0;
    for (int32_t handle : m_handles) {
        VoScriptEvent* timer = FindEvent(handle);
        if (!timer)
            continue;
        if (!timer->m_inRunningSet) {
            timer->m_listed = false;
            continue;
        }
        m_handles[kept++] = handle;
    }
    m_handles.resize(kept);
    return m_handles;
}

size_t VoRunningScriptTimers::Size()
{
    return Snapshot().size();
}

void VoRunningScriptTimers::Clear()
{
    for (int32_t handle : m_handles) {
        if (VoScriptEvent* timer = FindEvent(handle)) {
            timer->m_inRunningSet = false;
            timer->m_listed = false;
        }
    }
    m_handles.clear();
    m_takenOut = false;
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
    Interval = milliseconds;
    TimerOneShot = oneShot;
    Stopped = false;
    if (milliseconds != 0) {
        TimerInterval = milliseconds;
        Accumulated = 0;
    }
    RunningScriptTimers.Add(*this);
    return true;
}

void VoScriptEvent::Stop()
{
    TimerInterval = 0;
    if (Stopped)
        return;
    Stopped = true;
    if (IsTimer)
        RunningScriptTimers.Remove(*this);
}

void VoScriptEvent::SetCommandCode(int32_t code)
{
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
        const VoScriptOwner owner = VoReadScriptOwner(Script->GetOwner());
        if (owner.Entity && !owner.Active)
            return 0;
    }
    return Script->CallPublic(PublicIndex, c1, c2, c3, c4, c5);
}

void VoScriptEvent::MarkRemoved()
{
    Removed = true;
    VoScriptLevel::RequestPurge();
}

void VoScriptEvent::Fire(int32_t milliseconds)
{
    if (Stopped || Removed || TimerInterval == 0)
        return;
    VoScriptLevel* level = VoScriptLevelOfApp();
    const bool paused = level && level->Paused;
    const bool pauseScript = level && Script && Script == level->PauseScript;
    if (paused != pauseScript)
        return;
    Accumulated += milliseconds;
    if (!Script || Interval == 0) {
        Stop();
        return;
    }
    if (Accumulated < Interval)
        return;
    if (TimerOneShot) {
        Stop();
        MarkRemoved();
    }
    if (!paused && !(level && level->Running))
        return;
    // The call may delete this event (its script replaced): keep what the
    // reset needs and look the event up again afterwards.
    const int32_t handle = m_handle;
    Script->CallPublic(PublicIndex, Accumulated, 0, 0, 0, 0);
    if (VoScriptEvent* self = FindEvent(handle))
        self->Accumulated = 0;
}

void VoScriptEvent::TickTimers(int32_t milliseconds, int32_t viewX, int32_t viewY, int32_t viewWidth,
                               int32_t viewHeight)
{
    for (int32_t handle : RunningScriptTimers.Snapshot()) {
        VoScriptEvent* timer = FindEvent(handle);
        if (!timer)
            continue; // deleted by an earlier timer of this tick
        if (timer->Stopped || timer->Removed) {
            RunningScriptTimers.Remove(*timer);
            continue;
        }
        const VoScriptOwner owner =
            timer->Script ? VoReadScriptOwner(timer->Script->GetOwner()) : VoScriptOwner();
        if (!owner.Entity || !owner.Animated) {
            timer->Fire(milliseconds);
        } else if (!owner.Active) {
            RunningScriptTimers.Remove(*timer);
        } else if (!owner.Effect || InView(owner, viewX, viewY, viewWidth, viewHeight)) {
            timer->Fire(milliseconds);
        }
    }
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
    Interval = interval;
    OneShot = oneShot;
    PublicIndex = index;
    IsTimer = isTimer;
    if (code != 0)
        SetCommandCode(code);
    return true;
}
