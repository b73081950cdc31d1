// Timers and events: "StartTimer", "AddCommandEvent", "RemoveEvent",
// "CallUserEvent", "PostUserEvent".
#include "natives/VoNatives.h"

#include "entities/VoEntity.h"
#include "level/VoLevel.h"
#include "script/VoScript.h"
#include "script/VoScriptNatives.h"

namespace {

// Arguments: interval, one-shot flag, callback name. Answers -1 when there is no calling script,
// otherwise what AddTimerEvent returns.
cell VoScript_StartTimer(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_StartTimer", -1, [&](cell& result) {
        VoNative n(amx, params);
        const cell interval = n.Arg(1);
        const bool oneShot = n.Arg(2) != 0;
        const VoScriptName name = n.Name(3); // a short one without a string of its own
        if (VoScript* script = n.Script())
            result = script->AddTimerEvent(interval, oneShot, name.View());
    });
}

// Arguments: code, callback name, then two values handed through unchanged to the script's command
// event.
cell VoScript_AddCommandEvent(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_AddCommandEvent", -1, [&](cell& result) {
        VoNative n(amx, params);
        const cell code = n.Arg(1);
        const VoScriptName name = n.Name(2);
        if (VoScript* script = n.Script())
            result = script->AddCommandEvent(code, name.View(), n.Arg(3), n.Arg(4));
    });
}

// The answer is always 0, whether or not an event matched.
cell VoScript_RemoveEvent(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_RemoveEvent", 0, [&](cell&) {
        VoNative n(amx, params);
        const cell value = n.Arg(1);
        const VoScriptName name = n.Name(2); // a short one without a string of its own
        if (VoScript* script = n.Script())
            script->RemoveEvent(value, name.View());
    });
}

// Arguments of both user-event natives: code, a2, a4, target, a5, a6,
// horizontal range, vertical range.
cell VoScript_CallUserEvent(AMX* amx, const cell* params)
{
    // Any early return leaves the guard's default answer of 1.
    return VoNativeGuard("VoScript_CallUserEvent", 1, [&](cell& result) {
        VoNative n(amx, params);
        const cell code = n.Arg(1), a2 = n.Arg(2), a4 = n.Arg(3), target = n.Arg(4);
        const cell a5 = n.Arg(5), a6 = n.Arg(6), rangeX = n.Arg(7), rangeY = n.Arg(8);
        VoScript* script = n.Script();
        if (!script)
            return;
        const cell owner = script->GetOwnerHandle();
        // Target 0 broadcasts through DispatchEvent, which takes the two ranges; a call aimed at
        // one entity drops them.
        if (target == 0) {
            result = VoScript::DispatchEvent(code, 0, a2, owner, a4, a5, a6, rangeX, rangeY);
            return;
        }
        // A stale or forged target finds nothing, like an inactive one.
        VoEntity* entity = VoNative::EntityOf(target);
        if (!entity || !entity->Active)
            return;
        VoLevel* level = n.Level();
        // A stopped or paused level, or a target without a script, answers the default 1 without
        // calling anything.
        if (!level || !level->Running || !entity->Script || level->Paused)
            return;
        result = entity->Script->CallUserEvent(code, target, a2, owner, a4, a5, a6);
    });
}

// Queues the event instead of running it, so the answer is always 0; argument 4, the target, moves
// to the second position of the posted event.
cell VoScript_PostUserEvent(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_PostUserEvent", 0, [&](cell&) {
        VoNative n(amx, params);
        VoScript* script = n.Script();
        if (!script)
            return;
        const cell owner = VoNative::Handle(script->GetOwner());
        VoScript::PostEvent(n.Arg(1), n.Arg(4), n.Arg(2), owner, n.Arg(3), n.Arg(5), n.Arg(6),
                            n.Arg(7), n.Arg(8));
    });
}

} // namespace

void VoRegisterEventNatives()
{
    VoBindNative("StartTimer", VoScript_StartTimer);
    VoBindNative("AddCommandEvent", VoScript_AddCommandEvent);
    VoBindNative("RemoveEvent", VoScript_RemoveEvent);
    VoBindNative("PostUserEvent", VoScript_PostUserEvent);
    VoBindNative("CallUserEvent", VoScript_CallUserEvent);
    // The listeners it runs count their own natives.
    VoMarkNativeLeavesSteps(VoScript_CallUserEvent);
}
