// Leaks on purpose, from inside a timer handler that the toolkit's main
// loop calls: under the sanitizers the leak check must report this leak
// (and nothing else) with the leak suppressions in force, although the
// toolkit's own functions stand below the handler on the stack.
#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

namespace {

char* volatile g_dropped = nullptr;

__attribute__((noinline)) void LeakFromTimerHandler()
{
    g_dropped = new char[4711];
    g_dropped = nullptr;
}

class LeakingTimer : public wxTimer {
public:
    void Notify() override
    {
        LeakFromTimerHandler();
        wxTheApp->ExitMainLoop();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
        return 2;
    int status = 0;
    {
        LeakingTimer timer;
        timer.StartOnce(10);
        status = wxTheApp->OnRun();
    }
    wxEntryCleanup();
    return status;
}
