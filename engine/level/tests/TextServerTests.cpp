/*
 * Tests for VoTextServer that build binary language files in memory, write them under a language
 * folder and load them through Init or Load. Each file holds a flag byte, a 32-bit entry count, an
 * index of identifier, offset and byte length per entry, and then UTF-16 texts. GetText and
 * ReplaceTags then show how "#i…#" tags and "#n" line breaks expand. The tests also cover editor
 * mode, duplicate identifiers, the right-to-left byte, failed loads that keep the old texts,
 * limits on recursive or huge expansions, and the log lines written for damaged files.
 */
#include "ShellTestSupport.h"

#include "shell/VoTextServer.h"
#include "level/VoGame.h"

namespace {

// Writes each UTF-16 code unit of the text through PutU16. When terminator is set, one zero unit
// follows, which adds two bytes to the text's length.
std::vector<uint8_t> Utf16(const std::u16string& text, bool terminator)
{
    std::vector<uint8_t> out;
    for (char16_t u : text)
        PutU16(out, u);
    if (terminator)
        PutU16(out, 0);
    return out;
}

struct Entry {
    std::string id;
    std::u16string text;
    bool terminator = false;
};

// A language file: the flag, the index, then the texts in order.
std::vector<uint8_t> LanguageFile(uint8_t rightToLeft, const std::vector<Entry>& entries)
{
    // The index size is 5 for the flag byte and the 4-byte count, plus 12 + identifier bytes per
    // entry (length field, offset, byte length). For "HELLO" and "NAME" it is 5 + 17 + 16 = 38, so
    // the first text starts at byte 38.
    size_t indexSize = 5;
    for (const Entry& e : entries)
        indexSize += 12 + e.id.size();
    std::vector<uint8_t> out{rightToLeft};
    std::vector<uint8_t> texts;
    PutU32(out, uint32_t(entries.size()));
    for (const Entry& e : entries) {
        std::vector<uint8_t> text = Utf16(e.text, e.terminator);
        PutU32(out, uint32_t(e.id.size()));
        PutBytes(out, e.id);
        // Offsets count from the start of the file: the whole index size plus the bytes of the
        // texts already queued before this one.
        PutU32(out, uint32_t(indexSize + texts.size()));
        // The byte length, which includes the zero terminator when the entry asks for one.
        PutU32(out, uint32_t(text.size()));
        texts.insert(texts.end(), text.begin(), text.end());
    }
    out.insert(out.end(), texts.begin(), texts.end());
    return out;
}

class TextServer : public ShellTest {
protected:
    void Write(const std::string& language, const std::vector<uint8_t>& file)
    {
        dir.Write(language + "/language.dat", file);
    }

    // Logs at level 1 into "texts.info_log.txt".
    void LogErrors()
    {
        app.AppTitle = wxS("texts");
        app.LogInRelease = 1;
        StartLogs();
    }

    // Each test gets a fresh server; the app and the folder come from ShellTest.
    VoTextServer server;
};

TEST_F(TextServer, ExpandsNestedTagsAndLineBreaks)
{
    Write("english", LanguageFile(0, {{"HELLO", u"Hi #iNAME#"},
                                      {"NAME", u"Bob"},
                                      {"MAIN MENU", u"Menu", true},
                                      {"UNI", u"\u00c4rger \U0001F600"}}));
    app.Game->Language = wxS("english");
    // Init takes its language from app.Game->Language, as the next check shows.
    server.Init();
    EXPECT_EQ(server.Language, wxS("english"));
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"#iHELLO#!#nBye", L"Hi Bob!\nBye"},
        {L"#iMAIN MENU#", L"Menu"},
        {L"#iNAME# and #iNAME##NEnd", L"Bob and Bob\nEnd"},
        {L"#iX then #iNAME#", L"iNAME#"},
        {L"#iUNKNOWN#<", L"<"},
        {L"no tags", L"no tags"},
        {L"#i unterminated #nline", L"nline"},
        {L"#iUNI#", L"\u00c4rger \U0001F600"},
    };
    // "#iX then #iNAME#" reads "X then " as one unknown identifier and drops it, which leaves
    // "iNAME#". "#i unterminated #nline" likewise drops " unterminated " and keeps "nline". "#N"
    // breaks a line just as "#n" does.
    for (const auto& c : cases)
        EXPECT_EQ(server.ReplaceTags(c.in), wxString(c.out)) << c.in;
}

TEST_F(TextServer, UnknownIdentifiersShowInEditorModeOnly)
{
    Write("english", LanguageFile(0, {{"KNOWN", u"yes"}}));
    ASSERT_TRUE(server.Load(wxS("english")));
    // Outside editor mode an unknown identifier expands to nothing.
    EXPECT_EQ(server.GetText(wxS("#iMISSING ONE#")), wxS(""));
    EXPECT_EQ(server.ReplaceTags(wxS("[#iMISSING#][#iKNOWN#]")), wxS("[][yes]"));
    // With StartWithEditor set, unknown identifiers show as their bare name instead.
    app.StartWithEditor = 1;
    EXPECT_EQ(server.GetText(wxS("#iMISSING ONE#")), wxS("MISSING ONE"));
    EXPECT_EQ(server.ReplaceTags(wxS("[#iMISSING#][#iKNOWN#]")), wxS("[MISSING][yes]"));
}

TEST_F(TextServer, TextsWithAndWithoutTerminatorAndLaterDuplicatesWin)
{
    // Texts may share bytes: B starts inside A's text.
    std::vector<uint8_t> file{0};
    PutU32(file, 3);
    const std::pair<std::string, std::pair<uint32_t, uint32_t>> index[] = {
        {"A", {0, 8}}, {"B", {2, 6}}, {"A", {0, 6}}};
    // Every identifier is one byte, so each index entry takes 12 + 1 = 13 bytes. The texts start
    // after 5 + 39 bytes. "abc" plus its terminator is 8 bytes: A at {0,8} ends at the zero, B at
    // {2,6} starts at "b", and the second A at {0,6} has no terminator.
    size_t textBase = 5 + 3 * 13;
    for (const auto& [id, place] : index) {
        PutU32(file, uint32_t(id.size()));
        PutBytes(file, id);
        PutU32(file, uint32_t(textBase + place.first));
        PutU32(file, place.second);
    }
    std::vector<uint8_t> text = Utf16(u"abc", true);
    file.insert(file.end(), text.begin(), text.end());
    Write("english", file);
    ASSERT_TRUE(server.Load(wxS("english")));
    EXPECT_EQ(server.GetText(wxS("#iA#")), wxS("abc"));
    EXPECT_EQ(server.GetText(wxS("#iB#")), wxS("bc"));
    // The two entries named A share one item, so the index yields only two.
    EXPECT_EQ(server.Items.size(), 2u);
    // A text cut at its first zero unit.
    Write("german", LanguageFile(0, {{"Z", std::u16string(u"ab\0cd", 5)}}));
    ASSERT_TRUE(server.Load(wxS("german")));
    EXPECT_EQ(server.GetText(wxS("#iZ#")), wxS("ab"));
}

TEST_F(TextServer, RightToLeftFollowsTheLoadedLanguage)
{
    Write("hebrew", LanguageFile(7, {{"T", u"x"}}));
    Write("english", LanguageFile(0, {{"T", u"y"}}));
    ASSERT_TRUE(server.Load(wxS("hebrew")));
    // The flag byte is stored unchanged, so 7 stays 7 rather than becoming 1.
    EXPECT_EQ(server.RightToLeft, 7); // the byte as it stands
    ASSERT_TRUE(server.Load(wxS("english")));
    EXPECT_EQ(server.RightToLeft, 0);
}

TEST_F(TextServer, MissingLanguageKeepsTheOldTextsButTakesTheName)
{
    Write("hebrew", LanguageFile(1, {{"T", u"old"}}));
    ASSERT_TRUE(server.Load(wxS("hebrew")));
    // A missing folder makes Load return false. It still records the requested name but keeps the
    // earlier texts and the right-to-left flag.
    EXPECT_FALSE(server.Load(wxS("klingon")));
    EXPECT_EQ(server.Language, wxS("klingon"));
    EXPECT_EQ(server.GetText(wxS("#iT#")), wxS("old"));
    EXPECT_TRUE(server.RightToLeft);
    // A fresh server with no file expands every tag to nothing.
    VoTextServer empty;
    // The default language of a new server is "english".
    EXPECT_EQ(empty.Language, wxS("english"));
    EXPECT_FALSE(empty.Load(wxS("english")));
    EXPECT_EQ(empty.ReplaceTags(wxS("a#iT#b")), wxS("ab"));
}

TEST_F(TextServer, LanguageFolderIsFoundWhateverItsCase)
{
    Write("French", LanguageFile(0, {{"T", u"oui"}}));
    dir.Write("French/LANGUAGE.DAT", dir.Read("French/language.dat"));
    // Only "French/LANGUAGE.DAT" is left, so Load("french") has to match both the folder and the
    // file name regardless of letter case.
    std::remove("French/language.dat");
    ASSERT_TRUE(server.Load(wxS("french")));
    EXPECT_EQ(server.GetText(wxS("#iT#")), wxS("oui"));
    // The language's file is not kept in the cache.
    wxString name = wxS("french/language.dat");
    EXPECT_EQ(app.LocateFile(name), 3);
}

TEST_F(TextServer, SelfReferencingTextsStopExpanding)
{
    Write("english", LanguageFile(0, {{"SELF", u"#iSELF#"},
                                      {"GROW", u"x#iGROW#"},
                                      {"TWICE", u"#iTWICE##iTWICE#"},
                                      {"PING", u"a#iPONG#"},
                                      {"PONG", u"b#iPING#"},
                                      {"OK", u"fine"}}));
    ASSERT_TRUE(server.Load(wxS("english")));
    // A text that is exactly its tag ends the expansion there.
    EXPECT_EQ(server.ReplaceTags(wxS("#iSELF# #iOK##n")), wxS("#iSELF# #iOK#\n"));
    for (const wchar_t* text : {L"#iGROW#", L"#iTWICE#", L"#iPING# #iOK#"}) {
        wxString result = server.ReplaceTags(text);
        // GROW keeps growing, TWICE doubles and PING/PONG cycle. Each must end below 100000
        // characters while still holding an unexpanded "#i" tag.
        EXPECT_LT(result.length(), 100000u) << text;
        EXPECT_NE(result.find(wxS("#i")), wxString::npos) << text;
    }
    // "xxx" shows that GROW went through at least three rounds before stopping.
    EXPECT_EQ(server.ReplaceTags(wxS("#iGROW#")).substr(0, 3), wxS("xxx"));
}

// One tag whose text names a long text many times: a single replacement
// would make millions of characters. The expansion stops before it, within
// the length that any expansion may reach.
TEST_F(TextServer, OneReplacementCannotGrowTheTextBeyondTheLimit)
{
    std::u16string many;
    for (int i = 0; i < 1600; ++i)
        many += u"#iBIG#";
    // MANY names BIG 1600 times, so one full replacement would give 1600 × 9999, about 16 million
    // characters.
    Write("english", LanguageFile(0, {{"BIG", std::u16string(9999, u'w')}, {"MANY", many}}));
    ASSERT_TRUE(server.Load(wxS("english")));
    const wxString result = server.ReplaceTags(wxS("#iMANY#"));
    EXPECT_LE(result.length(), size_t(1) << 18);
    // MANY was replaced but its BIG tags were not, so the result starts with the literal tag and
    // stays within 1 << 18 = 262144 characters.
    EXPECT_EQ(result.substr(0, 6), wxS("#iBIG#"));
    // Within the limit the same texts expand in full.
    EXPECT_EQ(server.ReplaceTags(wxS("#iBIG##iBIG#")), wxString(2 * 9999, 'w'));
}

// Tags expanded one after another keep their order and need no search
// through what came before them; a "#" left of a tag can open a new tag
// with the start of its text.
TEST_F(TextServer, ChainsOfTagsExpandInOrder)
{
    std::vector<Entry> entries;
    for (int i = 0; i < 50; ++i) {
        const std::string next = "#iC" + std::to_string(i + 1) + "#";
        // Entry Ci holds "c#iC(i+1)#", so expanding C0 walks the chain C0 → C1 → … → C50 and
        // collects 50 "c" before "end".
        entries.push_back({"C" + std::to_string(i), u"c" + std::u16string(next.begin(), next.end())});
    }
    entries.push_back({"C50", u"end"});
    entries.push_back({"I", u"iOK#"});
    entries.push_back({"OK", u"fine"});
    Write("english", LanguageFile(0, entries));
    ASSERT_TRUE(server.Load(wxS("english")));
    EXPECT_EQ(server.ReplaceTags(wxS("<#iC0#>")), wxS("<") + wxString(50, 'c') + wxS("end>"));
    // "x##iI#" expands "#iI#" to "iOK#". The "#" before it then forms "#iOK#", which becomes
    // "fine".
    EXPECT_EQ(server.ReplaceTags(wxS("x##iI#")), wxS("xfine"));
}

// A text of an odd byte length keeps its last byte as a character of its
// own (its high byte zero), with a log line.
TEST_F(TextServer, OddLengthKeepsTheLastCharacter)
{
    LogErrors();
    std::vector<uint8_t> file = LanguageFile(0, {{"ODD", u"H\u00e9llo"}, {"ONE", u"A"}});
    // Each entry's length field: after the flag, the count, and the
    // entry's identifier length, identifier and offset.
    const size_t oddLength = 5 + 4 + 3 + 4;
    // ONE's length field follows ODD's length (4), ONE's identifier length (4), "ONE" (3) and its
    // offset (4), which puts it at byte 31.
    const size_t oneLength = oddLength + 4 + 4 + 3 + 4;
    file[oddLength] = 9;
    // "Héllo" was 10 bytes and "A" 2. Changing the first byte of each length field makes them 9
    // and 1, as the log line checks.
    file[oneLength] = 1;
    Write("english", file);
    ASSERT_TRUE(server.Load(wxS("english")));
    // The 9 bytes give four full units and a last byte "o", which stays a character of its own, so
    // the text still reads "Héllo".
    EXPECT_EQ(server.GetText(wxS("#iODD#")), wxString::FromUTF8("H\xc3\xa9llo"));
    EXPECT_EQ(server.GetText(wxS("#iONE#")), wxS("A"));
    EXPECT_NE(ReadLog("texts.info_log.txt").find(wxS("text of #iODD# has an odd length of 9 bytes")),
              wxString::npos);
}

TEST_F(TextServer, DamagedIndexKeepsThePreviousLanguage)
{
    LogErrors();
    Write("english", LanguageFile(0, {{"T", u"kept"}}));
    ASSERT_TRUE(server.Load(wxS("english")));

    // The file has a flag byte and then a count of 0xFFFFFFFF entries.
    std::vector<uint8_t> hugeCount{1};
    PutU32(hugeCount, 0xFFFFFFFFu);
    std::vector<uint8_t> longIdentifier{1};
    PutU32(longIdentifier, 1);
    // The one identifier claims 10000 bytes, one over the 9999 allowed.
    PutU32(longIdentifier, 10000);
    PutBytes(longIdentifier, std::string(10008, 'a'));
    std::vector<uint8_t> cutShort = LanguageFile(1, {{"T", u"x"}, {"U", u"y"}});
    // The file keeps the flag, the count and the first 13-byte entry, plus 11 of the second
    // entry's 13 bytes.
    cutShort.resize(5 + 13 + 11);
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const wchar_t* logged;
    } cases[] = {
        {"empty", {}, L"cut short before the entry count"},
        {"count", hugeCount, L"4294967295 entries do not fit the file"},
        {"identifier", longIdentifier, L"identifier 0 is 10000 bytes long (at most 9999)"},
        {"cut", cutShort, L"index cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.name, c.file);
        EXPECT_FALSE(server.Load(wxString::FromAscii(c.name)));
        EXPECT_EQ(server.Language, wxString::FromAscii(c.name));
        EXPECT_EQ(server.GetText(wxS("#iT#")), wxS("kept"));
        // Each damaged file has flag 1, so a false flag shows that the English file's flag 0 was
        // kept.
        EXPECT_FALSE(server.RightToLeft);
        // Loading is cleared again after every failed load.
        EXPECT_FALSE(server.Loading);
        EXPECT_NE(ReadLog("texts.info_log.txt").find(wxS("Language file ") + wxString::FromAscii(c.name) +
                                                     wxS("/language.dat: ") + c.logged),
                  wxString::npos);
    }
}

TEST_F(TextServer, TextsPastTheEndOrTooLongAreLoggedAndNeverOverrun)
{
    LogErrors();
    std::u16string longText(12000, u'w');
    std::vector<uint8_t> file = LanguageFile(0, {{"LONG", longText}, {"PAST", u"p"}, {"OK", u"ok"}});
    // Point PAST's text (the second entry) past the end of the file.
    size_t pastOffset = 5 + (12 + 4) + 4 + 4;
    file[pastOffset] = 0xF0;
    // The log reports the offset as 65520, beyond the end of the file.
    file[pastOffset + 1] = 0xFF;
    Write("english", file);
    // Load returns false, yet the other texts load. LONG's 24000 bytes are cut to 19998, which is
    // 9999 characters.
    EXPECT_FALSE(server.Load(wxS("english")));
    EXPECT_EQ(server.GetText(wxS("#iLONG#")), wxString(9999, 'w'));
    EXPECT_EQ(server.GetText(wxS("#iPAST#")), wxS(""));
    EXPECT_EQ(server.GetText(wxS("#iOK#")), wxS("ok"));
    wxString log = ReadLog("texts.info_log.txt");
    EXPECT_NE(log.find(wxS("text of #iLONG# is 24000 bytes long (at most 19998): cut")), wxString::npos);
    EXPECT_NE(log.find(wxS("text of #iPAST# (2 bytes at 65520) lies past the end")), wxString::npos) << log;
}

}  // namespace
