// Display modes over X RandR 1.2+: the probe looks for a mode of the
// requested size (and rate) on the primary output, the switch puts it on
// that output's CRTC, the restore puts the saved CRTC set-up back. Every
// operation uses a connection of its own to the default display.
#include "shell/VoDisplayMode.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

int g_xErrorCode = 0;

int RecordXError(Display*, XErrorEvent* error)
{
    g_xErrorCode = error->error_code;
    return 0;
}

// A refused mode change raises X errors; they must not end the program.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display) : m_display(display)
    {
        XSync(m_display, False);
        g_xErrorCode = 0;
        m_previous = XSetErrorHandler(RecordXError);
    }
    ~XErrorTrap()
    {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    bool Failed()
    {
        XSync(m_display, False);
        return g_xErrorCode != 0;
    }

private:
    Display* m_display;
    int (*m_previous)(Display*, XErrorEvent*) = nullptr;
};

struct Connection {
    Display* display = XOpenDisplay(nullptr);
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

bool HasRandr12(Display* display);

// A connection to the default display with RandR 1.2 or later and the
// screen's resources.
struct Session {
    Connection connection;
    Display* display = nullptr;
    Window root = 0;
    XRRScreenResources* res = nullptr;

    // The resources as the server knows them, or (poll) freshly probed: a
    // server that was never asked may not list its modes yet.
    bool Open(bool poll = false)
    {
        display = connection.display;
        if (!display || !HasRandr12(display))
            return false;
        root = DefaultRootWindow(display);
        if (res)
            XRRFreeScreenResources(res);
        res = poll ? XRRGetScreenResources(display, root)
                   : XRRGetScreenResourcesCurrent(display, root);
        return res != nullptr;
    }
    ~Session()
    {
        if (res)
            XRRFreeScreenResources(res);
    }
};

bool HasRandr12(Display* display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase))
        return false;
    if (!XRRQueryVersion(display, &major, &minor))
        return false;
    return major > 1 || (major == 1 && minor >= 2);
}

// The screen's depth, or a pixmap format of that depth with this many bits
// per pixel (a 24-bit screen stores 32 bits per pixel). X cannot change the
// depth of a running screen.
bool DepthSupported(Display* display, int bits)
{
    const int depth = DefaultDepth(display, DefaultScreen(display));
    if (bits == depth)
        return true;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || (formats[i].depth == depth && formats[i].bits_per_pixel == bits);
    if (formats)
        XFree(formats);
    return found;
}

double RefreshRate(const XRRModeInfo& mode)
{
    double lines = mode.vTotal;
    if (mode.modeFlags & RR_DoubleScan)
        lines *= 2;
    if (mode.modeFlags & RR_Interlace)
        lines /= 2;
    if (mode.hTotal == 0 || lines <= 0)
        return 0;
    return double(mode.dotClock) / (double(mode.hTotal) * lines);
}

// The primary output, else the first connected output that drives a CRTC.
RROutput TargetOutput(Display* display, Window root, XRRScreenResources* res)
{
    RROutput primary = XRRGetOutputPrimary(display, root);
    for (int i = 0; i < res->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(display, res, res->outputs[i]);
        bool usable = info && info->connection == RR_Connected && info->crtc != 0;
        if (info)
            XRRFreeOutputInfo(info);
        if (usable && (primary == 0 || res->outputs[i] == primary))
            return res->outputs[i];
    }
    return 0;
}

struct ModeChoice {
    RROutput output = 0;
    RRCrtc crtc = 0;
    RRMode mode = 0;
};

ModeChoice FindMode(Display* display, Window root, XRRScreenResources* res,
                    const VoDisplayModeRequest& request)
{
    ModeChoice choice;
    if (!DepthSupported(display, request.BitsPerPixel))
        return choice;
    RROutput output = TargetOutput(display, root, res);
    if (output == 0)
        return choice;
    XRROutputInfo* info = XRRGetOutputInfo(display, res, output);
    if (!info)
        return choice;
    for (int i = 0; i < info->nmode && choice.mode == 0; ++i) {
        for (int m = 0; m < res->nmode; ++m) {
            const XRRModeInfo& mode = res->modes[m];
            if (mode.id != info->modes[i])
                continue;
            bool sizeMatches = int(mode.width) == request.Width && int(mode.height) == request.Height;
            bool rateMatches = request.RefreshRate == 0 ||
                               std::lround(RefreshRate(mode)) == request.RefreshRate;
            if (sizeMatches && rateMatches) {
                choice.output = output;
                choice.crtc = info->crtc;
                choice.mode = mode.id;
            }
            break;
        }
    }
    XRRFreeOutputInfo(info);
    return choice;
}

// The mode for a request, from the known resources and else from a probe.
ModeChoice FindModeProbing(Session& s, const VoDisplayModeRequest& request)
{
    if (!s.Open())
        return {};
    ModeChoice choice = FindMode(s.display, s.root, s.res, request);
    if (choice.mode == 0 && s.Open(true))
        choice = FindMode(s.display, s.root, s.res, request);
    return choice;
}

class XRandrDisplayModes : public VoDisplayModes {
public:
    bool Test(const VoDisplayModeRequest& request) override
    {
        Session s;
        return FindModeProbing(s, request).mode != 0;
    }

    bool Apply(const VoDisplayModeRequest& request) override
    {
        Session s;
        ModeChoice choice = FindModeProbing(s, request);
        if (choice.mode == 0)
            return false;
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(s.display, s.res, choice.crtc);
        if (!crtc)
            return false;
        if (!m_saved)
            Save(s.display, choice.crtc, *crtc);

        const int screen = DefaultScreen(s.display);
        const int width = DisplayWidth(s.display, screen);
        const int height = DisplayHeight(s.display, screen);
        XErrorTrap trap(s.display);
        XGrabServer(s.display);
        // The screen must hold the CRTC's new area; it only ever grows here.
        int needW = std::max(width, crtc->x + request.Width);
        int needH = std::max(height, crtc->y + request.Height);
        if (needW != width || needH != height)
            XRRSetScreenSize(s.display, s.root, needW, needH, DisplayWidthMM(s.display, screen),
                             DisplayHeightMM(s.display, screen));
        Status status = XRRSetCrtcConfig(s.display, s.res, choice.crtc, CurrentTime, crtc->x,
                                         crtc->y, choice.mode, crtc->rotation, crtc->outputs,
                                         crtc->noutput);
        XUngrabServer(s.display);
        XRRFreeCrtcInfo(crtc);
        return status == RRSetConfigSuccess && !trap.Failed();
    }

    void Restore() override
    {
        if (!m_saved)
            return;
        m_saved = false;
        Session s;
        if (!s.Open())
            return;
        XErrorTrap trap(s.display);
        XGrabServer(s.display);
        XRRSetCrtcConfig(s.display, s.res, m_crtc, CurrentTime, m_x, m_y, m_mode, m_rotation,
                         m_outputs.data(), int(m_outputs.size()));
        XRRSetScreenSize(s.display, s.root, m_screenW, m_screenH, m_screenMmW, m_screenMmH);
        XUngrabServer(s.display);
    }

private:
    void Save(Display* display, RRCrtc crtcId, const XRRCrtcInfo& crtc)
    {
        const int screen = DefaultScreen(display);
        m_saved = true;
        m_crtc = crtcId;
        m_mode = crtc.mode;
        m_x = crtc.x;
        m_y = crtc.y;
        m_rotation = crtc.rotation;
        m_outputs.assign(crtc.outputs, crtc.outputs + crtc.noutput);
        m_screenW = DisplayWidth(display, screen);
        m_screenH = DisplayHeight(display, screen);
        m_screenMmW = DisplayWidthMM(display, screen);
        m_screenMmH = DisplayHeightMM(display, screen);
    }

    bool m_saved = false;
    RRCrtc m_crtc = 0;
    RRMode m_mode = 0;
    int m_x = 0;
    int m_y = 0;
    Rotation m_rotation = RR_Rotate_0;
    std::vector<RROutput> m_outputs;
    int m_screenW = 0;
    int m_screenH = 0;
    int m_screenMmW = 0;
    int m_screenMmH = 0;
};

}  // namespace

std::unique_ptr<VoDisplayModes> VoCreateXRandrDisplayModes()
{
    return std::make_unique<XRandrDisplayModes>();
}
