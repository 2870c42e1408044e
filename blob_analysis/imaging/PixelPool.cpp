#include "PixelPool.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace ImagingLibrary::detail {
namespace {

/* The step value that asks the allocator to compute the step (OpenCV's CV_AUTOSTEP). */
constexpr std::size_t kAutoStep = 0x7fffffff;

/* OpenCV's standard allocation, except that freed buffers of at least kPooledBufferMinBytes wait
   in a list (oldest first) for a request of the same size. */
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

    void release() const {
        std::vector<Buffer> all;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            all.swap(free_);
            kept_ = 0;
        }
        for (const Buffer& b : all) cv::fastFree(b.data);
    }

    std::size_t kept() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return kept_;
    }

private:
    struct Buffer {
        std::size_t bytes;
        void* data;
    };

    void* take(std::size_t bytes) const {
        if (bytes >= kPooledBufferMinBytes) {
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t i = free_.size(); i-- > 0;) { // the most recently freed first
                if (free_[i].bytes == bytes) {
                    void* data = free_[i].data;
                    free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
                    kept_ -= bytes;
                    return data;
                }
            }
        }
        return cv::fastMalloc(bytes);
    }

    void give(void* data, std::size_t bytes) const {
        if (!data) return;
        std::vector<Buffer> evicted;
        if (bytes >= kPooledBufferMinBytes && bytes <= kPooledBytesLimit) {
            std::lock_guard<std::mutex> lock(mutex_);
            std::size_t drop = 0;
            while (kept_ + bytes > kPooledBytesLimit && drop < free_.size()) kept_ -= free_[drop++].bytes;
            evicted.assign(free_.begin(), free_.begin() + static_cast<std::ptrdiff_t>(drop));
            free_.erase(free_.begin(), free_.begin() + static_cast<std::ptrdiff_t>(drop));
            try {
                free_.push_back({bytes, data});
                kept_ += bytes;
                data = nullptr;
            } catch (const std::bad_alloc&) {
            }
        }
        for (const Buffer& b : evicted) cv::fastFree(b.data);
        if (data) cv::fastFree(data);
    }

    mutable std::mutex mutex_;
    mutable std::vector<Buffer> free_;
    mutable std::size_t kept_ = 0;
};

/* Storage whose object is never destroyed: images may be freed during the process's exit, after
   function statics are gone, and must still find their allocator. */
template <class T>
union Immortal {
    Immortal() : value() {}
    ~Immortal() {}
    T value;
};

const RecyclingAllocator& Pool() {
    static Immortal<RecyclingAllocator> pool;
    return pool.value;
}

} // namespace

cv::MatAllocator* PixelAllocator() {
    return const_cast<RecyclingAllocator*>(&Pool());
}

cv::Mat PooledZeroImage(int width, int height) {
    cv::Mat m;
    m.allocator = PixelAllocator();
    m.create(height, width, CV_8UC1);
    std::memset(m.data, 0, m.total()); // a new matrix is continuous
    return m;
}

void ReleasePooledBuffers() { Pool().release(); }

std::size_t PooledBytes() { return Pool().kept(); }

} // namespace ImagingLibrary::detail
