#pragma once
// An entity's active flag. Scripts delete an entity by clearing it, and the
// frame loop purges the cleared entities of its level: every clearing is
// counted on the current level, so that a frame in which none was cleared
// spares the purge its walk over all entities.
//
// The active flag and the effect flag also decide whether the timers of the
// entity's script run on: every change of either is counted for the tick of
// the script timers (see VoRunningScriptTimers).

class VoActiveFlag {
public:
    VoActiveFlag(bool on = true)
        : m_on(on)
    {
    }
    VoActiveFlag(const VoActiveFlag&) = default;
    VoActiveFlag& operator=(bool on)
    {
        if (!on)
            CountClearing();
        if (on != m_on)
            CountTimerGateChange();
        m_on = on;
        return *this;
    }
    VoActiveFlag& operator=(const VoActiveFlag& other) { return *this = bool(other); }
    operator bool() const { return m_on; }

    static void CountTimerGateChange();

private:
    static void CountClearing();
    bool m_on;
};

// An entity's effect flag (updated, and its timers ticked, only while in
// view): a plain flag whose changes are counted for the timers' tick.
class VoEffectFlag {
public:
    VoEffectFlag(bool on = false)
        : m_on(on)
    {
    }
    VoEffectFlag(const VoEffectFlag&) = default;
    VoEffectFlag& operator=(bool on)
    {
        if (on != m_on)
            VoActiveFlag::CountTimerGateChange();
        m_on = on;
        return *this;
    }
    VoEffectFlag& operator=(const VoEffectFlag& other) { return *this = bool(other); }
    operator bool() const { return m_on; }

private:
    bool m_on;
};
