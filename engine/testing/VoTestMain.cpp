// GoogleTest main for engine tests: creates the application object and
// starts the toolkit without running its main loop.
#include "shell/VoApp.h"

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

#include <chrono>
#include <thread>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing tests must work without a display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // Toolkit messages go to stderr: a message box would block the test.
    delete wxLog::SetActiveTarget(new wxLogStderr());
    // With many tests starting at once the virtual display now and then
    // refuses one: try again (a failed start deletes the application).
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(100 << attempt));
        wxApp::SetInstance(new VoApp());
        started = wxEntryStart(argc, argv);
    }
    if (!started) {
        fprintf(stderr, "cannot start the toolkit (is DISPLAY set?)\n");
        return 1;
    }
    int rc = RUN_ALL_TESTS();
    wxEntryCleanup();
    return rc;
}
