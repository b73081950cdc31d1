/*
 * Tests the entity property classes and their binary records. It covers the index rules for
 * setting, reading and removing values, and the neutral results when a value of another kind is
 * used. It checks that entity references are stored as identifiers and resolved through the
 * level's entity table. Records are written by Save and read back by VoReadPropertyRecord at a
 * file version, including old layouts, damaged bytes and unknown types. It also checks the
 * per-name property operations of VoEntity and the wx class information. Saved and Read wrap one
 * writer or reader around a single record, so each case parses its bytes in isolation.
 */
#include "EntityTestSupport.h"

#include "entities/VoProperty.h"
#include "shell/VoBinary.h"

#include <iterator>
#include <vector>

namespace {

// Bytes of one record as Save writes them; empty when the property is not saved.
std::vector<uint8_t> Saved(const VoProperty& p)
{
    VoWriter w;
    p.Save(w);
    return w.Bytes();
}

// Reads one record back at the given version.
std::unique_ptr<VoProperty> Read(const std::vector<uint8_t>& bytes, int32_t version, VoReader* keep = nullptr)
{
    // The reader is copied out through keep so a test can check Ok and Position after the read.
    VoReader r(bytes);
    auto p = VoReadPropertyRecord(r, version);
    if (keep)
        *keep = r;
    return p;
}

// A length as a u32, then the raw bytes with no terminator, the 8-bit name and string form of old
// versions.
void Name8(VoWriter& w, const char* name)
{
    w.U32(uint32_t(strlen(name)));
    w.Raw(name, strlen(name));
}

} // namespace

TEST_F(EntityTest, PropertyIndexRulesForSetGetAndRemove)
{
    VoPropertyInt p;
    p.AddInt(10);
    p.AddInt(20);
    p.SetInt(30, 5);  // past the end: appended as the third value
    p.SetInt(40, -1); // -1 appends
    p.SetInt(21, 1);  // replaces the second value
    EXPECT_EQ(p.Values, (std::vector<int32_t>{10, 21, 30, 40}));
    // Index 4 is one past the last value and -1 is never valid for a read; both give 0.
    EXPECT_EQ(p.GetInt(4), 0);
    EXPECT_EQ(p.GetInt(-1), 0);
    // A remove outside the values changes nothing.
    p.Remove(7);
    EXPECT_EQ(p.GetCount(), 4u);
    p.Remove(0);
    EXPECT_EQ(p.Values, (std::vector<int32_t>{21, 30, 40}));
    p.Remove(-1);
    EXPECT_EQ(p.GetCount(), 3u);
}

TEST_F(EntityTest, ForeignKindOperationsAreNeutral)
{
    VoPropertyInt i;
    VoPropertyFloat f;
    VoPropertyString s;
    VoPropertyEntity e;
    i.AddInt(1);
    f.AddFloat(1.5);
    s.AddString(wxT("x"));
    e.Values.push_back(7);
    // Each loop leaves out the one kind that does hold the tried type, and every value stays as it
    // was.
    for (VoProperty* p : std::initializer_list<VoProperty*>{&i, &s, &e}) {
        p->SetFloat(2.0, 0);
        p->AddFloat(3.0);
        EXPECT_EQ(p->GetFloat(0), 0.0);
        EXPECT_EQ(p->GetCount(), 1u);
    }
    for (VoProperty* p : std::initializer_list<VoProperty*>{&i, &f, &e}) {
        p->SetString(wxT("y"), 0);
        p->AddString(wxT("y"));
        EXPECT_EQ(p->GetString(0), wxString());
        EXPECT_EQ(p->GetCount(), 1u);
    }
    for (VoProperty* p : std::initializer_list<VoProperty*>{&f, &s, &e}) {
        p->SetInt(5, 0);
        p->AddInt(5);
        EXPECT_EQ(p->GetCount(), 1u);
    }
    EXPECT_EQ(f.GetInt(0), 0);
    EXPECT_EQ(s.GetInt(0), 0);
    EXPECT_EQ(i.GetEntity(0), nullptr);
    VoEntity other;
    i.SetEntity(&other, 0);
    i.AddEntity(&other);
    EXPECT_EQ(i.Values, (std::vector<int32_t>{1}));
}

TEST_F(EntityTest, EntityPropertyStoresIdentifiersAndLooksThemUp)
{
    VoEntity target;
    target.Id = 42;
    // GetEntity resolves the stored identifier through this table.
    level->Entities[42] = &target;
    VoPropertyEntity p;
    p.AddEntity(&target);
    p.AddEntity(nullptr);
    EXPECT_EQ(p.GetInt(0), 42);
    // A null entity is stored as identifier 0.
    EXPECT_EQ(p.GetInt(1), 0);
    EXPECT_EQ(p.GetEntity(0), &target);
    EXPECT_EQ(p.GetEntity(1), nullptr);
    level->Entities.erase(42);
    // Once the entity leaves the table the lookup gives null, but the stored identifier 42 is
    // kept.
    EXPECT_EQ(p.GetEntity(0), nullptr);
    EXPECT_EQ(p.GetInt(0), 42);
}

TEST_F(EntityTest, PropertyRecordsRoundTripForAllKinds)
{
    VoPropertyInt i;
    i.Name = wxT("hits");
    // The largest int32 checks that values are not narrowed.
    i.Values = {1, -2, 2147483647};
    VoPropertyFloat f;
    f.Name = wxT("speed");
    // -1e300 does not fit a float, so the record must keep doubles.
    f.Values = {0.1, -1e300};
    VoPropertyString s;
    s.Name = wxString::FromUTF8("n\xC3\xA4me");
    // An empty string between others checks that zero-length values keep their place.
    s.Values = {wxT("a"), wxT(""), wxString::FromUTF8("\xF0\x9F\x98\x80")};
    VoPropertyEntity e;
    e.Name = wxT("");
    e.Values = {5, 0};

    auto i2 = Read(Saved(i), 25);
    ASSERT_TRUE(i2 && i2->IsKindOf(wxCLASSINFO(VoPropertyInt)));
    EXPECT_EQ(i2->Name, i.Name);
    EXPECT_EQ(static_cast<VoPropertyInt&>(*i2).Values, i.Values);
    auto f2 = Read(Saved(f), 25);
    ASSERT_TRUE(f2 && f2->IsKindOf(wxCLASSINFO(VoPropertyFloat)));
    EXPECT_EQ(static_cast<VoPropertyFloat&>(*f2).Values, f.Values);
    auto s2 = Read(Saved(s), 25);
    ASSERT_TRUE(s2 && s2->IsKindOf(wxCLASSINFO(VoPropertyString)));
    EXPECT_EQ(s2->Name, s.Name);
    EXPECT_EQ(static_cast<VoPropertyString&>(*s2).Values, s.Values);
    auto e2 = Read(Saved(e), 25);
    ASSERT_TRUE(e2 && e2->IsKindOf(wxCLASSINFO(VoPropertyEntity)));
    EXPECT_TRUE(e2->Name.empty());
    EXPECT_EQ(static_cast<VoPropertyEntity&>(*e2).Values, e.Values);
    // A read record is marked to be saved.
    EXPECT_TRUE(e2->SaveFlag);

    // Layout of the Int record: type, name, count, (index, value) pairs.
    VoPropertyInt small;
    small.Name = wxT("a");
    small.Values = {9};
    // The 19 bytes are type 1, name length 1 as a little-endian u32, 'a' in two bytes, count 1,
    // index 0 and value 9.
    EXPECT_EQ(Saved(small), (std::vector<uint8_t>{1, 1, 0, 0, 0, 'a', 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0}));
}

TEST_F(EntityTest, SaveFlagClearWritesNothing)
{
    VoPropertyMap map;
    auto kept = std::make_unique<VoPropertyInt>();
    kept->Name = wxT("kept");
    kept->Values = {1};
    auto hidden = std::make_unique<VoPropertyString>();
    hidden->Name = wxT("hidden");
    hidden->SaveFlag = false;
    hidden->Values = {wxT("x")};
    // A property whose SaveFlag is clear writes no record at all, not even its type byte.
    EXPECT_TRUE(Saved(*hidden).empty());

    VoPropertyMap onlyHidden;
    onlyHidden[wxT("hidden")] = std::move(hidden);
    VoWriter w;
    VoSavePropertyList(w, onlyHidden);
    // A list of only unsaved properties writes just a zero count.
    EXPECT_EQ(w.Bytes(), (std::vector<uint8_t>{0, 0, 0, 0}));

    map[wxT("kept")] = std::move(kept);
    map[wxT("hidden")] = std::move(onlyHidden[wxT("hidden")]);
    VoWriter list;
    VoSavePropertyList(list, map);
    VoReader r(list.Bytes());
    // The count covers saved properties only, and the reader ends right after the one record.
    EXPECT_EQ(r.U32(), 1u);
    auto back = VoReadPropertyRecord(r, 25);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Name, wxT("kept"));
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST_F(EntityTest, OldPropertyRecordsVersionTwoAndFifteen)
{
    // Version 2: 8-bit name, a first value before the entries, floats as f32;
    // stored entry indices are ignored.
    VoWriter w;
    // Trace: first value 7, count 2, then pairs (5, 8) and (3, 9); indices 5 and 3 are ignored and
    // the values keep their order, giving 7, 8, 9.
    w.U8(VoPropertyTypeInt);
    Name8(w, "old");
    w.I32(7);
    w.U32(2);
    w.U32(5);
    w.I32(8);
    w.U32(3);
    w.I32(9);
    auto p = Read(w.Bytes(), 2);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Name, wxT("old"));
    EXPECT_EQ(static_cast<VoPropertyInt&>(*p).Values, (std::vector<int32_t>{7, 8, 9}));

    VoWriter f;
    f.U8(VoPropertyTypeFloat);
    Name8(f, "f");
    // First value 0.5, then one entry at index 0 holding -2.25.
    f.F32(0.5f);
    f.U32(1);
    f.U32(0);
    f.F32(-2.25f);
    auto pf = Read(f.Bytes(), 2);
    ASSERT_TRUE(pf);
    EXPECT_EQ(static_cast<VoPropertyFloat&>(*pf).Values, (std::vector<double>{0.5, -2.25}));
    // Written again in the newest layout: f64 values, no first value.
    auto again = Read(Saved(*pf), 25);
    ASSERT_TRUE(again);
    EXPECT_EQ(static_cast<VoPropertyFloat&>(*again).Values, (std::vector<double>{0.5, -2.25}));

    // Version 15: 8-bit strings (UTF-8, else Windows-1252), no first value.
    VoWriter s;
    s.U8(VoPropertyTypeString);
    Name8(s, "t\xC3\xBC");
    // Count 3, then entries at indices 0, 1 and 2; the U32(0) after index 1 is a zero-length
    // string.
    s.U32(3);
    s.U32(0);
    // The 0xE9 byte alone is not valid UTF-8, so this value goes through the Windows-1252 path and
    // equals the UTF-8 form expected below.
    Name8(s, "caf\xE9");
    s.U32(1);
    s.U32(0);
    s.U32(2);
    Name8(s, "z");
    auto ps = Read(s.Bytes(), 15);
    ASSERT_TRUE(ps);
    EXPECT_EQ(ps->Name, wxString::FromUTF8("t\xC3\xBC"));
    EXPECT_EQ(static_cast<VoPropertyString&>(*ps).Values,
              (std::vector<wxString>{wxString::FromUTF8("caf\xC3\xA9"), wxT(""), wxT("z")}));
}

TEST_F(EntityTest, DamagedPropertyRecordsFailWithoutReadingPastTheData)
{
    VoPropertyString s;
    s.Name = wxT("name");
    s.Values = {wxT("abc"), wxT("def")};
    std::vector<uint8_t> whole = Saved(s);
    // Every cut of the record fails the reader and makes no property.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
        VoReader r;
        EXPECT_EQ(Read(part, 25, &r), nullptr) << "cut at " << cut;
        EXPECT_FALSE(r.Ok());
    }

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Each case claims a length far beyond the bytes that follow; the reader must fail instead of
    // reading past them.
    const Case cases[] = {
        {"name longer than the data", {1, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}},
        {"count larger than the data", {1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"string value longer than the data", {3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x0F, 'a', 0}},
    };
    for (const Case& c : cases) {
        VoReader r;
        EXPECT_EQ(Read(c.bytes, 25, &r), nullptr) << c.what;
        EXPECT_FALSE(r.Ok()) << c.what;
    }
}

TEST_F(EntityTest, UnknownPropertyTypesAreRecordsOfOneByte)
{
    // The byte alone is the record: nothing is made, the reader stays good
    // and stands on the next byte.
    for (uint8_t type : {0, 5, 7, 255}) {
        // The bytes after the type look like a name and a count, yet Position 1 shows the reader
        // takes none of them.
        std::vector<uint8_t> bytes = {type, 1, 0, 0, 0, 'x', 0, 0, 0, 0, 0};
        VoReader r;
        EXPECT_EQ(Read(bytes, 25, &r), nullptr) << int(type);
        EXPECT_TRUE(r.Ok()) << int(type);
        EXPECT_EQ(r.Position(), 1u) << int(type);
    }
}

TEST_F(EntityTest, AssignmentCopiesNameAndAppendsValuesButNotTheSaveFlag)
{
    VoPropertyString a;
    a.Name = wxT("a");
    a.SaveFlag = false;
    a.Values = {wxT("1"), wxT("2")};
    VoPropertyString b;
    b.Values = {wxT("0")};
    // Assignment appends to b's values, giving 0, 1, 2, and b keeps its own set SaveFlag instead
    // of a's cleared one.
    b = a;
    EXPECT_EQ(b.Name, wxT("a"));
    EXPECT_TRUE(b.SaveFlag);
    EXPECT_EQ(b.Values, (std::vector<wxString>{wxT("0"), wxT("1"), wxT("2")}));
    // A copy of a, whose flag is clear, still comes out marked to be saved.
    auto copy = VoCopyProperty(a);
    ASSERT_TRUE(copy && copy->IsKindOf(wxCLASSINFO(VoPropertyString)));
    EXPECT_TRUE(copy->SaveFlag);
    EXPECT_EQ(copy->GetCount(), 2u);
}

TEST_F(EntityTest, EntityPropertyOperations)
{
    VoEntity e;
    // A set on a new name makes a property holding that single value.
    e.SetPropertyInt(wxT("n"), 5, 3);
    ASSERT_NE(e.FindProperty(wxT("n")), nullptr);
    EXPECT_TRUE(e.FindProperty(wxT("n"))->IsKindOf(wxCLASSINFO(VoPropertyInt)));
    EXPECT_EQ(e.GetPropertyCount(wxT("n")), 1u);
    EXPECT_EQ(e.GetPropertyInt(wxT("n"), 0), 5);

    e.AddPropertyString(wxT("s"), wxT("one"));
    EXPECT_EQ(e.GetPropertyCount(wxT("s")), 1u);
    // Index 1 is past the single value, so an empty string comes back.
    EXPECT_EQ(e.GetPropertyString(wxT("s"), 1), wxString());
    e.SetPropertyString(wxT("s"), wxT("uno"), 0);
    EXPECT_EQ(e.GetPropertyString(wxT("s"), 0), wxT("uno"));

    // A float under an Int name changes nothing and makes no second property.
    e.SetPropertyFloat(wxT("n"), 2.5, 0);
    e.AddPropertyFloat(wxT("n"), 2.5);
    EXPECT_EQ(e.GetPropertyCount(wxT("n")), 1u);
    EXPECT_EQ(e.GetPropertyFloat(wxT("n"), 0), 0.0);
    // Still only "n" and "s": the float calls on "n" made no Float property.
    EXPECT_EQ(e.Properties.size(), 2u);
    e.AddPropertyFloat(wxT("f"), 2.5);
    // Index 9 is past the end, so 3.5 is appended as the second value.
    e.SetPropertyFloat(wxT("f"), 3.5, 9);
    EXPECT_EQ(e.GetPropertyFloat(wxT("f"), 1), 3.5);

    // Names differ by case.
    e.AddPropertyInt(wxT("N"), 1);
    EXPECT_EQ(e.GetPropertyInt(wxT("n"), 0), 5);
    EXPECT_EQ(e.GetPropertyInt(wxT("N"), 0), 1);

    // Missing names give neutral values and create nothing.
    size_t before = e.Properties.size();
    EXPECT_EQ(e.GetPropertyInt(wxT("none"), 0), 0);
    EXPECT_EQ(e.GetPropertyFloat(wxT("none"), 0), 0.0);
    EXPECT_EQ(e.GetPropertyString(wxT("none"), 0), wxString());
    EXPECT_EQ(e.GetPropertyEntity(wxT("none"), 0), nullptr);
    EXPECT_EQ(e.GetPropertyCount(wxT("none")), 0u);
    e.DeleteProperty(wxT("none"), 0);
    EXPECT_EQ(e.Properties.size(), before);

    // Entity properties read as identifiers; null stores 0.
    VoEntity other;
    other.Id = 77;
    level->Entities[77] = &other;
    e.AddPropertyEntity(wxT("e"), &other);
    // Trace: 77, then null past the end appends 0, then 77 replaces index 1; after the set by the
    // unregistered identifier 12345, index 2 reads 0 and no entity.
    e.SetPropertyEntity(wxT("e"), nullptr, 5);
    e.SetPropertyEntityByID(wxT("e"), 77, 1);
    e.SetPropertyEntityByID(wxT("e"), 12345, -1);
    EXPECT_EQ(e.GetPropertyInt(wxT("e"), 0), 77);
    EXPECT_EQ(e.GetPropertyEntity(wxT("e"), 0), &other);
    EXPECT_EQ(e.GetPropertyEntity(wxT("e"), 1), &other);
    EXPECT_EQ(e.GetPropertyInt(wxT("e"), 2), 0);
    EXPECT_EQ(e.GetPropertyEntity(wxT("e"), 2), nullptr);

    // Delete: past the end keeps everything; the last value drops the
    // property.
    e.DeleteProperty(wxT("s"), 4);
    EXPECT_EQ(e.GetPropertyCount(wxT("s")), 1u);
    // Deleting the only value removes the whole property.
    e.DeleteProperty(wxT("s"), 0);
    EXPECT_EQ(e.FindProperty(wxT("s")), nullptr);
    EXPECT_EQ(e.GetPropertyCount(wxT("s")), 0u);
}

TEST_F(EntityTest, ClassInformationNamesAndBases)
{
    const std::pair<wxClassInfo*, const wxChar*> classes[] = {
        {wxCLASSINFO(VoEntity), wxT("VoEntity")},
        {wxCLASSINFO(VoProperty), wxT("VoProperty")},
        {wxCLASSINFO(VoPropertyInt), wxT("VoPropertyInt")},
        {wxCLASSINFO(VoPropertyFloat), wxT("VoPropertyFloat")},
        {wxCLASSINFO(VoPropertyString), wxT("VoPropertyString")},
        {wxCLASSINFO(VoPropertyEntity), wxT("VoPropertyEntity")},
    };
    for (const auto& [info, name] : classes) {
        EXPECT_EQ(wxString(info->GetClassName()), wxString(name));
        // IsDynamic is false when a class has no constructor function for creation by name.
        EXPECT_FALSE(info->IsDynamic()) << name; // none is made by name
    }
    // The class information places VoEntity under wxTimer.
    EXPECT_TRUE(wxCLASSINFO(VoEntity)->IsKindOf(wxCLASSINFO(wxTimer)));
    EXPECT_TRUE(wxCLASSINFO(VoPropertyEntity)->IsKindOf(wxCLASSINFO(VoProperty)));
    // Entity and Int properties are siblings under VoProperty, so neither is a kind of the other.
    EXPECT_FALSE(wxCLASSINFO(VoPropertyEntity)->IsKindOf(wxCLASSINFO(VoPropertyInt)));
}

TEST_F(EntityTest, PropertyNamesMatchExactlyInShortAndLongLists)
{
    // Names of one length that differ in one place, a name that is the
    // start of another, and names that differ by case; lists of a few
    // names and of many.
    const wxString names[] = {wxT("pokes"), wxT("poker"), wxT("poke"), wxT("Pokes"),
                              wxT("pokes2"), wxT("a"), wxT("b"), wxT("pokes ")};
    const wxString strangers[] = {wxT("pokez"), wxT("pok"), wxT("POKES"), wxT(""), wxT("pokes22")};
    // Lists grow from one name to all eight, covering short and long lists.
    for (size_t count = 1; count <= std::size(names); ++count) {
        VoEntity e;
        for (size_t i = 0; i < count; ++i)
            e.AddPropertyInt(names[i], int(i) + 10);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(e.GetPropertyInt(names[i], 0), int(i) + 10) << count << " " << names[i];
            e.SetPropertyInt(names[i], int(i) + 20, 0);
            EXPECT_EQ(e.GetPropertyInt(names[i], 0), int(i) + 20) << count << " " << names[i];
        }
        // The strangers are near misses: one letter changed, a prefix, all capitals, empty, and an
        // extension. None is found, and deleting one removes nothing.
        for (const wxString& stranger : strangers) {
            EXPECT_EQ(e.FindProperty(stranger), nullptr) << count << " " << stranger;
            e.DeleteProperty(stranger, 0);
        }
        EXPECT_EQ(e.Properties.size(), count);
        // Deleting the first name leaves the others where they were.
        e.DeleteProperty(names[0], 0);
        EXPECT_EQ(e.FindProperty(names[0]), nullptr) << count;
        for (size_t i = 1; i < count; ++i)
            EXPECT_EQ(e.GetPropertyInt(names[i], 0), int(i) + 20) << count << " " << names[i];
    }
}
