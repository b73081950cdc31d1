#pragma once
// The display window of a top-level window destroyed by another program
// (XDestroyWindow, as some desktop tools "close" a window): no close
// request, and no way back. Left alone, the toolkit destroys the window's
// widgets under the application, and the X error of a draw to the dead
// window ends the program in the toolkit's X error handler, with no save.

class wxTopLevelWindow;

class VoDestroyWatch {
public:
    // Watches `window` (one watch at a time). Once its display window is
    // destroyed, the toolkit takes its widgets off the display (it destroys
    // none of them: the application does, as it ends), and X errors of a
    // window or drawable that is gone with it (BadWindow, BadDrawable and
    // the GL extension's kin) are dropped.
    explicit VoDestroyWatch(wxTopLevelWindow& window);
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

// True when a watched window's display window was destroyed in this run.
bool VoWatchedWindowDestroyed();
