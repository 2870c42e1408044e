// The process-wide pixel limit and the memory check, read by the file header
// check and the memory image entry of a run.
#include "vellumor/PixelLimit.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace vellumor {
namespace {

/* Bytes a run holds at its peak per pixel of its image: the source, analysed, binary and
   comparison images with the labelling's working arrays, as measured on memory runs. */
constexpr std::uint64_t kRunBytesPerPixel = 13;
/* Runs that need less than this never ask the system: they fit wherever a process runs at all. */
constexpr std::uint64_t kUncheckedRunBytes = std::uint64_t{256} << 20;

/* Memory the system can give without swapping, from /proc/meminfo; 0 when it does not tell. */
std::uint64_t AvailableBytes() {
    std::FILE* meminfo = std::fopen("/proc/meminfo", "r");
    if (meminfo == nullptr) return 0;
    char line[256];
    unsigned long long kilobytes = 0;
    while (std::fgets(line, sizeof line, meminfo) != nullptr) {
        if (std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1) break;
    }
    std::fclose(meminfo);
    return static_cast<std::uint64_t>(kilobytes) * 1024;
}

std::atomic<std::uint64_t>& Limit() {
    static std::atomic<std::uint64_t> limit{kDefaultMaxImagePixels};
    return limit;
}

} // namespace

void SetMaxImagePixels(std::uint64_t pixels) {
    Limit().store(pixels == 0 ? kDefaultMaxImagePixels : pixels, std::memory_order_relaxed);
}

std::uint64_t MaxImagePixels() { return Limit().load(std::memory_order_relaxed); }

bool WithinPixelLimit(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return false;
    const std::uint64_t limit = MaxImagePixels();
    // Either side beyond the limit is enough; this also keeps the product from overflowing.
    return width <= limit && height <= limit && width * height <= limit;
}

bool RunFitsInMemory(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return true;
    if (width > UINT64_MAX / height || width * height > UINT64_MAX / kRunBytesPerPixel) return false;
    const std::uint64_t needed = width * height * kRunBytesPerPixel;
    if (needed < kUncheckedRunBytes) return true;
    const std::uint64_t available = AvailableBytes();
    return available == 0 || needed <= available;
}

} // namespace vellumor
