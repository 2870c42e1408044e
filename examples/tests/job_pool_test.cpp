// The worker pool of vellumor-inspect: every item runs once, on a thread that
// keeps its own state, the calling thread hears of each item, and a failure
// stops the pool and reaches the caller.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "JobPool.h"

namespace {

TEST(JobPool, EveryItemRunsOnceOnTheThreadThatMadeItsJob) {
    for (std::size_t threads : {1u, 3u, 40u}) {
        constexpr std::size_t kItems = 25;
        std::vector<std::thread::id> ranOn(kItems);
        std::vector<int> runs(kItems, 0);
        std::mutex mutex;
        std::set<std::size_t> workers;
        std::vector<std::size_t> finished;
        const auto caller = std::this_thread::get_id();
        RunJobs(kItems, threads,
                [&](std::size_t worker) -> Job {
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        EXPECT_TRUE(workers.insert(worker).second) << worker;
                    }
                    const auto madeOn = std::make_shared<std::thread::id>(std::this_thread::get_id());
                    return [&, madeOn](std::size_t item) {
                        EXPECT_EQ(std::this_thread::get_id(), *madeOn);
                        ranOn[item] = *madeOn;
                        ++runs[item];
                    };
                },
                [&](std::size_t item) {
                    EXPECT_EQ(std::this_thread::get_id(), caller);
                    EXPECT_EQ(runs[item], 1) << item; // its job has returned
                    finished.push_back(item);
                });
        EXPECT_EQ(workers.size(), std::min<std::size_t>(threads, kItems)) << threads;
        EXPECT_EQ(std::set<std::size_t>(finished.begin(), finished.end()).size(), kItems) << threads;
        EXPECT_EQ(finished.size(), kItems);
        for (std::size_t item = 0; item < kItems; ++item) EXPECT_EQ(runs[item], 1) << item;
        if (threads == 1) {
            EXPECT_EQ(ranOn[0], caller);
        }
    }
}

TEST(JobPool, AFailingJobStopsThePoolAndReachesTheCaller) {
    for (std::size_t threads : {1u, 4u}) {
        constexpr std::size_t kItems = 10000;
        std::atomic<std::size_t> ran{0};
        std::atomic<bool> failed{false};
        std::size_t finished = 0;
        const auto run = [&] {
            RunJobs(kItems, threads,
                    [&](std::size_t) -> Job {
                        return [&](std::size_t item) {
                            ++ran;
                            if (item == 5) {
                                failed = true;
                                throw std::runtime_error("item 5");
                            }
                            // Items taken after the failure are slow, so that a pool that went
                            // on would run for seconds: the other threads cannot race through
                            // the list while the exception is on its way to the pool.
                            if (failed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        };
                    },
                    [&](std::size_t) { ++finished; });
        };
        EXPECT_THROW(run(), std::runtime_error) << threads;
        if (threads == 1) {
            EXPECT_EQ(ran.load(), 6u);
        }
        EXPECT_LT(ran.load(), kItems / 2) << threads;
        EXPECT_LT(finished, ran.load()) << threads; // the failed item is never reported finished
    }
}

} // namespace
