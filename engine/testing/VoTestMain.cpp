// GoogleTest main for engine tests: creates the application object and
// starts the toolkit without running its main loop.
#include "shell/VoApp.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/init.h>


int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing tests must work without a display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (!VoStartTestToolkit(argc, argv, [] () -> wxApp* { return new VoApp(); })) {
        fprintf(stderr, "cannot start the toolkit (is DISPLAY set?)\n");
        return 1;
    }
    int rc = RUN_ALL_TESTS();
    wxEntryCleanup();
    return rc;
}
