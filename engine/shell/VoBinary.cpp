/*
 * Implements the out-of-line parts of the little-endian reader and writer, and whole-stream input
 * and output. Reader methods check the bytes left before moving the position. A failed check
 * leaves the reader failed, so later reads yield zero or empty strings. Writer methods append to
 * one byte vector, which PatchU32 overwrites in place.
 */
#include "shell/VoBinary.h"

#include "shell/VoStrings.h"

#include <wx/mstream.h>
#include <wx/stream.h>

#include <bit>
#include <cstring>

bool VoReader::Seek(size_t position)
{
    // A position equal to the size is allowed: it is the end, where the next read fails.
    if (!m_ok || position > m_size) {
        m_ok = false;
        return false;
    }
    m_pos = position;
    return true;
}

bool VoReader::Skip(size_t count)
{
    if (!Need(count))
        return false;
    m_pos += count;
    return true;
}

double VoReader::F64()
{
    // The low word comes first, as the writer's F64 stores it; a failed read gives 0.0.
    uint64_t lo = U32();
    uint64_t hi = U32();
    return std::bit_cast<double>(lo | (hi << 32));
}

bool VoReader::Bytes(void* out, size_t count)
{
    if (!Need(count))
        return false;
    if (count)
        std::memcpy(out, m_data + m_pos, count);
    m_pos += count;
    return true;
}

// Each string is built in place as the one object returned: wxString has no
// move constructor, and a level holds thousands of strings.
wxString VoReader::WideString()
{
    const uint32_t units = U32();
    // Dividing the remaining bytes keeps units*2 from overflowing: 5 units with 9 bytes left
    // fails, as 9/2 is 4.
    const bool fits = Ok() && units <= Remaining() / 2;
    if (!fits)
        Fail();
    // On failure the position stays after the count and an empty string is returned.
    wxString s = fits ? VoFromUtf16Le(m_data + m_pos, units) : wxString();
    if (fits)
        m_pos += size_t(units) * 2;
    return s;
}

wxString VoReader::NarrowString()
{
    const uint32_t length = U32();
    const bool fits = Ok() && length <= Remaining();
    if (!fits)
        Fail();
    wxString s = fits ? VoFromLegacy8(reinterpret_cast<const char*>(m_data + m_pos), length) : wxString();
    if (fits)
        m_pos += length;
    return s;
}

wxString VoReader::RecordString(int32_t fileVersion)
{
    return fileVersion >= 16 ? WideString() : NarrowString();
}

void VoWriter::U16(uint16_t v)
{
    m_bytes.push_back(static_cast<uint8_t>(v));
    m_bytes.push_back(static_cast<uint8_t>(v >> 8));
}

void VoWriter::U32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void VoWriter::F32(float v)
{
    U32(std::bit_cast<uint32_t>(v));
}

void VoWriter::F64(double v)
{
    uint64_t bits = std::bit_cast<uint64_t>(v);
    U32(static_cast<uint32_t>(bits));
    U32(static_cast<uint32_t>(bits >> 32));
}

void VoWriter::Raw(const void* data, size_t count)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + count);
}

void VoWriter::WideString(const wxString& s)
{
    std::u16string units = VoToUtf16(s);
    U32(static_cast<uint32_t>(units.size()));
    for (char16_t u : units)
        U16(static_cast<uint16_t>(u));
}

void VoWriter::PatchU32(size_t position, uint32_t v)
{
    // at() throws std::out_of_range unless all four bytes were already written; it never grows the
    // vector.
    for (int i = 0; i < 4; ++i)
        m_bytes.at(position + i) = static_cast<uint8_t>(v >> (8 * i));
}

bool VoReadAll(wxInputStream& in, std::vector<uint8_t>& out)
{
    out.clear();
    uint8_t chunk[65536];
    for (;;) {
        in.Read(chunk, sizeof chunk);
        size_t got = in.LastRead();
        out.insert(out.end(), chunk, chunk + got);
        if (in.Eof())
            return true;
        // A read of zero bytes also ends the loop; a stream that stopped without Eof succeeds only
        // when its last error is wxSTREAM_EOF.
        if (!in.IsOk() || got == 0)
            return in.GetLastError() == wxSTREAM_EOF;
    }
}

VoStreamBytes::VoStreamBytes(wxInputStream& in)
{
    // A memory stream with nothing pushed back reads its buffer from its
    // position on.
    auto* memory = dynamic_cast<wxMemoryInputStream*>(&in);
    wxStreamBuffer* buffer = memory ? memory->GetInputStreamBuffer() : nullptr;
    if (buffer && buffer->GetBufferStart() &&
        memory->TellI() == wxFileOffset(buffer->GetIntPosition())) {
        const auto* start = static_cast<const uint8_t*>(buffer->GetBufferStart());
        const size_t position = buffer->GetIntPosition();
        const size_t end = size_t(static_cast<const uint8_t*>(buffer->GetBufferEnd()) - start);
        m_data = start + position;
        m_size = end > position ? end - position : 0;
        // The stream is moved to its end, as if the bytes had been read.
        memory->SeekI(0, wxFromEnd);
        return;
    }
    // Any other stream, or a memory stream whose position differs from its buffer's, is copied
    // into m_read.
    m_complete = VoReadAll(in, m_read);
    m_data = m_read.data();
    m_size = m_read.size();
}

bool VoWriteAll(wxOutputStream& out, const std::vector<uint8_t>& bytes)
{
    if (!bytes.empty())
        out.Write(bytes.data(), bytes.size());
    return out.IsOk() && out.LastWrite() == bytes.size();
}
