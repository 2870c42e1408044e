#include "PixelPool.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include <opencv2/core.hpp>

namespace ImagingLibrary::detail {
namespace {

/* Alignment of pixel buffers, as OpenCV's own allocator gives them. */
constexpr std::align_val_t kPixelAlignment{64};

/* Pixel memory from the C++ allocator (a failure is std::bad_alloc, as every other allocation of
   the layer), aligned as OpenCV expects. */
void* NewPixels(std::size_t bytes) { return ::operator new(bytes == 0 ? 1 : bytes, kPixelAlignment); }
void DeletePixels(void* data) { ::operator delete(data, kPixelAlignment); }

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

/* The buffers one thread keeps, and what it has had in use at once. */
class ThreadBuffers {
public:
    ThreadBuffers() { alive() = true; }
    ~ThreadBuffers() {
        release();
        alive() = false;
    }
    ThreadBuffers(const ThreadBuffers&) = delete;
    ThreadBuffers& operator=(const ThreadBuffers&) = delete;

    /* Whether this thread's record exists (false before its first use and after its end). */
    static bool& alive() {
        thread_local bool value = false; // trivially destructible: readable during thread exit
        return value;
    }

    void* take(std::size_t bytes) {
        ++allocations_;
        dropIdle();
        for (std::size_t i = free_.size(); i-- > 0;) { // the most recently freed first
            if (free_[i].bytes == bytes) {
                void* data = free_[i].data;
                free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
                kept_ -= bytes;
                noteTaken(bytes);
                return data;
            }
        }
        void* data = NewPixels(bytes);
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
        for (const Buffer& b : free_) DeletePixels(b.data);
        free_.clear();
        free_.shrink_to_fit();
        kept_ = 0;
        mostInUse_ = inUse_;
    }

    std::size_t kept() const { return kept_; }

private:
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
            DeletePixels(b->data);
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
    static void* take(std::size_t bytes) {
        ThreadBuffers* buffers = bytes >= kPooledBufferMinBytes ? Buffers() : nullptr;
        return buffers ? buffers->take(bytes) : NewPixels(bytes);
    }

    static void give(void* data, std::size_t bytes) {
        if (!data) return;
        ThreadBuffers* buffers = bytes >= kPooledBufferMinBytes ? Buffers() : nullptr;
        if (!buffers || !buffers->give(data, bytes)) DeletePixels(data);
    }
};

/* Storage whose object is never destroyed: images may be freed during the process's exit, after
   function statics are gone, and must still find their allocator. */
template <class T>
union Immortal {
    Immortal() : value() {}
    ~Immortal() {}
    T value;
};

RecyclingAllocator& Pool() {
    static Immortal<RecyclingAllocator> pool;
    return pool.value;
}

} // namespace

cv::MatAllocator* PixelAllocator() { return &Pool(); }

cv::Mat PooledImage(int width, int height) {
    cv::Mat m;
    m.allocator = PixelAllocator();
    m.create(height, width, CV_8UC1);
    return m;
}

void ReleasePooledBuffers() {
    if (ThreadBuffers* buffers = Buffers()) buffers->release();
}

std::size_t PooledBytes() {
    ThreadBuffers* buffers = Buffers();
    return buffers ? buffers->kept() : 0;
}

} // namespace ImagingLibrary::detail
