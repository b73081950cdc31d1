#pragma once
// MD5 digests (RFC 1321) of byte streams behind a small checksum interface.

#include <cstddef>
#include <cstdint>

class wxString;

class Checksum {
public:
    virtual void Reset() = 0;
    virtual wxString GetHexDigest(bool upper) = 0;
    virtual void Update(const void* data, size_t bytes) = 0;

protected:
    ~Checksum() = default;
};

class MD5 final : public Checksum {
public:
    MD5() { Reset(); }

    void Reset() override;
    // 32 hexadecimal digits of the data added so far; the stream goes on.
    wxString GetHexDigest(bool upper) override;
    void Update(const void* data, size_t bytes) override;
    // The 16 digest bytes of the data added so far; the stream goes on.
    void GetDigest(uint8_t out[16]) const;

private:
    void ProcessBlock(const uint8_t* data, size_t bytes);
    void Finish();

    uint32_t A, B, C, D;
    uint32_t TotalLow, TotalHigh; // bytes processed
    uint32_t Fill;                // bytes held in the buffer
    uint8_t Buffer[128];
};
