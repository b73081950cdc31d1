/*
 * Runs test programs and a private Xvfb as forked children and reaps them. VoProgramProcess builds
 * the child's environment, directory and stderr file before forking, then polls waitpid without
 * blocking to learn when it ended. Its destructor kills and reaps a run that is still going.
 * VoPrivateXServer learns its display number through a pipe and stops the server on Stop or
 * destruction.
 */
#include "testing/VoTestProcess.h"

#include <algorithm>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

VoProgramProcess::VoProgramProcess(const std::string& program, const std::string& folder,
                                   const VoEnvChanges& changes, const std::string& errorFile)
{
    VoEnvChanges all = changes;
    // HOME defaults to the folder unless the changes name it.
    if (std::none_of(all.begin(), all.end(), [](const auto& c) { return c.first == "HOME"; }))
        all.emplace_back("HOME", folder);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool changed = false;
        // Matching on "NAME=" drops every inherited entry a change names. With DISPLAY=":5" and
        // LANG without a value, both old entries go, only DISPLAY=:5 is added, and LANG ends up
        // removed.
        for (const auto& [name, value] : all)
            changed = changed || entry.rfind(name + "=", 0) == 0;
        if (!changed)
            env.push_back(entry);
    }
    for (const auto& [name, value] : all)
        if (value)
            env.push_back(name + "=" + *value);
    std::vector<char*> envp;
    // These pointers point into env, which lives until the exec.
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // A copy, because argv needs char*.
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    const std::string errorPath = folder + "/" + errorFile;

    m_pid = fork();
    if (m_pid == 0) {
        // Exit codes 126 and 127 tell a failed chdir apart from a failed exec. execve does not
        // search PATH.
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        const int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (error >= 0)
            dup2(error, 2);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
}

VoProgramProcess::~VoProgramProcess()
{
    if (m_pid > 0 && !m_ended) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

bool VoProgramProcess::WaitForEnd(std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    // Polls every 20 ms until the deadline. Once the process is reaped, m_status holds the status
    // and later calls return at once.
    while (!m_ended && std::chrono::steady_clock::now() < until) {
        if (waitpid(m_pid, &m_status, WNOHANG) == m_pid)
            m_ended = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_ended;
}

bool VoProgramProcess::Running()
{
    if (!m_ended && waitpid(m_pid, &m_status, WNOHANG) == m_pid)
        m_ended = true;
    return !m_ended;
}

VoPrivateXServer::VoPrivateXServer(bool endWithLastClient)
{
    int numberPipe[2];
    if (pipe(numberPipe) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        close(numberPipe[0]);
        const std::string fd = std::to_string(numberPipe[1]);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 2);
        // The server writes its display number, then a newline, to the pipe.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), endWithLastClient ? "-terminate" : "-noreset",
               "-nolisten", "tcp", "-screen", "0", "640x480x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Closing the write end lets read see end-of-file if Xvfb dies without writing, which leaves
    // m_display empty.
    close(numberPipe[1]);
    std::string number;
    char c = 0;
    while (read(numberPipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(numberPipe[0]);
    if (!number.empty())
        m_display = ":" + number;
}

VoPrivateXServer::~VoPrivateXServer()
{
    Stop();
}

void VoPrivateXServer::Stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    // Reset so that a destructor after an explicit Stop does nothing.
    m_pid = -1;
}
