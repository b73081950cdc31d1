// The engine program. The application object is defined by the engine's
// shell; this is only the toolkit's entry point.
#include "shell/VoApp.h"
#include "shell/VoFault.h"

#include <wx/init.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Pointer warping and GLX need X11; Wayland desktops run the program
    // through XWayland.
    setenv("GDK_BACKEND", "x11", 1);
    VoInstallAssertionLog();
    wxApp::SetInstance(new VoApp());
    return wxEntry(argc, argv);
}
