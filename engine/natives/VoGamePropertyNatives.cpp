// Game properties: the game-wide counterparts of the entity property
// natives ("SetGamePropertySave" .. "DeleteGameProperty"), on the property
// map of the game object.
#include "natives/VoNatives.h"
#include "natives/VoScriptText.h"

#include "entities/VoEntity.h"
#include "entities/VoProperty.h"
#include "level/VoGame.h"
#include "script/VoScriptNatives.h"
#include "shell/VoApp.h"

namespace {

// Runs the body on the game's properties; without a game nothing happens
// and the native answers 0.
template <class Body>
cell OnGame(const char* functionName, AMX* amx, const cell* params, Body&& body)
{
    // The functionName string is what the guard receives for this native. The macro below builds
    // it as "VoScript_" plus the native's name, and 0 is the default value handed to the guard
    // with it.
    return VoNativeGuard(functionName, 0, [&](cell& result) {
        // The argument reader is built before the game is checked and passed to the body by
        // reference, so every body reads its arguments through one VoNative over amx and params.
        VoNative n(amx, params);
        // The game is fetched from the application on every call rather than kept, so each native
        // sees whichever game is current at that moment. get() yields null when the application
        // holds none, and then the body is skipped.
        if (VoGame* game = wxGetApp().Game.get())
            body(*game, n, result);
    });
}

// Name is pasted into the function name and stringized into the reported name, so the two cannot
// drift apart. The body is taken as __VA_ARGS__ because braces do not shield commas from the
// preprocessor: { g.SetGamePropertyInt(a, b, c); } would otherwise split into several macro
// arguments. result is marked maybe_unused since the setter bodies never assign it.
#define VO_GAME_PROPERTY_NATIVE(Name, ...)                                                       \
    cell VoScript_##Name(AMX* amx, const cell* params)                                           \
    {                                                                                            \
        return OnGame("VoScript_" #Name, amx, params,                                            \
                      [&](VoGame& g, VoNative& n, [[maybe_unused]] cell& result) { __VA_ARGS__; }); \
    }

// Only an existing property has its save flag changed: an unknown name is ignored and no property
// is created. The getter below answers 0 for such a name, just as for a clear flag. Any nonzero
// argument 2 sets the flag, so 5 stores true.
VO_GAME_PROPERTY_NATIVE(SetGamePropertySave, {
    if (VoProperty* p = g.FindGameProperty(n.Name(1).View()))
        p->SaveFlag = n.Arg(2) != 0;
})
VO_GAME_PROPERTY_NATIVE(GetGamePropertySave, {
    const VoProperty* p = g.FindGameProperty(n.Name(1).View());
    result = p && p->SaveFlag ? 1 : 0;
})
VO_GAME_PROPERTY_NATIVE(SetGamePropertyString, {
    const VoScriptName name = n.Name(1);
    g.SetGamePropertyString(name.View(), n.String(2), n.Arg(3));
})
VO_GAME_PROPERTY_NATIVE(AddGamePropertyString, {
    const VoScriptName name = n.Name(1);
    g.AddGamePropertyString(name.View(), n.String(2));
})
VO_GAME_PROPERTY_NATIVE(SetGamePropertyInt, { g.SetGamePropertyInt(n.Name(1).View(), n.Arg(2), n.Arg(3)); })
VO_GAME_PROPERTY_NATIVE(AddGamePropertyInt, { g.AddGamePropertyInt(n.Name(1).View(), n.Arg(2)); })
VO_GAME_PROPERTY_NATIVE(SetGamePropertyFloat, {
    g.SetGamePropertyFloat(n.Name(1).View(), static_cast<double>(n.Float(2)), n.Arg(3));
})
VO_GAME_PROPERTY_NATIVE(AddGamePropertyFloat, { g.AddGamePropertyFloat(n.Name(1).View(), static_cast<double>(n.Float(2))); })
VO_GAME_PROPERTY_NATIVE(SetGamePropertyEntity, { g.SetGamePropertyEntity(n.Name(1).View(), n.Entity(2), n.Arg(3)); })
VO_GAME_PROPERTY_NATIVE(AddGamePropertyEntity, { g.AddGamePropertyEntity(n.Name(1).View(), n.Entity(2)); })
VO_GAME_PROPERTY_NATIVE(GetGamePropertyCount, { result = g.GetGamePropertyCount(n.Name(1).View()); })
// Written like the entity's string getter: cut only where the script's
// memory ends, nothing for an address outside it, the length answered; from
// where the property keeps the value, without a copy.
VO_GAME_PROPERTY_NATIVE(GetGamePropertyString, {
    const VoScriptName name = n.Name(1);
    const wxString& text = VoStringValueAt(g.FindGameProperty(name.View()), n.Arg(3));
    n.SetString(2, text);
    result = VoTextLength(text);
})
VO_GAME_PROPERTY_NATIVE(GetGamePropertyInt, { result = g.GetGamePropertyInt(n.Name(1).View(), n.Arg(2)); })
VO_GAME_PROPERTY_NATIVE(GetGamePropertyFloat, {
    result = VoNative::FloatCell(static_cast<float>(g.GetGamePropertyFloat(n.Name(1).View(), n.Arg(2))));
})
VO_GAME_PROPERTY_NATIVE(GetGamePropertyEntity, {
    result = VoNative::Handle(g.GetGamePropertyEntity(n.Name(1).View(), n.Arg(2)));
})
VO_GAME_PROPERTY_NATIVE(DeleteGameProperty, { g.DeleteGameProperty(n.Name(1).View(), n.Arg(2)); })

#undef VO_GAME_PROPERTY_NATIVE

} // namespace

// Each script-visible name is bound to the function the macro made from the same name with the
// "VoScript_" prefix. A new native therefore needs both a VO_GAME_PROPERTY_NATIVE line and a
// matching entry here.
void VoRegisterGamePropertyNatives()
{
    VoBindNative("SetGamePropertySave", VoScript_SetGamePropertySave);
    VoBindNative("GetGamePropertySave", VoScript_GetGamePropertySave);
    VoBindNative("SetGamePropertyString", VoScript_SetGamePropertyString);
    VoBindNative("AddGamePropertyString", VoScript_AddGamePropertyString);
    VoBindNative("SetGamePropertyInt", VoScript_SetGamePropertyInt);
    VoBindNative("AddGamePropertyInt", VoScript_AddGamePropertyInt);
    VoBindNative("SetGamePropertyFloat", VoScript_SetGamePropertyFloat);
    VoBindNative("AddGamePropertyFloat", VoScript_AddGamePropertyFloat);
    VoBindNative("SetGamePropertyEntity", VoScript_SetGamePropertyEntity);
    VoBindNative("AddGamePropertyEntity", VoScript_AddGamePropertyEntity);
    VoBindNative("GetGamePropertyCount", VoScript_GetGamePropertyCount);
    VoBindNative("GetGamePropertyString", VoScript_GetGamePropertyString);
    VoBindNative("GetGamePropertyInt", VoScript_GetGamePropertyInt);
    VoBindNative("GetGamePropertyFloat", VoScript_GetGamePropertyFloat);
    VoBindNative("GetGamePropertyEntity", VoScript_GetGamePropertyEntity);
    VoBindNative("DeleteGameProperty", VoScript_DeleteGameProperty);
}
