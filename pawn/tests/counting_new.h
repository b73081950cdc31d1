// Heap allocations counted: an executable linked with vopawn_counting_new
// replaces the global operator new and delete in every form (plain, array,
// nothrow, aligned, sized), each new counting its call. All forms are
// replaced together, so that every block is freed by the allocator that
// made it, also under AddressSanitizer, which checks that pairing.
#pragma once

namespace vopawn::test {

// The calls of any form of the global operator new so far.
long HeapAllocations();

// Runs `body` and answers the calls of operator new it made.
template <typename Body> long Allocations(Body &&body) {
  const long before = HeapAllocations();
  body();
  return HeapAllocations() - before;
}

} // namespace vopawn::test
