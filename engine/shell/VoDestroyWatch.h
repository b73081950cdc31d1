#pragma once
// The display windows of the game destroyed by another program
// (XDestroyWindow, as some desktop tools "close" a window): the frame or a
// window inside it (the canvas's own), a box, the settings dialog, or a
// window of the toolkit's own. No close request, and no way back. Left
// alone, the toolkit destroys the window's widgets under the application,
// and the X error of a request to the dead window ends the program in the
// toolkit's X error handler, with no save.

class wxTopLevelWindow;

class VoDestroyWatch {
public:
    // Watches the frame `window` (one watch at a time): once its display
    // window, or one inside it, is destroyed, the game's window is lost
    // (Gone) and the game ends. What happens to the other windows of the
    // game is taken whatever the watch (see VoErrorOfALostWindow).
    explicit VoDestroyWatch(wxTopLevelWindow& window);
    // Takes in what the display has said so far (a round trip): a window
    // that was destroyed before the toolkit destroys it itself is still
    // seen as lost, whatever began the window's end (a close, the game's
    // own end).
    ~VoDestroyWatch();
    VoDestroyWatch(const VoDestroyWatch&) = delete;
    VoDestroyWatch& operator=(const VoDestroyWatch&) = delete;

    // True once the display window is destroyed: the display said so, or
    // an X error named it or a window inside it. Nothing may draw to it or
    // wait for it any more.
    bool Gone() const;

    // For the display's event filter and error handler only.
    wxTopLevelWindow& Window() const { return m_window; }

private:
    wxTopLevelWindow& m_window;
};

// From the toolkit's start on (and at the first watch, for tests), the
// display's word that a window of the game's was destroyed by another
// program is taken before the toolkit hears of it: every display window
// of that window's top-level window goes with it, and the toolkit takes
// the window's widgets off the display as it does before it destroys its
// own windows (it then neither warns of windows it did not expect to go
// nor destroys the application's widgets under it). The frame: the game's
// window is lost, and the game ends. A box or the settings dialog ends as
// if cancelled, and play goes on. A window of the toolkit's own without
// widgets (its hidden leader window) is destroyed by the toolkit as well.
void VoWatchDestroys();

// Whether an X error of the toolkit's display, by its code and the
// resource it names, is of what went with a window of the game's that
// another program destroyed: a request on its way to one of the windows
// that went (whatever it asked), one of the frame's windows said to be
// missing (the frame is then known gone), or a resource of the game's own
// (a picture, GL drawable, graphics context or pixmap that may have been
// made on a window that went) while the frame is known lost, while a loss
// is being taken or its word waits unread, or made before a loss was
// taken. Called by the display library under its lock
// (VoTakeDisplayErrors): asks the display nothing.
bool VoErrorOfALostWindow(struct _XDisplay* display, unsigned long resource, int code);

// The one place that says the game's window was lost: once, when a watched
// window's display window was destroyed in this run, its line goes to
// standard error and the fault log (VoTellPlayer). Answers whether the
// line has been said, now or before: the program then ends with status 1,
// the status of a lost display, and only then.
bool VoSayWindowDestroyed();
