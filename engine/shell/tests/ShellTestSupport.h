#pragma once
// Fixture and helpers for the shell's tests: every test runs in a fresh
// working directory with the application's settings at their defaults, no
// pack, an empty file cache and logs that start afresh.

#include "shell/VoApp.h"
#include "shell/VoStrings.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override
    {
        Reset();
        app.CloseLogs();
    }

    void Reset()
    {
        app.SetDefaults();
        app.ClearFileCache();
        app.ClosePack();
        app.PackFileName.clear();
        app.PackDataBase = 0;
        app.PackUsed = false;
    }

    // Closes the logs of an earlier test and starts the run's logs under
    // the current title (writes the fault log).
    void StartLogs()
    {
        app.CloseLogs();
        app.CreateFaultLog();
    }

    // A UTF-16LE log file decoded to text (without its byte-order mark);
    // empty when the file is missing.
    wxString ReadLog(const std::string& name) const
    {
        std::vector<uint8_t> bytes = dir.Read(name);
        if (bytes.size() < 2)
            return wxString();
        return VoFromUtf16Le(bytes.data() + 2, (bytes.size() - 2) / 2);
    }

    VoApp& app = VoTestApp();
    VoScopedWorkDir dir;
};

// Little-endian byte building for test fixtures.
inline void PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

inline void PutBytes(std::vector<uint8_t>& out, const std::string& s)
{
    out.insert(out.end(), s.begin(), s.end());
}
