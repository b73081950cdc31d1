#pragma once
// What the entity model asks of the game and its current level: the depth
// mode, the engine-movement flag, the entity counters, the selectors, the
// level's entities, tiles and effects (which the sector index files), the
// count of destroyed entities, and the game's cameras, effect volume and
// default font. The level derives from VoEntityLevel and the game from
// VoEntityGame; the entity model reaches them through TheGameFlow.

#include "entities/VoCamera.h"
#include "entities/VoEntityMap.h"
#include "render/VoLevelServices.h"
#include "shell/VoStrings.h"

#include <wx/string.h>

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

// A named set of entity identifiers kept by scripts.
using VoSelector = std::unordered_set<int32_t>;

// The level as the entity model reads it.
class VoEntityLevel : public VoRenderLevel {
public:
    // Content by object identifier (owned by the level).
    VoEntityMap Entities;
    VoEntityMap Tiles;
    VoEntityMap Effects;
    // Entities by counter index.
    std::unordered_map<int32_t, int32_t> Counters;
    // Selectors by name (case counts); a name is looked up by its
    // characters, without a string of its own.
    std::unordered_map<wxString, VoSelector, VoNameHash, VoNameEqual> Selectors;
    uint8_t EngineMove = 0;
    // 0: an entity's depth is its layer; else z + layer x 1000.
    int32_t ZMode = 0;
    // Entities destroyed while this level object exists: the frame loop's
    // update walk looks its entities up again by identifier once one was
    // destroyed under it.
    uint64_t DestroyedEntities = 0;

protected:
    ~VoEntityLevel() = default;
};

// The game as the entity model reads it.
class VoEntityGame : public VoRenderGame {
public:
    // The camera the game owns; the active camera points at it until the
    // shutdown lets go of it.
    VoCamera Camera;
    VoCamera* ActCamera = &Camera;
    int32_t CurrentFont = 0;
    int32_t EffectVolume = 255;
};

// The game of the application object and its current level, or null.
inline VoEntityGame* VoEntityGameOfApp()
{
    return static_cast<VoEntityGame*>(TheGameFlow);
}

inline VoEntityLevel* VoEntityLevelOfApp()
{
    VoScriptGame* game = VoScriptGameOfApp();
    return game ? static_cast<VoEntityLevel*>(game->Level.Parts()) : nullptr;
}
