/*
 * Turns game file names into paths relative to the working directory. A name is split on either
 * slash, and empty and "." components are dropped. It is refused when absolute, drive-lettered or
 * holding "..". Each component is then tried as spelt, and otherwise matched case-insensitively
 * against its directory's listing. VoResolveDiskPath needs an existing regular file;
 * VoResolveNewDiskPath keeps unmatched components as given. VoUnreadableReason explains why a path
 * that stands gives nothing to read.
 */
#include "shell/VoDiskPath.h"

#include "shell/VoStrings.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <system_error>
#include <vector>

namespace {

// Both '/' and '\\' separate, so "a//./b\\c" gives {"a", "b", "c"}; ".." is kept so that
// VoIsSafeRelativeName can refuse it.
std::vector<std::string> SplitComponents(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty() && part != ".")
        parts.push_back(part);
    return parts;
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    // An empty path is the working directory, tested as ".".
    return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Finds `name` in directory `dir` ignoring case; exact match first.
bool FindEntry(const std::string& dir, const std::string& name, std::string& found)
{
    std::string exact = dir.empty() ? name : dir + "/" + name;
    struct stat st;
    // Any entry with exactly this spelling wins over a case-only match; among several case-only
    // matches, the listing's order decides.
    if (stat(exact.c_str(), &st) == 0) {
        found = name;
        return true;
    }
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return false;
    const wxString wanted = VoLowerCase(VoFromUtf8(name));
    bool ok = false;
    while (dirent* e = readdir(d)) {
        if (VoLowerCase(VoFromUtf8(e->d_name, strlen(e->d_name))) == wanted) {
            found = e->d_name;
            ok = true;
            break;
        }
    }
    closedir(d);
    return ok;
}

std::string Join(const std::string& dir, const std::string& name)
{
    return dir.empty() ? name : dir + "/" + name;
}

}  // namespace

bool VoIsSafeRelativeName(const wxString& name)
{
    if (name.empty())
        return false;
    std::string utf8 = VoToUtf8(name);
    if (utf8[0] == '/' || utf8[0] == '\\')
        return false;
    // A second character ':' is refused too, as in "C:x".
    if (utf8.size() >= 2 && utf8[1] == ':')
        return false;
    for (const std::string& part : SplitComponents(utf8))
        if (part == "..")
            return false;
    return true;
}

std::string VoResolveDiskPath(const wxString& name)
{
    if (!VoIsSafeRelativeName(name))
        return std::string();
    std::vector<std::string> parts = SplitComponents(VoToUtf8(name));
    // A name made only of "." and separators, such as "./", leaves no component.
    if (parts.empty())
        return std::string();
    std::string dir;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string found;
        if (!FindEntry(dir, parts[i], found))
            return std::string();
        dir = Join(dir, found);
        // Every component but the last must resolve to a directory before the next is looked up in
        // it.
        if (i + 1 < parts.size() && !IsDirectory(dir))
            return std::string();
    }
    return IsRegularFile(dir) ? dir : std::string();
}

std::string VoResolveNewDiskPath(const wxString& name)
{
    if (!VoIsSafeRelativeName(name))
        return std::string();
    std::vector<std::string> parts = SplitComponents(VoToUtf8(name));
    if (parts.empty())
        return std::string();
    std::string dir;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string found;
        // A component with no match keeps its given spelling, so the path names what is to be
        // created; nothing checks that it is a directory.
        dir = Join(dir, FindEntry(dir, parts[i], found) ? found : parts[i]);
    }
    std::string found;
    return Join(dir, FindEntry(dir, parts.back(), found) ? found : parts.back());
}

std::string VoUnreadableReason(const std::string& path)
{
    const auto reason = [] { return std::generic_category().message(errno); };
    struct stat st;
    // lstat then stat tells a dangling link apart: lstat succeeds, stat fails with ENOENT, giving
    // "a link that leads to no file".
    if (path.empty() || lstat(path.c_str(), &st) != 0)
        return path.empty() || errno == ENOENT || errno == ENOTDIR ? std::string() : reason();
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? std::string("a link that leads to no file") : reason();
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    // AT_EACCESS checks read access with the effective user and group IDs.
    return faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0 ? std::string() : reason();
}

std::string VoUnreadableGameFileReason(const wxString& name)
{
    return VoUnreadableReason(VoResolveNewDiskPath(name));
}

wxString VoSafeFileComponent(const wxString& text)
{
    // With a suffix after it, a text without separators cannot name "." or
    // "..": replacing the separators (and control characters, which would
    // cut the name short) is enough.
    wxString out;
    for (wxUniChar c : text)
        out += (c == '/' || c == '\\' || c.GetValue() < 0x20) ? wxUniChar('_') : c;
    return out;
}
