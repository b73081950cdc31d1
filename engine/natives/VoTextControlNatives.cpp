// Fonts by name, image holders for a script's own drawing, and text
// controls: creation, text, start line, line count and box size.
#include "natives/VoNatives.h"

#include "entities/VoInterfaceEntity.h"
#include "entities/VoSectorServer.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "script/VoScriptNatives.h"
#include "shell/VoApp.h"
#include "shell/VoStrings.h"

#include <algorithm>
#include <cstdint>

namespace {

// The text control of argument 1: an interface entity (kind 2); null for
// any other entity and for a handle that names none.
VoInterfaceEntity* Control(const VoNative& n)
{
    VoEntity* e = n.Entity(1);
    if (!e || e->Kind != VoEntityKindInterface)
        return nullptr;
    return dynamic_cast<VoInterfaceEntity*>(e);
}

// A new interface entity with the level's next identifier, entered in the
// level's entity map (which owns it from then on).
VoInterfaceEntity* NewInterfaceEntity(VoLevel& level)
{
    auto* entity = new VoInterfaceEntity();
    entity->Id = level.NextId++;
    level.Entities[entity->Id] = entity;
    return entity;
}

// A font name matches in lower case; of several fonts with the name the
// highest number wins. A short name is read without a string of its own.
cell VoScript_AddFont(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_AddFont", -1, [&](cell& result) {
        VoScriptName name = VoNative(amx, params).Name(1);
        name.LowerCase();
        VoGame* game = VoCurrentGame();
        if (!game)
            return;
        for (const auto& [number, font] : game->Fonts) {
            if (font && VoNameView(font->Name) == name.View() && (result == -1 || number > result))
                result = number;
        }
    });
}

// Arguments: font number, text, scale (whole number). The width of the
// text's widest line in pixels with a spacing of 1; -1 for a number that
// names no font.
cell VoScript_GetTextWidth(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_GetTextWidth", -1, [&](cell& result) {
        VoNative n(amx, params);
        VoGame* game = VoCurrentGame();
        const cell number = n.Arg(1);
        const wxString text = n.String(2);
        if (!game || number == -1)
            return;
        auto found = game->Fonts.find(number);
        if (found == game->Fonts.end() || !found->second)
            return;
        result = wxGetApp().Renderer->GetTextWidth(found->second.get(), text, float(n.Arg(3)), 1);
    });
}

// A hidden interface entity carrying the image (and the mask of a ".tga"
// image) for the script to draw with "DrawImage"; 0 for an empty name.
cell VoScript_AddImage(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_AddImage", 0, [&](cell& result) {
        wxString name = VoLowerCase(VoNative(amx, params).String(1));
        name.Replace(wxS("\\"), wxS("/"));
        name.Replace(wxS("//"), wxS("/"));
        VoLevel* level = VoCurrentLevel();
        if (name.empty() || !level)
            return;
        VoInterfaceEntity* holder = NewInterfaceEntity(*level);
        holder->Hidden = true;
        holder->Name = name;
        holder->Texture = name;
        holder->Image = level->GetImage(name, nullptr, false, false, false);
        if (holder->Image)
            holder->ImageId = holder->Image->ImageId;
        if (name.Contains(wxS(".tga"))) {
            holder->MaskImage = level->GetImage(VoLevel::MakeMaskName(name), nullptr, false, false, false);
            if (holder->MaskImage)
                holder->MaskId = holder->MaskImage->ImageId;
        }
        result = VoNative::Handle(holder);
    });
}

// Arguments: name and text, x, y, z, font, alignment, character spacing.
cell VoScript_CreateTextControl(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_CreateTextControl", -1, [&](cell& result) {
        VoNative n(amx, params);
        VoLevel* level = VoCurrentLevel();
        if (!level)
            return;
        VoInterfaceEntity* control = NewInterfaceEntity(*level);
        result = VoNative::Handle(control);
        control->Name = n.String(1);
        control->Text = control->Name;
        control->SetX(n.Arg(2));
        control->SetY(n.Arg(3));
        control->SetZ(n.Arg(4));
        control->FontIndex = n.Arg(5);
        control->Alignment = n.Arg(6);
        control->CharSpacing = n.Arg(7);
        TheSectorServer.AddEntity(control);
    });
}

// Arguments: control, text, alignment (-1 keeps it). The text is laid out
// anew from the first line.
cell VoScript_SetText(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetText", -1, [&](cell&) {
        VoNative n(amx, params);
        VoInterfaceEntity* control = Control(n);
        if (!control)
            return;
        control->SetText(n.String(2));
        control->FirstLine = 0;
        if (n.Arg(3) != -1)
            control->Alignment = n.Arg(3);
    });
}

cell VoScript_SetTextStartLine(AMX* amx, const cell* params)
{
    VoNative n(amx, params);
    if (VoInterfaceEntity* control = Control(n))
        control->FirstLine = n.Arg(2);
    return -1;
}

// Scrolls a control with a height by the lines given, never above the
// first line.
cell VoScript_AddTextStartLine(AMX* amx, const cell* params)
{
    VoNative n(amx, params);
    VoInterfaceEntity* control = Control(n);
    if (control && control->Height > 0) {
        const int64_t line = int64_t(control->FirstLine) + n.Arg(2);
        control->FirstLine = line < 0 ? 0 : int32_t(std::min<int64_t>(line, INT32_MAX));
    }
    return -1;
}

// A getter of one text-control field; -1 for anything but a text control.
template <class Read>
cell ControlValue(AMX* amx, const cell* params, Read&& read)
{
    const VoInterfaceEntity* control = Control(VoNative(amx, params));
    return control ? read(*control) : -1;
}

cell VoScript_GetTextStartLine(AMX* amx, const cell* params)
{
    return ControlValue(amx, params, [](const VoInterfaceEntity& c) { return c.FirstLine; });
}

cell VoScript_GetTextLineCount(AMX* amx, const cell* params)
{
    return ControlValue(amx, params, [](const VoInterfaceEntity& c) { return c.LineCount; });
}

cell VoScript_GetTextCtrlWidth(AMX* amx, const cell* params)
{
    return ControlValue(amx, params, [](const VoInterfaceEntity& c) { return c.Width; });
}

cell VoScript_GetTextCtrlHeight(AMX* amx, const cell* params)
{
    return ControlValue(amx, params, [](const VoInterfaceEntity& c) { return c.Height; });
}

cell VoScript_SetTextCtrlWidth(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetTextCtrlWidth", -1, [&](cell&) {
        VoNative n(amx, params);
        if (VoInterfaceEntity* control = Control(n))
            control->SetWidth(n.Arg(2));
    });
}

cell VoScript_SetTextCtrlHeight(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetTextCtrlHeight", -1, [&](cell&) {
        VoNative n(amx, params);
        if (VoInterfaceEntity* control = Control(n))
            control->SetHeight(n.Arg(2));
    });
}

} // namespace

void VoRegisterTextControlNatives()
{
    VoBindNative("AddFont", VoScript_AddFont);
    VoBindNative("GetTextWidth", VoScript_GetTextWidth);
    VoBindNative("AddImage", VoScript_AddImage);
    VoBindNative("CreateTextControl", VoScript_CreateTextControl);
    VoBindNative("SetText", VoScript_SetText);
    VoBindNative("SetTextStartLine", VoScript_SetTextStartLine);
    VoBindNative("GetTextStartLine", VoScript_GetTextStartLine);
    VoBindNative("AddTextStartLine", VoScript_AddTextStartLine);
    VoBindNative("GetTextLineCount", VoScript_GetTextLineCount);
    VoBindNative("GetTextCtrlWidth", VoScript_GetTextCtrlWidth);
    VoBindNative("GetTextCtrlHeight", VoScript_GetTextCtrlHeight);
    VoBindNative("SetTextCtrlWidth", VoScript_SetTextCtrlWidth);
    VoBindNative("SetTextCtrlHeight", VoScript_SetTextCtrlHeight);
}
