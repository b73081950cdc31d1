// The engine program. The application object is defined by the engine's
// shell; this is only the toolkit's entry point.
#include "shell/VoApp.h"
#include "shell/VoDisplayMode.h"
#include "shell/VoFault.h"

#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    // Pointer warping and GLX need X11; Wayland desktops run the program
    // through XWayland.
    setenv("GDK_BACKEND", "x11", 1);
    // Without a display the toolkit cannot start: say which one, once.
    std::string problem;
    if (!VoCanOpenDisplay(problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    VoInstallAssertionLog();
    // The toolkit's messages go to stderr while it starts, then (once the
    // application object runs) to the fault log as well.
    delete wxLog::SetActiveTarget(VoCreateToolkitLog());
    auto* app = new VoApp();
    app->LogToolkitToFaultLog = true;
    // The instance lock carries the program's name, as the toolkit names
    // the application after its executable file.
    if (argc > 0 && argv[0]) {
        wxString name;
        wxFileName::SplitPath(wxString::FromUTF8(argv[0]), nullptr, &name, nullptr);
        if (!name.empty())
            app->BeginInstanceCheck(name);
    }
    wxApp::SetInstance(app);
    return wxEntry(argc, argv);
}
