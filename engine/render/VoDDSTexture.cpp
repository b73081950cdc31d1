/*
 * Surfaces own their pixel bytes through a unique pointer, and copying or assigning one makes a
 * new buffer filled from the source's bytes. A texture is a surface plus a deque of mipmap
 * surfaces, and copying it copies every level the same way. create replaces a surface's contents,
 * while clear frees only the bytes.
 */
#include "render/VoDDSTexture.h"

#include "shell/VoFault.h"

#include <cstring>

CSurface::CSurface() = default;

CSurface::CSurface(unsigned w, unsigned h, unsigned d, unsigned imgsize, const uint8_t* pixels)
{
    CSurface::create(w, h, d, imgsize, pixels);
}

CSurface::CSurface(const CSurface& copy)
{
    CopyFrom(copy);
}

CSurface& CSurface::operator=(const CSurface& rhs)
{
    if (this == &rhs)
        return *this;
    // Clearing before copying means an empty right-hand side leaves this surface with its old
    // dimensions but no bytes, since CopyFrom then returns at once.
    clear();
    CopyFrom(rhs);
    return *this;
}

CSurface::~CSurface()
{
    CSurface::clear();
}

void CSurface::CopyFrom(const CSurface& source)
{
    if (source.m_size == 0 || !source.m_pixels)
        return;
    m_width = source.m_width;
    m_height = source.m_height;
    m_depth = source.m_depth;
    m_size = source.m_size;
    // The buffer starts uninitialised and is filled entirely by the copy that follows.
    m_pixels = std::make_unique_for_overwrite<uint8_t[]>(m_size);
    std::memcpy(m_pixels.get(), source.m_pixels.get(), m_size);
}

void CSurface::create(unsigned w, unsigned h, unsigned d, unsigned imgsize, const uint8_t* pixels)
{
    VO_ASSERT(w != 0);
    VO_ASSERT(h != 0);
    VO_ASSERT(d != 0);
    VO_ASSERT(imgsize != 0);
    VO_ASSERT(pixels);
    clear();
    m_width = w;
    m_height = h;
    m_depth = d;
    m_size = imgsize;
    m_pixels = std::make_unique_for_overwrite<uint8_t[]>(imgsize);
    std::memcpy(m_pixels.get(), pixels, imgsize);
}

void CSurface::clear()
{
    m_pixels.reset();
}

CTexture::CTexture(unsigned w, unsigned h, unsigned d, unsigned imgsize, const uint8_t* pixels)
    : CSurface(w, h, d, imgsize, pixels)
{
}

CTexture& CTexture::operator=(const CTexture& rhs)
{
    if (this == &rhs)
        return *this;
    CSurface::operator=(rhs);
    // The base assignment dispatches to this class's clear, emptying the chain before it is
    // replaced by a copy of rhs's levels.
    m_mipmaps = rhs.m_mipmaps;
    return *this;
}

CTexture::~CTexture()
{
    m_mipmaps.clear();
}

void CTexture::create(unsigned w, unsigned h, unsigned d, unsigned imgsize, const uint8_t* pixels)
{
    CSurface::create(w, h, d, imgsize, pixels);
    // Recreating the base surface drops all mipmaps; levels must be added again afterwards.
    m_mipmaps.clear();
}

void CTexture::clear()
{
    CSurface::clear();
    m_mipmaps.clear();
}

CSurface& CTexture::get_mipmap(unsigned index)
{
    VO_ASSERT(!m_mipmaps.empty());
    VO_ASSERT(index < m_mipmaps.size());
    return m_mipmaps[index];
}

const CSurface& CTexture::get_mipmap(unsigned index) const
{
    VO_ASSERT(!m_mipmaps.empty());
    VO_ASSERT(index < m_mipmaps.size());
    return m_mipmaps[index];
}

CSurface& CTexture::add_mipmap(const CSurface& mipmap)
{
    // The level is copied in; since push_back on a deque keeps references to existing elements
    // valid, surfaces returned earlier stay usable.
    m_mipmaps.push_back(mipmap);
    return m_mipmaps.back();
}
