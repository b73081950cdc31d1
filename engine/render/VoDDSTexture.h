#pragma once
// Image data of DDS files: a surface (width, height, depth slices and the
// pixel bytes it owns) and a texture (a base surface with its mipmap chain,
// largest first). Both copy deeply.

#include <cstdint>
#include <deque>
#include <memory>

class CSurface {
public:
    CSurface();
    CSurface(unsigned w, unsigned h, unsigned d, unsigned imgsize, const uint8_t* pixels);
    CSurface(const CSurface& copy);
    CSurface& operator=(const CSurface& rhs);
    virtual ~CSurface();

    // Takes a copy of `imgsize` bytes from `pixels`; every argument must be
    // non-zero.
    virtual void create(unsigned w, unsigned h, unsigned d, unsigned imgsize, const uint8_t* pixels);
    // Releases the pixel bytes; the sizes stay.
    virtual void clear();

    // The pixel bytes; null when the surface holds none.
    operator uint8_t*() const { return m_pixels.get(); }

    unsigned get_width() const { return m_width; }
    unsigned get_height() const { return m_height; }
    unsigned get_depth() const { return m_depth; }
    unsigned get_size() const { return m_size; }

private:
    // Takes the source's numbers and a copy of its bytes; an empty source
    // (no size or no bytes) copies nothing.
    void CopyFrom(const CSurface& source);

    unsigned m_width = 0;
    unsigned m_height = 0;
    unsigned m_depth = 0;
    unsigned m_size = 0;
    std::unique_ptr<uint8_t[]> m_pixels;
};

class CTexture : public CSurface {
public:
    CTexture() = default;
    CTexture(unsigned w, unsigned h, unsigned d, unsigned imgsize, const uint8_t* pixels);
    CTexture(const CTexture& copy) = default;
    CTexture& operator=(const CTexture& rhs);
    ~CTexture() override;

    void create(unsigned w, unsigned h, unsigned d, unsigned imgsize, const uint8_t* pixels) override;
    void clear() override;

    unsigned get_num_mipmaps() const { return static_cast<unsigned>(m_mipmaps.size()); }
    CSurface& get_mipmap(unsigned index);
    const CSurface& get_mipmap(unsigned index) const;
    // Appends a level after the last one.
    CSurface& add_mipmap(const CSurface& mipmap = CSurface());

private:
    std::deque<CSurface> m_mipmaps;
};
