// Start of the toolkit in a test process: a start the display refuses is
// tried again, and no message of any attempt can end in a modal dialog (on
// the virtual display nobody closes it, and the process hangs).
#include "shell/VoApp.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdlib>
#include <string>

namespace {

int g_attempts = 0;
bool g_dialogTargetAtFailure = false;

bool UsesDialogTarget()
{
    return dynamic_cast<wxLogGui*>(wxLog::GetActiveTarget()) != nullptr;
}

// The first start fails the way a refused display connection does: an
// error is logged and initialisation reports failure.
class RefusedOnceApp : public VoApp {
public:
    bool Initialize(int& argc, wxChar** argv) override
    {
        if (++g_attempts > 1)
            return VoApp::Initialize(argc, argv);
        g_dialogTargetAtFailure = UsesDialogTarget();
        // An error kept by the dialog target would be shown, modally, when
        // the next attempt succeeds: only note where it would have gone.
        if (!g_dialogTargetAtFailure)
            wxLogError(wxS("display refused the connection"));
        return false;
    }
};

// The first start meets a display that refuses the connection: the
// toolkit's own start fails ("Unable to initialize GTK+") after it has
// set up part of its state.
class UnreachableDisplayOnceApp : public VoApp {
public:
    bool Initialize(int& argc, wxChar** argv) override
    {
        if (++g_attempts > 1)
            return VoApp::Initialize(argc, argv);
        const char* display = std::getenv("DISPLAY");
        const std::string kept = display ? display : "";
        // No server listens on this display number.
        setenv("DISPLAY", ":4711", 1);
        const bool started = VoApp::Initialize(argc, argv);
        if (display)
            setenv("DISPLAY", kept.c_str(), 1);
        else
            unsetenv("DISPLAY");
        return started;
    }
};

struct ToolkitCleanup {
    ~ToolkitCleanup() { wxEntryCleanup(); }
};

}  // namespace

TEST(TestToolkitStart, ARefusedStartIsRetriedAndItsMessagesGoToStderr)
{
    char name[] = "toolkit_start_tests";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStderr();
    const bool started = VoStartTestToolkit(1, argv, [] () -> wxApp* { return new RefusedOnceApp(); });
    const std::string startErrors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    ToolkitCleanup cleanup;
    EXPECT_EQ(g_attempts, 2);
    EXPECT_FALSE(g_dialogTargetAtFailure);
    EXPECT_NE(startErrors.find("display refused the connection"), std::string::npos) << startErrors;

    // Messages logged while the tests run and at cleanup go to stderr too.
    ASSERT_FALSE(UsesDialogTarget());
    testing::internal::CaptureStderr();
    wxLogWarning(wxS("a warning during a test"));
    wxLog::FlushActive();
    const std::string later = testing::internal::GetCapturedStderr();
    EXPECT_NE(later.find("a warning during a test"), std::string::npos) << later;

    // A message box nobody records, or a failed toolkit assertion, fails the
    // test at once instead of waiting on a dialog.
    EXPECT_NONFATAL_FAILURE(VoMessageBox(wxS("nobody records this")), "unexpected message box");
    EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("an assertion in a test"), "toolkit assertion");
    {
        VoRecordingMessageBoxes boxes;
        VoMessageBox(wxS("recorded"));
        EXPECT_EQ(boxes.Shown.size(), 1u);
    }
    // The recording gives the failing boxes back when it ends.
    EXPECT_NONFATAL_FAILURE(VoMessageBox(wxS("after the recording")), "unexpected message box");
}

// A start that the display really refuses is retried, and the failed
// attempt leaves nothing behind: the sanitizer build's leak check at the
// end of the process sees every allocation it kept.
TEST(TestToolkitStart, ARealRefusedStartIsRetriedWithoutLeaking)
{
    char name[] = "toolkit_start_tests";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStderr();
    const bool started = VoStartTestToolkit(1, argv, [] () -> wxApp* { return new UnreachableDisplayOnceApp(); });
    const std::string startErrors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started) << startErrors;
    ToolkitCleanup cleanup;
    EXPECT_EQ(g_attempts, 2);
    EXPECT_NE(startErrors.find("Unable to initialize GTK+"), std::string::npos) << startErrors;
}
