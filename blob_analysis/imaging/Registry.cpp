// The registry of imaging objects: one process-wide table from identifiers to
// shared objects, guarded by a reader-writer lock.
#include "Registry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace ImagingLibrary::detail {
namespace {

constexpr ImagingId kFirstId = 1;
constexpr ImagingId kLastId = std::numeric_limits<ImagingId>::max();
constexpr std::size_t kKindCount = static_cast<std::size_t>(ObjectKind::BlobResult) + 1;

class Registry {
public:
    ImagingId add(std::shared_ptr<Object> object) {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        ImagingId id = claimIdentifier();
        if (id == 0) return 0;
        const ObjectKind kind = object->kind;
        try {
            objects_.emplace(id, std::move(object));
        } catch (const std::bad_alloc&) {
            return 0;
        }
        ++counts_[index(kind)];
        return id;
    }

    std::shared_ptr<Object> find(ImagingId id, ObjectKind kind) const {
        if (id == 0) return nullptr;
        std::shared_lock<std::shared_mutex> lock(mutex_);
        auto it = objects_.find(id);
        if (it == objects_.end() || it->second->kind != kind) return nullptr;
        return it->second;
    }

    /* Unregisters the identifier; the object itself is released after the lock is
       dropped, so a large pixel buffer is never freed under the lock. */
    bool remove(ImagingId id, ObjectKind kind) {
        if (id == 0) return false;
        std::shared_ptr<Object> released;
        {
            std::unique_lock<std::shared_mutex> lock(mutex_);
            auto it = objects_.find(id);
            if (it == objects_.end() || it->second->kind != kind) return false;
            released = std::move(it->second);
            objects_.erase(it);
            --counts_[index(kind)];
        }
        return true;
    }

    std::size_t count(ObjectKind kind) const {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        return counts_[index(kind)];
    }

    void setNext(ImagingId next) {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        next_ = next < kFirstId ? kFirstId : next;
    }

private:
    static std::size_t index(ObjectKind kind) { return static_cast<std::size_t>(kind); }

    /* The next identifier of the counter that is not alive, 0 when every one is.
       The counter runs through 1..INT32_MAX and then starts again at 1. */
    ImagingId claimIdentifier() {
        if (objects_.size() >= static_cast<std::size_t>(kLastId)) return 0;
        for (;;) {
            ImagingId candidate = next_;
            next_ = candidate == kLastId ? kFirstId : candidate + 1;
            if (objects_.find(candidate) == objects_.end()) return candidate;
        }
    }

    mutable std::shared_mutex mutex_;
    std::unordered_map<ImagingId, std::shared_ptr<Object>> objects_;
    std::array<std::size_t, kKindCount> counts_{};
    ImagingId next_ = kFirstId;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

ImagingId Register(std::shared_ptr<Object> object) {
    if (!object) return 0;
    return TheRegistry().add(std::move(object));
}

std::shared_ptr<Object> Find(ImagingId id, ObjectKind kind) {
    return TheRegistry().find(id, kind);
}

bool Unregister(ImagingId id, ObjectKind kind) {
    return TheRegistry().remove(id, kind);
}

void SetNextIdentifierForTest(ImagingId next) {
    TheRegistry().setNext(next);
}

} // namespace ImagingLibrary::detail

namespace ImagingLibrary {

std::size_t LiveObjectCount(ObjectKind kind) {
    return detail::TheRegistry().count(kind);
}

} // namespace ImagingLibrary
