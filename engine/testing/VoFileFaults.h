#pragma once
// Makes one system call of the file-replacing unit fail, for tests of what a
// failed save leaves behind.

#include "shell/VoSafeFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

enum class VoFileCall { Open, Write, Fsync, Close, Rename, Link, Read, Chmod, Chown };

inline const char* VoFileCallName(VoFileCall call)
{
    static const char* const names[] = {"open", "write", "fsync", "close", "rename", "link", "read", "chmod", "chown"};
    return names[int(call)];
}

// For its lifetime, the first `passes` calls of `call` run as usual and every
// later one fails with `error`. A failing write first writes part of its
// bytes (as a full disk does); a failing close still closes.
class VoFileFault {
public:
    VoFileFault(VoFileCall call, int error, int passes = 0) : m_saved(VoSafeFileCalls())
    {
        State(call) = {error, passes, false};
        VoFileCalls& calls = VoSafeFileCalls();
        switch (call) {
        case VoFileCall::Open: calls.Open = FailOpen; break;
        case VoFileCall::Write: calls.Write = FailWrite; break;
        case VoFileCall::Fsync: calls.Fsync = FailFsync; break;
        case VoFileCall::Close: calls.Close = FailClose; break;
        case VoFileCall::Rename: calls.Rename = FailRename; break;
        case VoFileCall::Link: calls.Link = FailLink; break;
        case VoFileCall::Read: calls.Read = FailRead; break;
        case VoFileCall::Chmod: calls.Fchmod = FailChmod; break;
        case VoFileCall::Chown: calls.Fchown = FailChown; break;
        }
    }
    ~VoFileFault() { VoSafeFileCalls() = m_saved; }
    VoFileFault(const VoFileFault&) = delete;
    VoFileFault& operator=(const VoFileFault&) = delete;

    // The text the system gives for the injected error.
    static std::string Reason(VoFileCall call, int error)
    {
        return std::string(VoFileCallName(call)) + " failed: " + std::strerror(error);
    }

private:
    struct Injected {
        int Error;
        int Passes;
        bool PartWritten;
    };
    static Injected& State(VoFileCall call)
    {
        static Injected states[9]{};
        return states[int(call)];
    }
    // True when this call is to fail (errno is then set).
    static bool Fails(VoFileCall call)
    {
        Injected& state = State(call);
        if (state.Passes > 0) {
            --state.Passes;
            return false;
        }
        errno = state.Error;
        return true;
    }
    static int FailOpen(const char* path, int flags, mode_t mode)
    {
        // Opening to read is left alone: the read fault breaks reading.
        if ((flags & (O_WRONLY | O_RDWR)) == 0 || !Fails(VoFileCall::Open))
            return ::open(path, flags, mode);
        return -1;
    }
    static ssize_t FailWrite(int fd, const void* data, size_t size)
    {
        Injected& state = State(VoFileCall::Write);
        if (state.Passes > 0 || state.PartWritten || size < 2)
            return Fails(VoFileCall::Write) ? -1 : ::write(fd, data, size);
        // Part of the bytes reach the file; the next call fails.
        state.PartWritten = true;
        return ::write(fd, data, size / 2);
    }
    static int FailFsync(int fd) { return Fails(VoFileCall::Fsync) ? -1 : ::fsync(fd); }
    static int FailClose(int fd)
    {
        const bool fails = Fails(VoFileCall::Close);
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return fails ? -1 : 0;
    }
    static int FailRename(const char* from, const char* to) { return Fails(VoFileCall::Rename) ? -1 : ::rename(from, to); }
    static ssize_t FailRead(int fd, void* data, size_t size)
    {
        return Fails(VoFileCall::Read) ? -1 : ::read(fd, data, size);
    }
    static int FailLink(const char* from, const char* to) { return Fails(VoFileCall::Link) ? -1 : ::link(from, to); }
    static int FailChmod(int fd, mode_t mode) { return Fails(VoFileCall::Chmod) ? -1 : ::fchmod(fd, mode); }
    static int FailChown(int fd, uid_t owner, gid_t group)
    {
        return Fails(VoFileCall::Chown) ? -1 : ::fchown(fd, owner, group);
    }

    VoFileCalls m_saved;
};

// For its lifetime the process can open no further file (as when it holds
// as many as it may): the limit of open files is lowered to the lowest free
// descriptor, so the next open fails with EMFILE.
class VoNoMoreFiles {
public:
    VoNoMoreFiles()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowest);
        rlimit lowered = m_saved;
        lowered.rlim_cur = rlim_t(lowest);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~VoNoMoreFiles() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    VoNoMoreFiles(const VoNoMoreFiles&) = delete;
    VoNoMoreFiles& operator=(const VoNoMoreFiles&) = delete;

private:
    rlimit m_saved{};
};

// For its lifetime a write that would make a file longer than `bytes` fails
// with EFBIG, as on a disk that fills up: whoever writes, the engine or a
// library it hands a file name to.
class VoFileSizeLimit {
public:
    explicit VoFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        // The signal would end the process; the write fails instead.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~VoFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    VoFileSizeLimit(const VoFileSizeLimit&) = delete;
    VoFileSizeLimit& operator=(const VoFileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
};

// The user a test acts as to be neither root nor the owner of its files.
inline constexpr uid_t VoNobody = 65534;

// For its lifetime a root process acts as another user (its effective user
// only, so that root comes back): what that user may read or write is what
// the system says, not what a test assumes. Acting() is false where the
// process may not change its user (it is not root).
class VoActingAsUser {
public:
    explicit VoActingAsUser(uid_t user) : m_acting(::geteuid() == 0 && ::seteuid(user) == 0) {}
    ~VoActingAsUser()
    {
        if (m_acting)
            ::seteuid(0);
    }
    VoActingAsUser(const VoActingAsUser&) = delete;
    VoActingAsUser& operator=(const VoActingAsUser&) = delete;
    bool Acting() const { return m_acting; }

private:
    bool m_acting;
};
