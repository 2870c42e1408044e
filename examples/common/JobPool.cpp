/*
 * Hands the numbers 0..count-1 to worker threads through a queue guarded by one mutex and reports
 * each finished number on the calling thread. A worker takes a number, runs its own job on it and
 * adds it to the finished list, which the calling thread empties until no worker is left. The
 * first exception of a worker stops further taking and is rethrown after the threads are joined.
 * The queue is declared before the object that joins the threads, because they use it until they
 * end.
 */
#include "JobPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

/* What the workers and the calling thread share. */
class Queue {
public:
    explicit Queue(std::size_t count) : count_(count) {}

    /* The next item to take; false when there is none or the pool stops. */
    bool Take(std::size_t& item) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || next_ == count_) return false;
        item = next_++;
        return true;
    }

    void Finish(std::size_t item) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_.push_back(item);
        }
        changed_.notify_one();
    }

    /* Keeps the first exception and stops the pool. */
    void Fail(std::exception_ptr error) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!error_) error_ = error;
            stopping_ = true;
        }
        changed_.notify_one();
    }

    void Stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }

    void WorkerEnded() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++ended_;
        }
        changed_.notify_one();
    }

    /* Waits for the next finished item; false once none will come (every worker has ended). */
    bool Wait(std::size_t workers, std::size_t& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Leftover items go before the end: with every worker ended and two items waiting, two
        // more calls return true and the third false. If not one thread could start, 0 == 0 ends
        // the wait at once.
        changed_.wait(lock, [&] { return !finished_.empty() || ended_ == workers; });
        if (finished_.empty()) return false;
        item = finished_.front();
        finished_.pop_front();
        return true;
    }

    std::exception_ptr Error() {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }

private:
    const std::size_t count_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;
    std::size_t ended_ = 0;
    bool stopping_ = false;
    std::deque<std::size_t> finished_;
    std::exception_ptr error_;
};

void Work(Queue& queue, std::size_t worker, const std::function<Job(std::size_t)>& makeJob) {
    try {
        // Held inside the try block, so the job is destroyed on this thread before WorkerEnded,
        // and what makeJob throws is caught too; an exception leaving a thread would terminate the
        // program.
        Job job = makeJob(worker);
        std::size_t item = 0;
        while (queue.Take(item)) {
            job(item);
            queue.Finish(item);
        }
    } catch (...) {
        queue.Fail(std::current_exception());
    }
    queue.WorkerEnded();
}

/* Stops and joins the workers however the calling thread leaves. */
class Workers {
public:
    explicit Workers(Queue& queue) : queue_(queue) {}
    ~Workers() {
        // Stopping first lets each worker end after its current item; otherwise an exception from
        // finished would wait here for the rest of the list.
        queue_.Stop();
        for (std::thread& thread : threads_) thread.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void Start(std::size_t worker, const std::function<Job(std::size_t)>& makeJob) {
        threads_.emplace_back(Work, std::ref(queue_), worker, std::cref(makeJob));
    }
    std::size_t Count() const { return threads_.size(); }

private:
    Queue& queue_;
    std::vector<std::thread> threads_;
};

}  // namespace

void RunJobs(std::size_t count, std::size_t threads, const std::function<Job(std::size_t worker)>& makeJob,
             const std::function<void(std::size_t item)>& finished) {
    if (count == 0) return;
    // clamp needs its upper bound to be no less than 1, hence the return for an empty list above.
    // Eight threads for three items become three.
    threads = std::clamp<std::size_t>(threads, 1, count);
    if (threads == 1) {
        Job job = makeJob(0);
        for (std::size_t item = 0; item < count; ++item) {
            job(item);
            finished(item);
        }
        return;
    }
    Queue queue(count);
    {
        Workers workers(queue);
        try {
            for (std::size_t worker = 0; worker < threads; ++worker) workers.Start(worker, makeJob);
        } catch (...) {
            queue.Fail(std::current_exception()); // a thread that could not start: stop the others
        }
        std::size_t item = 0;
        while (queue.Wait(workers.Count(), item)) finished(item);
    }
    // By now the items finished before the failure have been passed to finished.
    if (std::exception_ptr error = queue.Error()) std::rethrow_exception(error);
}

std::size_t DefaultJobCount() {
    // hardware_concurrency may return 0 when the number is not known; one thread is used then.
    return std::max(1u, std::thread::hardware_concurrency());
}
