// Selectors: named sets of entity identifiers that scripts build, count,
// shrink and walk with a callback. A short selector name is read without a
// string of its own; only a selector made takes one.
#include "natives/VoNatives.h"

#include "entities/VoEntity.h"
#include "level/VoLevel.h"
#include "natives/VoScriptCallback.h"
#include "script/VoScriptNatives.h"

#include <vector>

namespace {

cell VoScript_GetSelectorCount(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_GetSelectorCount", 0, [&](cell& result) {
        VoNative n(amx, params);
        if (VoLevel* level = n.Level()) {
            const VoSelector* selector = level->FindSelector(n.Name(1).View());
            result = selector ? static_cast<cell>(selector->size()) : 0;
        }
    });
}

// A null handle adds nothing: there is no entity whose identifier it
// could stand for. The third argument has no use.
cell VoScript_Add2Selector(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_Add2Selector", 0, [&](cell&) {
        VoNative n(amx, params);
        const VoScriptName name = n.Name(1);
        VoLevel* level = n.Level();
        VoEntity* e = n.Entity(2);
        if (level && e)
            level->SelectorNamed(name.View()).insert(e->Id);
    });
}

// Takes the identifier itself ("GetEntityID"), not a handle.
cell VoScript_RemoveFromSelector(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_RemoveFromSelector", 0, [&](cell&) {
        VoNative n(amx, params);
        const VoScriptName name = n.Name(1);
        VoLevel* level = n.Level();
        if (VoSelector* selector = level ? level->FindSelector(name.View()) : nullptr)
            selector->erase(n.Arg(2));
    });
}

// Calls the public once for every active entity of the current level whose
// identifier the selector holds, in the set's own order. The walk goes over
// the identifiers held when it starts: one that a callback removes before
// its turn is skipped, one that a callback adds waits for the next walk.
// Answers 0 whatever was called.
cell VoScript_IterateSelector(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_IterateSelector", 0, [&](cell&) {
        VoNative n(amx, params);
        const VoScriptName name = n.Name(1);
        const VoScriptName function = n.Name(2);
        VoLevel* level = n.Level();
        if (!level)
            return;
        const VoSelector& selector = level->SelectorNamed(name.View());
        VoScript* script = n.Script();
        const int32_t index = VoFindCallback(script, function.View());
        if (index < 0)
            return;
        const std::vector<int32_t> ids(selector.begin(), selector.end());
        for (int32_t id : ids) {
            if (!level->SelectorNamed(name.View()).count(id))
                continue;
            VoEntity* e = level->FindEntity(id);
            if (!e || !e->Active)
                continue;
            VoRunCallback(*script, index, {VoNative::Handle(e)});
        }
    });
}

} // namespace

void VoRegisterSelectorNatives()
{
    VoBindNative("GetSelectorCount", VoScript_GetSelectorCount);
    VoBindNative("Add2Selector", VoScript_Add2Selector);
    VoBindNative("RemoveFromSelector", VoScript_RemoveFromSelector);
    VoBindNative("IterateSelector", VoScript_IterateSelector);
}
