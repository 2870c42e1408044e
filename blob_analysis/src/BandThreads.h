// The threads that compare the bands of a stream side by side. They live as long
// as the stream's object, so that each keeps its own pixel buffers from band to
// band (a new thread would make them anew every time).
#ifndef VELLUMOR_BAND_THREADS_H
#define VELLUMOR_BAND_THREADS_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class BandThreads {
public:
    BandThreads() = default;
    /* Stops the threads and waits for them. */
    ~BandThreads();
    BandThreads(const BandThreads&) = delete;
    BandThreads& operator=(const BandThreads&) = delete;

    /* Runs work(part) for every part from 0 to parts - 1 and returns when all are done: part 0 on
       the calling thread, each other on a thread of its own (made when first needed; a thread
       that cannot be made throws std::system_error, and no part has run). */
    void Run(int parts, const std::function<void(int)>& work);

private:
    /* Runs its part of every round after round `seen`. */
    void Serve(int part, std::uint64_t seen);

    std::vector<std::thread> threads_;      // thread i runs part i + 1
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* work_ = nullptr;
    int parts_ = 0;
    int busy_ = 0;                          // threads that have not finished this round
    std::uint64_t round_ = 0;
    bool stop_ = false;
};

#endif
