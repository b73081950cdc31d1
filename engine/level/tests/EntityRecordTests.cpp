#include "EntityTestSupport.h"

#include "shell/VoBinary.h"

#include <vector>

namespace {

std::vector<uint8_t> Saved(VoEntity& e)
{
    VoWriter w;
    e.Save(w);
    return w.Bytes();
}

// A hand-built record of an old format version, field by field.
struct OldRecord {
    OldRecord(int32_t v, int32_t l) : version(v), layer(l) {}
    int32_t version;
    int32_t layer;
    int32_t counterIndex = 0;
    std::string name = "Tr\xC3\xA4""d";
    VoWriter w;

    void Text(const std::string& s)
    {
        if (version >= 16) {
            w.WideString(wxString::FromUTF8(s));
        } else {
            w.U32(uint32_t(s.size()));
            w.Raw(s.data(), s.size());
        }
    }

    std::vector<uint8_t> Build(const std::vector<uint8_t>& properties = {0, 0, 0, 0})
    {
        w.I32(12);     // identifier
        w.I32(500);    // render order
        w.I32(3);      // image
        w.I32(4);      // mask
        w.I32(0);      // position type
        w.I32(10);     // x
        w.I32(20);     // y
        w.I32(30);     // z
        w.I32(layer);
        for (uint8_t b : {0, 1, 0, 10, 20, 30}) // force visible .. blue
            w.U8(b);
        w.F32(0.5f);   // transparency
        w.U8(1);       // flip x
        w.U8(0);       // flip y
        w.I32(4);      // hotspot x
        w.I32(5);      // hotspot y
        w.U8(0);       // see-through
        w.F32(2.0f);
        w.F32(3.0f);
        w.F32(0.0f);
        Text(name);
        Text("images/a.tga");
        Text("s.amx");
        w.I32(1000000000);
        for (int i = 0; i < 4; ++i)
            w.U8(0);
        Text("");      // editor script
        w.U8(1);       // collision
        w.I32(counterIndex);
        w.I32(6);      // player number
        Text("");      // stored text
        if (version >= 4) w.U8(1);      // effect
        if (version >= 9) w.U8(1);      // textura compression
        if (version >= 10) {
            w.F32(64.0f);
            Text("snd.wav");
        }
        if (version >= 11) w.F32(0.25f);
        if (version >= 18) w.U8(3);
        if (version >= 20) {
            w.I32(50);
            w.I32(7);
            if (version >= 24) {
                VoLight light;
                light.Enabled = 1;
                light.SpotCutoff = 10.0f;
                light.Save(w);
            }
        }
        w.Raw(properties.data(), properties.size());
        return w.Bytes();
    }
};

bool LoadAt(VoEntity& e, const std::vector<uint8_t>& bytes, VoLevel* level, int32_t version, size_t* rest = nullptr)
{
    level->FileVersion = version;
    VoReader r(bytes);
    bool ok = e.Load(r);
    if (rest)
        *rest = r.Remaining();
    return ok;
}

} // namespace

TEST_F(EntityTest, RecordRoundTripKeepsEveryField)
{
    VoEntity a;
    a.Id = 901;
    a.RenderOrder = 7;
    a.ImageId = 11;
    a.MaskId = 12;
    a.PositionType = 2;
    a.X = -5;
    a.Y = 6;
    a.Z = 7;
    a.Layer = 3;
    a.ForceVisible = true;
    a.InventoryItem = true;
    a.Filter = 1;
    a.Red = 1;
    a.Green = 2;
    a.Blue = 3;
    a.Transparency = 0.25f;
    a.FlipX = true;
    a.FlipY = true;
    a.HotspotX = 8;
    a.HotspotY = -9;
    a.SeeThrough = true;
    a.ScaleX = 1.5f;
    a.ScaleY = 0.5f;
    a.Rotation = 33.0f;
    a.Name = wxString::FromUTF8("Bj\xC3\xB6rn \xF0\x9F\x98\x80");
    a.Texture = wxT("Images\\Tree.TGA");
    a.ScriptFile = wxT("scripts/a.amx");
    a.CreationTime = int64_t(1000000000) * 1000;
    a.Hidden = true;
    a.IndexFlag = true;
    a.EventOnRender = true;
    a.BoundingBox = true;
    a.EditorScriptFile = wxT("ed.amx");
    a.Collision = false;
    a.CounterIndex = 4;
    a.PlayerNum = 2;
    a.StoredText = wxT("kept");
    a.Effect = true;
    a.TexturaCompression = true;
    a.SoundDistance = 12.5f;
    a.SoundFile = wxT("sound/a.wav");
    a.StoredFactor = 3.5f;
    a.RenderMode = 4;
    a.HitPoints = 55;
    a.Experience = 66;
    a.Light.Enabled = 1;
    a.Light.Type = 1;
    a.Light.Position[2] = 3.0f;
    a.Light.Flags[0] = 0;
    a.Light.Flags[3] = 7;
    a.Light.Specular[1] = 0.2f;
    a.Light.SpotExponent = 9.0f;
    a.AddPropertyInt(wxT("i"), 3);
    a.AddPropertyString(wxT("s"), wxT("x"));

    std::vector<uint8_t> bytes = Saved(a);
    // The saved entity keeps its normalised texture.
    EXPECT_EQ(a.Texture, wxT("images/tree.tga"));

    VoEntity b;
    size_t rest = 99;
    ASSERT_TRUE(LoadAt(b, bytes, level, 25, &rest));
    EXPECT_EQ(rest, 0u);
    EXPECT_EQ(Saved(b), bytes);
    EXPECT_EQ(b.Id, 901);
    EXPECT_EQ(b.Layer, 3);
    EXPECT_EQ(b.Name, a.Name);
    EXPECT_EQ(b.Texture, wxT("images/tree.tga"));
    EXPECT_EQ(b.CreationTime, a.CreationTime);
    EXPECT_EQ(b.CounterIndex, 4);
    EXPECT_EQ(b.Light.SpotExponent, 9.0f);
    EXPECT_EQ(b.Light.Flags[0], 0);
    EXPECT_EQ(b.Light.Flags[3], 7);
    EXPECT_EQ(b.Light.Specular[1], 0.2f);
    EXPECT_EQ(b.GetPropertyInt(wxT("i"), 0), 3);
    EXPECT_EQ(b.GetPropertyString(wxT("s"), 0), wxT("x"));
    EXPECT_EQ(b.Image, nullptr);
    EXPECT_TRUE(b.Redraw);
}

TEST_F(EntityTest, TextureNamesAreNormalisedOnSave)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Images\\Tree.TGA", "images/tree.tga"},
        {"a\\\\b", "a/b"},
        {"a\\\\\\b", "a//b"},
        {"A//B", "a/b"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        VoEntity e;
        e.Texture = wxString::FromUTF8(in);
        Saved(e);
        EXPECT_EQ(e.Texture, wxString::FromUTF8(out)) << in;
    }
}

TEST_F(EntityTest, CreationTimeIsStoredInWholeSeconds)
{
    VoEntity e;
    e.CreationTime = int64_t(1000000000) * 1000 + 999;
    std::vector<uint8_t> bytes = Saved(e);
    VoEntity back;
    ASSERT_TRUE(LoadAt(back, bytes, level, 25));
    EXPECT_EQ(back.CreationTime, int64_t(1000000000) * 1000);

    // Before 1970 and beyond the 32-bit range are written as -1, which loads
    // as one second before 1970.
    for (int64_t t : {int64_t(-1), int64_t(2147483647) * 1000}) {
        VoEntity odd;
        odd.CreationTime = t;
        VoEntity loaded;
        ASSERT_TRUE(LoadAt(loaded, Saved(odd), level, 25));
        EXPECT_EQ(loaded.CreationTime, -1000) << t;
    }
}

TEST_F(EntityTest, VersionGatesOfOldRecords)
{
    struct Case {
        int32_t version;
        int32_t storedLayer;
        int32_t layer;
        bool effect;
        bool compression;
        float soundDistance;
        uint8_t renderMode;
        int32_t hitPoints;
        float cutoff;
    };
    const Case cases[] = {
        {3, 1, 2, false, false, 0.0f, 0, 100, 45.0f},
        {4, 1, 2, true, false, 0.0f, 0, 100, 45.0f},
        {10, 1, 2, true, true, 64.0f, 0, 100, 45.0f},
        {15, 1, 2, true, true, 64.0f, 0, 100, 45.0f},
        {16, 1, 2, true, true, 64.0f, 0, 100, 45.0f},
        {19, 1, 2, true, true, 64.0f, 3, 100, 45.0f},
        {22, 1, 2, true, true, 64.0f, 3, 50, 45.0f},
        {22, INT32_MAX, INT32_MIN, true, true, 64.0f, 3, 50, 45.0f}, // wraps around
        {23, 1, 1, true, true, 64.0f, 3, 50, 45.0f},
        {24, 1, 1, true, true, 64.0f, 3, 50, 10.0f},
    };
    for (const Case& c : cases) {
        OldRecord rec{c.version, c.storedLayer};
        // One Int property after the fields: it must be read as a property,
        // so the gates consumed exactly the bytes of that version.
        VoWriter props;
        props.U32(1);
        VoPropertyInt p;
        p.Name = wxT("p");
        p.Values = {3};
        if (c.version >= 16) {
            p.Save(props);
        } else {
            props.U8(VoPropertyTypeInt);
            props.U32(1);
            props.U8('p');
            if (c.version <= 2)
                props.I32(0);
            props.U32(1);
            props.U32(0);
            props.I32(3);
        }
        VoEntity e;
        size_t rest = 99;
        ASSERT_TRUE(LoadAt(e, rec.Build(props.Bytes()), level, c.version, &rest)) << c.version;
        EXPECT_EQ(rest, 0u) << c.version;
        EXPECT_EQ(e.Layer, c.layer) << c.version;
        EXPECT_EQ(e.Name, wxString::FromUTF8("Tr\xC3\xA4""d")) << c.version;
        EXPECT_EQ(e.Texture, wxT("images/a.tga")) << c.version;
        EXPECT_EQ(e.Effect, c.effect) << c.version;
        EXPECT_EQ(e.TexturaCompression, c.compression) << c.version;
        EXPECT_EQ(e.SoundDistance, c.soundDistance) << c.version;
        EXPECT_EQ(e.RenderMode, c.renderMode) << c.version;
        EXPECT_EQ(e.HitPoints, c.hitPoints) << c.version;
        EXPECT_EQ(e.Experience, c.hitPoints == 100 ? 0 : 7) << c.version;
        EXPECT_EQ(e.Light.SpotCutoff, c.cutoff) << c.version;
        EXPECT_EQ(e.Light.Enabled, c.cutoff == 10.0f ? 1 : 0) << c.version;
        EXPECT_EQ(e.GetPropertyInt(wxT("p"), 0), 3) << c.version;
        EXPECT_EQ(e.CreationTime, int64_t(1000000000) * 1000) << c.version;
    }
}

TEST_F(EntityTest, LightRecordLayoutAndVersions)
{
    VoLight light;
    VoWriter w;
    light.Save(w);
    ASSERT_EQ(w.Size(), VoLight::RecordSize);
    // Offsets of the record: enabled, type, position, attenuation, flags,
    // spot direction, colours, cutoff, exponent.
    VoReader r(w.Bytes());
    EXPECT_EQ(r.U8(), 0);
    EXPECT_EQ(r.I32(), 0);
    r.Seek(21);
    EXPECT_EQ(r.F32(), 1.0f);
    r.Seek(33);
    EXPECT_EQ(r.U8(), 1);
    r.Seek(46);
    EXPECT_EQ(r.F32(), -1.0f);
    r.Seek(62);
    EXPECT_EQ(r.F32(), 1.0f); // ambient alpha
    r.Seek(98);
    EXPECT_EQ(r.F32(), 45.0f);
    EXPECT_EQ(r.F32(), 2.0f);

    VoLight changed;
    changed.Enabled = 1;
    changed.Diffuse[1] = 0.25f;
    VoWriter cw;
    changed.Save(cw);
    VoLight back;
    VoReader old(cw.Bytes());
    EXPECT_TRUE(back.Load(old, 23));
    EXPECT_EQ(old.Position(), 0u); // nothing read before version 24
    EXPECT_EQ(back.Enabled, 0);
    VoReader now(cw.Bytes());
    EXPECT_TRUE(back.Load(now, 24));
    EXPECT_EQ(back.Diffuse[1], 0.25f);
    EXPECT_EQ(back.Enabled, 1);
    VoReader cut(cw.Bytes().data(), 105);
    VoLight partial;
    EXPECT_FALSE(partial.Load(cut, 25));
    EXPECT_EQ(partial.Enabled, 0);
}

TEST_F(EntityTest, PropertiesWithSaveFlagClearAreNotStored)
{
    VoEntity e;
    e.AddPropertyInt(wxT("a"), 1);
    e.AddPropertyFloat(wxT("b"), 2.0);
    e.AddPropertyString(wxT("c"), wxT("3"));
    e.FindProperty(wxT("b"))->SaveFlag = false;
    VoEntity back;
    ASSERT_TRUE(LoadAt(back, Saved(e), level, 25));
    EXPECT_EQ(back.Properties.size(), 2u);
    EXPECT_EQ(back.FindProperty(wxT("b")), nullptr);
}

TEST_F(EntityTest, DamagedRecordsFailCleanly)
{
    VoEntity full;
    full.Name = wxT("abc");
    full.AddPropertyString(wxT("p"), wxT("value"));
    std::vector<uint8_t> whole = Saved(full);
    // Every cut fails, leaves the reader failed and never reads past the end.
    for (size_t cut = 0; cut < whole.size(); cut += 3) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
        VoEntity e;
        level->FileVersion = 25;
        VoReader r(part);
        EXPECT_FALSE(e.Load(r)) << "cut at " << cut;
        EXPECT_FALSE(r.Ok());
    }

    // A string count larger than the data, at the name.
    std::vector<uint8_t> hostile = whole;
    size_t nameAt = 69;
    hostile[nameAt + 3] = 0x7F;
    VoEntity h;
    EXPECT_FALSE(LoadAt(h, hostile, level, 25));

    // An unknown property type is a record of that byte alone: it makes
    // nothing, and the record after it and the entity still load.
    for (uint8_t type : {0, 7, 255}) {
        OldRecord rec{25, 2};
        std::vector<uint8_t> props = {2, 0, 0, 0, type, 1, 1, 0, 0, 0, 'x', 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0};
        VoEntity u;
        size_t rest = 0;
        EXPECT_TRUE(LoadAt(u, rec.Build(props), level, 25, &rest)) << int(type);
        ASSERT_EQ(u.Properties.size(), 1u) << int(type);
        EXPECT_EQ(u.GetPropertyInt(wxT("x"), 0), 9) << int(type);
        EXPECT_EQ(rest, 0u) << int(type);
    }

    // A property count larger than the data.
    OldRecord many{25, 2};
    VoEntity m;
    EXPECT_FALSE(LoadAt(m, many.Build({0xFF, 0xFF, 0xFF, 0xFF, 1}), level, 25));
    EXPECT_TRUE(m.Properties.empty());

    // Old 8-bit strings longer than 1000 bytes are read whole, and the
    // fields after them stay in step.
    OldRecord longName{15, 1};
    longName.name = std::string(5000, 'x');
    VoEntity l;
    size_t left = 99;
    ASSERT_TRUE(LoadAt(l, longName.Build(), level, 15, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(l.Name.length(), 5000u);
    EXPECT_EQ(l.Texture, wxT("images/a.tga"));
}
