#include "entities/VoEntityPool.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace VoEntityPool {
namespace {

// The size of a huge page on the machines the engine runs on, and of the
// blocks places are carved from.
constexpr size_t BlockSize = size_t(2) << 20;
constexpr size_t ClassCount = LargestPooled / PlaceAlignment;

size_t ClassOf(size_t size)
{
    return size == 0 ? 0 : (size - 1) / PlaceAlignment;
}

// A released place, holding the next one of its size.
struct FreePlace {
    FreePlace* Next;
};

class Pool {
public:
    void* Take(size_t size)
    {
        const size_t sizeClass = ClassOf(size);
        if (FreePlace* place = m_released[sizeClass]) {
            m_released[sizeClass] = place->Next;
            return place;
        }
        const size_t length = (sizeClass + 1) * PlaceAlignment;
        if (m_end - m_next < std::ptrdiff_t(length))
            NewBlock();
        void* place = m_next;
        m_next += length;
        return place;
    }

    void Give(void* place, size_t size)
    {
        const size_t sizeClass = ClassOf(size);
        m_released[sizeClass] = new (place) FreePlace{m_released[sizeClass]};
    }

private:
    // The rest of the current block is lost (less than the largest place);
    // blocks stay for the program's life and their places are reused.
    void NewBlock()
    {
        void* block = std::aligned_alloc(BlockSize, BlockSize);
        if (!block)
            throw std::bad_alloc();
        // Only advice: without huge pages the block works the same. A
        // huge page is resident whole as soon as one entity touches it, so
        // the first block, which a level of a few entities never leaves,
        // keeps to the small pages they touch; once the entities outgrow
        // it, it is advised together with the second and every later one.
        if (!m_first) {
            m_first = block;
        } else {
            if (!m_firstAdvised)
                madvise(m_first, BlockSize, MADV_HUGEPAGE);
            m_firstAdvised = true;
            madvise(block, BlockSize, MADV_HUGEPAGE);
        }
        m_next = static_cast<char*>(block);
        m_end = m_next + BlockSize;
    }

    std::array<FreePlace*, ClassCount> m_released{};
    char* m_next = nullptr;
    char* m_end = nullptr;
    void* m_first = nullptr;
    bool m_firstAdvised = false;
};

// Made on first use and never destroyed: entities may be deleted while
// the program's statics are torn down.
Pool& ThePool()
{
    static Pool* pool = new Pool();
    return *pool;
}

} // namespace

void* Allocate(size_t size)
{
    if (!Pooled || size > LargestPooled)
        return ::operator new(size, std::align_val_t(PlaceAlignment));
    return ThePool().Take(size);
}

void Release(void* place, size_t size)
{
    if (!place)
        return;
    if (!Pooled || size > LargestPooled) {
        ::operator delete(place, std::align_val_t(PlaceAlignment));
        return;
    }
    ThePool().Give(place, size);
}

} // namespace VoEntityPool
