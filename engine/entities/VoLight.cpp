/*
 * Writes and reads the light an entity carries as one fixed record: the enabled byte, the type,
 * the position, three attenuations, five flag bytes, the spot direction, four colours, cutoff and
 * exponent. Load reads the fields in exactly the order Save writes them, so the two must change
 * together. Files of version 23 and older hold no light record.
 */
#include "entities/VoLight.h"

#include "shell/VoBinary.h"

namespace {

template <size_t N>
void WriteFloats(VoWriter& out, const float (&values)[N])
{
    // Elements go out in array order, four bytes each as single floats.
    for (float v : values)
        out.F32(v);
}

template <size_t N>
void ReadFloats(VoReader& in, float (&values)[N])
{
    for (float& v : values)
        v = in.F32();
}

} // namespace

void VoLight::Save(VoWriter& out) const
{
    out.U8(Enabled);
    out.I32(Type);
    WriteFloats(out, Position);
    out.F32(ConstantAttenuation);
    out.F32(LinearAttenuation);
    out.F32(QuadraticAttenuation);
    for (uint8_t flag : Flags)
        out.U8(flag);
    WriteFloats(out, SpotDirection);
    WriteFloats(out, Ambient);
    WriteFloats(out, Diffuse);
    WriteFloats(out, Specular);
    out.F32(SpotCutoff);
    out.F32(SpotExponent);
}

bool VoLight::Load(VoReader& in, int32_t fileVersion)
{
    // No record in these files: nothing is read and the defaults stay.
    if (fileVersion <= 23)
        return in.Ok();
    // A short record fails here, before any field is changed.
    if (!in.Need(RecordSize))
        return false;
    Enabled = in.U8();
    Type = in.I32();
    ReadFloats(in, Position);
    ConstantAttenuation = in.F32();
    LinearAttenuation = in.F32();
    QuadraticAttenuation = in.F32();
    for (uint8_t& flag : Flags)
        flag = in.U8();
    ReadFloats(in, SpotDirection);
    ReadFloats(in, Ambient);
    ReadFloats(in, Diffuse);
    ReadFloats(in, Specular);
    SpotCutoff = in.F32();
    SpotExponent = in.F32();
    return in.Ok();
}
