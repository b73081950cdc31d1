// The engine program. The application object is defined by the engine's
// shell; this is only the toolkit's entry point.
#include "shell/VoApp.h"

#include <wx/init.h>

int main(int argc, char** argv)
{
    wxApp::SetInstance(new VoApp());
    return wxEntry(argc, argv);
}
