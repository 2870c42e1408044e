// Image buffers and the pixel operations on them.
//
// Every operation looks its images up once (shared_ptr copies, so the pixels
// stay alive even if another thread frees an identifier meanwhile) and then
// works outside the registry's lock. Regions are computed in 64-bit integers so
// that no offset or size can overflow, and every copy is clipped to the images.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include <opencv2/core.hpp>

#include "AxisShift.h"
#include "FractionalPeriodicDifference.h"
#include "ImageObject.h"
#include "PatternComparison.h"
#include "ImagingLibrary.h"
#include "PixelKernels.h"
#include "Conditions.h"
#include "Guarded.h"
#include "Registry.h"
#include "vellumor/Pitch.h"

namespace ImagingLibrary {
namespace {

using detail::AxisShift;
using detail::FindImage;
using detail::FindImageLazy;
using detail::Guarded;
using detail::ImageObject;

/* A new width x height image of zeros (its buffer is made at first use) on a live system. */
void AllocInto(ImagingId system, std::int32_t width, std::int32_t height, std::int32_t type,
               ImagingId* image) {
    const bool allowed = type == kImageType8Bit && detail::Find(system, ObjectKind::System) && width >= 1 &&
                         height >= 1;
    detail::AllocAndPublish<ImageObject>(allowed, image, width, height);
}

/* A rectangle in 64-bit coordinates; empty when width or height is not positive. */
struct Area {
    std::int64_t x, y, width, height;
    bool empty() const { return width <= 0 || height <= 0; }
    cv::Rect rect() const {
        return cv::Rect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                        static_cast<int>(height));
    }
};

Area Intersect(const Area& a, const Area& b) {
    std::int64_t x0 = std::max(a.x, b.x);
    std::int64_t y0 = std::max(a.y, b.y);
    std::int64_t x1 = std::min(a.x + a.width, b.x + b.width);
    std::int64_t y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

/* True when the two matrices are views of one pixel buffer (an image and its child). */
bool SharePixels(const cv::Mat& a, const cv::Mat& b) {
    return a.datastart != nullptr && a.datastart == b.datastart;
}

/* Readies a destination for writing the given area of it, after its sources are resolved. When the
   area is the whole image and no source sees the destination's pixels, the old pixels are not made
   (their value does not matter); otherwise they are. */
void PrepareWrite(ImageObject& destination, const Area& area,
                  std::initializer_list<const ImageObject*> sources) {
    bool whole = area.x == 0 && area.y == 0 && area.width == destination.width &&
                 area.height == destination.height;
    for (const ImageObject* source : sources) {
        if (source == &destination || SharePixels(source->pixels, destination.pixels)) whole = false;
    }
    if (whole) {
        destination.PrepareOverwrite();
    } else {
        destination.Materialise();
    }
}

Area WholeOf(const ImageObject& image) { return {0, 0, image.width, image.height}; }

/* The source as a matrix that writing into destination cannot change: a copy when the two
   share pixels, unless they are the same view (then element-wise work in place is safe). */
cv::Mat ReadableSource(const cv::Mat& source, const cv::Mat& destination, bool inPlaceSafe) {
    if (!SharePixels(source, destination)) return source;
    if (inPlaceSafe && source.data == destination.data) return source;
    return source.clone();
}

/* destination(x + dx, y + dy) = source(x, y) for whole-pixel dx, dy, clipped to both images. A copy
   of a whole root image onto another of its size shares the pixels until one of them is written. */
void CopyShifted(ImageObject& source, ImageObject& destination, std::int64_t dx, std::int64_t dy) {
    if (dx == 0 && dy == 0 && destination.ShareCopyOf(source)) return;
    Area target = Intersect({dx, dy, source.width, source.height}, WholeOf(destination));
    if (target.empty()) return;
    source.Resolve();
    PrepareWrite(destination, target, {&source});
    Area from{target.x - dx, target.y - dy, target.width, target.height};
    cv::Mat readable = ReadableSource(source.pixels, destination.pixels, false);
    readable(from.rect()).copyTo(destination.pixels(target.rect()));
}

/* Bilinear shift: each destination pixel is the weighted mean of the 2 x 2 source pixels
   around (x - dx, y - dy), rounded half up. Pixels whose neighbourhood reaches outside the
   source keep their values. */
void TranslateBilinear(const cv::Mat& source, cv::Mat& destination, double dx, double dy) {
    const AxisShift ax = detail::SplitShift(dx);
    const AxisShift ay = detail::SplitShift(dy);
    std::int64_t x0, x1, y0, y1;
    ax.range(source.cols, destination.cols, x0, x1);
    ay.range(source.rows, destination.rows, y0, y1);
    if (x0 > x1 || y0 > y1) return;

    const cv::Mat readable = ReadableSource(source, destination, false);
    const double wNear = (1.0 - ax.fraction) * (1.0 - ay.fraction);
    const double wLeft = ax.fraction * (1.0 - ay.fraction);
    const double wUp = (1.0 - ax.fraction) * ay.fraction;
    const double wUpLeft = ax.fraction * ay.fraction;
    const std::int64_t left = ax.reach();
    for (std::int64_t y = y0; y <= y1; ++y) {
        const std::uint8_t* row = readable.ptr<std::uint8_t>(static_cast<int>(y - ay.whole));
        const std::uint8_t* rowUp =
            readable.ptr<std::uint8_t>(static_cast<int>(y - ay.whole - ay.reach()));
        std::uint8_t* out = destination.ptr<std::uint8_t>(static_cast<int>(y));
        for (std::int64_t x = x0; x <= x1; ++x) {
            const std::int64_t sx = x - ax.whole;
            const double value = wNear * row[sx] + wLeft * row[sx - left] + wUp * rowUp[sx] +
                                 wUpLeft * rowUp[sx - left];
            out[x] = static_cast<std::uint8_t>(std::min(255.0, std::floor(value + 0.5)));
        }
    }
}

/* The identifier held by a double, 0 when it holds none. */
ImagingId IdentifierFromDouble(double value) {
    if (!(value >= 1.0 && value <= 2147483647.0) || value != std::floor(value)) return 0;
    return static_cast<ImagingId>(value);
}

/* The kGreyLevels-entry table of BinarizeImage's condition; false when the condition is unknown. */
bool BinarizeTable(std::int32_t condition, double low, double high, cv::Mat& table) {
    if (!detail::IsCondition(condition)) return false;
    table.create(1, kGreyLevels, CV_8UC1);
    for (int level = 0; level < kGreyLevels; ++level) {
        table.at<std::uint8_t>(0, level) = detail::ConditionHolds(condition, level, low, high) ? 255 : 0;
    }
    return true;
}

/* A table of 0 and 255 whose 255 entries form one interval first..last, or all but one interval
   (inverted); every condition's table has this form. */
struct IntervalTable {
    bool found;
    std::uint8_t first, last;
    bool inverted;
};

IntervalTable AsInterval(const cv::Mat& table) {
    const std::uint8_t* t = table.ptr<std::uint8_t>(0);
    // A table that changes value at most twice holds one interval of 255, or (starting and ending
    // with 255 after two changes) one interval of 0.
    int changes = 0;
    for (int level = 1; level < 256; ++level) changes += t[level] != t[level - 1];
    if (changes > 2) return {false, 0, 0, false};
    const bool inverted = t[0] == 255 && changes == 2;
    const std::uint8_t wanted = inverted ? 0 : 255;
    int first = 0;
    while (first < 256 && t[first] != wanted) ++first;
    if (first == 256) return {true, 1, 0, inverted}; // no level at all: an empty interval
    int last = first;
    while (last + 1 < 256 && t[last + 1] == wanted) ++last;
    return {true, static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(last), inverted};
}

/* Periodic difference along X of whole pitch p (1 <= p, 3p <= width) of one row. */
void PeriodicRowAlongX(const std::uint8_t* row, std::uint8_t* out, std::int64_t width, std::int64_t p) {
    detail::MinAbsDifference(row, row + p, row + 2 * p, out, static_cast<std::size_t>(p));
    detail::MinAbsDifference(row + p, row, row + 2 * p, out + p, static_cast<std::size_t>(width - 2 * p));
    detail::MinAbsDifference(row + width - p, row + width - 2 * p, row + width - 3 * p, out + width - p,
                             static_cast<std::size_t>(p));
}

} // namespace

void AllocImage(ImagingId system, std::int32_t width, std::int32_t height, std::int32_t type,
                std::int64_t /*attributes*/, ImagingId* image) {
    AllocInto(system, width, height, type, image);
}

void AllocColorImage(ImagingId system, std::int32_t bands, std::int32_t width, std::int32_t height,
                     std::int32_t type, std::int64_t /*attributes*/, ImagingId* image) {
    if (bands != 1) {
        if (image) *image = 0;
        return;
    }
    AllocInto(system, width, height, type, image);
}

void AllocChildImage(ImagingId parent, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height, ImagingId* child) {
    auto parentImage = FindImageLazy(parent);
    const bool inside = parentImage && x >= 0 && y >= 0 && width >= 1 && height >= 1 &&
                        std::int64_t{x} + width <= parentImage->width &&
                        std::int64_t{y} + height <= parentImage->height;
    // The child keeps its parent, and with it the parent's pixels, alive.
    detail::AllocAndPublish<ImageObject>(inside, child, parentImage, cv::Rect(x, y, width, height));
}

void FreeImage(ImagingId image) {
    detail::Unregister(image, ObjectKind::Image);
}

void ClearImage(ImagingId image, double value) {
    auto target = FindImageLazy(image);
    if (!target) return;
    double level = std::isnan(value) ? 0.0 : std::min(255.0, std::max(0.0, value));
    const auto byte = static_cast<unsigned char>(std::floor(level + 0.5));
    Guarded([&] { target->Fill(byte); });
}

void CopyImage(ImagingId source, ImagingId destination) {
    auto from = FindImageLazy(source);
    auto to = FindImageLazy(destination);
    if (!from || !to) return;
    Guarded([&] { CopyShifted(*from, *to, 0, 0); });
}

void CopyImageAt(ImagingId source, ImagingId destination, std::int32_t x, std::int32_t y) {
    auto from = FindImageLazy(source);
    auto to = FindImageLazy(destination);
    if (!from || !to) return;
    Guarded([&] { CopyShifted(*from, *to, x, y); });
}

void TranslateImage(ImagingId source, ImagingId destination, double dx, double dy,
                    std::int64_t flag) {
    auto from = FindImageLazy(source);
    auto to = FindImageLazy(destination);
    if (!from || !to || !std::isfinite(dx) || !std::isfinite(dy)) return;
    // A shift this large leaves no source pixel inside the destination.
    const double limit = static_cast<double>(from->width) + to->width + from->height + to->height;
    if (std::fabs(dx) > limit || std::fabs(dy) > limit) return;

    const bool bilinear = (flag & kTranslateBilinear) != 0;
    const bool whole = dx == std::floor(dx) && dy == std::floor(dy);
    Guarded([&] {
        if (bilinear && !whole) {
            from->Resolve();
            to->Materialise();
            TranslateBilinear(from->pixels, to->pixels, dx, dy);
        } else {
            CopyShifted(*from, *to, std::llround(dx), std::llround(dy));
        }
    });
}

void PeriodicDifference(ImagingId source, ImagingId destination, std::int32_t axis, std::int32_t pitch) {
    auto from = FindImageLazy(source);
    auto to = FindImageLazy(destination);
    if (!from || !to || from->width != to->width || from->height != to->height || pitch < vellumor::kMinWholePitch) return;
    const std::int64_t p = pitch;
    const std::int64_t w = from->width;
    const std::int64_t h = from->height;
    if ((axis != kAxisX && axis != kAxisY) || vellumor::kPitchesPerAxis * p > (axis == kAxisX ? w : h)) return;
    Guarded([&] {
        from->Resolve();
        PrepareWrite(*to, WholeOf(*to), {from.get()});
        const cv::Mat readable = ReadableSource(from->pixels, to->pixels, false);
        for (std::int64_t y = 0; y < h; ++y) {
            const std::uint8_t* row = readable.ptr<std::uint8_t>(static_cast<int>(y));
            std::uint8_t* out = to->pixels.ptr<std::uint8_t>(static_cast<int>(y));
            if (axis == kAxisX) {
                PeriodicRowAlongX(row, out, w, p);
                continue;
            }
            // Along Y: rows y - q and y + q; in the first q rows y + q and y + 2q, in the last q
            // rows y - q and y - 2q.
            const std::int64_t before = y < p ? y + 2 * p : y - p;
            const std::int64_t after = y >= h - p ? y - 2 * p : y + p;
            detail::MinAbsDifference(row, readable.ptr<std::uint8_t>(static_cast<int>(before)),
                                     readable.ptr<std::uint8_t>(static_cast<int>(after)), out,
                                     static_cast<std::size_t>(w));
        }
    });
}

void PeriodicDifferenceFractional(ImagingId source, ImagingId destination, std::int32_t axis, double pitch) {
    auto from = FindImageLazy(source);
    auto to = FindImageLazy(destination);
    if (!from || !to || from->width != to->width || from->height != to->height) return;
    if ((axis != kAxisX && axis != kAxisY) || !(pitch >= vellumor::kMinWholePitch && pitch < 2147483648.0)) return;
    const std::int64_t p = static_cast<std::int64_t>(pitch);
    if (vellumor::kPitchesPerAxis * p > (axis == kAxisX ? from->width : from->height)) return;
    Guarded([&] {
        from->Resolve();
        PrepareWrite(*to, WholeOf(*to), {from.get()});
        const cv::Mat readable = ReadableSource(from->pixels, to->pixels, false);
        detail::FractionalPeriodicDifference(readable, to->pixels, axis == kAxisX, pitch);
    });
}

void PatternDifference(ImagingId source, ImagingId destination, std::int32_t axis, double step, double cross,
                       std::int32_t kernel) {
    auto from = FindImageLazy(source);
    auto to = FindImageLazy(destination);
    if (!from || !to || from->width != to->width || from->height != to->height) return;
    if ((axis != kAxisX && axis != kAxisY) || !(step >= 1.0 && step < 2147483648.0) || !std::isfinite(cross)) return;
    if (kernel != kSampleBilinear && kernel != kSampleCubic && kernel != kSampleBSpline) return;
    if (3 * static_cast<std::int64_t>(step) > (axis == kAxisX ? from->width : from->height)) return;
    const detail::SampleKernel kernels[] = {detail::SampleKernel::Bilinear, detail::SampleKernel::Cubic,
                                            detail::SampleKernel::BSpline};
    Guarded([&] {
        from->Resolve();
        PrepareWrite(*to, WholeOf(*to), {from.get()});
        const cv::Mat readable = ReadableSource(from->pixels, to->pixels, false);
        detail::PatternDifference(readable, to->pixels, {axis == kAxisX, step, cross, kernels[kernel]});
    });
}

void ImageArithmetic(double source1, double source2, ImagingId destination, std::int32_t operation) {
    if (operation != kArithAbsoluteDifference && operation != kArithMinimum) return;
    auto a = FindImageLazy(IdentifierFromDouble(source1));
    auto b = FindImageLazy(IdentifierFromDouble(source2));
    auto to = FindImageLazy(destination);
    if (!a || !b || !to) return;
    Guarded([&] {
        a->Resolve();
        b->Resolve();
        const Area common{0, 0, std::min({a->width, b->width, to->width}), std::min({a->height, b->height, to->height})};
        PrepareWrite(*to, common, {a.get(), b.get()});
        const cv::Rect area = common.rect();
        cv::Mat out = to->pixels(area);
        const cv::Mat first = ReadableSource(a->pixels(area), out, true);
        const cv::Mat second = ReadableSource(b->pixels(area), out, true);
        if (operation == kArithAbsoluteDifference) {
            cv::absdiff(first, second, out);
        } else {
            cv::min(first, second, out);
        }
    });
}

void BinarizeImage(ImagingId source, ImagingId destination, std::int32_t condition, double low,
                   double high) {
    auto from = FindImageLazy(source);
    auto to = FindImageLazy(destination);
    if (!from || !to) return;
    Guarded([&] {
        cv::Mat table;
        if (!BinarizeTable(condition, low, high, table)) return;
        from->Resolve();
        const Area common{0, 0, std::min(from->width, to->width), std::min(from->height, to->height)};
        PrepareWrite(*to, common, {from.get()});
        const cv::Rect area = common.rect();
        cv::Mat out = to->pixels(area);
        const cv::Mat in = ReadableSource(from->pixels(area), out, true);
        const IntervalTable interval = AsInterval(table);
        if (!interval.found) {
            cv::LUT(in, table, out);
            return;
        }
        for (int y = 0; y < area.height; ++y) {
            detail::MarkInterval(in.ptr<std::uint8_t>(y), out.ptr<std::uint8_t>(y),
                                 static_cast<std::size_t>(area.width), interval.first, interval.last,
                                 interval.inverted);
        }
    });
}

bool BorrowImageData(ImagingId image, std::int32_t width, std::int32_t height, const void* bytes) {
    auto target = FindImageLazy(image);
    if (!target || !bytes || width < 1 || height < 1) return false;
    // The matrix refers to the caller's bytes without owning them; no write goes through it.
    const cv::Mat caller(height, width, CV_8UC1, const_cast<void*>(bytes));
    return target->Borrow(caller);
}

void PutImageData(ImagingId image, std::int32_t x, std::int32_t y, std::int32_t width,
                  std::int32_t height, const void* bytes) {
    auto target = FindImageLazy(image);
    if (!target || !bytes || width < 1 || height < 1) return;
    const Area area = Intersect({x, y, width, height}, WholeOf(*target));
    if (area.empty()) return;
    if (!Guarded([&] { PrepareWrite(*target, area, {}); })) return;
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    for (std::int64_t row = area.y; row < area.y + area.height; ++row) {
        const std::uint8_t* from = data + static_cast<std::size_t>(row - y) * static_cast<std::size_t>(width) +
                                   static_cast<std::size_t>(area.x - x);
        std::memcpy(target->pixels.ptr<std::uint8_t>(static_cast<int>(row)) + area.x, from,
                    static_cast<std::size_t>(area.width));
    }
}

} // namespace ImagingLibrary
