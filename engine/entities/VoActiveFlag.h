#pragma once
// An entity's active flag. Scripts delete an entity by clearing it, and the
// frame loop purges the cleared entities of its level: every clearing is
// counted on the current level, so that a frame in which none was cleared
// spares the purge its walk over all entities.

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
        m_on = on;
        return *this;
    }
    VoActiveFlag& operator=(const VoActiveFlag& other) { return *this = bool(other); }
    operator bool() const { return m_on; }

private:
    static void CountClearing();
    bool m_on;
};
