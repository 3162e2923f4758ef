/*
 * Replaces the program's global operator new and delete, so that heap use through them can be read
 * while the program runs. Each allocation stores its requested size in front of the bytes it
 * returns and adds it to a live total, which may raise the peak; the matching delete steps back to
 * that size, subtracts it and frees the block. Plain and over-aligned blocks keep different
 * distances to their start, so each must go back through its own kind of delete. Headers and
 * padding aren't counted, nor are direct calls of malloc.
 */
#include "CountingAllocator.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> current{0};
std::atomic<std::size_t> peak{0};

// Each block starts with its size, kept a maximal alignment ahead of the
// bytes handed out.
constexpr std::size_t HEADER = alignof(std::max_align_t);

void* Allocate(std::size_t size)
{
    // The header makes even a request for 0 bytes a real block with its own address.
    void* block = std::malloc(size + HEADER);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::size_t now = current.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t high = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads high, so the loop ends once this total is stored or another thread
    // has recorded one at least as large.
    while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(block) + HEADER;
}

void Release(void* pointer)
{
    if (pointer == nullptr) return;
    void* block = static_cast<char*>(pointer) - HEADER;
    current.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
    std::free(block);
}

// Over-aligned blocks: the size a whole alignment ahead.
void* AllocateAligned(std::size_t size, std::align_val_t alignment)
{
    // At least HEADER, so that the size fits ahead of the bytes; ReleaseAligned must derive the
    // same distance.
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), HEADER);
    // Rounded up because aligned_alloc takes a multiple of the alignment: size 100 at 64 gives 227
    // / 64 * 64 = 192, enough for 64 + 100.
    const std::size_t total = (size + align + align - 1) / align * align;
    void* block = std::aligned_alloc(align, total);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::size_t now = current.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t high = peak.load(std::memory_order_relaxed);
    while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(block) + align;
}

void ReleaseAligned(void* pointer, std::align_val_t alignment)
{
    if (pointer == nullptr) return;
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), HEADER);
    void* block = static_cast<char*>(pointer) - align;
    current.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

namespace Bench {

std::size_t HeapBytes() { return current.load(); }
std::size_t PeakHeapBytes() { return peak.load(); }
// The peak restarts from the bytes still live, not from zero.
void ResetPeak() { peak.store(current.load()); }

}  // namespace Bench

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
// The size passed in isn't needed, as the header holds it.
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }
// Over-aligned allocations (alignas above HEADER).
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void operator delete(void* pointer, std::align_val_t alignment) noexcept { ReleaseAligned(pointer, alignment); }
void operator delete[](void* pointer, std::align_val_t alignment) noexcept { ReleaseAligned(pointer, alignment); }
void operator delete(void* pointer, std::size_t, std::align_val_t alignment) noexcept
{
    ReleaseAligned(pointer, alignment);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t alignment) noexcept
{
    ReleaseAligned(pointer, alignment);
}
