#pragma once
// The window manager's close of a top-level window (its close button, or
// WM_DELETE_WINDOW from any other client), seen as the display delivers it
// and before the toolkit acts on it. The toolkit passes a close over while a
// modal box or dialog holds the input, and it would be lost with it.

#include <functional>

class wxTopLevelWindow;
typedef struct _GdkWindow GdkWindow;

class VoCloseWatch {
public:
    // Calls `onClose` on the GUI thread for every close request of
    // `window`. Nothing else of the event changes: the toolkit still gets
    // it.
    VoCloseWatch(wxTopLevelWindow& window, std::function<void()> onClose);
    ~VoCloseWatch();
    VoCloseWatch(const VoCloseWatch&) = delete;
    VoCloseWatch& operator=(const VoCloseWatch&) = delete;

    // Watches again: the toolkit's yield puts a handler of its own in the
    // watch's place while it runs, and leaves none when it ends.
    void Renew();

    // For the display's event handler only.
    void Seen(GdkWindow* window) const;

private:
    wxTopLevelWindow& m_window;
    std::function<void()> m_onClose;
};
