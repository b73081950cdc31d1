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

// How long the program waits at its start for the X display to answer its
// first connection. A local server, even one serving a machine loaded far
// beyond its cores, answers within a fraction of a second; a display that
// has not answered after this long is taken as one that never will.
constexpr int VoDisplayAnswerSeconds = 15;

// A connection of the program's own to the X display the toolkit is about
// to open (DISPLAY), held until the toolkit has connected: an X server whose
// last client leaves resets (or ends), and drops a client that connects
// meanwhile, so the program must never leave it without one.
class VoDisplayConnection {
public:
    // Connects, waiting at most `seconds` for the display to answer. The
    // attempt runs on a thread of its own, which is left behind (blocked,
    // until the process ends) when the display does not answer in time.
    explicit VoDisplayConnection(int seconds = VoDisplayAnswerSeconds);
    ~VoDisplayConnection();
    VoDisplayConnection(const VoDisplayConnection&) = delete;
    VoDisplayConnection& operator=(const VoDisplayConnection&) = delete;

    bool IsOpen() const { return m_display != nullptr; }
    struct _XDisplay* Get() const { return m_display; }
    // False when the display gave no answer within the time allowed.
    bool Answered() const { return m_answered; }
    // Closes the connection; when it was the watched one (VoWatchDisplay),
    // none is watched from then on.
    void Close();

private:
    struct _XDisplay* m_display = nullptr;
    bool m_answered = false;
};

// One line that names the X display (DISPLAY) the program cannot use: it
// refused the connection, or (answered false) never answered it.
std::string VoDisplayProblem(bool answered = true);

// The one line of a game whose window another program destroyed on the X
// display (DISPLAY).
std::string VoWindowDestroyedLine();

// The end of a program whose X display goes away. From this call on, a
// broken connection to the display (the toolkit's, the renderer's or any
// other of the process) writes one line naming the display to standard
// error, hands the same line to `save`, and ends the process at once with
// status 1, in place of the toolkit's own handler, which ends it without a
// word; this holds through the toolkit's own opening of its display, when
// it comes later. `save` runs inside the X library, on the thread whose call
// found the connection broken: it must not call the display, GL or the
// toolkit's windows, only write files. Null: nothing but the line.
void VoEndOnDisplayLoss(void (*save)(const std::string& line));

// The connection a fault is checked against. A library that reads the
// missing reply of a broken connection through XCB (the GL library's does)
// may fault before the X library reports the loss: a fault raised while the
// watched connection's server end is gone is the display's loss, and the
// fault handlers end the program as above (VoEndAfterDisplayLoss). Null:
// none. The program watches its own connection while the toolkit opens the
// display, then the toolkit's.
void VoWatchDisplay(struct _XDisplay* display);
// True when the watched connection's server end has gone. Safe in a signal
// handler.
bool VoWatchedDisplayLost();
// The end above, for a fault handler: the line, the save, status 1.
[[noreturn]] void VoEndAfterDisplayLoss();
// The same end for an X error that the toolkit would end the program on
// without a word (see VoTakeDisplayErrors): the line says that the display
// refused a request of the game, and `error` names the error.
[[noreturn]] void VoEndAfterDisplayError(const std::string& error);
