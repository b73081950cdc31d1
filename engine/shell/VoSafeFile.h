#pragma once
// Replacing a file whole. The new content goes to a temporary file of its
// own beside the old one ("<name>." and six random characters, created only
// where no file of that name exists, so that two processes saving the same
// file never share or remove each other's), is written out, synced to disk
// and closed, and then takes the old file's place by one rename, after which
// the folder is synced: at every moment the name holds the old or the new
// complete file, and of two saves at once the later one wins. Where the
// rename is refused (a bind-mounted file, some network folders) nothing is
// copied instead: the old file stays as it was, the temporary file is
// removed and the failure is reported with the system's reason.
//
// A name that is a symbolic link is saved through it: the chain of links is
// followed (each relative link read from its own folder) to the file it ends
// at, and that file is replaced, its temporary file made in its own folder,
// while the links stay as they were. A link that points nowhere yet gets its
// file created there. The new file keeps the old file's mode, and its owner
// and group as far as the process may give them; a file made new gets the
// mode a newly created file gets (0666 less the umask). Only a regular file
// is replaced: a folder, a device or a pipe at the end of the chain is
// refused, and so is a chain of links that loops.
//
// A save replaces only a file it could also have written in place: a file
// the process may not write, or whose owner may not write it (as a player
// makes a file read-only to keep it; root included), is kept, and the save
// fails naming the file and the reason.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

// The system calls of this unit. Tests swap entries to make one of them
// fail; the program never changes the table.
struct VoFileCalls {
    int (*Open)(const char* path, int flags, mode_t mode);
    ssize_t (*Read)(int fd, void* data, size_t size);
    ssize_t (*Write)(int fd, const void* data, size_t size);
    int (*Fsync)(int fd);
    int (*Close)(int fd);
    int (*Rename)(const char* from, const char* to);
    int (*Link)(const char* from, const char* to);
    int (*Unlink)(const char* path);
    int (*Fchmod)(int fd, mode_t mode);
    int (*Fchown)(int fd, uid_t owner, gid_t group);
};

// The table in use (the plain system calls unless a test swapped them).
VoFileCalls& VoSafeFileCalls();

// What a file operation came to: on failure, the step that failed with the
// system's reason, as "rename failed: Device or resource busy".
struct VoFileResult {
    bool Ok = true;
    std::string Reason;
    explicit operator bool() const { return Ok; }
};

// The new content of one file, in its temporary file until Commit puts it
// in place. Destroying an uncommitted one removes the temporary file.
class VoNewFile {
public:
    explicit VoNewFile(std::string path);
    ~VoNewFile();
    VoNewFile(const VoNewFile&) = delete;
    VoNewFile& operator=(const VoNewFile&) = delete;

    // Empty until Write has created the temporary file.
    const std::string& TemporaryPath() const { return m_temporary; }
    // Creates a temporary file of its own beside the file the name stands
    // for (where its links end), gives it the old file's mode, owner and
    // group, writes the bytes, syncs and closes it.
    VoFileResult Write(const void* data, size_t size);
    // Renames the written temporary file over the file the name stands for.
    VoFileResult Commit();

private:
    void Discard();

    std::string m_path;
    std::string m_target;
    std::string m_temporary;
    bool m_written = false;
    bool m_committed = false;
};

// Writes, syncs and renames in one go.
VoFileResult VoReplaceFile(const std::string& path, const void* data, size_t size);
VoFileResult VoReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes);

// VoReplaceFile for a file the engine writes on request (an image, a
// descriptor): a failure goes to the fault log as "Could not write <path>:
// <reason>".
bool VoSaveWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Makes `backup` hold what `path` holds now: a hard link to the file (to
// the file its links end at, where `path` is a symbolic link), or a copy
// with the file's mode where the folder cannot link. An earlier backup is
// replaced by one rename (the link is made under a name of its own first),
// so it stays whole when this fails; a backup name that is a symbolic link
// is replaced as well, never written through, so the backup never follows
// the file's later saves. An earlier backup that is a write-protected file
// (as above) is kept, and the backup fails.
VoFileResult VoBackupFile(const std::string& path, const std::string& backup);

// The whole content of a file; on failure `bytes` is empty.
VoFileResult VoReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
