// Game-state natives called from small assembled scripts on a bare level:
// the edge cases the fixtures do not reach.
#include "natives/tests/Natives6Harness.h"

#include "shell/VoTextServer.h"

#include <bit>
#include <cmath>

namespace {

// Each test runs on the app's one shared game level, so the selectors and layer shifts that the
// natives write are wiped when the fixture is built and again when it is torn down, and one test's
// values never reach the next.
class GameStateHarness : public Natives6Harness {
protected:
    GameStateHarness() { ResetState(); }
    ~GameStateHarness() override { ResetState(); }

    void ResetState()
    {
        m_level.Selectors.clear();
        m_level.LayerShifts.fill(0);
    }

    // Unlike the base Add, this version sets no name and lets the caller pick the class. The Kind
    // byte is set apart from the C++ type, so Add<VoAnimateEntity>(2) makes an animate entity
    // whose kind reads 2.
    template <class Kind = VoEntity>
    Kind* Add(int kind = 0, int x = 0, int y = 0)
    {
        auto* e = new Kind();
        e->Kind = static_cast<uint8_t>(kind);
        e->X = x;
        e->Y = y;
        e->Id = m_level.NextId++;
        m_level.Entities[e->Id] = e;
        return e;
    }

    // Calls a native that writes a string into an array of 64 cells and
    // answers the result; the text comes back through `text`.
    int32_t InvokeText(const std::string& native, const std::string& args, std::string& text)
    {
        // The text arguments must start with a comma, because they follow buf directly. An empty
        // string calls the native with buf alone.
        VoScript& s = Load(".public run\nrun: proc\ninvoke " + native + " buf" + args +
                           "\nretn\n.data\nbuf: .space 64\n");
        const int32_t result = s.Call(wxS("run"), 0);
        // buf is the script's only data, so it begins at data address 0, and the cells are read
        // from there rather than through a helper procedure like the base class's `where`.
        const int32_t* cells = s.GetDataAddress(0);
        text.clear();
        // Reading stops at the first zero cell or after 64 cells. Each cell is narrowed to one
        // char, so the text is expected one character per cell.
        for (int i = 0; cells && i < 64 && cells[i]; ++i)
            text += char(cells[i]);
        return result;
    }

    // Script floats travel as the cell that holds their bit pattern: F turns an argument into that
    // cell's decimal text, and AsFloat reads a result back.
    static std::string F(float v) { return std::to_string(std::bit_cast<int32_t>(v)); }
    static float AsFloat(int32_t v) { return std::bit_cast<float>(v); }
};

TEST_F(GameStateHarness, EntityFlagsAndValues)
{
    VoEntity* crate = Add();
    const std::string c = Arg(H(crate));
    // Any nonzero argument sets the flag: 5 stores true, just as 1 would.
    EXPECT_EQ(Invoke("SetCollisonWithBoundingBox", c + ", 5"), 0);
    EXPECT_TRUE(crate->BoundingBox);
    EXPECT_EQ(Invoke("SetCollisonWithBoundingBox", c + ", 0"), 0);
    EXPECT_FALSE(crate->BoundingBox);

    // Each Previous is whatever the case before it stored. Storing 256 keeps only the low byte 0,
    // so the call with 200 answers 0. The 200 is then held as the signed byte -56, and the call
    // with 7 answers that.
    struct Case {
        int32_t Value;
        int32_t Previous;
    };
    // The forced-render flag is a signed byte: the low 8 bits are kept.
    for (const Case& k : {Case{1, 0}, Case{0, 1}, Case{256, 0}, Case{200, 0}, Case{7, -56}})
        EXPECT_EQ(Invoke("SetForcedrender", c + ", " + Arg(k.Value)), k.Previous) << k.Value;

    // A new entity starts with 100 hit points and 0 experience. SetHP stores a negative value
    // unchanged.
    EXPECT_EQ(Invoke("GetHP", c), 100);
    EXPECT_EQ(Invoke("GetXP", c), 0);
    Invoke("SetHP", c + ", -5");
    Invoke("SetXP", c + ", 77");
    EXPECT_EQ(crate->HitPoints, -5);
    EXPECT_EQ(Invoke("GetXP", c), 77);

    EXPECT_EQ(Invoke("GetEntityType", c), 0);
    EXPECT_EQ(Invoke("GetEntityType", Arg(H(Add<VoAnimateEntity>(1)))), 1);
    EXPECT_EQ(Invoke("GetEntityType", Arg(H(Add<VoAnimateEntity>(2)))), 2);

    // A handle that names no live entity: defaults, nothing stored.
    for (const char* native : {"SetCollisonWithBoundingBox", "SetForcedrender", "GetHP", "SetHP", "GetEntityType",
                               "SwapMaskChannels", "SetTexturaCompression"})
        EXPECT_EQ(Invoke(native, "12345, 9"), 0) << native;
    // None of the calls with the bad handle wrote anything to the recording session.
    EXPECT_TRUE(m_session.Texts().empty());
}

// An argument n addresses layer n + 1, so only -1 to 4 reach the six layers 0 to 5. Any other
// argument writes nothing and reads back 0, as the cases for -2, 5 and 100 check.
TEST_F(GameStateHarness, LayerShiftsMapArgumentsOneBelowTheLayer)
{
    struct Case {
        int32_t Argument;
        int Layer; // -1: nothing written
    };
    const Case cases[] = {{-2, -1}, {-1, 0}, {0, 1}, {2, 3}, {4, 5}, {5, -1}, {100, -1}};
    for (const Case& c : cases) {
        // The shifts are cleared for each case, so only the current write can show up in the check
        // of all six layers.
        m_level.LayerShifts.fill(0);
        EXPECT_EQ(Invoke("SetLayerShift", Arg(c.Argument) + ", -40"), 0);
        for (int layer = 0; layer < 6; ++layer)
            EXPECT_EQ(m_level.LayerShifts[size_t(layer)], layer == c.Layer ? -40 : 0) << c.Argument;
        EXPECT_EQ(Invoke("GetLayerShift", Arg(c.Argument)), c.Layer >= 0 ? -40 : 0) << c.Argument;
    }
}

TEST_F(GameStateHarness, LineSideAndTriangle)
{
    struct Side {
        float Px, Py, Ax, Ay, Bx, By, Expected;
    };
    // The expected values are the signed distance of P from the line AB. For P(1,2), A(0,0),
    // B(3,4) that is (4·1 − 3·2)/5 = −0.4. A segment of zero length gives 0.
    const Side sides[] = {{3, 4, 0, 0, 0, 10, 3}, {0, 1, 0, 0, 1, 0, -1}, {7, 9, 2, 2, 2, 2, 0},
                          {1, 2, 0, 0, 3, 4, -0.4f}};
    for (const Side& s : sides) {
        const std::string args = F(s.Px) + ", " + F(s.Py) + ", " + F(s.Ax) + ", " + F(s.Ay) + ", " + F(s.Bx) +
                                 ", " + F(s.By);
        EXPECT_FLOAT_EQ(AsFloat(Invoke("GetLineSide", args)), s.Expected) << args;
    }

    struct Point {
        int X, Y, HotX;
        bool Inside;
    };
    // The point tested is X + HotspotX at Y, against the triangle (0,0), (10,0), (0,10). Points on
    // an edge or a corner count as inside. (4,1) with hotspot 2 tests (6,1), which is inside,
    // while (9,1) tests (11,1), which is outside. Both windings of the corners must give the same
    // answer.
    const Point points[] = {{1, 1, 0, true},  {10, 10, 0, false}, {5, 0, 0, true}, {0, 10, 0, true},
                            {-1, 0, 0, false}, {4, 1, 2, true},    {9, 1, 2, false}};
    const std::string clockwise = F(0) + ", " + F(0) + ", " + F(10) + ", " + F(0) + ", " + F(0) + ", " + F(10);
    const std::string other = F(0) + ", " + F(0) + ", " + F(0) + ", " + F(10) + ", " + F(10) + ", " + F(0);
    for (const Point& p : points) {
        VoEntity* e = Add(0, p.X, p.Y);
        e->HotspotX = p.HotX;
        for (const std::string& corners : {clockwise, other})
            EXPECT_EQ(Invoke("IsVisible", Arg(H(e)) + ", " + corners), p.Inside) << p.X << "," << p.Y;
    }
    // A NaN corner makes the point count as outside.
    const std::string withNan = F(std::nanf("")) + ", " + F(0) + ", " + F(10) + ", " + F(0) + ", " + F(0) + ", " + F(10);
    EXPECT_EQ(Invoke("IsVisible", Arg(H(Add(0, 1, 1))) + ", " + withNan), 0);
    // Handle 0 names no entity, so the answer is 0.
    EXPECT_EQ(Invoke("IsVisible", "0, " + clockwise), 0);

    // Position plus hotspot wraps as script arithmetic does: INT32_MAX + 1
    // is INT32_MIN, inside a triangle reaching far to the left.
    VoEntity* edge = Add(0, INT32_MAX, 1);
    edge->HotspotX = 1;
    // At y = 1 this triangle spans x from -3e9 to -3e8, which holds the wrapped point -2147483648.
    // An unwrapped 2147483648 would lie outside it.
    const std::string farLeft = F(-3e9f) + ", " + F(0) + ", " + F(0) + ", " + F(0) + ", " + F(-3e9f) + ", " + F(10);
    EXPECT_EQ(Invoke("IsVisible", Arg(H(edge)) + ", " + farLeft), 1);
}

TEST_F(GameStateHarness, TextResults)
{
    std::string text;
    // The result is the length of the text written, without the terminator.
    EXPECT_EQ(InvokeText("FloatToString", ", " + F(1.5f), text), 8);
    EXPECT_EQ(text, "1.500000");
    EXPECT_EQ(InvokeText("FloatToString", ", " + F(-0.25f), text), 9);
    EXPECT_EQ(text, "-0.250000");

    m_level.LevelFile = wxS("levels/castle.lvl");
    struct Case {
        int32_t Max;
        const char* Expected;
    };
    // Max caps the number of characters copied. A negative Max, like one past the length, gives
    // the whole 17-character name, and 0 gives an empty text.
    for (const Case& c : {Case{3, "lev"}, Case{0, ""}, Case{-1, "levels/castle.lvl"}, Case{100, "levels/castle.lvl"}}) {
        EXPECT_EQ(InvokeText("GetLevelName", ", " + Arg(c.Max), text), int32_t(strlen(c.Expected)));
        EXPECT_EQ(text, c.Expected);
    }
}

TEST_F(GameStateHarness, SelectorMembershipAndRandom)
{
    VoEntity* crate = Add();
    // Asking about a selector name not yet known creates an empty selector under that name and
    // answers 0.
    EXPECT_EQ(Invoke("FindInSelector", "\"fresh\", " + Arg(H(crate))), 0);
    ASSERT_TRUE(m_level.Selectors.count(wxS("fresh")));
    EXPECT_TRUE(m_level.Selectors[wxS("fresh")].empty());
    m_level.AddToSelector(wxS("Team"), crate->Id);
    EXPECT_EQ(Invoke("FindInSelector", "\"Team\", " + Arg(H(crate))), 1);
    // Selector names are matched case-sensitively, so "team" is not "Team".
    EXPECT_EQ(Invoke("FindInSelector", "\"team\", " + Arg(H(crate))), 0);
    EXPECT_EQ(Invoke("FindInSelector", "\"Team\", 0"), 0);

    // VoRandom(0) and VoRandom(1) always give 0. A negative bound acts like its absolute value,
    // and results never exceed 32767, however large the bound.
    EXPECT_EQ(Invoke("VoRandom", "0"), 0);
    EXPECT_EQ(Invoke("VoRandom", "1"), 0);
    for (int i = 0; i < 50; ++i) {
        const int32_t negative = Invoke("VoRandom", "-5");
        EXPECT_TRUE(negative >= 0 && negative <= 4) << negative;
        EXPECT_LE(Invoke("VoRandom", "100000"), 32767);
    }
}

} // namespace

namespace {

TEST_F(GameStateHarness, BearingsBetweenEntities)
{
    struct Case {
        int Dx, Dy; // the second entity relative to the first
        float Degrees;
    };
    // Bearings count counterclockwise from up (negative y): left is 90, down is 180, right is 270,
    // and two entities at one point give -1. For (30,10), atan(10/30) is about 18.43°, so the
    // bearing is 270 − 18.43 = 251.565.
    const Case cases[] = {{0, 0, -1.0f},    {0, 10, 180.0f},   {0, -10, 0.0f},  {10, 0, 270.0f},
                          {-10, 0, 90.0f},  {10, 10, 225.0f},  {10, -10, 315.0f}, {-10, 10, 135.0f},
                          {-10, -10, 45.0f}, {30, 10, 251.56505f}, {-10, 20, 153.43495f}};
    VoEntity* from = Add(0, 100, 100);
    for (const Case& c : cases) {
        VoEntity* to = Add(0, 100 + c.Dx, 100 + c.Dy);
        EXPECT_FLOAT_EQ(AsFloat(Invoke("GetEntityDirection", Arg(H(from)) + ", " + Arg(H(to)))), c.Degrees)
            << c.Dx << "," << c.Dy;
    }
    // The hotspot moves the reference point; a null handle gives 0.
    VoEntity* right = Add(0, 110, 110);
    // With hotspot 10 the reference point of `from` becomes (110,100). `right`, at (110,110), then
    // lies straight below it, so the bearing is 180.
    from->HotspotX = 10;
    EXPECT_FLOAT_EQ(AsFloat(Invoke("GetEntityDirection", Arg(H(from)) + ", " + Arg(H(right)))), 180.0f);
    // A null handle on either side answers 0, not the -1 of coinciding points.
    EXPECT_EQ(Invoke("GetEntityDirection", Arg(H(from)) + ", 0"), 0);
    EXPECT_EQ(Invoke("GetEntityDirection", "0, " + Arg(H(from))), 0);

    // Reference points and their differences wrap as script arithmetic
    // does: INT32_MAX + 10 lies far to the left of 0.
    struct Wrap {
        int32_t X, HotX, OtherX, OtherY;
        float Degrees;
    };
    const Wrap wraps[] = {
        {INT32_MAX, 10, 0, 0, 270.0f},           // same row: the other lies to the right
        {INT32_MAX, 10, 10, 10, 90.0f},          // the x difference wraps to INT32_MAX
        {INT32_MIN, -1, INT32_MAX, 10, 180.0f},  // same column after the wrap
    };
    // Each case adds two new entities. In the third case INT32_MIN + (-1) wraps to INT32_MAX, the
    // other entity's column, so only y differs and the bearing is straight down.
    for (const Wrap& w : wraps) {
        VoEntity* a = Add(0, w.X, 0);
        a->HotspotX = w.HotX;
        VoEntity* b = Add(0, w.OtherX, w.OtherY);
        EXPECT_FLOAT_EQ(AsFloat(Invoke("GetEntityDirection", Arg(H(a)) + ", " + Arg(H(b)))), w.Degrees)
            << w.X << "+" << w.HotX;
    }
}

// The language file's first byte is answered as it stands.
TEST_F(GameStateHarness, RightToLeftByteAsItStands)
{
    // The text server belongs to the shared game, so its byte is saved here and put back after the
    // loop.
    VoTextServer& texts = *wxGetApp().Game->TextServer;
    const auto saved = texts.RightToLeft;
    // The stored byte comes back as an unsigned value, so 255 is answered as 255.
    for (uint8_t byte : {0, 1, 7, 255}) {
        texts.RightToLeft = byte;
        EXPECT_EQ(Invoke("IsRight2Left", ""), byte);
    }
    texts.RightToLeft = saved;
}

// SelectEntity replaces the selection with one entity, and Add2SelectedEntity adds to it. Selected
// is a set, so adding scout twice keeps one entry. Handle 0 changes nothing for either native.
TEST_F(GameStateHarness, SelectionActionsAndEngineMove)
{
    m_level.Selected.clear();
    VoEntity* hero = Add();
    VoEntity* scout = Add();
    EXPECT_EQ(Invoke("SelectEntity", Arg(H(hero))), 0);
    Invoke("Add2SelectedEntity", Arg(H(scout)));
    Invoke("Add2SelectedEntity", Arg(H(scout)));
    EXPECT_EQ(m_level.Selected, (std::unordered_set<int32_t>{hero->Id, scout->Id}));
    Invoke("SelectEntity", "0"); // nothing happens, not even the emptying
    Invoke("Add2SelectedEntity", "0");
    EXPECT_EQ(m_level.Selected.size(), 2u);
    Invoke("SelectEntity", Arg(H(scout)));
    EXPECT_EQ(m_level.Selected, (std::unordered_set<int32_t>{scout->Id}));

    const auto saved = m_level.DefaultActions;
    // Index 7 is the last of the eight direction slots, 0 to 7.
    EXPECT_EQ(Invoke("SetDefAction", "7, \"Sneak Left\""), 0);
    EXPECT_EQ(m_level.DefaultActions[7], wxS("Sneak Left"));
    // Indices outside the eight directions touch nothing.
    for (const char* index : {"8", "-1", "1000000"}) {
        const auto before = m_level.DefaultActions;
        Invoke("SetDefAction", std::string(index) + ", \"walk\"");
        EXPECT_EQ(m_level.DefaultActions, before) << index;
    }
    m_level.DefaultActions = saved;

    // Any nonzero argument, negative ones included, stores 1; zero stores 0. The native itself
    // always answers 0.
    for (const auto& [argument, stored] : {std::pair{5, 1}, {0, 0}, {-1, 1}}) {
        EXPECT_EQ(Invoke("EnableEngineMove", Arg(argument)), 0);
        EXPECT_EQ(m_level.EngineMove, stored) << argument;
    }
    // The engine-move flag and the selection live on the shared level, so they are reset by hand
    // here; ResetState clears neither.
    m_level.EngineMove = 0;
    m_level.Selected.clear();
    EXPECT_TRUE(m_session.Texts().empty());
}

} // namespace

namespace {

TEST_F(GameStateHarness, SystemLanguageAndSeeThrough)
{
    VoGame& game = *wxGetApp().Game;
    // Both natives answer 0 on this bare game.
    EXPECT_EQ(Invoke("SaveSystem", "1, 2"), 0);
    EXPECT_EQ(Invoke("LoadSystem", ""), 0);

    // A language without a file becomes current all the same; the texts and
    // the writing direction of the previous one stay.
    const wxString language = game.TextServer->Language;
    const bool rightToLeft = game.TextServer->RightToLeft;
    EXPECT_EQ(Invoke("SetLanguage", "\"lang/none\""), 0);
    std::string text;
    EXPECT_EQ(InvokeText("GetLanguage", "", text), 9);
    EXPECT_EQ(text, "lang/none");
    EXPECT_EQ(game.TextServer->RightToLeft, rightToLeft);
    game.TextServer->Language = language;

    const float alpha = game.GameTransparency;
    const int32_t fade = game.GameTransparencyFadeTime;
    // Values outside 0 to 1 are stored without clamping. Results are compared by bit pattern, so
    // each float must come back exactly.
    for (float value : {2.0f, -1.0f, 0.0f}) {
        EXPECT_EQ(Invoke("SetGameTransparency", F(value)), 0);
        EXPECT_EQ(Invoke("GetGameTransparency", ""), std::bit_cast<int32_t>(value));
    }
    // The fade time is stored as given, negative values included.
    for (int32_t value : {-5, 0, 100000}) {
        EXPECT_EQ(Invoke("SetGameTransparencyFadeTime", Arg(value)), 0);
        EXPECT_EQ(Invoke("GetGameTransparencyFadeTime", ""), value);
    }
    // Both values live on the shared game, so they are restored for the tests that follow.
    game.GameTransparency = alpha;
    game.GameTransparencyFadeTime = fade;
    EXPECT_TRUE(m_session.Texts().empty());
}

} // namespace
