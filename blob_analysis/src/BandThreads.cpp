#include "BandThreads.h"

BandThreads::~BandThreads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void BandThreads::Run(int parts, const std::function<void(int)>& work) {
    while (static_cast<int>(threads_.size()) < parts - 1) {
        const int part = static_cast<int>(threads_.size()) + 1;
        // It waits for the next round: round_ changes only here, on the calling thread.
        threads_.emplace_back([this, part, start = round_] { Serve(part, start); });
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work_ = &work;
        parts_ = parts;
        busy_ = static_cast<int>(threads_.size());
        ++round_;
    }
    wake_.notify_all();
    work(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    work_ = nullptr;
}

void BandThreads::Serve(int part, std::uint64_t seen) {
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        seen = round_;
        const std::function<void(int)>* work = work_;
        const bool mine = part < parts_;
        lock.unlock();
        if (mine) (*work)(part);
        lock.lock();
        if (--busy_ == 0) done_.notify_one();
    }
}
