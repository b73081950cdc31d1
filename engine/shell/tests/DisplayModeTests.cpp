// The full-screen probe order and the X RandR layer under a virtual display.
#include "AppShellTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace {

struct ProbeCase {
    const char* name;
    std::set<std::pair<int, int>> accepted;
    VoFullScreenSwitch expected;
    std::vector<std::string> calls;
};

class DisplayModeProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(DisplayModeProbe, TriesDepthsThenRatesInOrder)
{
    const ProbeCase& c = GetParam();
    // The recording layer accepts only the pairs in `accepted` and logs each call, so `calls` pins
    // the exact probe sequence.
    RecordingDisplayModes modes;
    modes.Accepted = c.accepted;
    EXPECT_EQ(VoSwitchDisplayMode(modes, 640, 480), c.expected);
    EXPECT_EQ(modes.Calls, c.calls);
}

// Each depth is first tried at rate 0, then rates run downward in steps of 5 from 85 to 60. For
// TwentyFourBitsOnly: 32@0 is refused, 24@0 is accepted, 85 and 80 are refused, and 75 is applied.
// NoDepth accepts 32@85, but 32@0 is refused, so no rate is ever tried. SixteenBitsWithoutRate
// exhausts the rates down to 60 and applies nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayModeProbe,
    ::testing::Values(
        ProbeCase{"ThirtyTwoBitsAt85",
                  {{32, 0}, {32, 85}, {32, 60}},
                  VoFullScreenSwitch::Applied,
                  {"test 640x480x32@0", "test 640x480x32@85", "apply 640x480x32@85"}},
        ProbeCase{"TwentyFourBitsOnly",
                  {{24, 0}, {24, 75}},
                  VoFullScreenSwitch::Applied,
                  {"test 640x480x32@0", "test 640x480x24@0", "test 640x480x24@85",
                   "test 640x480x24@80", "test 640x480x24@75", "apply 640x480x24@75"}},
        ProbeCase{"OnlySixtyHertz",
                  {{32, 0}, {32, 60}},
                  VoFullScreenSwitch::Applied,
                  {"test 640x480x32@0", "test 640x480x32@85", "test 640x480x32@80",
                   "test 640x480x32@75", "test 640x480x32@70", "test 640x480x32@65",
                   "test 640x480x32@60", "apply 640x480x32@60"}},
        ProbeCase{"SixteenBitsWithoutRate",
                  {{16, 0}},
                  VoFullScreenSwitch::NoRate,
                  {"test 640x480x32@0", "test 640x480x24@0", "test 640x480x16@0",
                   "test 640x480x16@85", "test 640x480x16@80", "test 640x480x16@75",
                   "test 640x480x16@70", "test 640x480x16@65", "test 640x480x16@60"}},
        ProbeCase{"NoDepth",
                  {{32, 85}},
                  VoFullScreenSwitch::NoDepth,
                  {"test 640x480x32@0", "test 640x480x24@0", "test 640x480x16@0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XRandrDisplayModes, RefusesASizeTheVirtualDisplayDoesNotHave)
{
    auto modes = VoCreateXRandrDisplayModes();
    for (int bits : {32, 24, 16})
        EXPECT_FALSE(modes->Test({800, 600, bits, 0})) << bits;
    EXPECT_FALSE(modes->Apply({800, 600, 32, 60}));
    EXPECT_FALSE(modes->Test({0, 0, 32, 0}));
    // Nothing was applied: nothing to restore, and nothing breaks.
    modes->Restore();
    // Every depth fails at rate 0, so the switch reports NoDepth without testing any rate.
    EXPECT_EQ(VoSwitchDisplayMode(*modes, 800, 600), VoFullScreenSwitch::NoDepth);
}

TEST(XRandrDisplayModes, AcceptsTheScreenSizeAtTheScreensDepth)
{
    // The virtual screen is 24 bits deep, stored as 32 bits per pixel; X
    // cannot switch a running screen to 16 bits.
    ::Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    const int depth = DefaultDepth(display, DefaultScreen(display));
    XCloseDisplay(display);
    // The depth expectations below hold only for a 24-bit screen.
    ASSERT_EQ(depth, 24);
    auto modes = VoCreateXRandrDisplayModes();
    EXPECT_TRUE(modes->Test({width, height, 32, 0})) << width << "x" << height;
    EXPECT_TRUE(modes->Test({width, height, 24, 0})) << width << "x" << height;
    EXPECT_FALSE(modes->Test({width, height, 16, 0})) << width << "x" << height;
}

TEST(XRandrDisplayModes, IsTheDefaultLayer)
{
    VoDisplayModes& defaultModes = VoGetDisplayModes();
    {
        // The recording layer installs itself on construction and installs null on destruction,
        // after which the getter gives the default layer back.
        RecordingDisplayModes injected;
        EXPECT_EQ(&VoGetDisplayModes(), &injected);
    }
    EXPECT_EQ(&VoGetDisplayModes(), &defaultModes);
}

}  // namespace
