// The file API: every game file is read whole through the file cache, from
// the resource pack first and from loose files below the working directory
// otherwise.
#include "shell/VoApp.h"

#include "shell/VoBinary.h"
#include "shell/VoDiskPath.h"
#include "shell/VoLoaderLog.h"
#include "shell/VoLog.h"
#include "shell/VoMemory.h"
#include "shell/VoStrings.h"

#include <wx/mstream.h>
#include <wx/wfstream.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// Guards the file cache, the size map and the pack stream's position.
std::mutex g_fileMutex;

std::string Key(const wxString& normalized)
{
    return VoToUtf8(normalized);
}

// The key of a name that normalizing leaves as it is: plain ASCII without
// capitals, backslashes or doubled slashes, whose UTF-8 is its characters.
// False for any other name, which takes the whole rule.
bool PlainKey(const wxString& name, std::string& key)
{
    const size_t length = name.length();
    const wchar_t* chars = name.wc_str();
    key.resize(length);
    wchar_t previous = 0;
    for (size_t i = 0; i < length; ++i) {
        const wchar_t c = chars[i];
        if (c == 0 || c >= 0x80 || (c >= 'A' && c <= 'Z') || c == '\\' || (c == '/' && previous == '/'))
            return false;
        key[i] = char(c);
        previous = c;
    }
    return true;
}

// Deflate never packs better than about 1032 to 1: an entry claiming more
// cannot inflate to its size, and its buffer is not even allocated.
constexpr uint64_t kMaxInflateRatio = 1032;

// Inflates a zlib stream (with header) into exactly `outSize` bytes; false
// unless the stream is whole, valid and of exactly that size.
bool InflateExact(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t outSize)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    // One byte more than expected reveals a stream that is too long.
    uint8_t spare = 0;
    zs.next_in = const_cast<Bytef*>(packed);
    zs.avail_in = static_cast<uInt>(packedSize);
    zs.next_out = outSize ? out : &spare;
    zs.avail_out = static_cast<uInt>(outSize ? outSize : 1);
    int rc = inflate(&zs, Z_FINISH);
    if (rc == Z_BUF_ERROR && outSize && zs.avail_out == 0) {
        zs.next_out = &spare;
        zs.avail_out = 1;
        rc = inflate(&zs, Z_FINISH);
    }
    bool ok = rc == Z_STREAM_END && zs.total_out == outSize;
    inflateEnd(&zs);
    return ok;
}

// Reads one pack entry into a new buffer; nullptr (with a log line) when the
// entry does not lie within the pack or does not inflate to its size.
void* ReadPackEntry(VoApp& app, const VoDatDir& dir, const wxString& name)
{
    wxFileInputStream& pack = *app.PackStream;
    const uint64_t packSize = static_cast<uint64_t>(pack.GetLength());
    const uint64_t position = uint64_t(app.PackDataBase) + dir.Offset;
    wxString error;
    uint32_t packed = 0;
    // The packed bytes as read: nothing is written into it first.
    std::unique_ptr<uint8_t[]> data;
    uint8_t header[4] = {};
    if (position + 4 > packSize) {
        error = wxString::Format(wxS("data at %llu lies past the end of the pack"),
                                 static_cast<unsigned long long>(position));
    } else if (pack.SeekI(static_cast<wxFileOffset>(position)) == wxInvalidOffset ||
               pack.Read(header, 4).LastRead() != 4) {
        error = wxS("cannot read the pack");
    } else if ((packed = VoReader(header, 4).U32()) == 0) {
        error = wxS("no packed data");
    } else if (packed > packSize - position - 4) {
        error = wxString::Format(wxS("%u packed bytes run past the end of the pack"), packed);
    } else if (dir.UnpackedSize > uint64_t(packed) * kMaxInflateRatio + 64) {
        error = wxString::Format(wxS("%u packed bytes cannot hold %u bytes"), packed, dir.UnpackedSize);
    } else {
        data.reset(new uint8_t[packed]);
        if (pack.Read(data.get(), packed).LastRead() != packed)
            error = wxS("cannot read the pack");
    }
    void* buffer = nullptr;
    if (error.empty()) {
        buffer = VoMalloc(dir.UnpackedSize ? dir.UnpackedSize : 1, __FILE__, __LINE__);
        if (!buffer)
            error = wxString::Format(wxS("no memory for %u bytes"), dir.UnpackedSize);
        else if (!InflateExact(data.get(), packed, static_cast<uint8_t*>(buffer), dir.UnpackedSize))
            error = wxString::Format(wxS("data does not inflate to %u bytes"), dir.UnpackedSize);
    }
    if (!error.empty()) {
        VoFree(buffer);
        app.Log(1, wxS("Resource pack entry ") + name + wxS(" damaged: ") + error, __FILE__, __LINE__);
        return nullptr;
    }
    return buffer;
}

// The pack's index, read field by field through a buffered file. Counts and
// lengths are checked against what the file still holds.
class PackIndexReader {
public:
    explicit PackIndexReader(const std::string& path) : m_file(std::fopen(path.c_str(), "rb"))
    {
        if (m_file && std::fseek(m_file, 0, SEEK_END) == 0) {
            long size = std::ftell(m_file);
            m_remaining = size > 0 ? uint64_t(size) : 0;
            std::rewind(m_file);
        }
    }
    ~PackIndexReader()
    {
        if (m_file)
            std::fclose(m_file);
    }
    bool Ok() const { return m_file && m_ok; }
    uint64_t Remaining() const { return m_remaining; }
    bool Bytes(void* out, size_t count)
    {
        if (!Ok() || count > m_remaining || std::fread(out, 1, count, m_file) != count)
            m_ok = false;
        else
            m_remaining -= count;
        return m_ok;
    }
    uint16_t U16()
    {
        uint8_t b[2] = {};
        Bytes(b, 2);
        return VoReader(b, 2).U16();
    }
    uint32_t U32()
    {
        uint8_t b[4] = {};
        Bytes(b, 4);
        return VoReader(b, 4).U32();
    }

private:
    std::FILE* m_file;
    uint64_t m_remaining = 0;
    bool m_ok = true;
};

// Longest name the index's name buffer holds (with its terminator).
constexpr size_t kMaxPackNameBytes = 999;
// Name length, unpacked size, offset.
constexpr uint64_t kMinIndexEntryBytes = 10;

bool ReadPackIndex(const std::string& path, uint32_t& dataBase,
                   std::unordered_map<std::string, std::unique_ptr<VoDatDir>>& index, wxString& error)
{
    PackIndexReader r(path);
    dataBase = r.U32();
    uint32_t count = r.U32();
    if (!r.Ok()) {
        error = wxS("cut short before its index");
        return false;
    }
    if (count > r.Remaining() / kMinIndexEntryBytes) {
        error = wxString::Format(wxS("%u index entries do not fit the file"), count);
        return false;
    }
    std::vector<char> name;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t length = r.U16();
        name.resize(length);
        r.Bytes(name.data(), length);
        auto dir = std::make_unique<VoDatDir>();
        dir->UnpackedSize = r.U32();
        dir->Offset = r.U32();
        if (!r.Ok())
            break;
        if (length > kMaxPackNameBytes) {
            VO_LOG(1, wxString::Format(wxS("Resource pack entry %u skipped: its name is %u bytes long (at most %u)"),
                                       i, unsigned(length), unsigned(kMaxPackNameBytes)));
            continue;
        }
        // As in the name buffer: the name ends at its first zero byte. An
        // empty name cannot be asked for.
        size_t used = std::find(name.begin(), name.end(), '\0') - name.begin();
        if (used == 0)
            continue;
        wxString entryName = VoFromUtf8(name.data(), used);
        entryName.Replace(wxS("\\"), wxS("/"));
        index[Key(VoLowerCase(entryName))] = std::move(dir);
    }
    if (!r.Ok()) {
        error = wxString::Format(wxS("index cut short (%u entries promised)"), count);
        return false;
    }
    return true;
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
        buffer = ReadPackEntry(app, *entry->second, normalized);
        if (!buffer)
            return nullptr;
        length = entry->second->UnpackedSize;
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
    // One left-to-right pass: three slashes in a row become two.
    name.Replace(wxS("\\"), wxS("/"));
    name.Replace(wxS("//"), wxS("/"));
    name = VoLowerCase(name);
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
    // Most names come normalized already (the level's own, lowered when it
    // was read): those skip the copies of the whole rule.
    std::string key;
    wxString normalized;
    if (!PlainKey(name, key)) {
        normalized = name;
        NormalizeFileName(normalized);
        key = Key(normalized);
    }
    const wxString& file = normalized.empty() ? name : normalized;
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
    void* buffer = ReadUncached(*this, key, file, length);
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

VoFileStream::VoFileStream(VoApp& app, wxInputStream* stream, const wxString& name)
    : m_app(&app), m_stream(stream), m_name(name)
{
}

VoFileStream::VoFileStream(VoFileStream&& other) noexcept
    : m_app(other.m_app), m_stream(std::exchange(other.m_stream, nullptr)), m_name(std::move(other.m_name)),
      m_release(other.m_release)
{
}

VoFileStream& VoFileStream::operator=(VoFileStream&& other) noexcept
{
    if (this != &other) {
        Close();
        m_app = other.m_app;
        m_stream = std::exchange(other.m_stream, nullptr);
        m_name = std::move(other.m_name);
        m_release = other.m_release;
    }
    return *this;
}

wxInputStream* VoFileStream::get() const
{
    if (m_stream && m_app->FileReadHook)
        m_app->FileReadHook(m_name);
    return m_stream;
}

void VoFileStream::Close()
{
    if (wxInputStream* stream = std::exchange(m_stream, nullptr))
        m_app->CloseFileStream(stream, m_name, m_release);
}

VoFileStream VoApp::OpenFileStream(const wxString& name)
{
    size_t size = 0;
    void* buffer = LoadFile(name, &size);
    if (!buffer)
        return {};
    return VoFileStream(*this, new wxMemoryInputStream(buffer, size), name);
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
    // A new level: its files are reported afresh.
    VoForgetLoggedLines();
    std::lock_guard<std::mutex> lock(g_fileMutex);
    for (auto& [key, buffer] : FileCache)
        VoFree(buffer);
    FileCache.clear();
    FileSizes.clear();
}

bool VoApp::OpenPack()
{
    ClosePack();
    PackDataBase = 0;
    if (PackFileName.empty())
        return true;
    std::string path = VoResolveDiskPath(PackFileName);
    auto stream = path.empty() ? nullptr : std::make_unique<wxFileInputStream>(VoFromUtf8(path));
    if (!stream || !stream->IsOk()) {
        Log(1, wxS("Cannot open resource pack ") + PackFileName, __FILE__, __LINE__);
        return false;
    }
    wxString error;
    if (!ReadPackIndex(path, PackDataBase, PackIndex, error)) {
        Log(1, wxS("Resource pack ") + PackFileName + wxS(" not used: ") + error, __FILE__, __LINE__);
        PackIndex.clear();
        PackDataBase = 0;
        return false;
    }
    PackStream = std::move(stream);
    return true;
}

void VoApp::ClosePack()
{
    PackIndex.clear();
    PackStream.reset();
}
