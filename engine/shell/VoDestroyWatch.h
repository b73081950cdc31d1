#pragma once
// The display window of a top-level window destroyed by another program
// (XDestroyWindow, as some desktop tools "close" a window), or a window
// inside it (the canvas's own): no close request, and no way back. Left
// alone, the toolkit destroys the window's widgets under the application,
// and the X error of a draw to the dead window ends the program in the
// toolkit's X error handler, with no save.

class wxTopLevelWindow;

class VoDestroyWatch {
public:
    // Watches `window` (one watch at a time). Once its display window, or
    // one inside it, is destroyed, the toolkit takes its widgets off the
    // display (it destroys none of them: the application does, as it
    // ends), and the X errors of what died with them are dropped: errors
    // of a lost window or drawable (BadWindow, BadDrawable, the GL
    // extension's kin) that name one of its windows, and, once it is known
    // gone, errors of a lost picture or GL drawable of this program's own
    // (RENDER's BadPicture: the toolkit draws to a window through a
    // picture made on it, which the display frees with the window). The
    // errors of anything else still reach the toolkit's handler.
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

    // Notes the ids of the display windows that make up the window (its
    // own and every window inside it), so that the word of their loss is
    // recognised after the toolkit has forgotten them. Cheap enough to be
    // called every tenth of a second (nothing is asked of the display);
    // nothing once the window is gone.
    void NoteWindows();

    // For the display's event filter and error handler only.
    wxTopLevelWindow& Window() const { return m_window; }

private:
    wxTopLevelWindow& m_window;
};

// The one place that says the game's window was lost: once, when a watched
// window's display window was destroyed in this run, its line goes to
// standard error and the fault log (VoTellPlayer). Answers whether the
// line has been said, now or before: the program then ends with status 1,
// the status of a lost display, and only then.
bool VoSayWindowDestroyed();
