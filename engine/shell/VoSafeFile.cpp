#include "shell/VoSafeFile.h"

#include "shell/VoLog.h"
#include "shell/VoStrings.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int SystemOpen(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

VoFileCalls g_calls = {SystemOpen, ::read, ::write, ::fsync, ::close, ::rename, ::link, ::unlink, ::fchmod, ::fchown};

VoFileResult Failed(const char* step, int error)
{
    return {false, std::string(step) + " failed: " + std::generic_category().message(error)};
}

// Removes a file that may not exist; errno is kept for the caller's report.
void RemoveQuietly(const std::string& path)
{
    const int saved = errno;
    g_calls.Unlink(path.c_str());
    errno = saved;
}

// Calls `make` with "<base>." and six random characters until it gives
// something other than EEXIST, as mkstemp does; the name it took is left in
// `name`. Returns 0 or the errno of the last attempt.
template <class Make>
int MakeUniqueName(const std::string& base, std::string& name, Make make)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        name = base + '.';
        for (int i = 0; i < 6; ++i)
            name += letters[pick(random)];
        error = make(name.c_str()) ? 0 : errno;
    }
    if (error != 0)
        name.clear();
    return error;
}

VoFileResult WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t put = g_calls.Write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return Failed("write", put < 0 ? errno : ENOSPC);
        data += put;
        size -= size_t(put);
    }
    return {};
}

// The folder's entry for the renamed file reaches the disk as well. Best
// effort: the file is in place already, whatever this gives.
void SyncFolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The text of the symbolic link `path`; false where `path` is no link (or
// none that can be read: the open that follows meets the same reason).
bool ReadLink(const std::string& path, std::string& text)
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t got = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (size_t(got) < buffer.size()) {
            text.assign(buffer, 0, size_t(got));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// As many links in a row as the system itself follows.
constexpr int MostLinks = 40;

// The name a save of `path` replaces: `path` itself, or the name its chain
// of symbolic links ends at, which need not exist yet. A relative link is
// read from the folder the link is in. Returns 0, or ELOOP for a chain that
// loops or is longer than the system follows.
int FollowLinks(const std::string& path, std::string& target)
{
    target = path;
    std::string text;
    for (int hop = 0; hop <= MostLinks; ++hop) {
        if (!ReadLink(target, text) || text.empty())
            return 0;
        if (text.front() == '/')
            target = text;
        else
            target = target.substr(0, target.rfind('/') + 1) + text;
    }
    return ELOOP;
}

// A save replaces only a file it could also have written in place, so a
// file the player protected from writing is kept: one the process may not
// write (its mode and ACL, a read-only mount, an immutable file), and one
// whose owner may not write it, which root could write all the same.
VoFileResult WritableInPlace(const std::string& name, const struct stat& status)
{
    if ((status.st_mode & S_IWUSR) == 0) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(status.st_mode & 07777));
        return {false, name + " is write-protected: its owner may not write it (mode " + mode + ")"};
    }
    if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0)
        return {false, name + " is write-protected: " + std::generic_category().message(errno)};
    return {};
}

// The file at `target` that a save replaces, when there is one: only a
// regular file that may be written is replaced, never a folder, a device or
// a pipe that a link may lead to.
VoFileResult OldFileAt(const std::string& target, std::optional<struct stat>& old)
{
    old.reset();
    struct stat status {};
    // Not there (or not to be looked at): a new file, or the open that
    // follows names the reason.
    if (::stat(target.c_str(), &status) != 0)
        return {};
    if (!S_ISREG(status.st_mode))
        return {false, target + " is not a regular file"};
    VoFileResult writable = WritableInPlace(target, status);
    if (writable)
        old = status;
    return writable;
}

// The new file gets the old one's owner and group as far as the process may
// give them (another user's file in a folder we may write keeps at least its
// group where we belong to it), then the old mode: after the owner, as a
// change of owner clears the set-id bits.
VoFileResult TakeOwnerAndMode(int fd, const struct stat& old)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return Failed("stat", errno);
    const bool otherOwner = now.st_uid != old.st_uid || now.st_gid != old.st_gid;
    if (otherOwner && g_calls.Fchown(fd, old.st_uid, old.st_gid) != 0) {
        if (errno != EPERM)
            return Failed("chown", errno);
        if (now.st_gid != old.st_gid && g_calls.Fchown(fd, uid_t(-1), old.st_gid) != 0 && errno != EPERM)
            return Failed("chown", errno);
    }
    const mode_t mode = old.st_mode & 07777;
    if ((otherOwner || (now.st_mode & 07777) != mode) && g_calls.Fchmod(fd, mode) != 0)
        return Failed("chmod", errno);
    return {};
}

// A temporary file of its own beside `name` holding the bytes, synced and
// closed, with the owner, group and mode of `old` where given. On failure
// it is gone again and `temporary` is empty.
VoFileResult WriteTemporary(const std::string& name, const std::optional<struct stat>& old, const void* data,
                            size_t size, std::string& temporary)
{
    // O_EXCL: a name that exists (another save's, or a link) is never
    // opened, followed or removed; another name is drawn instead.
    int fd = -1;
    const int error = MakeUniqueName(name, temporary, [&fd](const char* candidate) {
        fd = g_calls.Open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd >= 0;
    });
    if (error != 0)
        return Failed("open", error);
    VoFileResult result = old ? TakeOwnerAndMode(fd, *old) : VoFileResult{};
    if (result)
        result = WriteAll(fd, static_cast<const uint8_t*>(data), size);
    if (result && g_calls.Fsync(fd) != 0)
        result = Failed("fsync", errno);
    // A close that fails may have lost written data (network folders).
    if (g_calls.Close(fd) != 0 && result)
        result = Failed("close", errno);
    if (!result) {
        RemoveQuietly(temporary);
        temporary.clear();
    }
    return result;
}

// Renames the temporary file over `name` and syncs the folder.
VoFileResult PutInPlace(const std::string& temporary, const std::string& name)
{
    if (g_calls.Rename(temporary.c_str(), name.c_str()) != 0)
        return Failed("rename", errno);
    SyncFolderOf(name);
    return {};
}

} // namespace

VoFileCalls& VoSafeFileCalls()
{
    return g_calls;
}

VoNewFile::VoNewFile(std::string path) : m_path(std::move(path)) {}

VoNewFile::~VoNewFile()
{
    if (!m_committed)
        Discard();
}

void VoNewFile::Discard()
{
    // Only a file this object created: any other name beside the file may
    // be another process's save in progress.
    if (!m_temporary.empty())
        RemoveQuietly(m_temporary);
    m_temporary.clear();
    m_written = false;
}

VoFileResult VoNewFile::Write(const void* data, size_t size)
{
    Discard();
    if (const int error = FollowLinks(m_path, m_target))
        return Failed("open", error);
    std::optional<struct stat> old;
    VoFileResult result = OldFileAt(m_target, old);
    if (result)
        result = WriteTemporary(m_target, old, data, size, m_temporary);
    m_written = result.Ok;
    return result;
}

VoFileResult VoNewFile::Commit()
{
    if (!m_written)
        return Failed("write", EBADF);
    VoFileResult result = PutInPlace(m_temporary, m_target);
    if (!result) {
        Discard();
        return result;
    }
    m_committed = true;
    return result;
}

VoFileResult VoReplaceFile(const std::string& path, const void* data, size_t size)
{
    VoNewFile file(path);
    VoFileResult result = file.Write(data, size);
    return result ? file.Commit() : result;
}

VoFileResult VoReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return VoReplaceFile(path, bytes.data(), bytes.size());
}

bool VoSaveWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const VoFileResult saved = VoReplaceFile(path, bytes);
    if (!saved)
        VoLogError(wxString::Format(wxS("Could not write %s: %s"), VoFromUtf8(path), VoFromUtf8(saved.Reason)));
    return saved.Ok;
}

VoFileResult VoBackupFile(const std::string& path, const std::string& backup)
{
    // The file itself, not a link to it: a link would show the next save.
    std::string file;
    if (const int error = FollowLinks(path, file))
        return Failed("open", error);
    // Already a second name of the file (a save whose backup was made and
    // whose rename then failed): nothing to do, and a rename between two
    // names of one file would leave the new link behind.
    struct stat status {}, earlier {};
    const bool known = ::stat(file.c_str(), &status) == 0;
    const bool hadBackup = ::lstat(backup.c_str(), &earlier) == 0;
    if (known && hadBackup && status.st_dev == earlier.st_dev && status.st_ino == earlier.st_ino)
        return {};
    // An earlier backup the player protected is kept as any saved file is
    // (a link in its place is replaced, never written through).
    if (hadBackup && S_ISREG(earlier.st_mode)) {
        VoFileResult writable = WritableInPlace(backup, earlier);
        if (!writable)
            return writable;
    }
    std::string linked;
    const int linkError = MakeUniqueName(backup, linked, [&file](const char* name) {
        return g_calls.Link(file.c_str(), name) == 0;
    });
    if (linkError == 0) {
        VoFileResult result = PutInPlace(linked, backup);
        if (!result)
            RemoveQuietly(linked);
        return result;
    }
    // No hard links here (some file systems have none, and none reach
    // another one): a copy, with the file's mode as a link would have.
    std::vector<uint8_t> bytes;
    VoFileResult result = VoReadWholeFile(file, bytes);
    std::string copy;
    if (result)
        result = WriteTemporary(backup, known ? std::optional<struct stat>(status) : std::nullopt, bytes.data(),
                                bytes.size(), copy);
    if (result) {
        result = PutInPlace(copy, backup);
        if (!result)
            RemoveQuietly(copy);
    }
    return result;
}

VoFileResult VoReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    const int fd = g_calls.Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return Failed("open", errno);
    VoFileResult result;
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = g_calls.Read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result = Failed("read", errno);
            break;
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    g_calls.Close(fd);
    if (!result)
        bytes.clear();
    return result;
}
