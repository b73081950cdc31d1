// under_tracer PROGRAM [ARG...]: runs the program as a traced child,
// passing every signal on, and ends with its exit status (128 + the signal
// that ended it). The leak check of a program built with the sanitizers
// cannot stop the threads of a traced process: it ends the program with
// the sanitizer's own fatal error, as it does when its tracer fails on a
// loaded machine.
#include <csignal>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const pid_t child = fork();
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, 0) < 0)
            return 126;
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            return 128 + WTERMSIG(status);
        // The stop at the exec is the tracer's own; every other stop is a
        // signal for the program.
        const int signal = WSTOPSIG(status);
        ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(long(signal == SIGTRAP ? 0 : signal)));
    }
}
