// Histogram results: 256 grey-level counts of an image.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include <opencv2/core.hpp>

#include "ImageObject.h"
#include "ImagingLibrary.h"
#include "Registry.h"

namespace ImagingLibrary {
namespace {

constexpr std::int32_t kHistogramEntries = 256;

struct HistogramObject : detail::Object {
    HistogramObject() : Object(ObjectKind::HistogramResult) {}
    std::array<std::int32_t, kHistogramEntries> counts{};
};

std::shared_ptr<HistogramObject> FindHistogram(ImagingId id) {
    return detail::FindAs<HistogramObject>(id, ObjectKind::HistogramResult);
}

/* Counts per grey level, saturated to 32 bits (only an image of more than 2^31 pixels of one
   level reaches the limit). */
std::array<std::int32_t, kHistogramEntries> CountLevels(const cv::Mat& pixels) {
    // Neighbouring pixels often share a level; counting them in separate tables keeps each
    // increment from waiting for the previous one.
    std::array<std::array<std::uint64_t, kHistogramEntries>, 4> wide{};
    for (int y = 0; y < pixels.rows; ++y) {
        const std::uint8_t* row = pixels.ptr<std::uint8_t>(y);
        int x = 0;
        for (; x + 4 <= pixels.cols; x += 4) {
            ++wide[0][row[x]];
            ++wide[1][row[x + 1]];
            ++wide[2][row[x + 2]];
            ++wide[3][row[x + 3]];
        }
        for (; x < pixels.cols; ++x) ++wide[0][row[x]];
    }
    std::array<std::int32_t, kHistogramEntries> counts{};
    const std::uint64_t limit = std::numeric_limits<std::int32_t>::max();
    for (std::size_t level = 0; level < counts.size(); ++level) {
        const std::uint64_t total = wide[0][level] + wide[1][level] + wide[2][level] + wide[3][level];
        counts[level] = static_cast<std::int32_t>(std::min(total, limit));
    }
    return counts;
}

} // namespace

void AllocHistogramResult(ImagingId system, std::int32_t entries, std::int32_t kind,
                          ImagingId* result) {
    std::shared_ptr<HistogramObject> made;
    if (entries == kHistogramEntries && kind == kResultHistogram &&
        detail::Find(system, ObjectKind::System)) {
        try {
            made = std::make_shared<HistogramObject>();
        } catch (const std::bad_alloc&) {
            made = nullptr;
        }
    }
    detail::Publish(std::move(made), result);
}

void ComputeHistogram(ImagingId image, ImagingId result) {
    auto source = detail::FindImage(image);
    auto histogram = FindHistogram(result);
    if (!source || !histogram) return;
    histogram->counts = CountLevels(source->pixels);
}

void GetResultValues(ImagingId result, std::int32_t /*what*/, std::int32_t* values) {
    auto histogram = FindHistogram(result);
    if (!histogram || !values) return;
    std::copy(histogram->counts.begin(), histogram->counts.end(), values);
}

void FreeResult(ImagingId result) {
    detail::Unregister(result, ObjectKind::HistogramResult);
}

} // namespace ImagingLibrary
