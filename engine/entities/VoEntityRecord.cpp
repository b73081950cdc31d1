// The entity record: the stored form of one entity inside a level file.

#include "entities/VoEntity.h"

#include "entities/VoEntityServices.h"
#include "script/VoScript.h"
#include "shell/VoBinary.h"
#include "shell/VoLog.h"
#include "shell/VoStrings.h"
#include "shell/VoWrapInt.h"

#include <wx/utils.h>

#include <cstdint>

namespace {

// Lower case, then every "\" to "/", then every "//" to "/", each in one
// left-to-right pass that continues after the replaced piece.
void NormaliseTexture(wxString& name)
{
    name = VoLowerCase(name);
    name.Replace(wxT("\\"), wxT("/"));
    name.Replace(wxT("//"), wxT("/"));
}

int32_t StoredSeconds(int64_t milliseconds)
{
    int64_t seconds = milliseconds / 1000;
    if (milliseconds < 0 || seconds >= 2147483647)
        return -1;
    return static_cast<int32_t>(seconds);
}

// The bytes of the fields before the first string of a record.
constexpr size_t FixedHeadBytes = 69;

// Reads a flag byte as stored (0 or 1 in every file the engine writes).
bool Flag(VoFieldReader& in)
{
    return in.U8() != 0;
}

// A string field of the record; an empty string leaves the field as it is.
// Most are empty: their count alone is read.
void ReadRecordText(VoReader& in, int32_t version, wxString& field)
{
    VoFieldReader count = in.Fields(4);
    if (count.U32() == 0 && count.Ok()) {
        in.Done(count);
        return;
    }
    wxString s = in.RecordString(version);
    if (!s.empty())
        field.swap(s);
}

} // namespace

void VoEntity::Save(VoWriter& out)
{
    out.I32(Id);
    out.I32(RenderOrder);
    out.I32(ImageId);
    out.I32(MaskId);
    out.I32(PositionType);
    out.I32(X);
    out.I32(Y);
    out.I32(Z);
    out.I32(Layer);
    out.U8(ForceVisible);
    out.U8(InventoryItem);
    out.U8(Filter);
    out.U8(Red);
    out.U8(Green);
    out.U8(Blue);
    out.F32(Transparency);
    out.U8(FlipX);
    out.U8(FlipY);
    out.I32(HotspotX);
    out.I32(HotspotY);
    out.U8(SeeThrough);
    out.F32(ScaleX);
    out.F32(ScaleY);
    out.F32(Rotation);
    out.WideString(Name);
    NormaliseTexture(Texture);
    out.WideString(Texture);
    out.WideString(ScriptFile);
    out.I32(StoredSeconds(CreationTime));
    out.U8(Hidden);
    out.U8(IndexFlag);
    out.U8(EventOnRender);
    out.U8(BoundingBox);
    out.WideString(EditorScriptFile);
    out.U8(Collision);
    out.I32(CounterIndex);
    out.I32(PlayerNum);
    out.WideString(StoredText);
    out.U8(Effect);
    out.U8(TexturaCompression);
    out.F32(SoundDistance);
    out.WideString(SoundFile);
    out.F32(StoredFactor);
    out.U8(RenderMode);
    out.I32(HitPoints);
    out.I32(Experience);
    Light.Save(out);
    VoSavePropertyList(out, Properties);
}

bool VoEntity::Load(VoReader& in)
{
    delete Script;
    Script = nullptr;
    delete EditorScript;
    EditorScript = nullptr;

    VoEntityLevel* level = CurrentLevel();
    const int32_t version = level ? level->FileVersion : VoEntityLevel::NewestFileVersion;
    auto text = [&](wxString& field) {
        ReadRecordText(in, version, field);
    };

    // The fixed fields up to the first string.
    VoFieldReader head = in.Fields(FixedHeadBytes);
    Id = head.I32();
    // The toolkit's next free identifier moves past the stored one (the
    // largest identifier would leave it no room).
    if (head.Ok() && Id < INT32_MAX)
        wxRegisterId(Id);
    RenderOrder = head.I32();
    ImageId = head.I32();
    MaskId = head.I32();
    PositionType = head.I32();
    X = head.I32();
    Y = head.I32();
    Z = head.I32();
    Layer = head.I32();
    if (version <= 22)
        Layer = VoWrapAdd(Layer, 1);
    ForceVisible = Flag(head);
    InventoryItem = Flag(head);
    Filter = head.U8();
    Red = head.U8();
    Green = head.U8();
    Blue = head.U8();
    Transparency = head.F32();
    FlipX = Flag(head);
    FlipY = Flag(head);
    HotspotX = head.I32();
    HotspotY = head.I32();
    SeeThrough = Flag(head);
    ScaleX = head.F32();
    ScaleY = head.F32();
    Rotation = head.F32();
    in.Done(head);
    Image = nullptr;
    MaskImage = nullptr;
    text(Name);
    text(Texture);
    text(ScriptFile);
    VoFieldReader flags = in.Fields(8);
    int32_t seconds = flags.I32();
    CreationTime = int64_t(seconds) * 1000;
    Hidden = Flag(flags);
    IndexFlag = Flag(flags);
    EventOnRender = Flag(flags);
    BoundingBox = Flag(flags);
    in.Done(flags);
    text(EditorScriptFile);
    VoFieldReader counts = in.Fields(9);
    Collision = Flag(counts);
    int32_t counterIndex = counts.I32();
    if (counts.Ok())
        MoveCounter(counterIndex);
    PlayerNum = counts.I32();
    in.Done(counts);
    text(StoredText);
    VoFieldReader sound = in.Fields(6);
    if (version >= 4)
        Effect = Flag(sound);
    if (version >= 9)
        TexturaCompression = Flag(sound);
    if (version >= 10)
        SoundDistance = sound.F32();
    in.Done(sound);
    if (version >= 10)
        text(SoundFile);
    VoFieldReader tail = in.Fields(13);
    if (version >= 11)
        StoredFactor = tail.F32();
    if (version >= 18)
        RenderMode = tail.U8();
    if (version >= 20) {
        HitPoints = tail.I32();
        Experience = tail.I32();
    }
    in.Done(tail);
    if (version >= 20)
        Light.Load(in, version);
    Redraw = true;

    bool ok = in.Ok();
    if (!ok)
        VO_LOG(2, wxString::Format(wxT("Entity record %d: the data ends early or a string is longer than the data"), Id));
    uint32_t count = ok ? in.U32() : 0;
    // Every property record takes at least its type byte (a record of an
    // unknown type is that byte alone).
    if (ok && (!in.Ok() || count > in.Remaining())) {
        VO_LOG(2, wxString::Format(wxT("Entity record %d: property count %u is larger than the data"), Id, count));
        in.Fail();
        ok = false;
    }
    for (uint32_t i = 0; ok && i < count; ++i) {
        std::unique_ptr<VoProperty> property = VoReadPropertyRecord(in, version);
        if (!property && in.Ok())
            continue; // an unknown type: nothing made, the next record follows
        if (!property) {
            VO_LOG(2, wxString::Format(wxT("Entity record %d: property %u is damaged"), Id, i));
            ok = false;
            break;
        }
        wxString name = property->Name;
        Properties[name] = std::move(property);
    }

    UpdateMatrix();
    return ok;
}
