// Files that scripts read straight from disk, below the working directory:
// "FileOpen", "FileReadLine", "FileReadString", "FileReadInt",
// "FileReadFloat", "FileClose". A script holds the descriptor itself.
//
// Names are resolved case-insensitively and never leave the game folder;
// files are opened for reading only (no native writes), and only
// descriptors opened here are read or closed, never the engine's own.
#include "natives/VoNatives.h"

#include "natives/VoScriptMemory.h"
#include "script/VoScriptNatives.h"
#include "shell/VoDiskPath.h"
#include "shell/VoFault.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

// The descriptors scripts have opened and not yet closed.
std::set<int>& ScriptFiles()
{
    static std::set<int> files;
    return files;
}

bool IsScriptFile(cell fd)
{
    return ScriptFiles().count(fd) != 0;
}

// Reads into the buffer, retrying interrupted reads: what read returns.
ssize_t ReadBytes(int fd, char* into, size_t bytes)
{
    ssize_t got;
    do
        got = ::read(fd, into, bytes);
    while (got < 0 && errno == EINTR);
    return got;
}

// The number of bytes a read may store at the destination: what the script
// asks for, held to the cells of its block less the terminator; the asked
// number when the destination does not resolve (the bytes are still read,
// up to `unresolved` of them).
size_t ReadRoom(AMX* amx, cell address, cell asked, size_t unresolved)
{
    if (asked <= 0)
        return 0;
    const std::span<cell> cells = VoScriptCells(amx, address);
    if (cells.empty())
        return std::min(static_cast<size_t>(asked), unresolved);
    return std::min(static_cast<size_t>(asked), cells.size() - 1);
}

// Stores the bytes (up to the first zero) unpacked; an unresolved
// destination is reported as an access violation.
void StoreBytes(AMX* amx, cell address, const std::vector<char>& bytes)
{
    if (!VoStoreScriptText(amx, address, bytes.data(), false))
        throw static_cast<int>(VoFaultAccessViolation);
}

// Arguments: path, flags. The flag word of the old runtime is not used:
// every open is for reading.
cell VoScript_OpenFile(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_OpenFile", 0, [&](cell& result) {
        VoNative n(amx, params);
        result = -1;
        const std::string path = VoResolveDiskPath(n.String(1));
        if (path.empty())
            return;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        ScriptFiles().insert(fd);
        result = fd;
    });
}

// Arguments: descriptor, destination, maximum bytes to take from the file.
// A line feed ends the line and is consumed; carriage returns are dropped
// but count against the maximum.
cell VoScript_ReadLineFile(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_ReadLineFile", 0, [&](cell& result) {
        const cell fd = params[1];
        size_t remaining = ReadRoom(amx, params[2], params[3], SIZE_MAX);
        std::vector<char> line;
        while (remaining > 0 && IsScriptFile(fd)) {
            --remaining;
            char byte = 0;
            if (ReadBytes(fd, &byte, 1) <= 0 || byte == '\n')
                break;
            if (byte == '\r')
                continue;
            line.push_back(byte);
            result = static_cast<cell>(line.size());
        }
        line.push_back('\0');
        StoreBytes(amx, params[2], line);
    });
}

// Arguments: descriptor, destination, bytes to read. The result is what the
// read gave (0 at the end, -1 on error); the stored text ends at a zero byte.
cell VoScript_ReadStringFile(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_ReadStringFile", 0, [&](cell& result) {
        const cell fd = params[1];
        std::vector<char> block(ReadRoom(amx, params[2], params[3], 1 << 16) + 1, '\0');
        const ssize_t got = IsScriptFile(fd) ? ReadBytes(fd, block.data(), block.size() - 1) : -1;
        result = static_cast<cell>(got);
        StoreBytes(amx, params[2], block);
    });
}

// The next four bytes, least significant first; bytes missing at the end of
// the file (or of a bad descriptor) read as 0.
cell ReadCell(cell fd)
{
    unsigned char bytes[4] = {};
    if (IsScriptFile(fd)) {
        size_t have = 0;
        while (have < 4) {
            const ssize_t got = ReadBytes(fd, reinterpret_cast<char*>(bytes) + have, 4 - have);
            if (got <= 0)
                break;
            have += static_cast<size_t>(got);
        }
    }
    return static_cast<cell>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                             uint32_t{bytes[3]} << 24);
}

cell VoScript_ReadIntFile(AMX*, const cell* params)
{
    return VoNativeGuard("VoScript_ReadIntFile", 0, [&](cell& result) { result = ReadCell(params[1]); });
}

// The bytes are the float's pattern, which is how floats travel in cells.
cell VoScript_ReadFloatFile(AMX*, const cell* params)
{
    return VoNativeGuard("VoScript_ReadFloatFile", 0, [&](cell& result) { result = ReadCell(params[1]); });
}

cell VoScript_CloseFile(AMX*, const cell* params)
{
    return VoNativeGuard("VoScript_CloseFile", 0, [&](cell& result) {
        const cell fd = params[1];
        result = -1;
        if (!IsScriptFile(fd))
            return;
        ScriptFiles().erase(fd);
        result = ::close(fd);
    });
}

} // namespace

void VoRegisterFileNatives()
{
    VoBindNative("FileOpen", VoScript_OpenFile);
    VoBindNative("FileReadLine", VoScript_ReadLineFile);
    VoBindNative("FileReadString", VoScript_ReadStringFile);
    VoBindNative("FileReadInt", VoScript_ReadIntFile);
    VoBindNative("FileReadFloat", VoScript_ReadFloatFile);
    VoBindNative("FileClose", VoScript_CloseFile);
}
