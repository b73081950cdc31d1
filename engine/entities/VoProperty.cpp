/*
 * Implements the four property kinds and their stored form. Each kind keeps a vector of values,
 * and the helpers below give every kind the same index rule, entry layout and read loop, so the
 * kinds differ only in value type and in how one value is written. A record is a type byte, the
 * name, a count and index-value pairs. Reading starts in VoReadPropertyRecord: it makes the kind
 * for the type byte, and that kind's Load reads the name through the base and then its values.
 * VoCopyProperty picks the kind by run-time class and uses that kind's appending assignment.
 */
#include "entities/VoProperty.h"

#include "entities/VoEntity.h"
#include "entities/VoEntityServices.h"
#include "shell/VoBinary.h"
#include "shell/VoLog.h"

wxIMPLEMENT_ABSTRACT_CLASS(VoProperty, wxObject);
wxIMPLEMENT_ABSTRACT_CLASS(VoPropertyInt, VoProperty);
wxIMPLEMENT_ABSTRACT_CLASS(VoPropertyFloat, VoProperty);
wxIMPLEMENT_ABSTRACT_CLASS(VoPropertyString, VoProperty);
wxIMPLEMENT_ABSTRACT_CLASS(VoPropertyEntity, VoProperty);

namespace {

// The index rules shared by every kind.
template <typename T>
T ValueAt(const std::vector<T>& values, int index, T neutral)
{
    // A negative index turns into a huge unsigned number and fails the bound; e.g. index -1 on 3
    // values gives 4294967295, which is not below 3, so the neutral value is answered.
    unsigned i = static_cast<unsigned>(index);
    return i < values.size() ? values[i] : neutral;
}

// A value replaced in place is copied into the room it had.
template <typename T>
void SetAt(std::vector<T>& values, const T& value, int index)
{
    // With the same cast, -1 and any index at or past the end append; e.g. setting index 5 on 2
    // values adds a third value at index 2.
    unsigned i = static_cast<unsigned>(index);
    if (i < values.size())
        values[i] = value;
    else
        values.push_back(value);
}

template <typename T>
void RemoveAt(std::vector<T>& values, int index)
{
    // A negative index or one past the end leaves the vector as it is.
    unsigned i = static_cast<unsigned>(index);
    if (i < values.size())
        values.erase(values.begin() + i);
}

template <typename T>
void AppendAll(std::vector<T>& values, const std::vector<T>& other)
{
    std::vector<T> copy = other; // safe when other is values itself
    values.insert(values.end(), copy.begin(), copy.end());
}

// Copies the name and appends the other's values; the save flag stays.
template <typename Kind>
Kind& AssignFrom(Kind& self, const Kind& other)
{
    self.Name = other.Name;
    // The values are appended, not replaced: a target that already holds values keeps them in
    // front.
    AppendAll(self.Values, other.Values);
    return self;
}

// Record head: type byte, name. Nothing at all when the save flag is clear.
bool WriteHead(VoWriter& out, const VoProperty& p, VoPropertyType type)
{
    // Answering false makes the caller skip the values too, so an unflagged property leaves no
    // bytes at all.
    if (!p.SaveFlag)
        return false;
    out.U8(type);
    out.WideString(p.Name);
    return true;
}

// Writes the u32 count and per value its u32 index and the value.
template <typename T, typename WriteValue>
void WriteEntries(VoWriter& out, const std::vector<T>& values, WriteValue write)
{
    out.U32(static_cast<uint32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        // The stored index is only the position; readers drop it.
        out.U32(static_cast<uint32_t>(i));
        write(values[i]);
    }
}

// Reads the u32 count and that many entries, dropping the stored indices.
// `minValueSize` bounds the count by the bytes that remain before anything
// is read or allocated.
template <typename T, typename ReadValue>
bool ReadEntries(VoReader& in, std::vector<T>& values, size_t minValueSize, ReadValue read)
{
    uint32_t count = in.U32();
    if (!in.Ok())
        return false;
    // Each entry needs a 4-byte index plus at least minValueSize bytes; e.g. with 20 bytes left
    // and 4-byte ints, at most 2 entries fit, so a count of 3 fails the reader.
    if (count > in.Remaining() / (4 + minValueSize)) {
        in.Fail();
        return false;
    }
    // The reserve comes only after the bound check, so a count read from bad data never sizes an
    // allocation.
    values.reserve(values.size() + count);
    // The loop stops at the first failed read, and a value read after a failure is not kept.
    for (uint32_t i = 0; i < count && in.Ok(); ++i) {
        in.U32();
        T value = read();
        if (in.Ok())
            values.push_back(std::move(value));
    }
    return in.Ok();
}

// The values of an Int or Entity record: version 2 and older files hold
// one value before the entries.
bool ReadIntValues(VoReader& in, std::vector<int32_t>& values, int32_t fileVersion)
{
    // These old files hold one value before the counted entries; it is appended first.
    if (fileVersion <= 2) {
        int32_t first = in.I32();
        if (!in.Ok())
            return false;
        values.push_back(first);
    }
    return ReadEntries(in, values, 4, [&] { return in.I32(); });
}

VoEntityLevel* CurrentLevel()
{
    return VoEntityLevelOfApp();
}

} // namespace

VoProperty::~VoProperty() = default;

void VoProperty::Save(VoWriter& out) const
{
    if (SaveFlag)
        out.WideString(Name);
}

bool VoProperty::Load(VoReader& in, int32_t fileVersion)
{
    // The reading of the string depends on the file version; an empty name keeps the name already
    // set.
    wxString name = in.RecordString(fileVersion);
    if (!in.Ok())
        return false;
    if (!name.empty())
        Name = name;
    return true;
}

// Int

VoPropertyInt& VoPropertyInt::operator=(const VoPropertyInt& other)
{
    return AssignFrom(*this, other);
}

void VoPropertyInt::Save(VoWriter& out) const
{
    if (WriteHead(out, *this, VoPropertyTypeInt))
        WriteEntries(out, Values, [&](int32_t v) { out.I32(v); });
}

bool VoPropertyInt::Load(VoReader& in, int32_t fileVersion)
{
    // The values are read only when the name was read.
    return VoProperty::Load(in, fileVersion) && ReadIntValues(in, Values, fileVersion);
}

void VoPropertyInt::Remove(int index) { RemoveAt(Values, index); }
int VoPropertyInt::GetInt(int index) const { return ValueAt(Values, index, 0); }
void VoPropertyInt::SetInt(int value, int index) { SetAt(Values, value, index); }
void VoPropertyInt::AddInt(int value) { Values.push_back(value); }

// Float

VoPropertyFloat& VoPropertyFloat::operator=(const VoPropertyFloat& other)
{
    return AssignFrom(*this, other);
}

void VoPropertyFloat::Save(VoWriter& out) const
{
    if (WriteHead(out, *this, VoPropertyTypeFloat))
        WriteEntries(out, Values, [&](double v) { out.F64(v); });
}

bool VoPropertyFloat::Load(VoReader& in, int32_t fileVersion)
{
    if (!VoProperty::Load(in, fileVersion))
        return false;
    // Version 2 and older files hold single-precision values and one value
    // before the entries.
    bool narrow = fileVersion <= 2;
    if (narrow) {
        // An old single-precision value is widened to double on reading.
        double first = in.F32();
        if (!in.Ok())
            return false;
        Values.push_back(first);
    }
    // The bound uses the size of the values as stored: 4 bytes for old files, 8 for newer ones.
    return ReadEntries(in, Values, narrow ? 4 : 8,
                       [&] { return narrow ? double(in.F32()) : in.F64(); });
}

void VoPropertyFloat::Remove(int index) { RemoveAt(Values, index); }
double VoPropertyFloat::GetFloat(int index) const { return ValueAt(Values, index, 0.0); }
void VoPropertyFloat::SetFloat(double value, int index) { SetAt(Values, value, index); }
void VoPropertyFloat::AddFloat(double value) { Values.push_back(value); }

// String

VoPropertyString& VoPropertyString::operator=(const VoPropertyString& other)
{
    return AssignFrom(*this, other);
}

void VoPropertyString::Save(VoWriter& out) const
{
    if (WriteHead(out, *this, VoPropertyTypeString))
        WriteEntries(out, Values, [&](const wxString& v) { out.WideString(v); });
}

bool VoPropertyString::Load(VoReader& in, int32_t fileVersion)
{
    if (!VoProperty::Load(in, fileVersion))
        return false;
    // The count is bounded as if each string took at least 4 bytes.
    return ReadEntries(in, Values, 4, [&] { return in.RecordString(fileVersion); });
}

void VoPropertyString::Remove(int index) { RemoveAt(Values, index); }
wxString VoPropertyString::GetString(int index) const { return ValueAt(Values, index, wxString()); }

const wxString& VoStringValueAt(const VoProperty* property, int index)
{
    // The static empty string keeps the returned reference valid after the call.
    static const wxString none;
    // This yields null for a null property and for any kind other than strings.
    const auto* strings = wxDynamicCast(property, VoPropertyString);
    const unsigned i = static_cast<unsigned>(index);
    return strings && i < strings->Values.size() ? strings->Values[i] : none;
}
void VoPropertyString::SetString(const wxString& value, int index) { SetAt(Values, value, index); }
void VoPropertyString::AddString(const wxString& value) { Values.push_back(value); }

// Entity

VoPropertyEntity& VoPropertyEntity::operator=(const VoPropertyEntity& other)
{
    return AssignFrom(*this, other);
}

void VoPropertyEntity::Save(VoWriter& out) const
{
    if (WriteHead(out, *this, VoPropertyTypeEntity))
        WriteEntries(out, Values, [&](int32_t v) { out.I32(v); });
}

bool VoPropertyEntity::Load(VoReader& in, int32_t fileVersion)
{
    return VoProperty::Load(in, fileVersion) && ReadIntValues(in, Values, fileVersion);
}

void VoPropertyEntity::Remove(int index) { RemoveAt(Values, index); }
int VoPropertyEntity::GetInt(int index) const { return ValueAt(Values, index, 0); }

VoEntity* VoPropertyEntity::GetEntity(int index) const
{
    // An index with no value looks up identifier 0.
    int32_t id = ValueAt(Values, index, 0);
    VoEntityLevel* level = CurrentLevel();
    if (!level)
        return nullptr;
    auto it = level->Entities.find(id);
    return it != level->Entities.end() ? it->second : nullptr;
}

void VoPropertyEntity::SetEntity(VoEntity* entity, int index)
{
    // A null entity is stored as identifier 0.
    SetAt(Values, entity ? entity->Id : 0, index);
}

void VoPropertyEntity::AddEntity(VoEntity* entity)
{
    Values.push_back(entity ? entity->Id : 0);
}

// Lists

std::unique_ptr<VoProperty> VoMakeProperty(uint8_t type)
{
    switch (type) {
    case VoPropertyTypeInt: return std::make_unique<VoPropertyInt>();
    case VoPropertyTypeFloat: return std::make_unique<VoPropertyFloat>();
    case VoPropertyTypeString: return std::make_unique<VoPropertyString>();
    case VoPropertyTypeEntity: return std::make_unique<VoPropertyEntity>();
    default: return nullptr;
    }
}

namespace {

template <typename Kind>
std::unique_ptr<VoProperty> CopyAs(const VoProperty& source)
{
    auto copy = std::make_unique<Kind>();
    *copy = static_cast<const Kind&>(source);
    return copy;
}

} // namespace

std::unique_ptr<VoProperty> VoCopyProperty(const VoProperty& source)
{
    // Checks go by run-time class, so a class derived from one of the four is copied as that kind.
    if (source.IsKindOf(wxCLASSINFO(VoPropertyString)))
        return CopyAs<VoPropertyString>(source);
    if (source.IsKindOf(wxCLASSINFO(VoPropertyInt)))
        return CopyAs<VoPropertyInt>(source);
    if (source.IsKindOf(wxCLASSINFO(VoPropertyFloat)))
        return CopyAs<VoPropertyFloat>(source);
    if (source.IsKindOf(wxCLASSINFO(VoPropertyEntity)))
        return CopyAs<VoPropertyEntity>(source);
    return nullptr;
}

void VoSavePropertyList(VoWriter& out, const VoPropertyMap& properties)
{
    // Only flagged properties are counted, and Save writes nothing for the others, so the count
    // matches the records that follow.
    uint32_t count = 0;
    for (const auto& [name, property] : properties)
        if (property->SaveFlag)
            ++count;
    out.U32(count);
    for (const auto& [name, property] : properties)
        property->Save(out);
}

std::unique_ptr<VoProperty> VoReadPropertyRecord(VoReader& in, int32_t fileVersion)
{
    uint8_t type = in.U8();
    if (!in.Ok()) {
        VO_LOG(2, wxT("Property record: the data ends before the record"));
        return nullptr;
    }
    // An unknown type leaves the reader good: only its byte was consumed.
    std::unique_ptr<VoProperty> property = VoMakeProperty(type);
    if (!property) {
        VO_LOG(2, wxString::Format(wxT("Property record: unknown type %d is skipped"), int(type)));
        return nullptr;
    }
    if (!property->Load(in, fileVersion)) {
        VO_LOG(2, wxString::Format(wxT("Property record \"%s\": the data ends early or holds a count larger than the data"),
                                   property->Name));
        // Failing the reader stops the caller from reading further records from an unknown
        // position.
        in.Fail();
        return nullptr;
    }
    return property;
}
