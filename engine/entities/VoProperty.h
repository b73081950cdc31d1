#pragma once
// Typed named properties: a named list of values of one type with a save
// flag. Entities and the game keep maps of them by name; the property list
// is their one stored form (entity records and "Game.cnf").

#include <wx/object.h>
#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <map>
#include <string_view>
#include <vector>

class VoEntity;
class VoReader;
class VoWriter;

// Type tag of a property record.
enum VoPropertyType : uint8_t {
    VoPropertyTypeInt = 1,
    VoPropertyTypeFloat = 2,
    VoPropertyTypeString = 3,
    VoPropertyTypeEntity = 4,
};

// Getters of another kind answer the neutral value (0, 0.0, "", null);
// setters of another kind change nothing. Indices are compared unsigned
// with the count: a getter past the end answers the neutral value, a setter
// at -1 or past the end appends, Remove past the end does nothing.
class VoProperty : public wxObject {
    wxDECLARE_ABSTRACT_CLASS(VoProperty);

public:
    VoProperty() = default;
    ~VoProperty() override;

    // Writes the whole record (type byte, name, values) unless the save flag
    // is clear; the base writes the name alone.
    virtual void Save(VoWriter& out) const;
    // Reads what follows the type byte and appends the values. False when the
    // data ends early or a count is larger than the data can hold.
    virtual bool Load(VoReader& in, int32_t fileVersion);

    virtual void Remove(int index) {}
    virtual int GetInt(int index) const { return 0; }
    virtual void SetInt(int value, int index) {}
    virtual void AddInt(int value) {}
    virtual wxString GetString(int index) const { return wxString(); }
    virtual void SetString(const wxString& value, int index) {}
    virtual void AddString(const wxString& value) {}
    virtual double GetFloat(int index) const { return 0.0; }
    virtual void SetFloat(double value, int index) {}
    virtual void AddFloat(double value) {}
    virtual VoEntity* GetEntity(int index) const { return nullptr; }
    virtual void SetEntity(VoEntity* entity, int index) {}
    virtual void AddEntity(VoEntity* entity) {}
    virtual unsigned GetCount() const { return 0; }

    wxString Name;
    bool SaveFlag = true;

protected:
    VoProperty(const VoProperty&) = default;
    VoProperty& operator=(const VoProperty&) = default;
};

class VoPropertyInt : public VoProperty {
    wxDECLARE_ABSTRACT_CLASS(VoPropertyInt);

public:
    VoPropertyInt() = default;
    // Copies the name and appends the other's values; the save flag stays.
    VoPropertyInt& operator=(const VoPropertyInt& other);

    void Save(VoWriter& out) const override;
    bool Load(VoReader& in, int32_t fileVersion) override;
    void Remove(int index) override;
    int GetInt(int index) const override;
    void SetInt(int value, int index) override;
    void AddInt(int value) override;
    unsigned GetCount() const override { return static_cast<unsigned>(Values.size()); }

    std::vector<int32_t> Values;
};

class VoPropertyFloat : public VoProperty {
    wxDECLARE_ABSTRACT_CLASS(VoPropertyFloat);

public:
    VoPropertyFloat() = default;
    VoPropertyFloat& operator=(const VoPropertyFloat& other);

    void Save(VoWriter& out) const override;
    bool Load(VoReader& in, int32_t fileVersion) override;
    void Remove(int index) override;
    double GetFloat(int index) const override;
    void SetFloat(double value, int index) override;
    void AddFloat(double value) override;
    unsigned GetCount() const override { return static_cast<unsigned>(Values.size()); }

    std::vector<double> Values;
};

class VoPropertyString : public VoProperty {
    wxDECLARE_ABSTRACT_CLASS(VoPropertyString);

public:
    VoPropertyString() = default;
    VoPropertyString& operator=(const VoPropertyString& other);

    void Save(VoWriter& out) const override;
    bool Load(VoReader& in, int32_t fileVersion) override;
    void Remove(int index) override;
    wxString GetString(int index) const override;
    void SetString(const wxString& value, int index) override;
    void AddString(const wxString& value) override;
    unsigned GetCount() const override { return static_cast<unsigned>(Values.size()); }

    std::vector<wxString> Values;
};

// Entities are held by object identifier, 0 for none; a look-up finds the
// entity only while the current level holds one of that identifier.
class VoPropertyEntity : public VoProperty {
    wxDECLARE_ABSTRACT_CLASS(VoPropertyEntity);

public:
    VoPropertyEntity() = default;
    VoPropertyEntity& operator=(const VoPropertyEntity& other);

    void Save(VoWriter& out) const override;
    bool Load(VoReader& in, int32_t fileVersion) override;
    void Remove(int index) override;
    int GetInt(int index) const override;
    VoEntity* GetEntity(int index) const override;
    void SetEntity(VoEntity* entity, int index) override;
    void AddEntity(VoEntity* entity) override;
    unsigned GetCount() const override { return static_cast<unsigned>(Values.size()); }

    std::vector<int32_t> Values;
};

// A property name looked up without a string of its own (a script's
// argument read on the stack, or a string's characters). It only views the
// characters: it lives no longer than the call it is passed to.
struct VoPropertyKey {
    VoPropertyKey(std::wstring_view name) : Name(name) {}
    VoPropertyKey(const wxString& name) : Name(name.wc_str(), name.length()) {}
    VoPropertyKey(const wchar_t* name) : Name(name) {}

    std::wstring_view Name;
};

// The value that the property's GetString(index) answers, without a copy:
// the empty string also for no property, another kind or an index that
// addresses no value.
const wxString& VoStringValueAt(const VoProperty* property, int index);

// The names' order, wxString's own, for names and keys alike.
struct VoPropertyOrder {
    using is_transparent = void;
    static std::wstring_view View(const wxString& name) { return {name.wc_str(), name.length()}; }
    bool operator()(const wxString& a, const wxString& b) const { return a < b; }
    bool operator()(const wxString& a, VoPropertyKey b) const { return View(a) < b.Name; }
    bool operator()(VoPropertyKey a, const wxString& b) const { return a.Name < View(b); }
};

// Properties by name, owned. Names match exactly; kept in name order so a
// property list is written the same way every time.
using VoPropertyMap = std::map<wxString, std::unique_ptr<VoProperty>, VoPropertyOrder>;

// A new, empty property of a stored type (1 to 4), null for any other.
std::unique_ptr<VoProperty> VoMakeProperty(uint8_t type);
// A new property of the same kind holding a copy of the source (name and
// values; the save flag is set); null for a class that is none of the four.
std::unique_ptr<VoProperty> VoCopyProperty(const VoProperty& source);

// The property list: a u32 count of the properties whose save flag is set,
// then their records.
void VoSavePropertyList(VoWriter& out, const VoPropertyMap& properties);
// Reads one record of a property list, type byte first. Answers the new
// property (save flag set), or null in two cases the caller tells apart by
// the reader: an unknown type byte is a record of that byte alone, which
// creates nothing (the reader stays good and the next record follows); data
// that end early or hold more than they can fail the reader, since a record
// has no length and nothing after it can be trusted. Both are logged.
std::unique_ptr<VoProperty> VoReadPropertyRecord(VoReader& in, int32_t fileVersion);
