// The threads that compare and label the bands of a stream side by side. They
// live as long as the stream's object, so that each keeps its own pixel buffers
// from band to band (a new thread would make them anew every time).
//
// A stream hands them a round of bands every few hundred lines, a fraction of a
// millisecond apart. Waking a sleeping thread costs about as much as a band's
// work, so a thread that has finished its band first waits a short while awake
// for the next round, and only then sleeps. While awake it yields its core, so
// that on a machine busier than its cores the threads that still work get it.
#ifndef VELLUMOR_BAND_THREADS_H
#define VELLUMOR_BAND_THREADS_H

#include <atomic>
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
    /* Waits, awake for a short while and then asleep, until done() holds. */
    template <class Done>
    void WaitFor(std::condition_variable& asleep, Done done);

    std::vector<std::thread> threads_;      // thread i runs part i + 1
    std::mutex mutex_;                      // guards the sleeping; the atomics are read without it
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* work_ = nullptr;  // written before round_ changes
    int parts_ = 0;
    std::atomic<int> busy_{0};              // threads that have not finished this round
    std::atomic<std::uint64_t> round_{0};
    std::atomic<bool> stop_{false};
};

#endif
