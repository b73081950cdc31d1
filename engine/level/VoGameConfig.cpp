// "Game.cnf": the player's persistent state, a little-endian binary file in
// the working directory.
#include "level/VoGame.h"

#include "entities/VoProperty.h"
#include "level/VoLevel.h"
#include "shell/VoBinary.h"
#include "shell/VoDiskPath.h"
#include "shell/VoLoaderLog.h"
#include "shell/VoLog.h"
#include "shell/VoSafeFile.h"
#include "shell/VoStrings.h"

#include <wx/filefn.h>
#include <wx/stream.h>

#include <cstring>

namespace {

// Files older than version 16 keep the first level and the language in
// fixed 64-byte fields, ending at the first zero byte.
bool ReadFixedField(VoReader& in, wxString& out)
{
    char field[64];
    if (!in.Bytes(field, sizeof field))
        return false;
    out = VoFromLegacy8(field, strnlen(field, sizeof field));
    return true;
}

// A string field: a count of 0, or a field the file does not hold, leaves
// the member as it was.
void ReadStringField(VoReader& in, int32_t version, wxString& member)
{
    wxString value = in.RecordString(version);
    if (in.Ok() && !value.empty())
        member = value;
}

// In the fault log, seen at every threshold, and in the information log.
void ReportFailure(const wxString& text)
{
    VO_LOG(1, text);
    VoLogError(text);
}

template <class T, class Read>
void ReadNumber(VoReader& in, T& member, Read read)
{
    T value = read();
    if (in.Ok())
        member = value;
}

} // namespace

void VoGame::LoadConfigFile(const wxString& name)
{
    m_unreadConfig.clear();
    m_noConfigReason.clear();
    if (!wxFileExists(name)) {
        // Something of that name that is no file (a folder, links that loop
        // or lead nowhere) is said as it is; the defaults stay all the same.
        m_noConfigReason = VoCannotReadOr(VoUnreadableReason(VoToUtf8(name)), wxS("not found in the game folder"));
        VO_LOG(VoLoaderLogLevel,
               name + wxS(": ") + m_noConfigReason + wxS("; no first level is named, the defaults stay"));
        return;
    }
    std::vector<uint8_t> bytes;
    const VoFileResult read = VoReadWholeFile(VoToUtf8(name), bytes);
    if (!read) {
        // Saving over it would put this run's defaults in place of the
        // player's state.
        m_unreadConfig = name;
        m_noConfigReason = wxS("cannot be read: ") + VoFromUtf8(read.Reason);
        ReportFailure(wxString::Format(wxS("Could not read %s: %s; it is kept and not written in this run"),
                                       name, VoFromUtf8(read.Reason)));
        return;
    }
    VoReader in(bytes);
    ReadConfig(in);
}

void VoGame::LoadConfig(wxInputStream& stream)
{
    std::vector<uint8_t> bytes;
    VoReadAll(stream, bytes);
    VoReader in(bytes);
    ReadConfig(in);
}

void VoGame::ReadConfig(VoReader& in)
{
    const int32_t version = in.I32();
    if (!in.Ok()) {
        VO_LOG(VoLoaderLogLevel, in.Size() == 0 ? wxString(wxS("Game.cnf is empty: it names no first level; "
                                                               "the defaults stay"))
                                                : wxString::Format(wxS("Game.cnf ends after %zu bytes, inside its "
                                                                       "version: the defaults stay"),
                                                                   in.Size()));
        return;
    }
    Level->FileVersion = version;

    if (version <= 15) {
        wxString first, language;
        if (ReadFixedField(in, first))
            FirstLevel = first;
        if (ReadFixedField(in, language))
            Language = language;
    } else {
        ReadStringField(in, version, FirstLevel);
        ReadStringField(in, version, Language);
    }
    ReadNumber(in, Difficulty, [&] { return int8_t(in.U8()); });

    const int32_t propertyCount = in.I32();
    // A record holds at least its type byte (a record of an unknown type is
    // that byte alone).
    if (!in.Ok() || propertyCount < 0 || uint64_t(propertyCount) > in.Remaining()) {
        if (in.Ok())
            VO_LOG(2, wxString::Format(wxS("Game.cnf: %d property records cannot fit the file; "
                                           "the rest of it is ignored"), propertyCount));
        return;
    }
    for (int32_t i = 0; i < propertyCount; ++i) {
        // An unknown type makes nothing and the next record follows; a
        // damaged record leaves nothing after it that could be trusted.
        std::unique_ptr<VoProperty> property = VoReadPropertyRecord(in, version);
        if (!property && in.Ok())
            continue;
        if (!property) {
            VO_LOG(2, wxS("Game.cnf: damaged game property; the rest of the file is ignored"));
            return;
        }
        if (property->GetCount() > 0) {
            const wxString name = property->Name;
            GameProperties[name] = std::move(property);
        }
    }

    const int32_t padCount = in.I32();
    if (in.Ok()) {
        // Every entry is a name, an extra value and a key code. The key
        // handlers need exactly ten: any other table keeps the current one.
        std::vector<wxString> names;
        std::vector<int32_t> extra, keys;
        bool fits = padCount >= 0 && uint64_t(padCount) * 12 <= in.Remaining();
        for (int32_t i = 0; fits && i < padCount; ++i) {
            wxString name = in.RecordString(version);
            int32_t value = in.I32();
            int32_t key = in.I32();
            if (!in.Ok())
                break;
            names.push_back(name.empty() ? wxString::Format(wxS("GamePad%02d"), i + 1) : name);
            extra.push_back(value);
            keys.push_back(key);
        }
        if (!in.Ok())
            return;
        if (!fits || padCount != GamePadCount) {
            VO_LOG(2, wxString::Format(wxS("Game.cnf: a game-pad table of %d entries is ignored"),
                                       padCount));
            if (!fits)
                return;
        } else {
            GamePadNames = std::move(names);
            GamePadExtra = std::move(extra);
            GamePadKeys = std::move(keys);
        }
    }

    ReadNumber(in, SpareFloat, [&] { return in.F32(); });
    ReadNumber(in, MusicVolume, [&] { return in.I32(); });
    ReadNumber(in, EffectVolume, [&] { return in.I32(); });
    ReadStringField(in, version, LoadingScreen);
}

void VoGame::WriteConfig(VoWriter& out)
{
    Level->FileVersion = ConfigVersion;
    out.I32(ConfigVersion);
    out.WideString(FirstLevel);
    out.WideString(Language);
    out.U8(uint8_t(Difficulty));

    int32_t saved = 0;
    for (auto& [name, property] : GameProperties)
        saved += property->SaveFlag ? 1 : 0;
    out.I32(saved);
    for (auto& [name, property] : GameProperties)
        property->Save(out);

    out.I32(int32_t(GamePadNames.size()));
    for (size_t i = 0; i < GamePadNames.size(); ++i) {
        out.WideString(GamePadNames[i]);
        out.I32(i < GamePadExtra.size() ? GamePadExtra[i] : 0);
        out.I32(i < GamePadKeys.size() ? GamePadKeys[i] : 0);
    }
    out.F32(SpareFloat);
    out.I32(MusicVolume);
    out.I32(EffectVolume);
    out.WideString(LoadingScreen);
}

bool VoGame::SaveConfig(const wxString& fileName)
{
    if (!m_unreadConfig.empty() && fileName == m_unreadConfig) {
        ReportFailure(wxString::Format(wxS("Could not write %s: it could not be read at start-up and is kept"),
                                       fileName));
        return false;
    }
    VoWriter out;
    WriteConfig(out);
    const VoFileResult saved = VoReplaceFile(VoToUtf8(fileName), out.Bytes());
    if (!saved)
        ReportFailure(wxString::Format(wxS("Could not write %s: %s"), fileName,
                                       VoFromUtf8(saved.Reason)));
    return bool(saved);
}

bool VoGame::SavePlayersState()
{
    // Before the start-up read it, this run's defaults would replace the
    // player's state.
    return m_configLoaded && SaveConfig(wxS("Game.cnf"));
}
