// The registry of imaging objects: identifiers to shared objects, in a table of
// independently locked shards.
//
// Every run allocates, looks up and frees a dozen objects, so with one object
// per thread the registry is the one place all threads meet. Each thread takes
// its identifiers from a block of consecutive ones that it claimed from the
// shared counter with one atomic step, and a block's identifiers all fall into
// one shard, which the blocks that other threads hold at the same time do not
// share. A thread thus mostly locks a shard whose lock and map stay in its own
// core's cache; threads meet in a shard only when one looks up or frees an
// object made under an earlier block whose shard another thread's block now
// maps to. A shard's lock guards only a lookup or an insertion in its own map.
#include "Registry.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>

namespace ImagingLibrary::detail {
namespace {

constexpr ImagingId kFirstId = 1;
constexpr ImagingId kLastId = std::numeric_limits<ImagingId>::max();
constexpr std::size_t kKindCount = static_cast<std::size_t>(ObjectKind::BlobResult) + 1;
/* Identifiers a thread claims at once: enough for a few dozen runs. */
constexpr std::uint64_t kBlockSize = 256;
/* Shards: the blocks held at once by up to this many threads fall into different ones. */
constexpr std::uint64_t kShardCount = 128;
/* A cache line, so that the locks of neighbouring shards do not share one. */
constexpr std::size_t kLineBytes = 64;

std::size_t KindIndex(ObjectKind kind) { return static_cast<std::size_t>(kind); }

/* One lock, the objects whose identifiers fall here, and their number per kind. */
struct alignas(kLineBytes) Shard {
    std::mutex mutex;
    std::unordered_map<ImagingId, std::shared_ptr<Object>> objects;
    std::array<std::size_t, kKindCount> counts{};
};

class Registry {
public:
    ImagingId add(std::shared_ptr<Object> object) {
        // Every identifier may be alive after the counter wrapped: then each candidate is tried once.
        for (std::uint64_t attempt = 0; attempt < static_cast<std::uint64_t>(kLastId); ++attempt) {
            const ImagingId candidate = ownCandidate();
            Shard& shard = shardOf(candidate);
            std::lock_guard<std::mutex> lock(shard.mutex);
            auto [it, inserted] = tryInsert(shard, candidate);
            if (!it) return 0;
            if (!inserted) continue; // still alive from an earlier round of the counter
            ++shard.counts[KindIndex(object->kind)];
            (*it)->second = std::move(object);
            return candidate;
        }
        return 0;
    }

    std::shared_ptr<Object> find(ImagingId id, ObjectKind kind) {
        if (id <= 0) return nullptr;
        Shard& shard = shardOf(id);
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto it = shard.objects.find(id);
        if (it == shard.objects.end() || it->second->kind != kind) return nullptr;
        return it->second;
    }

    /* Unregisters the identifier; the object itself is released after the lock is
       dropped, so a large pixel buffer is never freed under the lock. */
    bool remove(ImagingId id, ObjectKind kind) {
        if (id <= 0) return false;
        std::shared_ptr<Object> released;
        Shard& shard = shardOf(id);
        {
            std::lock_guard<std::mutex> lock(shard.mutex);
            auto it = shard.objects.find(id);
            if (it == shard.objects.end() || it->second->kind != kind) return false;
            released = std::move(it->second);
            shard.objects.erase(it);
            --shard.counts[KindIndex(kind)];
        }
        return true;
    }

    /* The sum over the shards; exact whenever no other thread allocates or frees meanwhile. */
    std::size_t count(ObjectKind kind) {
        std::size_t total = 0;
        for (Shard& shard : shards_) {
            std::lock_guard<std::mutex> lock(shard.mutex);
            total += shard.counts[KindIndex(kind)];
        }
        return total;
    }

    /* Every thread's block ends here, so that the next allocation of any thread takes next. */
    void setNext(ImagingId next) {
        std::lock_guard<std::mutex> lock(resetMutex_);
        counter_.store(static_cast<std::uint64_t>(next < kFirstId ? kFirstId : next) - 1, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
    }

private:
    using Slot = std::unordered_map<ImagingId, std::shared_ptr<Object>>::iterator;

    /* The identifiers this thread claimed and has not handed out yet, as counter values. */
    struct Block {
        std::uint64_t next = 0;
        std::uint64_t end = 0;
        std::uint64_t generation = 0;
    };

    /* The next identifier of this thread's block, claiming a new block when it is used up. The
       counter's values name 1..INT32_MAX in turn and then start again at 1. */
    ImagingId ownCandidate() {
        thread_local Block block;
        const std::uint64_t generation = generation_.load(std::memory_order_acquire);
        if (block.next == block.end || block.generation != generation) {
            block.next = counter_.fetch_add(kBlockSize, std::memory_order_relaxed);
            block.end = block.next + kBlockSize;
            block.generation = generation;
        }
        return static_cast<ImagingId>(block.next++ % static_cast<std::uint64_t>(kLastId)) + kFirstId;
    }

    /* The shard of an identifier: that of the block-sized stretch of identifiers it lies in. */
    Shard& shardOf(ImagingId id) {
        const auto stretch = static_cast<std::uint64_t>(id - kFirstId) / kBlockSize;
        return shards_[static_cast<std::size_t>(stretch % kShardCount)];
    }

    /* The slot of a new entry (inserted true) or of the live one with that identifier; no slot
       when memory runs out. */
    static std::pair<std::optional<Slot>, bool> tryInsert(Shard& shard, ImagingId id) {
        try {
            auto [it, inserted] = shard.objects.try_emplace(id);
            return {it, inserted};
        } catch (const std::bad_alloc&) {
            return {std::nullopt, false};
        }
    }

    std::array<Shard, kShardCount> shards_;
    alignas(kLineBytes) std::atomic<std::uint64_t> counter_{0};
    std::atomic<std::uint64_t> generation_{0};
    std::mutex resetMutex_;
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
