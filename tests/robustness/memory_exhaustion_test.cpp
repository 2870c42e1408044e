// A file too large for the memory a host has left must never throw into the
// host: every public method that reads a file either copes with the failed
// allocation or reports failure by its result. The test replaces the global
// allocation functions so that, in a forked child, every request above 1 MB
// fails, and feeds each reader a 4 MB file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "ScratchDir.h"
#include "cindrel/ADC.h"
#include "vellumor/BlobAnalysis.h"

namespace {

/* Requests above this many bytes fail; no limit until a child arms it. */
std::atomic<std::size_t> largestAllocation{static_cast<std::size_t>(-1)};

void* Allocate(std::size_t size) {
    if (size > largestAllocation.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    if (size > largestAllocation.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    const std::size_t align = static_cast<std::size_t>(alignment);
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

} // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = AllocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* p = AllocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
// These functions pair with the allocation functions above, which all take memory from malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

constexpr std::size_t kAllocationLimit = 1 << 20;
constexpr std::size_t kFileSize = 4 << 20;

/* "1 " repeated: a valid feature file, feature list, rule file and image list alike, too
   large to be held whole under the limit. */
std::string LargeText() {
    std::string text;
    text.reserve(kFileSize);
    while (text.size() < kFileSize) {
        text += "1 ";
    }
    return text;
}

/* A 1-2-1 network with small data arrays, which the large feature file overflows. */
const char* const kNetwork =
    "NumInput=1\nNumHidden=2\nNumOutput=1\nLearnRate=0.300000\nMSE=0.010000\nepoch=2\nEarlyStopFlag=0\n"
    "RetrainFlag=1\nMaxTrainInputNo=16\nGenerateMatlabMFile=0\nNormalize_Min=0.000000,\n"
    "Normalize_Max=1.000000,\nNNWeight=0.500,0.500,0.500,0.500,0.100,0.100,0.100,";

struct Reader {
    const char* name;
    std::function<void()> call;
};

void PrintTo(const Reader& reader, std::ostream* out) {
    *out << reader.name;
}

const Reader kReaders[] = {
    {"LoadNNWeight", [] { ADC().LoadNNWeight("large.txt"); }},
    {"ReadTrainingData",
     [] {
         ADC adc;
         adc.LoadNNWeight("network.txt");
         adc.AllocateMemory(16);
         adc.ReadTrainingData("large.txt", "large.txt");
     }},
    {"BatchSimu",
     [] {
         ADC adc;
         adc.LoadNNWeight("network.txt");
         adc.AllocateMemory(16);
         adc.BatchSimu("large.txt");
     }},
    {"Train", [] { ADC().Train("large.txt", "large.txt", "large.txt", "large.txt", "network.txt"); }},
    {"SelectFeature", [] { BlobAnalysis().SelectFeature("large.txt"); }},
    {"Select", [] { BlobAnalysis().Select("large.txt"); }},
    {"LoadInputImageFileText", [] { BlobAnalysis().LoadInputImageFileText("large.txt"); }},
    {"RunOnImageFile", [] { BlobAnalysis().OnlyBlobAnalysis("large.txt", 1, 0); }},
};

class LargeFileTest : public ::testing::TestWithParam<Reader> {};

TEST_P(LargeFileTest, ThrowsNothingIntoTheHostWhenMemoryRunsShort) {
    ScratchDir dir;
    dir.write("large.txt", LargeText());
    dir.write("network.txt", kNetwork);
    const Reader& reader = GetParam();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int result = 0;
        largestAllocation = kAllocationLimit;
        try {
            reader.call();
        } catch (...) {
            result = 2;
        }
        largestAllocation = static_cast<std::size_t>(-1);
        _exit(result);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << reader.name << " let an exception escape";
}

INSTANTIATE_TEST_SUITE_P(Readers, LargeFileTest, ::testing::ValuesIn(kReaders),
                         [](const ::testing::TestParamInfo<Reader>& info) { return std::string(info.param.name); });

} // namespace
