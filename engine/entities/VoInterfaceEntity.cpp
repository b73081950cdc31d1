// The interface entity: text, font look-up and its record additions.

#include "entities/VoInterfaceEntity.h"

#include "entities/VoEntityServices.h"
#include "render/VoFont.h"
#include "shell/VoBinary.h"
#include "shell/VoLog.h"
#include "shell/VoStrings.h"

wxIMPLEMENT_ABSTRACT_CLASS(VoInterfaceEntity, VoAnimateEntity);

// Interface entities start on layer 4, with screen positioning (PositionType 1) and no texture
// compression.
VoInterfaceEntity::VoInterfaceEntity()
{
    Kind = VoEntityKindInterface;
    Layer = 4;
    PositionType = 1;
    TexturaCompression = false;
}

// DisplayText is emptied whenever the text, width or height changes, and after loading, so nothing
// built from old values remains.
void VoInterfaceEntity::SetText(const wxString& text)
{
    Text = text;
    DisplayText.clear();
}

void VoInterfaceEntity::SetWidth(int width)
{
    Width = width;
    DisplayText.clear();
}

void VoInterfaceEntity::SetHeight(int height)
{
    Height = height;
    DisplayText.clear();
}

// A cached FontIndex wins. Otherwise FontName is lower-cased in place and the game's fonts are
// scanned. The scan does not stop at a match, so the last matching font counts. A match is cached,
// while a miss answers the game's current font (or -1 without a game) and searches again on the
// next call.
int VoInterfaceEntity::GetFont() const
{
    if (FontIndex != -1)
        return FontIndex;
    VoEntityGame* game = CurrentGame();
    const int fallback = game ? game->CurrentFont : -1;
    if (FontName.empty() || !game)
        return fallback;
    FontName = VoLowerCase(FontName);
    for (const auto& [number, font] : game->Fonts)
        if (font && font->Name == FontName)
            FontIndex = number;
    return FontIndex != -1 ? FontIndex : fallback;
}

bool VoInterfaceEntity::SetSequence(const wxString& name)
{
    // It wakes the entity and records the lower-cased name even when the sequence is then not
    // found.
    WakeUp();
    SequenceName = VoLowerCase(name);
    if (!Library)
        return false;
    VoAnimSequence* found = Library->Find(SequenceName);
    if (!found)
        return false;
    // Asking for the sequence already playing answers true without calling the base, so it is not
    // restarted.
    if (found == Sequence)
        return true;
    // The base call may change PassRunning; it is saved and put back, so switching sequences keeps
    // its value.
    const int running = PassRunning;
    VoAnimateEntity::SetSequence(name);
    PassRunning = running;
    return true;
}

void VoInterfaceEntity::CopyFrom(const VoEntity& source)
{
    VoAnimateEntity::CopyFrom(source);
    // Base fields are copied from any entity; the text fields only from another interface entity.
    if (!source.IsKindOf(wxCLASSINFO(VoInterfaceEntity)))
        return;
    const auto& from = static_cast<const VoInterfaceEntity&>(source);
    Text = from.Text;
    FontName = from.FontName;
    FontIndex = from.FontIndex;
    Parent = from.Parent;
    ParentId = from.ParentId;
    CharSpacing = from.CharSpacing;
    Alignment = from.Alignment;
}

void VoInterfaceEntity::Save(VoWriter& out)
{
    VoAnimateEntity::Save(out);
    out.WideString(Text);
    out.WideString(FontName);
    // The parent's identifier is written here, and ParentId again further on. For version 21 and
    // later the loader overwrites the first with the second.
    out.I32(Parent ? Parent->Id : -1);
    out.I32(Width);
    out.I32(Height);
    out.I32(FontIndex);
    out.I32(ParentId);
    out.I32(CharSpacing);
    out.I32(Alignment);
}

bool VoInterfaceEntity::Load(VoReader& in)
{
    if (!VoAnimateEntity::Load(in))
        return false;
    VoEntityLevel* level = CurrentLevel();
    const int32_t version = level ? level->FileVersion : VoEntityLevel::NewestFileVersion;
    // As with the base record's strings, an empty stored string leaves the field as it was.
    wxString text = in.RecordString(version);
    if (!text.empty())
        Text = text;
    wxString font = in.RecordString(version);
    if (!font.empty())
        FontName = font;
    ParentId = in.I32();
    // Only the identifier is kept; the parent pointer is cleared.
    Parent = nullptr;
    // Width and height are stored from version 19, and the font index, spacing and alignment from
    // version 21.
    if (version > 18) {
        Width = in.I32();
        Height = in.I32();
    }
    if (version > 20) {
        FontIndex = in.I32();
        ParentId = in.I32();
        CharSpacing = in.I32();
        Alignment = in.I32();
    }
    DisplayText.clear();
    // The reader's state is checked once, after all the reads: a record that ends early fails
    // here, and the values read past its end are not used for the result.
    if (!in.Ok()) {
        VO_LOG(2, wxString::Format(wxS("Entity record %d: the text fields end early"), Id));
        return false;
    }
    return true;
}
