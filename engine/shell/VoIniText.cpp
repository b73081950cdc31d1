#include "shell/VoIniText.h"

#include "shell/VoBinary.h"
#include "shell/VoDiskPath.h"
#include "shell/VoStrings.h"

#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <unordered_map>
#include <iterator>

namespace {

const wxUniChar Replacement(0xFFFD);

bool IsSpace(wxUniChar c)
{
    return wxIsspace(wchar_t(c.GetValue())) != 0;
}

uint32_t Unit16(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? (uint32_t(p[0]) << 8 | p[1]) : (uint32_t(p[1]) << 8 | p[0]);
}

wxString FromUtf16(const uint8_t* bytes, size_t size, bool bigEndian)
{
    std::vector<uint8_t> little;
    little.reserve(size);
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint32_t unit = Unit16(bytes + i, bigEndian);
        little.push_back(uint8_t(unit & 0xFF));
        little.push_back(uint8_t(unit >> 8));
    }
    wxString text = VoFromUtf16Le(little.data(), little.size() / 2);
    if (size % 2 != 0)
        text += Replacement;
    return text;
}

wxString FromUtf32(const uint8_t* bytes, size_t size, bool bigEndian)
{
    wxString text;
    text.reserve(size / 4);
    for (size_t i = 0; i + 3 < size; i += 4) {
        const uint8_t* p = bytes + i;
        uint32_t cp = bigEndian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                                : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            text += Replacement;
        else
            text.append(1, wxUniChar(cp));
    }
    if (size % 4 != 0)
        text += Replacement;
    return text;
}

bool StartsWith(const uint8_t* bytes, size_t size, std::initializer_list<uint8_t> mark)
{
    return size >= mark.size() && std::equal(mark.begin(), mark.end(), bytes);
}

// The parsed file: groups and entries matched without regard to case, as the
// configuration class matches them.
struct IniEntry {
    wxString Name;
    wxString Value;   // as written after "=", leading white space skipped
    bool Fixed = false; // written with a leading "!": later lines do not change it
};

struct IniGroup {
    wxString Name;
    std::vector<IniEntry> Entries;
    std::vector<std::unique_ptr<IniGroup>> Groups;
    // Positions in the vectors by lower-case name, so that a file of many
    // keys reads in linear time.
    std::unordered_map<wxString, size_t> EntryIndex;
    std::unordered_map<wxString, size_t> GroupIndex;

    IniGroup& Subgroup(const wxString& name)
    {
        auto [it, added] = GroupIndex.emplace(name.Lower(), Groups.size());
        if (added) {
            Groups.push_back(std::make_unique<IniGroup>());
            Groups.back()->Name = name;
        }
        return *Groups[it->second];
    }

    void Set(wxString name, const wxString& value)
    {
        bool fixed = name.StartsWith(wxS("!"));
        if (fixed)
            name.erase(0, 1);
        auto [it, added] = EntryIndex.emplace(name.Lower(), Entries.size());
        if (added) {
            Entries.push_back({name, value, fixed});
            return;
        }
        IniEntry& entry = Entries[it->second];
        if (!entry.Fixed) {
            entry.Value = value;
            entry.Fixed = fixed;
        }
    }
};

// Deeper group paths than any file of the engine uses are refused, so that
// a damaged header cannot nest groups without end.
constexpr size_t MaxGroupDepth = 16;

// A group header names a path from the root: empty and "." parts are
// skipped, ".." goes up (never above the root). Null for a path too deep.
IniGroup* GroupOf(IniGroup& root, const wxString& path)
{
    std::vector<wxString> parts;
    wxString part;
    for (size_t i = 0; i <= path.length(); ++i) {
        if (i < path.length() && path[i] != '/') {
            part += path[i];
            continue;
        }
        if (part == wxS("..")) {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != wxS(".")) {
            parts.push_back(part);
            if (parts.size() > MaxGroupDepth)
                return nullptr;
        }
        part.clear();
    }
    IniGroup* group = &root;
    for (const wxString& name : parts)
        group = &group->Subgroup(name);
    return group;
}

void ParseLine(IniGroup& root, IniGroup*& current, const wxString& line)
{
    size_t start = 0;
    while (start < line.length() && IsSpace(line[start]))
        ++start;
    if (start == line.length() || line[start] == ';' || line[start] == '#')
        return;
    if (line[start] == '[') {
        size_t end = line.find(']', start + 1);
        // Anything after "]" is ignored; a header without "]" is skipped;
        // the entries under a header too deep are dropped with it.
        if (end != wxString::npos)
            current = GroupOf(root, line.substr(start + 1, end - start - 1));
        return;
    }
    size_t equals = line.find('=', start);
    if (equals == wxString::npos || !current)
        return; // not an entry, or under a refused header: skipped
    wxString name = line.substr(start, equals - start);
    name.Trim(true);
    size_t value = equals + 1;
    while (value < line.length() && IsSpace(line[value]))
        ++value;
    current->Set(name, line.substr(value));
}

wxString Literal(const wxString& text)
{
    wxString out = text;
    out.Replace(wxS("\\"), wxS("\\\\"));
    return out;
}

bool BeforeNoCase(const wxString& a, const wxString& b)
{
    return a.CmpNoCase(b) < 0;
}

// Written in the order in which the configuration class sorts groups and
// entries, so that it appends each one instead of inserting it.
void Write(const IniGroup& group, const wxString& path, wxString& out)
{
    if (!path.empty())
        out << wxS("[") << path << wxS("]\n");
    std::vector<const IniEntry*> entries;
    for (const IniEntry& entry : group.Entries)
        entries.push_back(&entry);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const IniEntry* a, const IniEntry* b) { return BeforeNoCase(a->Name, b->Name); });
    for (const IniEntry* entry : entries) {
        // The configuration class takes a leading "!" off a name: that is
        // also the one way to give it a nameless entry.
        if (entry->Fixed || entry->Name.empty())
            out << wxS("!");
        out << Literal(entry->Name) << wxS("=") << Literal(entry->Value) << wxS("\n");
    }
    std::vector<const IniGroup*> groups;
    for (const auto& sub : group.Groups)
        groups.push_back(sub.get());
    std::stable_sort(groups.begin(), groups.end(),
                     [](const IniGroup* a, const IniGroup* b) { return BeforeNoCase(a->Name, b->Name); });
    for (const IniGroup* sub : groups)
        Write(*sub, path.empty() ? Literal(sub->Name) : path + wxS("/") + Literal(sub->Name), out);
}

IniGroup Parse(const wxString& text)
{
    IniGroup root;
    IniGroup* current = &root;
    // Lines end at CR, LF or CR LF; a NUL character ends the text.
    size_t end = text.find(wxUniChar(0));
    if (end == wxString::npos)
        end = text.length();
    size_t start = 0;
    while (start < end) {
        size_t stop = start;
        while (stop < end && text[stop] != '\n' && text[stop] != '\r')
            ++stop;
        ParseLine(root, current, text.substr(start, stop - start));
        start = stop + 1;
    }
    return root;
}

// Where an entry whose name holds "/" is filed: the lower-case group path
// as the configuration class gives it ("" or "/a/b"), "/" and the name.
wxString SlashedKey(const wxString& groupPath, const wxString& name)
{
    return (groupPath + wxS("/") + name).Lower();
}

void CollectSlashed(const IniGroup& group, const wxString& path,
                    std::vector<std::pair<wxString, wxString>>& out)
{
    for (const IniEntry& entry : group.Entries) {
        if (entry.Name.find('/') != wxString::npos)
            out.emplace_back(SlashedKey(path, entry.Name), entry.Value);
    }
    for (const auto& sub : group.Groups)
        CollectSlashed(*sub, path + wxS("/") + sub->Name, out);
}

// The entries whose names hold "/", by SlashedKey, with their values as the
// configuration class reads a value (quotes and escapes undone): read by
// the class itself under plain names.
std::unordered_map<wxString, wxString> SlashedEntries(const IniGroup& root)
{
    std::vector<std::pair<wxString, wxString>> raw;
    CollectSlashed(root, wxString(), raw);
    std::unordered_map<wxString, wxString> values;
    if (raw.empty())
        return values;
    wxString text;
    for (size_t i = 0; i < raw.size(); ++i)
        text << wxS("v") << i << wxS("=") << Literal(raw[i].second) << wxS("\n");
    const std::string bytes = VoToUtf8(text);
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxFileConfig plain(in, wxConvUTF8);
    for (size_t i = 0; i < raw.size(); ++i)
        values[raw[i].first] = plain.Read(wxString::Format(wxS("v%zu"), i), wxString());
    return values;
}

// The configuration class lists an entry named "a/b" as it is, but reads a
// name with "/" as a path to a group "a": such entries are read here
// instead, under the name they are listed by.
class IniConfig : public wxFileConfig {
public:
    IniConfig(wxInputStream& in, std::unordered_map<wxString, wxString> slashed)
        : wxFileConfig(in, wxConvUTF8), m_slashed(std::move(slashed))
    {
    }

protected:
    bool DoReadString(const wxString& key, wxString* value) const override
    {
        if (!m_slashed.empty() && !key.StartsWith(wxS("/"))) {
            auto it = m_slashed.find(SlashedKey(GetPath(), key));
            if (it != m_slashed.end()) {
                *value = it->second;
                return true;
            }
        }
        return wxFileConfig::DoReadString(key, value);
    }

private:
    std::unordered_map<wxString, wxString> m_slashed;
};

}  // namespace

wxString VoDecodeText(const uint8_t* bytes, size_t size)
{
    if (StartsWith(bytes, size, {0xFF, 0xFE, 0x00, 0x00}))
        return FromUtf32(bytes + 4, size - 4, false);
    if (StartsWith(bytes, size, {0x00, 0x00, 0xFE, 0xFF}))
        return FromUtf32(bytes + 4, size - 4, true);
    if (StartsWith(bytes, size, {0xFF, 0xFE}))
        return FromUtf16(bytes + 2, size - 2, false);
    if (StartsWith(bytes, size, {0xFE, 0xFF}))
        return FromUtf16(bytes + 2, size - 2, true);
    if (StartsWith(bytes, size, {0xEF, 0xBB, 0xBF}))
        return VoFromUtf8(reinterpret_cast<const char*>(bytes + 3), size - 3);
    return VoFromLegacy8(reinterpret_cast<const char*>(bytes), size);
}

wxString VoCanonicalIni(const wxString& text)
{
    wxString out;
    Write(Parse(text), wxString(), out);
    return out;
}

namespace {

std::unique_ptr<wxFileConfig> ReadIni(const uint8_t* bytes, size_t size)
{
    const IniGroup root = Parse(VoDecodeText(bytes, size));
    wxString canonical;
    Write(root, wxString(), canonical);
    const std::string text = VoToUtf8(canonical);
    wxLogNull quiet;
    std::unordered_map<wxString, wxString> slashed = SlashedEntries(root);
    wxMemoryInputStream in(text.data(), text.size());
    return std::make_unique<IniConfig>(in, std::move(slashed));
}

}  // namespace

std::unique_ptr<wxFileConfig> VoReadIni(const std::vector<uint8_t>& bytes)
{
    return ReadIni(bytes.data(), bytes.size());
}

std::unique_ptr<wxFileConfig> VoReadIni(wxInputStream& stream)
{
    // A file opened through the file cache is read where it lies.
    const VoStreamBytes bytes(stream);
    return ReadIni(bytes.Data(), bytes.Size());
}

std::unique_ptr<wxFileConfig> VoReadIniFile(const wxString& name)
{
    const std::string path = VoResolveDiskPath(name);
    if (path.empty())
        return nullptr;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return nullptr;
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return VoReadIni(bytes);
}
