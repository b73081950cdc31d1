#pragma once
// A loaded script: its compiled image, its owner ("self"), and the delivery
// of engine events to the listeners that scripts register.

#include <wx/string.h>

#include <cstdint>

class wxObject;

// An engine event: a code and eight arguments. a1 is the target owner (0 for
// every listener), a3 the subject; a7 and a8 the horizontal and vertical
// range (-1 for none). Objects travel as handles (VoObjectHandles).
struct VoEvent {
    virtual ~VoEvent() = default;
    int32_t Code = 0;
    int32_t A1 = 0;
    int32_t A2 = 0;
    int32_t A3 = 0;
    int32_t A4 = 0;
    int32_t A5 = 0;
    int32_t A6 = 0;
    int32_t A7 = 0;
    int32_t A8 = 0;
};

// Engine event codes raised by the entity model.
enum VoEventCode : int32_t {
    EventCollisionEntity = 1,
    EventCollisionHidden = 2,
    EventCollision = 3,
    EventLevelStarted = 7,
    EventLevelExit = 8,
    EventSequenceWrapped = 10,
    EventEntityMoved = 22,
};

class VoScript {
public:
    VoScript();
    virtual ~VoScript();
    VoScript(const VoScript&) = delete;
    VoScript& operator=(const VoScript&) = delete;

    // Loads the compiled script of the file; answers the host's error code,
    // 0 also when the file holds no script (the script then stays unloaded).
    int LoadScript(const wxString& fileName);
    // The object whose script this is: "self" of the natives it calls.
    void SetOwner(wxObject* owner);
    // Runs the public function of that name with one argument; answers its
    // result, 0 when the script is not loaded or has no such function.
    int32_t Call(const wxString& name, int32_t argument);
    wxObject* GetOwner() const { return m_owner; }
    bool IsLoaded() const { return m_loaded; }
    const wxString& GetFileName() const { return m_fileName; }

    // Delivers an event at once to the listeners registered for its code and
    // answers the first non-zero answer, 0 when no listener takes it.
    static int32_t DispatchEvent(int32_t code, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                                 int32_t a5, int32_t a6, int32_t a7, int32_t a8);

    // Replaces the delivery of DispatchEvent (null restores the listener
    // registry); answers the previous hook. Tests record events through it.
    using DispatchHook = int32_t (*)(const VoEvent& event);
    static DispatchHook SetDispatchHook(DispatchHook hook);

private:
    wxObject* m_owner = nullptr;
    wxString m_fileName;
    bool m_loaded = false;
};
