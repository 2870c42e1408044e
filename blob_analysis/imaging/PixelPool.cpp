#include "PixelPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

#include <opencv2/core.hpp>

namespace ImagingLibrary::detail {
namespace {

/* Alignment of pixel buffers, as OpenCV's own allocator gives them. */
constexpr std::align_val_t kPixelAlignment{64};

/* Buffers of at least this many bytes are mapped from the system directly, in huge pages where
   the kernel offers them: a run's first use of a fresh buffer then faults once per 2 MiB instead
   of every 4 KiB (at 4 MP, a new thread's first run took 3.3 times a warm one with 4 KiB pages,
   about 1.3 times with huge pages), and warm runs miss the TLB less. */
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

/* The mapping's length: whole small pages, so that the tail beyond the last whole huge page costs
   no more than it holds. */
constexpr std::size_t kSmallPageBytes = 4096;
std::size_t MappedBytes(std::size_t bytes) { return (bytes + kSmallPageBytes - 1) / kSmallPageBytes * kSmallPageBytes; }

/* A mapping of MappedBytes(bytes) starting on a huge page boundary; null when the system has none. */
void* MapPixels(std::size_t bytes) {
    const std::size_t mapped = MappedBytes(bytes);
    void* raw = ::mmap(nullptr, mapped + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    // Trim to a huge-page-aligned range, so that the kernel can back all of it with huge pages.
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t end = start + mapped + kHugePageBytes;
    if (end > aligned + mapped) ::munmap(reinterpret_cast<void*>(aligned + mapped), end - (aligned + mapped));
    void* data = reinterpret_cast<void*>(aligned);
    ::madvise(data, mapped, MADV_HUGEPAGE); // a kernel without them keeps 4 KiB pages
    return data;
}

/* Pixel memory: large buffers mapped as above, others from the C++ allocator, aligned as OpenCV
   expects. A failure is std::bad_alloc, as every other allocation of the layer. Without the pool
   (AddressSanitizer) everything comes from the C++ allocator, so that every use is checked. */
void* NewPixels(std::size_t bytes) {
    if (kPoolEnabled && bytes >= kHugePageBytes) {
        if (void* data = MapPixels(bytes)) return data;
        throw std::bad_alloc();
    }
    return ::operator new(bytes == 0 ? 1 : bytes, kPixelAlignment);
}

void DeletePixels(void* data, std::size_t bytes) {
    if (kPoolEnabled && bytes >= kHugePageBytes) {
        ::munmap(data, MappedBytes(bytes));
        return;
    }
    ::operator delete(data, kPixelAlignment);
}

/* The step value that asks the allocator to compute the step (OpenCV's CV_AUTOSTEP). */
constexpr std::size_t kAutoStep = 0x7fffffff;

/* A kept buffer that this many allocations of the thread have passed by is not what its runs
   need any more (the images changed size) and goes back to the system. */
constexpr std::size_t kIdleAllocations = 32;

struct Buffer {
    std::size_t bytes;
    void* data;
    std::size_t keptAt; // the thread's allocation count when the buffer was kept
};

/* A buffer of the shared store and when it came there. */
struct StoredBuffer {
    Buffer buffer;
    std::chrono::steady_clock::time_point storedAt;
};

/* What a thread is asked for before fresh pages are mapped. */
std::atomic<SpareBuffer> spareBuffer{nullptr};

/* True when the thread gave up a buffer of bytes, which is now in its list. */
bool AskSpare(std::size_t bytes) {
    const SpareBuffer spare = spareBuffer.load(std::memory_order_acquire);
    return spare != nullptr && spare(bytes);
}

/* Pooled bytes that live threads hold, by all threads together: in use, or kept in a thread's own
   list for its next images (a thread needs both for its run's working set); and the most there
   were at once: the bound of what the shared store keeps. */
std::atomic<std::size_t> processHeld{0};
std::atomic<std::size_t> processMostHeld{0};

/* A buffer came to a thread from outside its own list: fresh, or from the store. */
void NoteProcessTaken(std::size_t bytes) {
    const std::size_t now = processHeld.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::size_t most = processMostHeld.load(std::memory_order_relaxed);
    while (now > most && !processMostHeld.compare_exchange_weak(most, now, std::memory_order_relaxed)) {
    }
}

/* A buffer left the threads: back to the system, or to the store. */
void NoteProcessGiven(std::size_t bytes) {
    std::size_t now = processHeld.load(std::memory_order_relaxed);
    while (!processHeld.compare_exchange_weak(now, now - std::min(now, bytes), std::memory_order_relaxed)) {
    }
}

/* The buffers of threads that ended, for the threads that start after them: a new thread's first
   run then finds pages already present instead of faulting fresh ones in. It keeps no more than
   the threads of the process held at once, and a buffer goes back to the system once kIdleTakes
   requests of threads that missed their own buffers passed it by, or once it waited kIdleTime. */
class SharedStore {
public:
    static constexpr std::size_t kIdleTakes = 64;
    /* How long a buffer may wait in the store for a thread. */
    static constexpr std::chrono::seconds kIdleTime{1};

    /* A kept buffer of exactly bytes, or null. */
    void* take(std::size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++takes_;
        dropIdle();
        for (std::size_t i = free_.size(); i-- > 0;) {
            if (free_[i].buffer.bytes == bytes) {
                void* data = free_[i].buffer.data;
                free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
                kept_ -= bytes;
                return data;
            }
        }
        return nullptr;
    }

    /* Keeps the buffer when the bound allows; true when kept. */
    bool give(const Buffer& buffer) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        dropOlderThan(now - kIdleTime);
        if (kept_ + buffer.bytes > processMostHeld.load(std::memory_order_relaxed)) return false;
        try {
            free_.push_back({{buffer.bytes, buffer.data, takes_}, now});
        } catch (const std::bad_alloc&) {
            return false;
        }
        kept_ += buffer.bytes;
        return true;
    }

    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const StoredBuffer& b : free_) DeletePixels(b.buffer.data, b.buffer.bytes);
        free_.clear();
        free_.shrink_to_fit();
        kept_ = 0;
        processMostHeld.store(processHeld.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }

    /* What has waited longer than kIdleTime goes back now; the rest (handed over by threads that
       just ended, for threads that may start next) once it has waited that long, at the store's
       next use. */
    void releaseIdle() {
        std::lock_guard<std::mutex> lock(mutex_);
        dropOlderThan(std::chrono::steady_clock::now() - kIdleTime);
    }

    std::size_t kept() {
        std::lock_guard<std::mutex> lock(mutex_);
        return kept_;
    }

private:
    template <class Idle>
    void dropWhere(Idle idle) {
        auto first = std::stable_partition(free_.begin(), free_.end(), [&](const StoredBuffer& b) { return !idle(b); });
        for (auto b = first; b != free_.end(); ++b) {
            kept_ -= b->buffer.bytes;
            DeletePixels(b->buffer.data, b->buffer.bytes);
        }
        free_.erase(first, free_.end());
    }

    void dropIdle() {
        dropOlderThan(std::chrono::steady_clock::now() - kIdleTime);
        dropWhere([this](const StoredBuffer& b) { return takes_ - b.buffer.keptAt > kIdleTakes; });
    }

    /* Drops what came before limit; when that empties the store, what the threads held at once is
       measured anew, as after release. */
    void dropOlderThan(std::chrono::steady_clock::time_point limit) {
        const bool held = !free_.empty();
        dropWhere([limit](const StoredBuffer& b) { return b.storedAt < limit; });
        if (!held || !free_.empty()) return;
        processMostHeld.store(processHeld.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }

    std::mutex mutex_;
    std::vector<StoredBuffer> free_;
    std::size_t kept_ = 0;
    std::size_t takes_ = 0;
};

/* Storage whose object is never destroyed: images may be freed during the process's exit, after
   function statics are gone, and must still find their allocator and store. */
template <class T>
union Immortal {
    Immortal() : value() {}
    ~Immortal() {}
    T value;
};

SharedStore& Store() {
    static Immortal<SharedStore> store;
    return store.value;
}

/* The buffers one thread keeps, and what it has had in use at once. */
class ThreadBuffers {
public:
    ThreadBuffers() { alive() = true; }
    ~ThreadBuffers() {
        handOver();
        alive() = false;
    }
    ThreadBuffers(const ThreadBuffers&) = delete;
    ThreadBuffers& operator=(const ThreadBuffers&) = delete;

    /* Whether this thread's record exists (false before its first use and after its end). */
    static bool& alive() {
        thread_local bool value = false; // trivially destructible: readable during thread exit
        return value;
    }

    /* A kept buffer of the thread, one that threads that ended left, one that the thread can do
       without (SpareBuffer), and only then fresh pages. */
    void* take(std::size_t bytes) {
        ++allocations_;
        dropIdle();
        void* data = takeKept(bytes);
        if (data == nullptr) {
            data = Store().take(bytes);
            if (data != nullptr) NoteProcessTaken(bytes);
        }
        if (data == nullptr && AskSpare(bytes)) data = takeKept(bytes);
        if (data == nullptr) {
            data = NewPixels(bytes);
            NoteProcessTaken(bytes);
        }
        noteTaken(bytes);
        return data;
    }

    /* True when the buffer is kept. */
    bool give(void* data, std::size_t bytes) {
        inUse_ -= std::min(inUse_, bytes);
        if (kept_ + bytes > mostInUse_) return false;
        try {
            free_.push_back({bytes, data, allocations_});
        } catch (const std::bad_alloc&) {
            return false;
        }
        kept_ += bytes;
        return true;
    }

    void release() {
        for (const Buffer& b : free_) Delete(b);
        free_.clear();
        free_.shrink_to_fit();
        kept_ = 0;
        mostInUse_ = inUse_;
    }

    /* At the thread's end: the buffers go to the shared store as far as it takes them. */
    void handOver() {
        for (const Buffer& b : free_) {
            NoteProcessGiven(b.bytes);
            if (!Store().give(b)) DeletePixels(b.data, b.bytes);
        }
        free_.clear();
        kept_ = 0;
    }

    std::size_t kept() const { return kept_; }

private:
    static void Delete(const Buffer& b) {
        NoteProcessGiven(b.bytes);
        DeletePixels(b.data, b.bytes);
    }

    /* A buffer of bytes from the thread's list, the most recently freed first; null when none. */
    void* takeKept(std::size_t bytes) {
        for (std::size_t i = free_.size(); i-- > 0;) {
            if (free_[i].bytes == bytes) {
                void* data = free_[i].data;
                free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
                kept_ -= bytes;
                return data;
            }
        }
        return nullptr;
    }

    void noteTaken(std::size_t bytes) {
        inUse_ += bytes;
        mostInUse_ = std::max(mostInUse_, inUse_);
    }

    void dropIdle() {
        auto idle = std::stable_partition(free_.begin(), free_.end(), [this](const Buffer& b) {
            return allocations_ - b.keptAt <= kIdleAllocations;
        });
        if (idle == free_.end()) return;
        for (auto b = idle; b != free_.end(); ++b) {
            kept_ -= b->bytes;
            Delete(*b);
        }
        free_.erase(idle, free_.end());
        // What is needed at once is measured anew from here.
        mostInUse_ = inUse_ + kept_;
    }

    std::vector<Buffer> free_;
    std::size_t kept_ = 0;
    std::size_t inUse_ = 0;     // bytes this thread took and has not given back (frees of other threads' buffers count here too)
    std::size_t mostInUse_ = 0; // the most bytes in use at once since buffers were last dropped
    std::size_t allocations_ = 0;
};

/* This thread's buffers, or null during its exit. */
ThreadBuffers* Buffers() {
    if (!kPoolEnabled) return nullptr;
    if (!ThreadBuffers::alive()) {
        static thread_local bool made = false;
        if (made) return nullptr; // the thread is ending and its record is gone
        made = true;
    }
    thread_local ThreadBuffers buffers;
    return &buffers;
}

/* OpenCV's standard allocation, except that freed buffers of at least kPooledBufferMinBytes wait
   in the freeing thread's list for a request of the same size. */
class RecyclingAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, std::size_t* step,
                           cv::AccessFlag /*flags*/, cv::UMatUsageFlags /*usage*/) const override {
        std::size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (data0 && step[i] != kAutoStep) {
                    CV_Assert(total <= step[i]);
                    total = step[i];
                } else {
                    step[i] = total;
                }
            }
            total *= static_cast<std::size_t>(sizes[i]);
        }
        // OpenCV's ownership protocol: the record is handed over and deallocate deletes it.
        auto u = std::make_unique<cv::UMatData>(this);
        u->data = u->origdata = static_cast<uchar*>(data0 ? data0 : take(total));
        u->size = total;
        if (data0) u->flags |= cv::UMatData::USER_ALLOCATED;
        return u.release();
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

    void deallocate(cv::UMatData* u) const override {
        if (!u) return;
        std::unique_ptr<cv::UMatData> owned(u);
        CV_Assert(u->urefcount == 0);
        CV_Assert(u->refcount == 0);
        if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
            give(u->origdata, u->size);
            u->origdata = nullptr;
        }
    }

private:
    static bool Pooled(std::size_t bytes) { return kPoolEnabled && bytes >= kPooledBufferMinBytes; }

    static void* take(std::size_t bytes) {
        ThreadBuffers* buffers = Pooled(bytes) ? Buffers() : nullptr;
        if (buffers) return buffers->take(bytes);
        void* data = NewPixels(bytes);
        if (Pooled(bytes)) NoteProcessTaken(bytes);
        return data;
    }

    static void give(void* data, std::size_t bytes) {
        if (!data) return;
        ThreadBuffers* buffers = Pooled(bytes) ? Buffers() : nullptr;
        if (buffers && buffers->give(data, bytes)) return;
        if (Pooled(bytes)) NoteProcessGiven(bytes);
        DeletePixels(data, bytes);
    }
};

RecyclingAllocator& Pool() {
    static Immortal<RecyclingAllocator> pool;
    return pool.value;
}

} // namespace

cv::MatAllocator* PixelAllocator() { return &Pool(); }

void SetSpareBuffer(SpareBuffer spare) { spareBuffer.store(spare, std::memory_order_release); }

cv::Mat PooledImage(int width, int height) {
    cv::Mat m;
    m.allocator = PixelAllocator();
    m.create(height, width, CV_8UC1);
    return m;
}

void ReleasePooledBuffers() {
    if (ThreadBuffers* buffers = Buffers()) buffers->release();
    if (kPoolEnabled) Store().release();
}

void ReleaseIdlePooledBuffers() {
    if (ThreadBuffers* buffers = Buffers()) buffers->handOver();
    if (kPoolEnabled) Store().releaseIdle();
}

std::size_t PooledBytes() {
    ThreadBuffers* buffers = Buffers();
    return buffers ? buffers->kept() : 0;
}

std::size_t SharedPooledBytes() {
    return kPoolEnabled ? Store().kept() : 0;
}

} // namespace ImagingLibrary::detail
