// GoogleTest main of the script tests: the toolkit starts with the
// recording application object. Add this file to each test executable that
// uses VoScriptTestApp.
#include "script/tests/VoScriptTestApp.h"

#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/init.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (!VoStartTestToolkit(argc, argv, [] () -> wxApp* { return new VoScriptTestApp(); })) {
        fprintf(stderr, "cannot start the toolkit (is DISPLAY set?)\n");
        return 1;
    }
    int rc = RUN_ALL_TESTS();
    wxEntryCleanup();
    return rc;
}
