// Delivery of engine events to listeners, the posted-event queue, and the
// script's own registrations (listeners and timers).
#include "script/VoScript.h"

#include "script/VoObjectHandles.h"
#include "script/VoScriptEvent.h"
#include "script/VoScriptWorld.h"

#include <cstdlib>
#include <deque>

namespace {

VoScript::DispatchHook g_dispatchHook = nullptr;

// PostedEvents: events waiting for the drain under way, first in first out.
struct PostedEventQueue {
    std::deque<VoEvent> Events;
    int DrainDepth = 0;
};
PostedEventQueue PostedEvents;


// Range test between the subject and a listener's owner: the size of each
// difference, whatever its sign, must not exceed the range. Only entities
// have a position; a level owner or an unknown subject is not tested.
bool InRange(const VoEvent& event, wxObject* owner)
{
    if (event.A7 == -1 || event.A8 == -1 || !owner || event.A3 == 0)
        return true;
    const VoScriptOwner subject = VoReadScriptOwner(VoObjectHandles::Find(event.A3));
    const VoScriptOwner ownerEntity = VoReadScriptOwner(owner);
    if (!subject.Entity || !ownerEntity.Entity)
        return true;
    int64_t dx = std::llabs(subject.X - ownerEntity.X);
    int64_t dy = std::llabs(subject.Y - ownerEntity.Y);
    return dx <= event.A7 && dy <= event.A8;
}

VoEvent MakeEvent(int32_t code, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6,
                  int32_t a7, int32_t a8)
{
    VoEvent event;
    event.Code = code;
    event.A1 = a1;
    event.A2 = a2;
    event.A3 = a3;
    event.A4 = a4;
    event.A5 = a5;
    event.A6 = a6;
    event.A7 = a7;
    event.A8 = a8;
    return event;
}

bool LevelPaused()
{
    VoScriptLevel* level = VoScriptLevelOfApp();
    return level && level->Paused;
}

} // namespace

VoScript::DispatchHook VoScript::SetDispatchHook(DispatchHook hook)
{
    DispatchHook previous = g_dispatchHook;
    g_dispatchHook = hook;
    return previous;
}

int32_t VoScript::DispatchEvent(int32_t code, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                                int32_t a5, int32_t a6, int32_t a7, int32_t a8)
{
    const VoEvent event = MakeEvent(code, a1, a2, a3, a4, a5, a6, a7, a8);
    if (g_dispatchHook)
        return g_dispatchHook(event);
    return ExecuteEvent(event);
}

int32_t VoScript::ExecuteEvent(const VoEvent& event)
{
    // A code without listeners, and one whose listeners have all left,
    // answer 0 alike: an emptied set must not read as an answer.
    const std::vector<int32_t> listeners = CommandListeners.Snapshot(event.Code);
    if (listeners.empty())
        return 0;
    const bool pausedBefore = LevelPaused();
    int32_t result = 0;
    for (int32_t handle : listeners) {
        if (result != 0)
            break;
        // A listener deleted by an earlier one of this delivery is gone.
        auto* listener = wxDynamicCast(VoObjectHandles::Find(handle), VoScriptEvent);
        if (!listener || !listener->Script || !listener->Script->IsLoaded())
            continue;
        if (listener->Removed) {
            listener->SetCommandCode(0);
            continue;
        }
        wxObject* owner = listener->Script->GetOwner();
        const int32_t ownerHandle = listener->Script->GetOwnerHandle();
        bool accepted;
        if (event.A1 != 0)
            accepted = ownerHandle == event.A1 &&
                       (listener->TargetFilter == 0 || listener->TargetFilter == ownerHandle);
        else
            accepted = listener->TargetFilter == 0 && InRange(event, owner);
        if (accepted && (listener->SubjectFilter == 0 || listener->SubjectFilter == event.A3))
            result = listener->Invoke(event.A3, event.A2, event.A4, event.A5, event.A6);
        if (LevelPaused() != pausedBefore)
            return 1;
    }
    return result;
}

int32_t VoScript::PostEvent(int32_t code, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                            int32_t a5, int32_t a6, int32_t a7, int32_t a8)
{
    int32_t result = 0;
    PostedEvents.Events.push_back(MakeEvent(code, a1, a2, a3, a4, a5, a6, a7, a8));
    if (PostedEvents.DrainDepth != 0)
        return 0;
    while (!PostedEvents.Events.empty()) {
        ++PostedEvents.DrainDepth;
        VoEvent event = PostedEvents.Events.front();
        PostedEvents.Events.pop_front();
        int32_t answer = 0;
        try {
            answer = ExecuteEvent(event);
        } catch (...) {
            --PostedEvents.DrainDepth;
            throw;
        }
        if (answer != 0)
            result = answer;
        --PostedEvents.DrainDepth;
    }
    return result;
}

int32_t VoScript::AddCommandEvent(int32_t code, std::wstring_view name, int32_t subjectFilter,
                                  int32_t targetFilter)
{
    const int32_t index = FindPublic(name);
    if (index < 0)
        return -1;
    auto listener = std::make_unique<VoScriptEvent>();
    listener->Script = this;
    listener->PublicName.assign(name.data(), name.size());
    listener->SetCommandCode(code);
    listener->PublicIndex = index;
    listener->SubjectFilter = subjectFilter;
    listener->TargetFilter = targetFilter;
    m_events.push_back(std::move(listener));
    return static_cast<int32_t>(m_events.size() - 1);
}

int32_t VoScript::AddTimerEvent(int32_t interval, bool oneShot, std::wstring_view name)
{
    const int32_t index = FindPublic(name);
    if (index < 0)
        return -1;
    auto timer = std::make_unique<VoScriptEvent>();
    timer->Script = this;
    timer->PublicName.assign(name.data(), name.size());
    timer->Interval = interval;
    timer->PublicIndex = index;
    timer->IsTimer = true;
    timer->OneShot = oneShot;
    timer->TargetFilter = VoObjectHandles::Acquire(m_owner);
    VoScriptEvent& started = *timer;
    m_events.push_back(std::move(timer));
    started.Start(interval, oneShot);
    return static_cast<int32_t>(m_events.size() - 1);
}

void VoScript::RemoveEvent(int32_t value, std::wstring_view name)
{
    for (auto& event : m_events) {
        const int32_t key = event->IsTimer ? event->Interval : event->EventCode;
        if (key == value && (name.empty() || VoNameView(event->PublicName) == name))
            event->MarkRemoved();
    }
}

int32_t VoScript::CallUserEvent(int32_t code, int32_t target, int32_t a2, int32_t subject, int32_t a4,
                                int32_t a5, int32_t a6)
{
    int32_t result = 0;
    // A listener may delete events of this script: each listed event is
    // kept with its handle, and once some handle was retired (an event
    // deleted) it is looked up again by that handle. The few listeners of
    // most codes stay on the stack.
    struct Listed {
        VoScriptEvent* Event;
        int32_t Handle;
    };
    constexpr size_t Few = 8;
    Listed few[Few];
    std::vector<Listed> many;
    size_t count = 0;
    for (auto& event : m_events) {
        if (event->EventCode != code)
            continue;
        const Listed listed{event.get(), event->GetHandle()};
        if (count < Few) {
            few[count] = listed;
        } else {
            if (count == Few)
                many.assign(few, few + Few);
            many.push_back(listed);
        }
        ++count;
    }
    const Listed* listed = count <= Few ? few : many.data();
    const uint64_t retired = VoObjectHandles::Retired();
    for (size_t i = 0; i < count; ++i) {
        // An event without a handle is found by none.
        if (listed[i].Handle == 0)
            continue;
        VoScriptEvent* event = listed[i].Event;
        if (VoObjectHandles::Retired() != retired)
            event = wxDynamicCast(VoObjectHandles::Find(listed[i].Handle), VoScriptEvent);
        if (!event || !event->Script)
            continue;
        bool accepted;
        if (target != 0)
            accepted = event->Script->GetOwnerHandle() == target &&
                       (event->TargetFilter == 0 || event->TargetFilter == target);
        else
            accepted = event->TargetFilter == 0;
        if (!accepted || (event->SubjectFilter != 0 && event->SubjectFilter != subject))
            continue;
        int32_t answer = event->Invoke(subject, a2, a4, a5, a6);
        if (answer != 0)
            result = answer;
    }
    return result;
}

void VoScript::PurgeRemovedEvents()
{
    // Taken out of the list first, deleted afterwards: a deleted event
    // touches only the registries, never this list.
    std::vector<std::unique_ptr<VoScriptEvent>> doomed;
    auto kept = m_events.begin();
    for (auto& event : m_events) {
        if (event->Removed)
            doomed.push_back(std::move(event));
        else
            *kept++ = std::move(event);
    }
    m_events.erase(kept, m_events.end());
}

void VoScript::StopEvents()
{
    for (auto& event : m_events) {
        event->OnLevelExit();
        event->Stop();
    }
}

void VoScript::RestartTimers()
{
    for (auto& event : m_events) {
        if (event->Interval != 0)
            event->Start(event->Interval, event->OneShot);
    }
}
