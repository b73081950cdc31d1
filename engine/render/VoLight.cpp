/*
 * Serializes a light as a fixed 106-byte record: one enabled byte, the type, four position floats,
 * three attenuations, five flag bytes, three spot-direction floats, three four-float colours, then
 * cutoff and exponent (1+4+16+12+5+12+48+8 bytes). Save and Load walk the fields in the same
 * order, so a change to one must be made to the other and to RecordSize.
 */
#include "render/VoLight.h"

#include "shell/VoBinary.h"

namespace {

template <size_t N>
void WriteFloats(VoWriter& out, const float (&values)[N])
{
    for (float v : values)
        out.F32(v);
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
    if (fileVersion <= 23)
        return in.Ok();
    if (!in.Need(RecordSize))
        return false;
    // Read in place, field by field, without a call per group of fields.
    VoFieldReader fields = in.Fields(RecordSize);
    Enabled = fields.U8();
    Type = fields.I32();
    for (float& v : Position)
        v = fields.F32();
    ConstantAttenuation = fields.F32();
    LinearAttenuation = fields.F32();
    QuadraticAttenuation = fields.F32();
    for (uint8_t& flag : Flags)
        flag = fields.U8();
    for (float& v : SpotDirection)
        v = fields.F32();
    // Ambient, Diffuse and Specular decay to pointers here so that one loop reads their four
    // floats each, in the order Save writes them.
    for (float* colour : {Ambient, Diffuse, Specular}) {
        for (int i = 0; i < 4; ++i)
            colour[i] = fields.F32();
    }
    SpotCutoff = fields.F32();
    SpotExponent = fields.F32();
    in.Done(fields);
    return in.Ok();
}
