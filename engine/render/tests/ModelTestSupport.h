/*
 * Gives each model test a fresh working directory with a running information log, and removes both
 * afterwards. SetUp and TearDown bracket each test, Logged reads the log back as text, and
 * WriteHero lays down the standard Cal3D model and its descriptor under models/hero.
 */
#pragma once
// Fixture of the model tests: a fresh working directory holding the model
// files a test writes, and the information log written there.

#include "ModelFixtures.h"

#include "shell/VoApp.h"
#include "shell/VoStrings.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

class ModelTest : public ::testing::Test {
protected:
    // The logs are closed and the file cache cleared before the fault log is created, so the new
    // directory holds this test's log alone.
    void SetUp() override
    {
        dir = std::make_unique<VoScopedWorkDir>();
        app.ClearFileCache();
        app.CloseLogs();
        app.AppTitle = wxS("model");
        app.LogInRelease = 3;
        app.CreateFaultLog();
    }
    void TearDown() override
    {
        // The logs are closed before the working directory is released.
        app.CloseLogs();
        app.LogInRelease = 0;
        dir.reset();
    }
    wxString Logged() const
    {
        std::vector<uint8_t> bytes = dir->Read("model.info_log.txt");
        // The first two bytes are skipped, and the rest is read as UTF-16LE units, half as many as
        // the bytes. Fewer than two bytes give an empty string.
        if (bytes.size() < 2)
            return wxString();
        return VoFromUtf16Le(bytes.data() + 2, (bytes.size() - 2) / 2);
    }
    // Writes the standard model into models/hero with its descriptor.
    void WriteHero(const std::string& descriptor, std::vector<std::string> maps = {})
    {
        VoCalFixture fixture;
        // The model is written into models/hero inside the working directory, next to its hero.cfg
        // descriptor.
        fixture.Folder = dir->Path() + "/models/hero";
        fixture.Maps = std::move(maps);
        VoWriteCalModel(fixture);
        dir->Write("models/hero/hero.cfg", descriptor);
    }

    VoApp& app = VoTestApp();
    std::unique_ptr<VoScopedWorkDir> dir;
};

inline const char* const HeroDescriptor = "scale=1\n"
                                          "skeleton=hero.csf\n"
                                          "[animation]\n"
                                          "first=walk.caf\n"
                                          "second=run.caf\n"
                                          "[mesh]\n"
                                          "body=sub/hero.cmf\n"
                                          "[material]\n"
                                          "skin=hero.crf\n";
