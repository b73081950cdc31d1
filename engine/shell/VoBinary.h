#pragma once
// Little-endian readers and writers for the engine's binary records.
// Records are always read field by field from a byte range; a reader never
// reads past its end. A read past the end fails the reader for good and
// yields zero, so a record parser can read all its fields and check Ok()
// once (and before anything it allocates from a count, with Remaining()).

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

class wxInputStream;
class wxOutputStream;

class VoFieldReader;

// Little-endian values from bytes known to be there.
inline uint16_t VoLoadU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t VoLoadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

class VoReader {
public:
    VoReader() = default;
    VoReader(const void* data, size_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
    explicit VoReader(const std::vector<uint8_t>& bytes)
        : VoReader(bytes.data(), bytes.size()) {}
    // The reader reads the bytes where they are: a temporary would be gone
    // before the first read.
    explicit VoReader(std::vector<uint8_t>&&) = delete;

    bool Ok() const { return m_ok; }
    void Fail() { m_ok = false; }
    size_t Position() const { return m_pos; }
    size_t Size() const { return m_size; }
    size_t Remaining() const { return m_ok ? m_size - m_pos : 0; }
    const uint8_t* Data() const { return m_data; }
    const uint8_t* Cursor() const { return m_data + m_pos; }

    // Moves to an absolute position; fails past the end.
    bool Seek(size_t position);
    bool Skip(size_t count);
    // Fails the reader unless `count` bytes remain.
    bool Need(size_t count)
    {
        if (!m_ok || count > m_size - m_pos) {
            m_ok = false;
            return false;
        }
        return true;
    }

    // The fixed-size fields are read inline: a level holds thousands of
    // records of dozens of fields each.
    uint8_t U8()
    {
        if (!Need(1))
            return 0;
        return m_data[m_pos++];
    }
    uint16_t U16()
    {
        if (!Need(2))
            return 0;
        const uint8_t* p = m_data + m_pos;
        m_pos += 2;
        return VoLoadU16(p);
    }
    uint32_t U32()
    {
        if (!Need(4))
            return 0;
        const uint8_t* p = m_data + m_pos;
        m_pos += 4;
        return VoLoadU32(p);
    }
    int8_t I8() { return static_cast<int8_t>(U8()); }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32() { return std::bit_cast<float>(U32()); }
    double F64();
    bool Bytes(void* out, size_t count);

    // A 32-bit character count followed by UTF-16LE code units (wide) or
    // bytes (narrow, decoded as UTF-8 with a Windows-1252 fallback).
    wxString WideString();
    wxString NarrowString();
    // The engine's record string: wide from format version 16 on, narrow
    // before.
    wxString RecordString(int32_t fileVersion);

    // The next fixed-size fields of a record, at most `count` bytes of them,
    // for a VoFieldReader; Done moves past what it read.
    VoFieldReader Fields(size_t count) const;
    void Done(const VoFieldReader& fields);

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Reads a run of fixed-size fields from a piece of a VoReader's data, with
// the same result as reading them from the reader: a read past the piece's
// end yields zero and fails it for good. Its state stays in registers, so a
// record of dozens of fields is read without the reader's own state being
// stored and loaded again around every field.
class VoFieldReader {
public:
    VoFieldReader(const uint8_t* data, size_t size, bool ok)
        : m_pos(data), m_end(data + size), m_ok(ok) {}

    bool Ok() const { return m_ok; }
    const uint8_t* Cursor() const { return m_pos; }

    uint8_t U8()
    {
        if (!Need(1))
            return 0;
        return *m_pos++;
    }
    uint32_t U32()
    {
        if (!Need(4))
            return 0;
        const uint8_t* p = m_pos;
        m_pos += 4;
        return VoLoadU32(p);
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32() { return std::bit_cast<float>(U32()); }

private:
    bool Need(size_t count)
    {
        if (m_ok && count <= size_t(m_end - m_pos))
            return true;
        // Nothing more is read; the position stays after the last field read.
        m_ok = false;
        return false;
    }

    const uint8_t* m_pos;
    const uint8_t* m_end;
    bool m_ok;
};

inline VoFieldReader VoReader::Fields(size_t count) const
{
    return VoFieldReader(m_data + m_pos, std::min(count, Remaining()), m_ok);
}

inline void VoReader::Done(const VoFieldReader& fields)
{
    m_pos = size_t(fields.Cursor() - m_data);
    if (!fields.Ok())
        m_ok = false;
}

class VoWriter {
public:
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }

    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I8(int8_t v) { U8(static_cast<uint8_t>(v)); }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v);
    void F64(double v);
    void Raw(const void* data, size_t count);
    // 32-bit count of UTF-16 code units, then the units.
    void WideString(const wxString& s);
    // Patches a 32-bit value at an earlier position.
    void PatchU32(size_t position, uint32_t v);

private:
    std::vector<uint8_t> m_bytes;
};

// Reads a whole stream into memory; false when the stream fails before its end.
bool VoReadAll(wxInputStream& in, std::vector<uint8_t>& out);

// The rest of a stream's bytes, taken once: a memory stream's bytes where
// they lie (the file cache's buffer, without a copy), any other stream's
// read into memory of their own. The stream is left at its end. The bytes
// live as long as this object and the memory the stream reads.
class VoStreamBytes {
public:
    explicit VoStreamBytes(wxInputStream& in);
    VoStreamBytes(const VoStreamBytes&) = delete;
    VoStreamBytes& operator=(const VoStreamBytes&) = delete;

    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    // False when a stream that is not in memory failed before its end.
    bool Complete() const { return m_complete; }

private:
    std::vector<uint8_t> m_read;
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    bool m_complete = true;
};
// Writes bytes to a stream; false on a write error.
bool VoWriteAll(wxOutputStream& out, const std::vector<uint8_t>& bytes);
