#include "shell/VoTextServer.h"

#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoLoaderLog.h"
#include "shell/VoGameFlow.h"
#include "shell/VoStrings.h"

#include <wx/stream.h>

#include <algorithm>
#include <unordered_map>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using ItemMap = std::unordered_map<std::wstring, std::unique_ptr<VoTextServerItem>>;

// One expansion may insert the same tag only this often, and the string may
// grow only this far: a text that contains itself, directly or through
// other texts, would otherwise be expanded without end.
constexpr int kMaxExpansionsPerTag = 8;
constexpr size_t kMaxExpandedLength = 1 << 18;

std::wstring Key(const wxString& tag)
{
    return tag.ToStdWstring();
}

void LogDamage(const wxString& fileName, const wxString& what)
{
    wxGetApp().Log(1, wxS("Language file ") + fileName + wxS(": ") + what, __FILE__, __LINE__);
}

// The index: every entry becomes an item with its text's place. False when
// the index does not fit the file.
bool ReadIndex(VoReader& r, const wxString& fileName, ItemMap& items)
{
    uint32_t count = r.U32();
    if (!r.Ok()) {
        LogDamage(fileName, wxS("cut short before the entry count"));
        return false;
    }
    // An entry takes at least 12 bytes.
    if (count > r.Remaining() / 12) {
        LogDamage(fileName, wxString::Format(wxS("%u entries do not fit the file"), count));
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = r.U32();
        if (length > VoTextServer::MaxIdentifierBytes) {
            LogDamage(fileName, wxString::Format(wxS("identifier %u is %u bytes long (at most %u)"), i,
                                                 length, VoTextServer::MaxIdentifierBytes));
            return false;
        }
        if (!r.Need(length))
            break;
        const char* bytes = reinterpret_cast<const char*>(r.Cursor());
        size_t used = std::find(bytes, bytes + length, '\0') - bytes;
        r.Skip(length);
        auto item = std::make_unique<VoTextServerItem>();
        item->Tag = wxS("#i") + VoFromUtf8(bytes, used) + wxS("#");
        item->Offset = r.U32();
        item->Length = r.U32();
        if (!r.Ok())
            break;
        items[Key(item->Tag)] = std::move(item);
    }
    if (!r.Ok()) {
        LogDamage(fileName, wxS("index cut short"));
        return false;
    }
    return true;
}

// A text: UTF-16LE up to its first zero code unit, within the file and
// within the format's buffer. False when the text lies past the end or is
// too long (it is then left empty or cut).
bool ReadText(const uint8_t* file, size_t fileSize, const wxString& fileName, VoTextServerItem& item)
{
    if (item.Offset > fileSize || item.Length > fileSize - item.Offset) {
        LogDamage(fileName, wxString::Format(wxS("text of %s (%u bytes at %u) lies past the end"),
                                             item.Tag, item.Length, item.Offset));
        return false;
    }
    // The text and its terminating zero unit must fit the buffer.
    const uint32_t maxBytes = VoTextServer::MaxTextBytes - 2;
    bool fits = item.Length <= maxBytes;
    if (!fits)
        LogDamage(fileName, wxString::Format(wxS("text of %s is %u bytes long (at most %u): cut"),
                                             item.Tag, item.Length, maxBytes));
    // The bytes go into a buffer cleared to zero, as whole code units: the
    // last byte of an odd length is the low byte of a unit whose high byte
    // is zero, so the text keeps its last character.
    const size_t bytes = std::min(item.Length, maxBytes);
    if (bytes % 2)
        LogDamage(fileName, wxString::Format(wxS("text of %s has an odd length of %u bytes"), item.Tag,
                                             unsigned(bytes)));
    std::vector<uint8_t> text((bytes + 1) / 2 * 2, 0);
    std::copy_n(file + item.Offset, bytes, text.begin());
    const size_t units = text.size() / 2;
    size_t used = 0;
    while (used < units && (text[2 * used] | text[2 * used + 1]) != 0)
        ++used;
    item.Text = VoFromUtf16Le(text.data(), used);
    item.Loaded = true;
    return fits;
}

// Replaces every occurrence of `tag` at or after `from` by `text`, left to
// right and without overlaps. False, with `result` unchanged, when the
// result would grow beyond `limit` characters.
bool ReplaceWithin(wxString& result, size_t from, const wxString& tag, const wxString& text, size_t limit)
{
    wxString out = result.substr(0, from);
    size_t at = from;
    for (size_t found = result.find(tag, at); found != wxString::npos; found = result.find(tag, at)) {
        if (out.length() + (found - at) + text.length() > limit)
            return false;
        out.append(result, at, found - at);
        out.append(text);
        at = found + tag.length();
    }
    if (out.length() + (result.length() - at) > limit)
        return false;
    out.append(result, at, wxString::npos);
    result.swap(out);
    return true;
}

}  // namespace

VoTextServer::VoTextServer() = default;
VoTextServer::~VoTextServer() = default;

void VoTextServer::Init()
{
    Load(TheGameFlow ? TheGameFlow->Language : wxString());
}

bool VoTextServer::Load(const wxString& language)
{
    const wxString fileName = language + wxS("/language.dat");
    Language = language;
    VoApp& app = wxGetApp();
    Stream = app.OpenFileStream(fileName);
    if (!Stream) {
        VO_LOG_MISSING(wxS("Language file"), fileName);
        return false;
    }
    // However the read ends, the stream is closed (its file released) and
    // the server loads no more.
    const auto done = [](VoTextServer* server) {
        server->Stream.Close();
        server->Loading = false;
    };
    const std::unique_ptr<VoTextServer, decltype(done)> loading(this, done);
    Loading = true;
    bool ok = false;
    {
        // The file is read where the file cache holds it, and released
        // once its texts are taken.
        const VoStreamBytes file(*Stream);
        ok = file.Complete();

        // Everything is read into a new table first: a damaged index leaves
        // the previous language in place, as a missing file does.
        VoReader r(file.Data(), file.Size());
        uint8_t rightToLeft = r.U8();
        ItemMap items;
        ok = ok && ReadIndex(r, fileName, items);
        if (ok) {
            for (auto& [key, item] : items)
                ok = ReadText(file.Data(), file.Size(), fileName, *item) && ok;
            RightToLeft = rightToLeft;
            Items = std::move(items);
        }
    }
    return ok;
}

wxString VoTextServer::GetText(const wxString& tag) const
{
    if (auto it = Items.find(Key(tag)); it != Items.end())
        return it->second->Text;
    if (wxGetApp().StartWithEditor != 0 && tag.length() >= 3)
        return tag.Mid(2, tag.length() - 3);
    return wxString();
}

wxString VoTextServer::ReplaceTags(const wxString& text) const
{
    wxString result = text;
    std::unordered_map<std::wstring, int> expansions;
    // Nothing before the first tag holds "#i", and a replacement changes
    // nothing before its tag: the next search starts one character before
    // it, where the tag's text may form "#i" with a "#" left of it.
    size_t from = 0;
    for (;;) {
        size_t start = result.find(wxS("#i"), from);
        if (start == wxString::npos)
            break;
        size_t end = result.find(wxS('#'), start + 2);
        if (end == wxString::npos)
            break;
        wxString tag = result.substr(start, end - start + 1);
        wxString replacement = GetText(tag);
        if (replacement == tag)
            break;
        if (++expansions[Key(tag)] > kMaxExpansionsPerTag ||
            !ReplaceWithin(result, start, tag, replacement, kMaxExpandedLength))
            break;
        from = start ? start - 1 : 0;
    }
    result.Replace(wxS("#n"), wxS("\n"));
    result.Replace(wxS("#N"), wxS("\n"));
    return result;
}
