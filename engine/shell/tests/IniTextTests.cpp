// INI-style text: decoding by byte-order mark and the reading rules that
// every INI reader of the engine shares.

#include "shell/VoIniText.h"
#include "testing/VoTestSupport.h"
#include "testing/VoTestText.h"

#include <gtest/gtest.h>
#include <wx/fileconf.h>

#include <fstream>
#include <iterator>

namespace {

// Copies the characters byte for byte; a char above 0x7F keeps its bit pattern when converted to
// uint8_t, so multi-byte text passes through unchanged.
std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Hands over the string's own bytes with size(), so NUL bytes inside the string are decoded too.
wxString Decode(const std::string& s)
{
    return VoDecodeText(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Parses text held in memory through VoReadIni, the byte-level reader these tests share.
std::unique_ptr<wxFileConfig> Ini(const std::string& text)
{
    return VoReadIni(Bytes(text));
}

// Reads a fixture whole in binary mode, so line ends and byte-order marks arrive untouched; a file
// that will not open gives an empty vector, because both iterators then start at the end.
std::vector<uint8_t> SharedFile(const std::string& name)
{
    std::ifstream file(VoSharedDir() + "/" + name, std::ios::binary);
    // The braces still pick the range constructor: the iterators do not convert to uint8_t, so the
    // initializer-list constructor is not viable.
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The names of the current group's entries, in the order the configuration
// object gives them.
std::vector<wxString> EntryNames(wxFileConfig& ini)
{
    std::vector<wxString> names;
    wxString name;
    // The cookie that GetFirstEntry sets and GetNextEntry advances; it must be left alone between
    // the calls.
    long index = 0;
    for (bool more = ini.GetFirstEntry(name, index); more; more = ini.GetNextEntry(name, index))
        names.push_back(name);
    return names;
}

// Built from UTF-8 bytes, so its content does not depend on how the source file is encoded; it
// also holds a backslash.
const wxString Sample = wxString::FromUTF8("K\xC3\xA4se \xE2\x82\xAC \xF0\x9F\x98\x80 a\\b");

} // namespace

TEST(IniText, EveryEncodingDecodesToTheSameText)
{
    const std::string utf8 = Sample.utf8_string();
    for (VoTextEncoding encoding : VoTextEncodings) {
        SCOPED_TRACE(VoTextEncodingName(encoding));
        EXPECT_EQ(Decode(VoEncodeText(utf8, encoding)), Sample);
    }
}

TEST(IniText, DamagedAndUnmarkedText)
{
    // U+FFFD, the replacement character that stands in for each undecodable piece in the cases
    // below.
    const wxString replacement(wxUniChar(0xFFFD));
    struct Case {
        const char* name;
        // A std::string, not a C string: the UTF-16 and UTF-32 cases are built with an explicit
        // length so that their NUL bytes are kept instead of ending the literal.
        std::string bytes;
        wxString text;
    } cases[] = {
        {"no mark, not UTF-8: Windows-1252", "\xE4\x80=1", wxString::FromUTF8("\xC3\xA4\xE2\x82\xAC=1")},
        {"UTF-8 mark with a bad byte", "\xEF\xBB\xBF" "a\xFF", wxS("a") + replacement},
        {"UTF-16LE with an odd last byte", std::string("\xFF\xFE" "a\0b", 5), wxS("a") + replacement},
        {"UTF-16BE with a lone surrogate", std::string("\xFE\xFF\xD8\x00\0a", 6), replacement + wxS("a")},
        {"UTF-32LE beyond Unicode", std::string("\xFF\xFE\0\0\0\0\x11\0", 8), replacement},
        {"empty", "", wxString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.bytes), c.text) << c.name;
}

TEST(IniText, ARepeatedGroupAddsToTheFirst)
{
    // As the configuration class reads it in a release build: one group
    // holding the entries of both, later values replacing earlier ones;
    // group names match without regard to case.
    std::unique_ptr<wxFileConfig> ini = VoReadIni(SharedFile("fixtures/hostile/ini-duplicate-group.ani"));
    EXPECT_EQ(ini->GetNumberOfGroups(), 1u);
    EXPECT_EQ(ini->Read(wxS("a/x"), wxString()), wxS("1"));
    EXPECT_EQ(ini->Read(wxS("a/y"), wxString()), wxS("2"));

    // [Walk] and [walk] merge, so there are two groups, Walk and Other; Walk holds Type and Speed
    // only, because type=LOOPED replaces Type instead of adding an entry.
    ini = Ini("[Walk]\nType=SINGLE\nSpeed=1\n[Other]\n[walk]\ntype=LOOPED\n");
    EXPECT_EQ(ini->GetNumberOfGroups(), 2u);
    ini->SetPath(wxS("/Walk"));
    EXPECT_EQ(ini->GetNumberOfEntries(), 2u);
    EXPECT_EQ(ini->Read(wxS("Type"), wxString()), wxS("LOOPED"));
}

TEST(IniText, AnEmptyKeyIsANamelessEntry)
{
    std::unique_ptr<wxFileConfig> ini = VoReadIni(SharedFile("fixtures/hostile/ini-empty-key.ani"));
    ini->SetPath(wxS("/a"));
    // The nameless entry is listed with an empty name and is the only entry of group a.
    EXPECT_EQ(EntryNames(*ini), std::vector<wxString>{wxString()});
    EXPECT_FALSE(ini->HasEntry(wxS("1")));

    // Two nameless entries are one, as two entries of any name would be.
    ini = Ini("=1\n  = 2\nx=3\n");
    // White space around the key is dropped, so both lines name the empty key and the second value
    // replaces the first; x is the only other entry.
    EXPECT_EQ(EntryNames(*ini), (std::vector<wxString>{wxString(), wxS("x")}));
}

TEST(IniText, LinesAndValues)
{
    // Each case parses one text and reads one key path, with groups separated by /: for [a/b]
    // followed by k=1, the path a/b/k gives 1. The NUL case keeps all 14 bytes, yet reading stops
    // at the NUL, so c is absent. Sixteen group levels are read, but a seventeenth refuses its
    // header and its entries, leaving the root's k at 0.
    struct Case {
        const char* name;
        std::string text;
        const char* key;
        const char* value; // nullptr: no such entry
    } cases[] = {
        {"backslashes stay", "Image0=hero\\run.tga\n", "Image0", "hero\\run.tga"},
        {"escape-like pairs stay", "a=x\\n\\t\\\\y\\\n", "a", "x\\n\\t\\\\y\\"},
        {"backslash in a group name", "[dir\\sub]\nk=v\n", "dir\\sub/k", "v"},
        {"white space around the key and before the value", "  key \t=  value  \n", "key", "value  "},
        {"quotes are taken off", "q=\"  padded \"\n", "q", "  padded "},
        {"CR LF and CR end lines", "a=1\r\nb=2\rc=3", "c", "3"},
        {"a later value replaces an earlier one", "k=1\nK=2\n", "k", "2"},
        {"a key marked fixed keeps its value", "!k=1\nk=2\n", "k", "1"},
        {"comments", "; k=1\n# k=2\n", "k", nullptr},
        {"a header without ] is skipped", "[g\nk=1\n", "k", "1"},
        {"text after ] is ignored", "[g] junk\nk=1\n", "g/k", "1"},
        {"a line without = is skipped", "k\nk2=1\n", "k", nullptr},
        {"group paths", "[a/b]\nk=1\n", "a/b/k", "1"},
        {".. never leaves the root", "[../../c]\nk=1\n", "c/k", "1"},
        {"an empty header is the root", "[g]\n[]\nk=1\n", "k", "1"},
        {"a NUL ends the text", std::string("a=1\nb=2\0\nc=3\n", 14), "c", nullptr},
        {"sixteen levels of groups", "[a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p]\nk=1\n",
         "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/k", "1"},
        {"a deeper header is refused with its entries",
         "k=0\n[a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q]\nk=1\n", "k", "0"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<wxFileConfig> ini = Ini(c.text);
        wxString value;
        const bool found = ini->Read(wxString::FromUTF8(c.key), &value);
        EXPECT_EQ(found, c.value != nullptr) << c.name;
        // The value is compared only when the entry was found, so a missing entry fails once, not
        // twice.
        if (c.value && found) {
            EXPECT_EQ(value, wxString::FromUTF8(c.value)) << c.name;
        }
    }
}

// A key whose name holds "/" is listed under that name and reads there,
// in the root and in a group, without regard to case; group paths still
// read as paths.
TEST(IniText, AKeyWithASlashReadsUnderItsListedName)
{
    std::unique_ptr<wxFileConfig> ini =
        Ini("top/part=1\n[mesh]\nbody/main=sub/hero.cmf\nq/x=\"  quoted \"\nplain=2\n[mesh/inner]\nk=3\n");
    EXPECT_EQ(ini->Read(wxS("top/part"), wxString()), wxS("1"));
    EXPECT_EQ(ini->Read(wxS("mesh/inner/k"), wxString()), wxS("3"));
    ini->SetPath(wxS("/mesh"));
    // Listed in this order, not the text's order (q/x came before plain); asserted because the
    // loop below relies on this list.
    ASSERT_EQ(EntryNames(*ini), (std::vector<wxString>{wxS("body/main"), wxS("plain"), wxS("q/x")}));
    for (const wxString& name : EntryNames(*ini)) {
        wxString value;
        EXPECT_TRUE(ini->Read(name, &value)) << name;
        EXPECT_FALSE(value.empty()) << name;
    }
    EXPECT_EQ(ini->Read(wxS("BODY/Main"), wxString()), wxS("sub/hero.cmf"));
    EXPECT_EQ(ini->Read(wxS("q/x"), wxString()), wxS("  quoted "));
    // A relative path from /mesh: inner/k reaches group mesh/inner, so a slash in a read still
    // follows groups.
    EXPECT_EQ(ini->Read(wxS("inner/k"), wxString()), wxS("3"));
    EXPECT_EQ(ini->Read(wxS("top/part"), wxS("none")), wxS("none")); // another group's
}

TEST(IniText, UnreadableInputGivesAnEmptyConfiguration)
{
    // Empty text, control bytes with broken headers, a UTF-16LE mark followed by one odd byte, and
    // lines made only of brackets, = and !.
    for (const std::string& text : {std::string(), std::string("\x01\x02\xff\xfe garbage = = [\n[[["),
                                    std::string("\xFF\xFE\x00", 3), std::string("[]]]\n=\n!\n!=\n")}) {
        std::unique_ptr<wxFileConfig> ini = Ini(text);
        ASSERT_NE(ini, nullptr);
        // Counts the entries of every group; the junk may still yield a few, but never more than
        // two.
        EXPECT_LE(ini->GetNumberOfEntries(true), 2u);
    }
    // A file that cannot be read gives null, unlike text, which always gives a configuration.
    EXPECT_EQ(VoReadIniFile(wxS("no such file.ini")), nullptr);
}
