#pragma once
// Tests whose deliberate fault the sanitizers catch before the code under
// test sees it (a signal the engine turns into an exception, an allocation
// far beyond what the sanitizer's allocator grants) skip themselves in the
// sanitizer build (VO_SANITIZE) and only there:
//
//     VO_SKIP_UNDER_SANITIZER("dereferences a null pointer on purpose");

#include <gtest/gtest.h>

#if defined(VO_SANITIZER_BUILD)
#define VO_SKIP_UNDER_SANITIZER(why) GTEST_SKIP() << "under the sanitizers: " << (why)
#else
#define VO_SKIP_UNDER_SANITIZER(why) static_cast<void>(why)
#endif
