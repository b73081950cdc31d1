// The file API: every game file is read whole through the file cache, from
// the resource pack first and from loose files below the working directory
// otherwise.
#include "shell/VoApp.h"

#include "shell/VoBinary.h"
#include "shell/VoDiskPath.h"
#include "shell/VoLog.h"
#include "shell/VoMemory.h"
#include "shell/VoStrings.h"

#include <wx/mstream.h>
#include <wx/wfstream.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Guards the file cache, the size map and the pack stream's position.
std::mutex g_fileMutex;

std::string Key(const wxString& normalized)
{
    return VoToUtf8(normalized);
}

bool InflateExact(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t outSize)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = const_cast<Bytef*>(packed);
    zs.avail_in = static_cast<uInt>(packedSize);
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(outSize);
    int rc = inflate(&zs, Z_FINISH);
    bool ok = (rc == Z_STREAM_END || (rc == Z_BUF_ERROR && zs.avail_out == 0 && outSize == 0)) &&
              zs.total_out == outSize;
    inflateEnd(&zs);
    return ok;
}

bool ReadDiskFile(const std::string& path, void*& buffer, size_t& size)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    long length = ok ? std::ftell(f) : -1;
    ok = ok && length >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    void* data = ok ? VoMalloc(length ? size_t(length) : 1, __FILE__, __LINE__) : nullptr;
    ok = data && std::fread(data, 1, size_t(length), f) == size_t(length);
    std::fclose(f);
    if (!ok) {
        VoFree(data);
        return false;
    }
    buffer = data;
    size = size_t(length);
    return true;
}

// Reads a file from the resource pack or the disk into a new buffer, without
// the cache. The caller holds the file mutex.
void* ReadUncached(VoApp& app, const std::string& key, const wxString& normalized, size_t& length)
{
    void* buffer = nullptr;
    length = 0;
    auto entry = app.PackStream ? app.PackIndex.find(key) : app.PackIndex.end();
    if (app.PackStream && entry != app.PackIndex.end()) {
        app.PackUsed = true;
        const VoDatDir& dir = *entry->second;
        uint64_t position = uint64_t(app.PackDataBase) + dir.Offset;
        uint64_t packSize = app.PackStream->GetLength();
        bool ok = position + 4 <= packSize &&
                  app.PackStream->SeekI(static_cast<wxFileOffset>(position)) != wxInvalidOffset;
        uint8_t header[4] = {};
        ok = ok && app.PackStream->Read(header, 4).LastRead() == 4;
        uint32_t packed = header[0] | (header[1] << 8) | (header[2] << 16) | (uint32_t(header[3]) << 24);
        ok = ok && packed <= packSize - position - 4;
        std::vector<uint8_t> data(ok ? packed : 0);
        ok = ok && app.PackStream->Read(data.data(), packed).LastRead() == packed;
        if (ok) {
            buffer = VoMalloc(dir.UnpackedSize ? dir.UnpackedSize : 1, __FILE__, __LINE__);
            ok = buffer && InflateExact(data.data(), packed, static_cast<uint8_t*>(buffer), dir.UnpackedSize);
        }
        if (!ok) {
            VoFree(buffer);
            app.Log(1, wxS("Damaged resource pack entry: ") + normalized, __FILE__, __LINE__);
            return nullptr;
        }
        length = dir.UnpackedSize;
    } else {
        std::string path = VoResolveDiskPath(normalized);
        if (path.empty() || !ReadDiskFile(path, buffer, length))
            return nullptr;
    }
    return buffer;
}

}  // namespace

void VoApp::NormalizeFileName(wxString& name)
{
    name.Replace(wxS("\\"), wxS("/"));
    name.Replace(wxS("//"), wxS("/"));
    name.MakeLower();
}

int VoApp::LocateFile(wxString& name)
{
    NormalizeFileName(name);
    std::string key = Key(name);
    {
        std::lock_guard<std::mutex> lock(g_fileMutex);
        if (FileCache.count(key))
            return 1;
    }
    if (PackStream && PackIndex.count(key))
        return 2;
    return VoResolveDiskPath(name).empty() ? 0 : 3;
}

bool VoApp::IsPackFile(const wxString& name)
{
    // LoadFile takes a name from the pack whenever the pack lists it.
    wxString normalized = name;
    NormalizeFileName(normalized);
    return PackStream && PackIndex.count(Key(normalized)) != 0;
}

void* VoApp::LoadFile(const wxString& name, size_t* size)
{
    wxString normalized = name;
    NormalizeFileName(normalized);
    std::string key = Key(normalized);
    size_t dummy = 0;
    if (!size)
        size = &dummy;
    *size = 0;

    std::lock_guard<std::mutex> lock(g_fileMutex);
    if (auto it = FileCache.find(key); it != FileCache.end()) {
        *size = FileSizes[key];
        return it->second;
    }

    size_t length = 0;
    void* buffer = ReadUncached(*this, key, normalized, length);
    if (!buffer)
        return nullptr;
    FileCache[key] = buffer;
    FileSizes[key] = length;
    *size = length;
    return buffer;
}

void* VoApp::LoadFileCopy(const wxString& name, size_t* size)
{
    wxString normalized = name;
    NormalizeFileName(normalized);
    std::string key = Key(normalized);
    void* copy = nullptr;
    size_t length = 0;
    {
        std::lock_guard<std::mutex> lock(g_fileMutex);
        if (auto it = FileCache.find(key); it == FileCache.end()) {
            copy = ReadUncached(*this, key, normalized, length);
        } else {
            length = FileSizes[key];
            copy = VoMalloc(length ? length : 1, __FILE__, __LINE__);
            if (copy)
                std::memcpy(copy, it->second, length);
        }
    }
    if (size)
        *size = copy ? length : 0;
    return copy;
}

wxInputStream* VoApp::OpenFileStream(const wxString& name)
{
    size_t size = 0;
    void* buffer = LoadFile(name, &size);
    if (!buffer)
        return nullptr;
    return new wxMemoryInputStream(buffer, size);
}

void VoApp::CloseFileStream(wxInputStream* stream, const wxString& name, bool release)
{
    delete stream;
    if (release)
        ReleaseFile(nullptr, name, nullptr, true);
}

void VoApp::ReleaseFile(void* /*buffer*/, const wxString& name, size_t* /*size*/, bool release)
{
    if (!release)
        return;
    wxString normalized = name;
    NormalizeFileName(normalized);
    std::string key = Key(normalized);
    // The cached buffer is the one to free: a caller's stale pointer to an
    // already released file must not be freed twice.
    std::lock_guard<std::mutex> lock(g_fileMutex);
    if (auto it = FileCache.find(key); it != FileCache.end()) {
        VoFree(it->second);
        FileCache.erase(it);
        FileSizes.erase(key);
    }
}

void VoApp::ClearFileCache()
{
    std::lock_guard<std::mutex> lock(g_fileMutex);
    for (auto& [key, buffer] : FileCache)
        VoFree(buffer);
    FileCache.clear();
    FileSizes.clear();
}

bool VoApp::OpenPack()
{
    PackStream.reset();
    PackIndex.clear();
    if (PackFileName.empty())
        return true;
    std::string path = VoResolveDiskPath(PackFileName);
    auto stream = std::make_unique<wxFileInputStream>(VoFromUtf8(path));
    if (path.empty() || !stream->IsOk()) {
        Log(1, wxS("Cannot open resource pack ") + PackFileName, __FILE__, __LINE__);
        return false;
    }
    // The index is read into memory first and parsed with bounds checks.
    uint64_t fileSize = stream->GetLength();
    uint8_t head[8] = {};
    if (stream->Read(head, 8).LastRead() != 8) {
        Log(1, wxS("Resource pack too short: ") + PackFileName, __FILE__, __LINE__);
        return false;
    }
    VoReader h(head, 8);
    uint32_t base = h.U32();
    uint32_t count = h.U32();
    std::vector<uint8_t> rest(fileSize > 8 ? size_t(fileSize - 8) : 0);
    if (!rest.empty() && stream->Read(rest.data(), rest.size()).LastRead() != rest.size()) {
        Log(1, wxS("Cannot read resource pack ") + PackFileName, __FILE__, __LINE__);
        return false;
    }
    VoReader r(rest);
    // Each entry takes at least 10 bytes: a count past that is damage.
    if (count > r.Remaining() / 10) {
        Log(1, wxString::Format(wxS("Resource pack index damaged (%u entries): "), count) + PackFileName,
            __FILE__, __LINE__);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t length = r.U16();
        if (!r.Need(length))
            break;
        wxString entryName = VoFromUtf8(reinterpret_cast<const char*>(r.Cursor()), length);
        r.Skip(length);
        auto dir = std::make_unique<VoDatDir>();
        dir->UnpackedSize = r.U32();
        dir->Offset = r.U32();
        if (!r.Ok())
            break;
        entryName.Replace(wxS("\\"), wxS("/"));
        entryName.MakeLower();
        PackIndex[Key(entryName)] = std::move(dir);
    }
    if (!r.Ok()) {
        Log(1, wxS("Resource pack index cut short: ") + PackFileName, __FILE__, __LINE__);
        PackIndex.clear();
        return false;
    }
    PackDataBase = base;
    PackStream = std::move(stream);
    return true;
}

void VoApp::ClosePack()
{
    PackIndex.clear();
    PackStream.reset();
}
