// A pool of threads for one batch of jobs: each thread takes the next job until
// none is left, as vellumor-inspect --jobs spreads its images.
#ifndef VELLUMOR_PYTHON_JOB_POOL_H
#define VELLUMOR_PYTHON_JOB_POOL_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace binding {

/* Threads a batch of count jobs runs on when threads (0: one per core) are asked for. */
inline unsigned BatchThreads(std::size_t count, unsigned threads) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t wanted = threads == 0 ? cores : threads;
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min(wanted, count)));
}

/* Runs worker(next) on threads threads, the calling one among them, where next() hands out the job
   numbers 0..count-1, each once, and then count. The workers must not throw. A thread the system
   refuses leaves its share to the others. */
template <class Worker>
void RunJobs(std::size_t count, unsigned threads, Worker&& worker) {
    std::atomic<std::size_t> taken{0};
    auto next = [&taken] { return taken.fetch_add(1, std::memory_order_relaxed); };
    auto loop = [&] {
        worker([&] {
            const std::size_t job = next();
            return job < count ? job : count;
        });
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        if (pool.capacity() == 0) pool.reserve(threads);
        try {
            pool.emplace_back(loop);
        } catch (const std::system_error&) {
            break;
        }
    }
    loop();
    for (std::thread& thread : pool) thread.join();
}

}  // namespace binding

#endif
