// Entity properties: "SetPropertySave", "GetPropertySave", the Set, Add and
// Get natives of the four kinds, "GetPropertyCount",
// "GetPropertyEntityIndex" and "DeleteProperty".
#include "natives/VoNatives.h"
#include "natives/VoScriptText.h"

#include "entities/VoEntity.h"
#include "entities/VoProperty.h"
#include "script/VoScriptNatives.h"

namespace {

// Runs the body on the entity of argument 1; a null or stale handle does
// nothing and answers `initial`.
template <class Body>
cell OnEntity(const char* functionName, AMX* amx, const cell* params, cell initial, Body&& body)
{
    // Argument 1 names the entity; Initial is the answer when it names none or when the body
    // leaves result alone.
    return VoNativeGuard(functionName, initial, [&](cell& result) {
        VoNative n(amx, params);
        // A null or stale handle skips the body, so setters change nothing and getters answer
        // Initial.
        if (VoEntity* e = n.Entity(1))
            body(*e, n, result);
    });
}

// Defines VoScript_<Name> as an OnEntity call whose body sees the entity e, the arguments n and
// the result; the quoted name is the function name handed to the guard. The body is a lambda
// block, so a return inside it ends only the body. Setters never touch result, hence
// [[maybe_unused]], and they answer 0. Only GetPropertyEntityIndex starts from -1, so for it a
// missing entity, a missing property, a property that is not entity-valued and an entity not in
// the list all read as -1.
#define VO_ENTITY_PROPERTY_NATIVE(Name, Initial, ...)                                       \
    cell VoScript_##Name(AMX* amx, const cell* params)                                      \
    {                                                                                       \
        return OnEntity("VoScript_" #Name, amx, params, Initial,                            \
                        [&](VoEntity& e, VoNative& n, [[maybe_unused]] cell& result) { __VA_ARGS__; });      \
    }

// Names are read as VoScriptName: a short name costs no string of its own.
VO_ENTITY_PROPERTY_NATIVE(SetPropertySave, 0, {
    if (VoProperty* p = e.FindProperty(n.Name(2).View()))
        p->SaveFlag = n.Arg(3) != 0;
})
VO_ENTITY_PROPERTY_NATIVE(GetPropertySave, 0, {
    const VoProperty* p = e.FindProperty(n.Name(2).View());
    result = p && p->SaveFlag ? 1 : 0;
})
VO_ENTITY_PROPERTY_NATIVE(SetPropertyString, 0, {
    const VoScriptName name = n.Name(2);
    e.SetPropertyString(name.View(), n.String(3), n.Arg(4));
})
VO_ENTITY_PROPERTY_NATIVE(AddPropertyString, 0, {
    const VoScriptName name = n.Name(2);
    e.AddPropertyString(name.View(), n.String(3));
})
VO_ENTITY_PROPERTY_NATIVE(SetPropertyInt, 0, { e.SetPropertyInt(n.Name(2).View(), n.Arg(3), n.Arg(4)); })
VO_ENTITY_PROPERTY_NATIVE(AddPropertyInt, 0, { e.AddPropertyInt(n.Name(2).View(), n.Arg(3)); })
VO_ENTITY_PROPERTY_NATIVE(SetPropertyFloat, 0, {
    e.SetPropertyFloat(n.Name(2).View(), static_cast<double>(n.Float(3)), n.Arg(4));
})
VO_ENTITY_PROPERTY_NATIVE(AddPropertyFloat, 0, {
    e.AddPropertyFloat(n.Name(2).View(), static_cast<double>(n.Float(3)));
})
VO_ENTITY_PROPERTY_NATIVE(SetPropertyEntity, 0, {
    e.SetPropertyEntity(n.Name(2).View(), n.Entity(3), n.Arg(4));
})
VO_ENTITY_PROPERTY_NATIVE(AddPropertyEntity, 0, { e.AddPropertyEntity(n.Name(2).View(), n.Entity(3)); })
VO_ENTITY_PROPERTY_NATIVE(GetPropertyCount, 0, {
    result = static_cast<cell>(e.GetPropertyCount(n.Name(2).View()));
})
// The whole value is written, cut only where the script's memory ends; an
// address outside it gets nothing and the length is answered all the same.
// The value is written from where the property keeps it, without a copy.
VO_ENTITY_PROPERTY_NATIVE(GetPropertyString, 0, {
    const VoScriptName name = n.Name(2);
    const wxString& text = VoStringValueAt(e.FindProperty(name.View()), n.Arg(4));
    n.SetString(3, text);
    result = VoTextLength(text);
})
VO_ENTITY_PROPERTY_NATIVE(GetPropertyInt, 0, { result = e.GetPropertyInt(n.Name(2).View(), n.Arg(3)); })
VO_ENTITY_PROPERTY_NATIVE(GetPropertyFloat, 0, {
    result = VoNative::FloatCell(static_cast<float>(e.GetPropertyFloat(n.Name(2).View(), n.Arg(3))));
})
VO_ENTITY_PROPERTY_NATIVE(GetPropertyEntity, 0, {
    result = VoNative::Handle(e.GetPropertyEntity(n.Name(2).View(), n.Arg(3)));
})
VO_ENTITY_PROPERTY_NATIVE(GetPropertyEntityIndex, -1, {
    const VoScriptName name = n.Name(2);
    const VoEntity* wanted = n.Entity(3);
    if (!wanted)
        return;
    const auto* p = wxDynamicCast(e.FindProperty(name.View()), VoPropertyEntity);
    if (!p)
        return;
    for (size_t i = 0; i < p->Values.size(); ++i) {
        // The stored values are entity ids, compared with the wanted entity's Id, and the first
        // match wins: Values {7, 12, 7} with Id 7 answers 0. A repeated id is only ever answered
        // at its first index.
        if (p->Values[i] == wanted->Id) {
            result = static_cast<cell>(i);
            return;
        }
    }
})
VO_ENTITY_PROPERTY_NATIVE(DeleteProperty, 0, { e.DeleteProperty(n.Name(2).View(), n.Arg(3)); })

#undef VO_ENTITY_PROPERTY_NATIVE

} // namespace

// Binds the natives under their script names, then passes the same seventeen to
// VoMarkNativeLeavesSteps.
void VoRegisterPropertyNatives()
{
    // A native added here belongs in the loop below as well, or it is bound without the mark.
    VoBindNative("SetPropertySave", VoScript_SetPropertySave);
    VoBindNative("GetPropertySave", VoScript_GetPropertySave);
    VoBindNative("SetPropertyString", VoScript_SetPropertyString);
    VoBindNative("AddPropertyString", VoScript_AddPropertyString);
    VoBindNative("SetPropertyInt", VoScript_SetPropertyInt);
    VoBindNative("AddPropertyInt", VoScript_AddPropertyInt);
    VoBindNative("SetPropertyFloat", VoScript_SetPropertyFloat);
    VoBindNative("AddPropertyFloat", VoScript_AddPropertyFloat);
    VoBindNative("SetPropertyEntity", VoScript_SetPropertyEntity);
    VoBindNative("AddPropertyEntity", VoScript_AddPropertyEntity);
    VoBindNative("GetPropertyCount", VoScript_GetPropertyCount);
    VoBindNative("GetPropertyString", VoScript_GetPropertyString);
    VoBindNative("GetPropertyInt", VoScript_GetPropertyInt);
    VoBindNative("GetPropertyFloat", VoScript_GetPropertyFloat);
    VoBindNative("GetPropertyEntity", VoScript_GetPropertyEntity);
    VoBindNative("GetPropertyEntityIndex", VoScript_GetPropertyEntityIndex);
    VoBindNative("DeleteProperty", VoScript_DeleteProperty);
    // Properties are nothing an entity's step reads.
    for (AMX_NATIVE native :
         {VoScript_SetPropertySave, VoScript_GetPropertySave, VoScript_SetPropertyString,
          VoScript_AddPropertyString, VoScript_SetPropertyInt, VoScript_AddPropertyInt,
          VoScript_SetPropertyFloat, VoScript_AddPropertyFloat, VoScript_SetPropertyEntity,
          VoScript_AddPropertyEntity, VoScript_GetPropertyCount, VoScript_GetPropertyString,
          VoScript_GetPropertyInt, VoScript_GetPropertyFloat, VoScript_GetPropertyEntity,
          VoScript_GetPropertyEntityIndex, VoScript_DeleteProperty})
        VoMarkNativeLeavesSteps(native);
}
