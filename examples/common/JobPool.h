// A fixed number of worker threads that take the items of a list in turn.
// Each thread keeps its own state (for vellumor-inspect: its own BlobAnalysis)
// from its first item to its last; the calling thread hears of every item as
// it finishes, so that it can count progress and put results back in list
// order while the workers go on.
#ifndef EXAMPLES_JOB_POOL_H
#define EXAMPLES_JOB_POOL_H

#include <cstddef>
#include <functional>

/* The work of one thread: called with each item it takes. */
using Job = std::function<void(std::size_t item)>;

/* Runs the job of some thread for every item 0..count-1, each once, on `threads` threads (at least
   1, at most count), which take the items in increasing order. makeJob(worker) is called once on
   each thread (worker 0..threads-1) before its first item, and the job it returns is destroyed on
   that thread. finished(item) is called on the calling thread for every item after its job has
   returned, in the order the items finish. With one thread everything runs on the calling thread.
   An exception from makeJob, a job or finished stops the threads taking further items and is
   rethrown once every thread has stopped. */
void RunJobs(std::size_t count, std::size_t threads, const std::function<Job(std::size_t worker)>& makeJob,
             const std::function<void(std::size_t item)>& finished);

/* The number of threads to use when none is asked for: one per core. */
std::size_t DefaultJobCount();

#endif
