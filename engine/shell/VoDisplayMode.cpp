/*
 * Chooses the display-mode implementation in force, which is a test's injected one or else an X
 * RandR one built on first use. It also runs the full-screen probe against whichever
 * implementation is passed: depth first at any rate, then rate, and Apply runs only after both
 * have passed Test.
 */
#include "shell/VoDisplayMode.h"

#include <array>

namespace {

VoDisplayModes* g_injected = nullptr;

VoDisplayModes& XRandrModes()
{
    static std::unique_ptr<VoDisplayModes> modes = VoCreateXRandrDisplayModes();
    return *modes;
}

}  // namespace

VoDisplayModes& VoGetDisplayModes()
{
    return g_injected ? *g_injected : XRandrModes();
}

void VoSetDisplayModes(VoDisplayModes* modes)
{
    g_injected = modes;
}

VoFullScreenSwitch VoSwitchDisplayMode(VoDisplayModes& modes, int width, int height)
{
    VoDisplayModeRequest request;
    request.Width = width;
    request.Height = height;

    bool depthAccepted = false;
    for (int bits : {32, 24, 16}) {
        request.BitsPerPixel = bits;
        if (modes.Test(request)) {
            depthAccepted = true;
            break;
        }
    }
    if (!depthAccepted)
        return VoFullScreenSwitch::NoDepth;

    // The request keeps the first accepted depth. For example, a display taking 24 bits and 60 Hz
    // gets six rate tests at 24 bits before Apply.
    for (int rate : {85, 80, 75, 70, 65, 60}) {
        request.RefreshRate = rate;
        if (modes.Test(request)) {
            modes.Apply(request);
            return VoFullScreenSwitch::Applied;
        }
    }
    return VoFullScreenSwitch::NoRate;
}
