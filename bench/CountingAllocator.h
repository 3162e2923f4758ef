#pragma once

// The heap bytes the benchmark program holds, counted by its replacement of
// the global operator new and delete (CountingAllocator.cpp): the current
// total and the highest since the last ResetPeak, over every thread.

#include <cstddef>

namespace Bench {

std::size_t HeapBytes();
std::size_t PeakHeapBytes();
// The peak starts again from the bytes held now.
void ResetPeak();

}  // namespace Bench
