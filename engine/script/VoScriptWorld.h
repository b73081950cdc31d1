#pragma once
// What the script host asks of the game, its current level and the entities
// that own scripts: whether the level runs or is paused and by which script,
// the counts by which the level learns that scripts changed its entities or
// removed listeners, and an owner's state for the owner gate, the range
// filter and the timers of effects. The level derives from VoScriptLevel,
// the game from VoScriptGame, and the entity model registers the owner
// reader at start-up.

#include "script/VoScriptProgram.h"
#include "shell/VoGameFlow.h"

#include <cstdint>

class VoLevel;
class VoScript;
class wxObject;

// The game's pointer to its current level, both as the level's own class
// and as the part of it that a lower folder reads; an assignment, made where
// the level's class is known, sets the two together.
template <class Full, class Part>
class VoLevelPointer {
public:
    VoLevelPointer& operator=(Full* level)
    {
        m_full = level;
        m_part = level;
        return *this;
    }
    operator Full*() const { return m_full; }
    Full* operator->() const { return m_full; }
    Full& operator*() const { return *m_full; }
    Part* Parts() const { return m_part; }

private:
    Full* m_full = nullptr;
    Part* m_part = nullptr;
};

// The level as the script host reads it.
class VoScriptLevel {
public:
    uint8_t Running = 0;
    uint8_t Paused = 0;
    // The level's pause script (owned by the level), or none.
    VoScript* PauseScript = nullptr;
    // Entities cleared and script listeners removed while this level object
    // is the game's level: its purge walks the entities only in a frame
    // after this count or the entity map changed.
    uint64_t PurgeRequests = 0;
    // Script runs and window events served while this level object is the
    // game's level: anything they did to an entity is seen by the next
    // update walk, which then visits the entities whose steps it skips
    // (see VoAnimDoze). Code that writes an entity's fields between frames
    // outside of both counts it too.
    uint64_t OutsideChanges = 0;
    // The programs of the scripts loaded while this level object is the
    // game's level: scripts of the same bytes share one.
    VoScriptPrograms Programs;
    // Counts a purge request on the game's level.
    static void RequestPurge();
    // Counts an outside change on the game's level.
    static void NoteOutsideChange();
};

// The game as the script host reads it.
class VoScriptGame : public VoGameFlow {
public:
    // The level object that serves every level in turn; never null.
    VoLevelPointer<VoLevel, VoScriptLevel> Level;
};

// The game of the application object and its current level, or null.
inline VoScriptGame* VoScriptGameOfApp()
{
    return static_cast<VoScriptGame*>(TheGameFlow);
}

inline VoScriptLevel* VoScriptLevelOfApp()
{
    VoScriptGame* game = VoScriptGameOfApp();
    return game ? game->Level.Parts() : nullptr;
}

inline void VoScriptLevel::RequestPurge()
{
    if (VoScriptLevel* level = VoScriptLevelOfApp())
        ++level->PurgeRequests;
}

inline void VoScriptLevel::NoteOutsideChange()
{
    if (VoScriptLevel* level = VoScriptLevelOfApp())
        ++level->OutsideChanges;
}

// Changes of what decides whether a running timer's tick does no more than
// add the frame's time: a timer started, stopped or removed, a script's
// owner replaced, an entity's active or effect flag changed. The tick of
// the timers counts on this count to pass over the timers that are far
// from their interval (see VoRunningScriptTimers, which keeps the count).
void VoNoteTimerGateChange();

// What the script host reads of an object that owns a script or that a
// handle names, when that object is an entity.
struct VoScriptOwner {
    bool Entity = false;
    // An animated or interface entity: its timers wait while it is inactive
    // or, as an effect, out of view.
    bool Animated = false;
    bool Active = false;
    bool Effect = false;
    // Identifier (-1 when not read), position and size (3 x 3 without an
    // image); read only when asked for (the gates of most owners need the
    // flags alone).
    int32_t Id = -1;
    int64_t X = 0, Y = 0, Width = 3, Height = 3;
};
using VoScriptOwnerReader = VoScriptOwner (*)(const wxObject* object, bool withPlace);
// The entity model registers its reader; without one no object is an
// entity.
void VoSetScriptOwnerReader(VoScriptOwnerReader reader);
VoScriptOwner VoReadScriptOwner(const wxObject* object, bool withPlace = true);
