#pragma once
// One registration of a script: a listener bound to an event code, or a
// timer ticked by the frame loop. Both call one public function of their
// script. No operating-system timer is ever started.
//
// The registries below hold events by handle (VoObjectHandles), so an event
// deleted while a delivery or a tick walks its copy is simply not found.

#include <wx/string.h>
#include <wx/timer.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

class VoScript;
class VoReader;
class VoWriter;

class VoScriptEvent : public wxTimer {
    wxDECLARE_CLASS(VoScriptEvent);

public:
    VoScriptEvent();
    ~VoScriptEvent() override;

    // Timers: start (the frame loop ticks it from now on) and stop.
    bool Start(int milliseconds = -1, bool oneShot = wxTIMER_CONTINUOUS) override;
    void Stop() override;
    // One tick of a started timer with the frame's milliseconds.
    // No kind of event fires otherwise: the tick calls it without a look at
    // the object's class.
    virtual void Fire(int32_t milliseconds) final;
    // Called by the level exit on every event; nothing to do.
    virtual void OnLevelExit() {}
    virtual void OnReserved() {}

    // Listeners: moves the event between the codes of the registry (0 takes
    // it out); also marks it stopped.
    void SetCommandCode(int32_t code);
    // Calls the public function when the pause and activity gates allow;
    // answers its result, 0 when not called.
    int32_t Invoke(int32_t c1, int32_t c2, int32_t c3, int32_t c4, int32_t c5);

    // The event record (name, interval, code, flags, filters as object
    // identifiers).
    void Save(VoWriter& out) const;
    bool Load(VoReader& in);

    // Ticks every running timer with the frame's milliseconds; the view
    // rectangle decides for owners that update only while in view.
    static void TickTimers(int32_t milliseconds, int32_t viewX, int32_t viewY, int32_t viewWidth,
                           int32_t viewHeight);

    // This event's handle in the object-handle table.
    int32_t GetHandle() const { return m_handle; }
    bool IsStarted() const { return TimerInterval != 0; }

    // Fields.
    int32_t TimerInterval = 0; // non-zero while a timer is started
    bool TimerOneShot = false;
    VoScript* Script = nullptr;
    int32_t SubjectFilter = 0;
    int32_t TargetFilter = 0;
    int32_t Interval = 0;
    bool OneShot = false;
    bool IsTimer = false;
    int32_t PublicIndex = 0;
    // Set through MarkRemoved; the frame's purge drops removed listeners.
    bool Removed = false;
    bool Stopped = false;
    int32_t EventCode = 0;

    // Marks the listener removed and asks the level's next purge to drop it.
    void MarkRemoved();

private:
    friend class VoRunningScriptTimers;
    // One tick's visit of this timer: its gates, then Fire.
    void Tick(int32_t milliseconds, int32_t viewX, int32_t viewY, int32_t viewWidth,
              int32_t viewHeight);
    // How many milliseconds ticks may add before the timer's tick does more
    // than add them, as things stand; 0 when its next tick must look. Asked
    // right after the timer's tick, while nothing that gates the timers
    // has changed since the tick began.
    int64_t QuietSlack() const;

    // Milliseconds since the last firing, but for those that the running
    // timers' list still owes it.
    int32_t m_accumulated = 0;
    int32_t m_handle = 0;
    uint32_t m_listIndex = 0;    // its entry in the running timers' list
    bool m_inRunningSet = false; // logically among the running timers
    bool m_listed = false;       // present in the running timers' list
    // At its last tick, the owner decided whether the timer goes on (an
    // animated owner, inactive or updated only while in view).
    bool m_ownerGates = false;

public:
    // Behind every field that a firing or a delivery reads.
    wxString PublicName;
};

// The listener registry: event code -> listener handles in registration
// order. Emptied at every level clear.
class VoCommandListeners {
public:
    void Add(int32_t code, int32_t handle);
    void Remove(int32_t code, int32_t handle);
    // The listeners of a code (a copy), empty when the code has none.
    std::vector<int32_t> Snapshot(int32_t code) const;
    void Clear();

private:
    // A listener taken out leaves a hole (handle 0, which no listener
    // has) where it stood; the list closes up once holes are the half of
    // it, so taking every listener of a level out costs each one a step.
    struct Listeners {
        std::vector<int32_t> Handles;
        size_t Holes = 0;
    };
    void RemoveEverywhere(Listeners& list, int32_t handle);
    void CloseUp(Listeners& list);

    std::unordered_map<int32_t, Listeners> m_byCode;
    // Where each listed handle stands in its code's list.
    std::unordered_map<int32_t, size_t> m_places;
    // A handle was listed twice: positions no longer tell them apart, and
    // removals search the list.
    bool m_listedTwice = false;
};

// The started timers the frame loop ticks, in the order they were started.
// Emptied at every level clear.
//
// Most ticks of most timers only add the frame's time: the timer runs, its
// owner lets it (none, not animated, or active and not an effect), the
// level is not paused, and the time stays below the interval. The list
// keeps, beside each timer, how much time such ticks may still add (its
// slack) and the time they added that the timer has not been given yet.
// While no change counted by NoteGateChange happened and the level is
// not paused, a tick passes over the timers whose slack exceeds the frame's
// time, in the list alone; it visits the others in the list's order, as
// every tick visits every timer. From a change on (made by the timers it
// fired, or before the tick) it visits all the timers that follow.
class VoRunningScriptTimers {
public:
    void Add(VoScriptEvent& timer);
    void Remove(VoScriptEvent& timer);
    bool Contains(const VoScriptEvent& timer) const { return timer.m_inRunningSet; }
    // The running timers' handles in tick order.
    std::vector<int32_t> Snapshot();
    size_t Size();
    void Clear();
    // One tick of every running timer (VoScriptEvent::TickTimers).
    void Tick(int32_t milliseconds, int32_t viewX, int32_t viewY, int32_t viewWidth,
              int32_t viewHeight);
    // The time passed-over ticks added to the timer, not yet given to it.
    int64_t OwedTo(const VoScriptEvent& timer) const;
    // Gives the timer the time owed to it; its next tick looks at it.
    void Settle(VoScriptEvent& timer);
    // Counts a change of what gates the timers' ticks.
    void NoteGateChange() { ++m_gateChanges; }

private:
    struct Entry {
        int32_t Handle;
        int64_t Owed;
        int64_t Slack;
    };
    void DropTakenOut();

    std::vector<Entry> m_entries;
    // A timer was taken out since the last snapshot: the next one looks
    // every listed timer up. Without one, every listed timer lives and
    // runs (a deleted timer takes itself out first).
    bool m_takenOut = false;
    // A tick under way: the list keeps its places until it ends.
    bool m_ticking = false;
    // Changes of the timers' gates (VoNoteTimerGateChange) so far.
    uint64_t m_gateChanges = 0;
    // m_gateChanges when the slacks were last taken, or ~0 when the
    // last tick saw a change after it took some.
    uint64_t m_slackStamp = ~uint64_t(0);
};

extern VoCommandListeners CommandListeners;
extern VoRunningScriptTimers RunningScriptTimers;
