// Animation files: the flat (old) and grouped (current) layouts, read into
// libraries of sequences and frames.

#include "entities/VoAnimLibrary.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoEntityServices.h"
#include "shell/VoIniText.h"
#include "shell/VoLog.h"
#include "shell/VoStrings.h"

#include <wx/fileconf.h>

#include <charconv>
#include <string>
#include <vector>

// Uses the map's default hash and equality, so file names that differ only in case or in slash
// direction are separate entries with separate libraries.
std::unordered_map<wxString, std::unique_ptr<VoAnimLibrary>> AnimLibraryCache;

// EndTime is the running total after this frame. Every earlier frame's TimeToEnd grows with the
// new one, so all of them are recomputed from the back. Example: durations 0.1, 0.2, 0.3 give
// EndTime 0.1, 0.3, 0.6 and TimeToEnd 0.6, 0.5, 0.3.
void VoAnimSequence::AddFrame(std::unique_ptr<VoAnimFrame> frame)
{
    TotalDuration += frame->Duration;
    frame->EndTime = TotalDuration;
    Frames.push_back(std::move(frame));
    float toEnd = 0.0f;
    for (auto it = Frames.rbegin(); it != Frames.rend(); ++it) {
        toEnd += (*it)->Duration;
        (*it)->TimeToEnd = toEnd;
    }
}

VoAnimSequence* VoAnimLibrary::Find(std::wstring_view name) const
{
    auto it = Sequences.find(name);
    // The library keeps ownership; the pointer lasts until Insert replaces that name or the
    // library is deleted.
    return it == Sequences.end() ? nullptr : it->second.get();
}

void VoAnimLibrary::Insert(const wxString& name, std::unique_ptr<VoAnimSequence> sequence)
{
    // Assigning over an existing name destroys the sequence it held, and with it its frames.
    Sequences[name] = std::move(sequence);
}

// Example: "Walk\Hero.PNG" becomes "anim/walk/hero.png". The backslashes are turned first, so a
// mixed "\/" pair is also reduced by the second replacement.
wxString VoAnimImageName(const wxString& name)
{
    wxString result = wxS("anim/") + name;
    result = VoLowerCase(result);
    result.Replace(wxS("\\"), wxS("/"));
    result.Replace(wxS("//"), wxS("/"));
    return result;
}

int VoAnimSequenceTypeOf(const wxString& word)
{
    // Comparison is exact and case-sensitive: "looped" or "Single" fall through and play once.
    if (word == wxS("LOOPED"))
        return AnimLooped;
    if (word == wxS("PINGPONG"))
        return AnimPingPong;
    return AnimSingle;
}

namespace {

// A number as the files write it: leading white space skipped, reading stops
// at the first character that does not belong to it; nothing readable is 0.
std::string NumberText(const wxString& text)
{
    // One leading '+' is dropped because from_chars does not accept it. Example: " +2.5x" gives
    // "2.5x", which reads as 2.5.
    std::string s = text.ToStdString(wxConvUTF8);
    size_t start = s.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return std::string();
    if (s[start] == '+')
        ++start;
    return s.substr(start);
}

float ToFloat(const wxString& text)
{
    std::string s = NumberText(text);
    double value = 0.0;
    // from_chars ignores the process locale and leaves `value` untouched on any failure or
    // overflow, so empty or unreadable text reads 0.
    std::from_chars(s.data(), s.data() + s.size(), value);
    return float(value);
}

// Whether a field holds anything but white space.
bool Given(const wxString& field)
{
    // Tells an empty field apart from one that holds "0", which ToFloat cannot.
    return field.find_first_not_of(wxS(" \t\r\n")) != wxString::npos;
}

long ToInt(const wxString& text)
{
    std::string s = NumberText(text);
    long value = 0;
    // Decimal only: "3.7" reads 3 and "0x10" reads 0.
    std::from_chars(s.data(), s.data() + s.size(), value);
    return value;
}

// Reads with what the image list and level provide, and keeps what it
// finds wrong with the file.
struct AnimReader {
    VoAnimLibrary& Library;
    bool Compressed;
    bool Reload;
    // Level image names, indexed as the file numbers its images; frames refer to them by index.
    std::vector<wxString> Images;
    std::vector<wxString> Faults;

    void Fault(const wxString& why) { Faults.push_back(why); }

    VoRenderImage* Image(long index, const wxString& where)
    {
        // An index outside the list is a fault. An index in range with no current level gives null
        // without one.
        if (index < 0 || size_t(index) >= Images.size()) {
            Fault(wxString::Format(wxS("%s: image %ld is not in the image list"), where, index));
            return nullptr;
        }
        VoEntityLevel* level = VoEntity::CurrentLevel();
        return level ? level->GetImage(Images[size_t(index)], nullptr, Compressed, Reload, false)
                     : nullptr;
    }

    // Takes the name by value because Trim works in place. Masks are always asked for
    // uncompressed, whatever `Compressed` says.
    VoRenderImage* Mask(wxString name) const
    {
        name.Trim(true).Trim(false);
        VoEntityLevel* level = VoEntity::CurrentLevel();
        return level ? level->GetImage(VoAnimImageName(name), nullptr, false, Reload, false)
                     : nullptr;
    }

    // A frame's duration as the file gives it; `given` false when the
    // file gives none (the frame is then passed over at once).
    void CheckDuration(const VoAnimFrame& frame, bool given, const wxString& where)
    {
        // A zero duration is not a fault.
        if (!given)
            Fault(where + wxS(": no duration"));
        else if (frame.Duration < 0.0f)
            Fault(where + wxS(": negative duration"));
    }

    void Add(const wxString& name, std::unique_ptr<VoAnimSequence> sequence)
    {
        // A sequence without frames is still filed, so lookups of its name succeed.
        if (sequence->Frames.empty())
            Fault(wxS("sequence \"") + name + wxS("\" has no frames"));
        Library.Insert(name, std::move(sequence));
    }
};

// A count from the file, limited to the entries the file holds so that a
// damaged or hostile count cannot make the reader spin.
long Count(wxFileConfig& ini, AnimReader& reader, const wxString& key, size_t available)
{
    // An absent key reads 0 with no fault. Example: "Images = 1000000" in a file of 40 root
    // entries records a fault and answers 40; a negative count answers 0.
    long count = ToInt(ini.Read(key, wxString()));
    if (count < 0 || size_t(count) > available) {
        reader.Fault(wxString::Format(wxS("%s = %ld does not fit the file"), key, count));
        return count < 0 ? 0 : long(available);
    }
    return count;
}

// The text of an entry the old layout cannot do without.
wxString Required(wxFileConfig& ini, AnimReader& reader, const wxString& key)
{
    wxString value;
    // A missing entry leaves `value` empty, and the caller goes on with it.
    if (!ini.Read(key, &value))
        reader.Fault(key + wxS(" is missing"));
    return value;
}

void ReadOldLayout(wxFileConfig& ini, AnimReader& reader)
{
    // The root's entry count bounds every count below, since each counted item needs at least one
    // entry of its own.
    const size_t entries = ini.GetNumberOfEntries(false);
    long images = Count(ini, reader, wxS("Images"), entries);
    for (long i = 0; i < images; ++i)
        reader.Images.push_back(VoAnimImageName(ini.Read(wxString::Format(wxS("Image%ld"), i))));

    long sequences = Count(ini, reader, wxS("Sequences"), entries);
    for (long i = 0; i < sequences; ++i) {
        auto sequence = std::make_unique<VoAnimSequence>();
        wxString name = VoLowerCase(Required(ini, reader, wxString::Format(wxS("Sequence%ld_Name"), i)));
        sequence->Type = VoAnimSequenceTypeOf(ini.Read(wxString::Format(wxS("Sequence%ld_Type"), i)));
        long frames = Count(ini, reader, wxString::Format(wxS("Sequence%ld_Frames"), i), entries);
        for (long j = 0; j < frames; ++j) {
            wxString where = wxString::Format(wxS("Sequence%ld_Frame%ld"), i, j);
            wxString list;
            const bool present = ini.Read(where, &list);
            if (!present)
                reader.Fault(where + wxS(" is missing"));
            // An escape character of 0 turns escaping off. Padding to ten fields makes short lines
            // read their missing fields as 0, including the scales, where the grouped layout
            // defaults to 1.
            wxArrayString fields = wxSplit(list, wxS(','), 0);
            fields.resize(std::max<size_t>(fields.size(), 10));
            auto frame = std::make_unique<VoAnimFrame>();
            frame->Image = reader.Image(ToInt(fields[0]), where);
            frame->Duration = ToFloat(fields[1]);
            // The file gives a speed; the shift stores speed times duration, so Duration must be
            // read first. Example: speed 40 at 0.25 s shifts 10 units.
            frame->ShiftX = ToFloat(fields[2]) * frame->Duration;
            frame->ShiftY = ToFloat(fields[3]) * frame->Duration;
            frame->ScaleX = ToFloat(fields[4]);
            frame->ScaleY = ToFloat(fields[5]);
            frame->Rotation = ToFloat(fields[6]);
            frame->FlipX = ToInt(fields[7]) != 0;
            frame->FlipY = ToInt(fields[8]) != 0;
            wxString mask = fields[9];
            if (!mask.Trim(true).Trim(false).empty())
                frame->Mask = reader.Mask(mask);
            // A missing line has already been reported; checking its duration would add a second
            // fault for the same frame.
            if (present)
                reader.CheckDuration(*frame, Given(fields[1]), where);
            sequence->AddFrame(std::move(frame));
        }
        reader.Add(name, std::move(sequence));
    }
}

void ReadFrameGroup(wxFileConfig& ini, AnimReader& reader, VoAnimFrame& frame,
                    const wxString& where)
{
    // The path is the frame's own group, so these keys are relative. Without an image the frame
    // keeps a null Image.
    if (ini.HasEntry(wxS("Image")))
        frame.Image = reader.Image(ToInt(ini.Read(wxS("Image"), wxString())), where);
    else
        reader.Fault(where + wxS(": no image"));
    frame.Duration = ToFloat(ini.Read(wxS("Duration"), wxS("0")));
    frame.ShiftX = ToFloat(ini.Read(wxS("ShiftX"), wxS("0"))) * frame.Duration;
    frame.ShiftY = ToFloat(ini.Read(wxS("ShiftY"), wxS("0"))) * frame.Duration;
    frame.ScaleX = ToFloat(ini.Read(wxS("ScaleX"), wxS("1")));
    frame.ScaleY = ToFloat(ini.Read(wxS("ScaleY"), wxS("1")));
    frame.Rotation = ToFloat(ini.Read(wxS("Rotation"), wxS("0")));
    frame.FlipX = ToInt(ini.Read(wxS("FlipX"), wxS("0"))) != 0;
    frame.FlipY = ToInt(ini.Read(wxS("FlipY"), wxS("0"))) != 0;
    if (ini.HasEntry(wxS("MaskFile")) || ini.HasGroup(wxS("MaskFile")))
        frame.Mask = reader.Mask(ini.Read(wxS("MaskFile"), wxString()));
    // A missing Duration has already been read as the default "0"; it is reported here.
    reader.CheckDuration(frame, ini.HasEntry(wxS("Duration")), where);
}

void ReadCurrentLayout(wxFileConfig& ini, AnimReader& reader)
{
    ini.Read(wxS("MaskFile"), wxString()); // present in some files; not used
    // Entries in [Images] are read only under the names Image0, Image1, and so on; any other key
    // in the group yields an empty name in its slot.
    if (ini.HasGroup(wxS("Images"))) {
        ini.SetPath(wxS("/Images"));
        size_t count = ini.GetNumberOfEntries(false);
        for (size_t i = 0; i < count; ++i)
            reader.Images.push_back(
                VoAnimImageName(ini.Read(wxString::Format(wxS("Image%zu"), i))));
        ini.SetPath(wxS("/"));
    }

    // Collect the names first: entering groups disturbs the enumeration.
    std::vector<wxString> groups;
    wxString group;
    long cookie = 0;
    for (bool more = ini.GetFirstGroup(group, cookie); more; more = ini.GetNextGroup(group, cookie))
        if (group != wxS("Images"))
            groups.push_back(group);

    for (const wxString& name : groups) {
        auto sequence = std::make_unique<VoAnimSequence>();
        ini.SetPath(wxS("/") + name);
        sequence->Type = VoAnimSequenceTypeOf(ini.Read(wxS("Type"), wxString()));
        sequence->HotPosX = float(ToInt(ini.Read(wxS("HotPosX"), wxS("0"))));
        sequence->HotPosY = float(ToInt(ini.Read(wxS("HotPosY"), wxS("0"))));
        // The subgroup count is taken as the frame count. Example: subgroups Frame0 and Frame2
        // give two frames; Frame1 is then faulted as missing, and Frame2 is never read.
        size_t frames = ini.GetNumberOfGroups(false);
        for (size_t i = 0; i < frames; ++i) {
            wxString frameGroup = wxString::Format(wxS("Frame%zu"), i);
            wxString where = name + wxS("/") + frameGroup;
            auto frame = std::make_unique<VoAnimFrame>();
            // A missing frame still adds a default frame (no image, zero duration), so later
            // frames keep their indices.
            if (!ini.HasGroup(frameGroup)) {
                reader.Fault(where + wxS(" is missing"));
            } else {
                ini.SetPath(frameGroup);
                ReadFrameGroup(ini, reader, *frame, where);
                ini.SetPath(wxS(".."));
            }
            sequence->AddFrame(std::move(frame));
        }
        ini.SetPath(wxS("/"));
        // The group is entered by its name as written but filed under the lowered name, so two
        // groups differing only in case end as one.
        reader.Add(VoLowerCase(name), std::move(sequence));
    }
}

} // namespace

std::vector<wxString> VoAnimateEntity::ReadAnimFile(VoAnimLibrary& library, wxInputStream& stream,
                                                    bool compressed, bool reload)
{
    std::unique_ptr<wxFileConfig> file = VoReadIni(stream);
    wxFileConfig& ini = *file;
    long version = 0;
    // A Version that is only a group reads the default, so it selects the old layout.
    if (ini.HasEntry(wxS("Version")) || ini.HasGroup(wxS("Version")))
        version = ToInt(ini.Read(wxS("Version"), wxS("0")));
    AnimReader reader{library, compressed, reload, {}, {}};
    // Version 0 (absent or unreadable) means the flat layout; any other number, negative included,
    // means the grouped one.
    if (version == 0) {
        VO_LOG(1, wxS("Anim old version!"));
        ReadOldLayout(ini, reader);
    } else {
        ReadCurrentLayout(ini, reader);
    }
    // The library is filled whatever went wrong; the caller only gets the list of faults.
    return std::move(reader.Faults);
}
