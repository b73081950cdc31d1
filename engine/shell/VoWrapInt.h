#pragma once
// 32-bit integer arithmetic on values that come from files and scripts:
// the result wraps around as two's-complement hardware arithmetic does,
// instead of overflowing.

#include <cstdint>

inline int32_t VoWrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t VoWrapMul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
