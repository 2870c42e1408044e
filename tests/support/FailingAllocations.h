// Global allocation functions that fail on request, for tests of what a
// program does when memory runs short. Include it in one source file of a test
// executable: it replaces operator new and delete for the whole executable.
// Nothing fails until a test arms it (largestAllocation, failingAllocation).
#ifndef TESTS_SUPPORT_FAILING_ALLOCATIONS_H
#define TESTS_SUPPORT_FAILING_ALLOCATIONS_H

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

/* Requests above this many bytes fail; no limit until a child arms it. */
std::atomic<std::size_t> largestAllocation{static_cast<std::size_t>(-1)};
/* When not 0, the allocation this many requests from now fails, once; then it is 0 again. */
std::atomic<long> failingAllocation{0};
/* Set when failingAllocation has made a request fail. */
std::atomic<bool> allocationFailed{false};

bool Refused(std::size_t size) {
    if (size > largestAllocation.load(std::memory_order_relaxed)) {
        return true;
    }
    if (failingAllocation.load(std::memory_order_relaxed) > 0 && failingAllocation.fetch_sub(1) == 1) {
        allocationFailed = true;
        return true;
    }
    return false;
}

void* Allocate(std::size_t size) {
    if (Refused(size)) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    if (Refused(size)) {
        return nullptr;
    }
    const std::size_t align = static_cast<std::size_t>(alignment);
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

} // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = AllocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* p = AllocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
// These functions pair with the allocation functions above, which all take memory from malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#endif
