// A fuzz target standing in for the readers' in the fuzz replay's own test
// (fuzz-replay-retries.sh): an input that starts with "leak" leaks 4711
// bytes, every other input does nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

char* volatile g_dropped = nullptr;

__attribute__((noinline)) void Leak()
{
    g_dropped = new char[4711];
    g_dropped = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 4 && std::memcmp(data, "leak", 4) == 0)
        Leak();
    return 0;
}
