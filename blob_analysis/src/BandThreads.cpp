#include "BandThreads.h"

#include <chrono>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

/* How long a thread waits awake before it sleeps. */
constexpr std::chrono::microseconds kAwake{500};

void Pause() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

} // namespace

BandThreads::~BandThreads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

template <class Done>
void BandThreads::WaitFor(std::condition_variable& asleep, Done done) {
    const auto until = std::chrono::steady_clock::now() + kAwake;
    for (int spin = 1; !done(); ++spin) {
        // Awake, but a thread that has work for this core (another band, when the machine has
        // more threads than cores) gets it.
        if (spin % 64 == 0) {
            if (std::chrono::steady_clock::now() > until) {
                std::unique_lock<std::mutex> lock(mutex_);
                asleep.wait(lock, done);
                return;
            }
            std::this_thread::yield();
        }
        Pause();
    }
}

void BandThreads::Run(int parts, const std::function<void(int)>& work) {
    while (static_cast<int>(threads_.size()) < parts - 1) {
        const int part = static_cast<int>(threads_.size()) + 1;
        // It waits for the next round: round_ changes only here, on the calling thread.
        threads_.emplace_back([this, part, start = round_.load()] { Serve(part, start); });
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work_ = &work;
        parts_ = parts;
        busy_.store(static_cast<int>(threads_.size()));
        round_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    work(0);
    WaitFor(done_, [this] { return busy_.load(std::memory_order_acquire) == 0; });
    work_ = nullptr;
}

void BandThreads::Serve(int part, std::uint64_t seen) {
    for (;;) {
        WaitFor(wake_, [&] { return stop_.load() || round_.load(std::memory_order_acquire) != seen; });
        if (stop_.load()) return;
        seen = round_.load(std::memory_order_acquire);
        if (part < parts_) (*work_)(part);
        if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}
