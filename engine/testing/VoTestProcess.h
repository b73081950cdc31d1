#pragma once
// Processes of the tests that run the real program: the program itself, in
// a folder of the test's own, and a private X server it can be shown on
// (and that the test can take away from it).

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// Environment variables set (or, without a value, removed) for one run.
using VoEnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// One run of `program` in `folder`, which is also its home folder (where
// the single-instance lock lives) unless `changes` name another. Its
// standard error goes to the file `errorFile` in the folder. A run still
// going when the object goes is killed.
class VoProgramProcess {
public:
    VoProgramProcess(const std::string& program, const std::string& folder, const VoEnvChanges& changes = {},
                     const std::string& errorFile = "program.err");
    ~VoProgramProcess();
    VoProgramProcess(const VoProgramProcess&) = delete;
    VoProgramProcess& operator=(const VoProgramProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // Waits up to `limit` for the process to end; true when it did.
    bool WaitForEnd(std::chrono::milliseconds limit);
    bool Running();
    // The status waitpid gave once the process ended.
    int WaitStatus() const { return m_status; }

private:
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_ended = false;
};

// An X server of the test's own (no access control, local connections
// only), on a display number it chose itself. With `endWithLastClient` it
// ends when its last client leaves, where a server otherwise resets: a
// client that connects after that moment finds no server at all.
class VoPrivateXServer {
public:
    explicit VoPrivateXServer(bool endWithLastClient);
    ~VoPrivateXServer();
    VoPrivateXServer(const VoPrivateXServer&) = delete;
    VoPrivateXServer& operator=(const VoPrivateXServer&) = delete;

    // ":<number>", empty when the server did not start.
    const std::string& Display() const { return m_display; }
    // Ends the server now: its clients lose their connections.
    void Stop();

private:
    pid_t m_pid = -1;
    std::string m_display;
};
