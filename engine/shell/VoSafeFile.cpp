#include "shell/VoSafeFile.h"

#include "shell/VoLog.h"
#include "shell/VoStrings.h"

#include <cerrno>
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

VoFileCalls g_calls = {SystemOpen, ::read, ::write, ::fsync, ::close, ::rename, ::link, ::unlink};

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
    // O_EXCL: a name that exists (another save's, or a link) is never
    // opened, followed or removed; another name is drawn instead.
    int fd = -1;
    const int error = MakeUniqueName(m_path, m_temporary, [&fd](const char* name) {
        fd = g_calls.Open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd >= 0;
    });
    if (error != 0)
        return Failed("open", error);
    VoFileResult result = WriteAll(fd, static_cast<const uint8_t*>(data), size);
    if (result && g_calls.Fsync(fd) != 0)
        result = Failed("fsync", errno);
    // A close that fails may have lost written data (network folders).
    if (g_calls.Close(fd) != 0 && result)
        result = Failed("close", errno);
    if (!result) {
        Discard();
        return result;
    }
    m_written = true;
    return result;
}

VoFileResult VoNewFile::Commit()
{
    if (!m_written)
        return Failed("write", EBADF);
    if (g_calls.Rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        VoFileResult result = Failed("rename", errno);
        Discard();
        return result;
    }
    m_committed = true;
    SyncFolderOf(m_path);
    return {};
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
    // Already a second name of the file (a save whose backup was made and
    // whose rename then failed): nothing to do, and a rename between two
    // names of one file would leave the new link behind.
    struct stat file {}, earlier {};
    if (::stat(path.c_str(), &file) == 0 && ::stat(backup.c_str(), &earlier) == 0 &&
        file.st_dev == earlier.st_dev && file.st_ino == earlier.st_ino)
        return {};
    std::string linked;
    const int linkError = MakeUniqueName(backup, linked, [&path](const char* name) {
        return g_calls.Link(path.c_str(), name) == 0;
    });
    if (linkError == 0) {
        if (g_calls.Rename(linked.c_str(), backup.c_str()) == 0) {
            SyncFolderOf(backup);
            return {};
        }
        VoFileResult result = Failed("rename", errno);
        RemoveQuietly(linked);
        return result;
    }
    // No hard links here (some file systems have none): a copy.
    std::vector<uint8_t> bytes;
    VoFileResult result = VoReadWholeFile(path, bytes);
    return result ? VoReplaceFile(backup, bytes) : result;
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
