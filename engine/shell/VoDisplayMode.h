#pragma once
// Display modes for full screen: probe, switch and restore behind one
// interface. The program uses the X RandR layer; tests inject their own.

#include <memory>
#include <string>

// One mode request: size in pixels, colour depth in bits per pixel and the
// refresh rate in Hz (0: any rate).
struct VoDisplayModeRequest {
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 0;
    int RefreshRate = 0;
};

class VoDisplayModes {
public:
    virtual ~VoDisplayModes() = default;
    // Whether the display can show the request (changes nothing).
    virtual bool Test(const VoDisplayModeRequest& request) = 0;
    // Switches the display to the request; false when it was refused.
    virtual bool Apply(const VoDisplayModeRequest& request) = 0;
    // Brings back the mode the display had before the first Apply; nothing
    // when no mode was applied.
    virtual void Restore() = 0;
};

// The implementation in force; the X RandR layer unless replaced.
VoDisplayModes& VoGetDisplayModes();
// Replaces the implementation (tests); nullptr restores the X RandR layer.
void VoSetDisplayModes(VoDisplayModes* modes);

// The X RandR layer on the default X display.
std::unique_ptr<VoDisplayModes> VoCreateXRandrDisplayModes();

enum class VoFullScreenSwitch {
    NoDepth,   // neither 32, 24 nor 16 bits accepted: nothing changed
    NoRate,    // a depth accepted, no refresh rate: nothing changed
    Applied,   // the first accepted rate was applied
};

// The full-screen probe: depths 32, 24, 16 at any rate, then for the first
// accepted depth the rates 85, 80, 75, 70, 65, 60 Hz; the first accepted
// rate is applied (its result is not checked).
VoFullScreenSwitch VoSwitchDisplayMode(VoDisplayModes& modes, int width, int height);

// A connection of the program's own to the X display the toolkit is about
// to open (DISPLAY), held until the toolkit has connected: an X server whose
// last client leaves resets (or ends), and drops a client that connects
// meanwhile, so the program must never leave it without one.
class VoDisplayConnection {
public:
    VoDisplayConnection();
    ~VoDisplayConnection();
    VoDisplayConnection(const VoDisplayConnection&) = delete;
    VoDisplayConnection& operator=(const VoDisplayConnection&) = delete;

    bool IsOpen() const { return m_display != nullptr; }
    void Close();

private:
    struct _XDisplay* m_display = nullptr;
};

// One line that names the X display (DISPLAY) the program cannot use.
std::string VoDisplayProblem();
