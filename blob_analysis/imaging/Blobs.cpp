// The blob operations of the imaging layer: feature lists, blob results,
// labelling and measurement, selection, filling and retrieval.
//
// Every operation looks its objects up once and then works outside the
// registry's lock. Work that can fail (memory, OpenCV) is done on local data
// first, so a failed operation leaves its result as it was.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "BlobEngine.h"
#include "BlobFeatures.h"
#include "BlobObjects.h"
#include "Conditions.h"
#include "Guarded.h"
#include "ImageObject.h"
#include "ImagingLibrary.h"
#include "Registry.h"
#include "ResultConversion.h"

namespace ImagingLibrary {
namespace {

using detail::BlobFeatureListObject;
using detail::BlobResultObject;
using detail::FeatureIndex;

std::shared_ptr<BlobFeatureListObject> FindList(ImagingId id) {
    return detail::FindAs<BlobFeatureListObject>(id, ObjectKind::BlobFeatureList);
}

std::shared_ptr<BlobResultObject> FindResult(ImagingId id) {
    return detail::FindAs<BlobResultObject>(id, ObjectKind::BlobResult);
}

template <class T>
void AllocOn(ImagingId system, ImagingId* out) {
    detail::AllocAndPublish<T>(detail::Find(system, ObjectKind::System) != nullptr, out);
}

/* The values of a feature, measured now if CalculateBlobs did not; null when it cannot be. */
const std::vector<double>* FeatureValues(BlobResultObject& result, std::int32_t feature) {
    const int index = FeatureIndex(feature);
    if (index < 0) return nullptr;
    if (!result.features.measured.test(index)) {
        detail::FeatureSet wanted;
        wanted.set(index);
        detail::MeasureFeatures(*result.blobs, result.grey, result.original, wanted, result.measuredAngles,
                                result.features);
    }
    return result.features.find(feature);
}

std::uint8_t SaturatedByte(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r <= 0.0) return 0;
    if (r >= 255.0) return 255;
    return static_cast<std::uint8_t>(r);
}

template <class T, class Convert>
void ConvertBlock(const double* values, std::size_t n, T* out, Convert convert) {
    for (std::size_t i = 0; i < n; ++i) out[i] = convert(values[i]);
}

/* Integers: rounded and saturated as SaturatedInt32 does, most of a block at once. */
template <class Convert>
void ConvertBlock(const double* values, std::size_t n, std::int32_t* out, Convert) {
    detail::SaturatedInt32Block(values, n, out);
}

/* Writes convert(value) of each kept blob, in blob order, as T into destination, at most
   capacity of them; returns the number written. */
template <class T, class Convert>
std::size_t WriteKept(const std::vector<double>& values, const BlobResultObject& r, void* destination,
                      std::size_t capacity, Convert convert) {
    const std::vector<bool>& kept = r.kept;
    auto* out = static_cast<unsigned char*>(destination);
    // Every blob kept, as a run leaves them: a plain conversion loop.
    if (r.allKept && kept.size() >= values.size()) {
        // Converted a block at a time into a local buffer, which nothing else can alias, so that the
        // conversion runs on whole vectors.
        const std::size_t count = std::min(values.size(), capacity);
        constexpr std::size_t kBlock = 256;
        T block[kBlock];
        for (std::size_t first = 0; first < count; first += kBlock) {
            const std::size_t n = std::min(kBlock, count - first);
            ConvertBlock(values.data() + first, n, block, convert);
            std::memcpy(out + first * sizeof(T), block, n * sizeof(T));
        }
        return count;
    }
    std::size_t written = 0;
    for (std::size_t i = 0; i < values.size() && written < capacity; ++i) {
        if (!kept[i]) continue;
        const T v = convert(values[i]);
        std::memcpy(out + written * sizeof(T), &v, sizeof v);
        ++written;
    }
    return written;
}

} // namespace

void AllocBlobFeatureList(ImagingId system, ImagingId* list) {
    AllocOn<BlobFeatureListObject>(system, list);
}

void AllocBlobResult(ImagingId system, ImagingId* result) {
    AllocOn<BlobResultObject>(system, result);
}

void SelectBlobFeature(ImagingId list, std::int32_t feature) {
    const int index = FeatureIndex(feature);
    if (index < 0) return;
    if (auto l = FindList(list)) l->features.set(index);
}

void BlobControl(ImagingId result, std::int32_t control, double value) {
    auto r = FindResult(result);
    if (!r) return;
    switch (control) {
    case kBlobControlForeground:
        r->foreground = value == kBlobForegroundZeroPixels ? detail::Foreground::Zero
                                                              : detail::Foreground::NonZero;
        break;
    case kBlobControlFeretAngles:
        if (std::isfinite(value) && value >= 0.5) {
            r->feretAngles = static_cast<int>(std::round(std::min(value, double(detail::kMaxFeretAngles))));
        }
        break;
    default: break; // kBlobControlNoOp and unknown controls
    }
}

namespace {

/* Measures the listed features of a labelling into the result, which then holds that labelling
   with every blob kept; a failure (memory, OpenCV) leaves the result as it was. */
void MeasureInto(BlobResultObject& r, std::shared_ptr<const detail::BlobLabels> blobs,
                 const std::shared_ptr<detail::ImageObject>& grey,
                 const BlobFeatureListObject& features) {
    detail::Guarded([&] {
        cv::Mat greyPixels = grey ? grey->pixels : cv::Mat();
        detail::FeatureTable table;
        detail::MeasureFeatures(*blobs, greyPixels, r.original, features.features, r.feretAngles, table);
        std::vector<bool> kept(blobs->count(), true);
        r.blobs = std::move(blobs);
        r.grey = std::move(greyPixels);
        r.features = std::move(table);
        r.kept = std::move(kept);
        r.allKept = true;
        r.listed = features.features & r.features.measured;
        r.measuredAngles = r.feretAngles;
        r.calculated = true;
    });
}

} // namespace

void CalculateBlobs(ImagingId identImage, ImagingId greyImage, ImagingId list, ImagingId result) {
    auto ident = detail::FindImage(identImage);
    auto features = FindList(list);
    auto r = FindResult(result);
    if (!ident || !features || !r) return;
    detail::Guarded([&] {
        MeasureInto(*r,
                    std::make_shared<const detail::BlobLabels>(
                        detail::LabelBlobs(ident->pixels, r->foreground, detail::LabelImage::Skip)),
                    detail::FindImage(greyImage), *features);
    });
}

void CalculateKeptBlobs(ImagingId source, ImagingId greyImage, ImagingId list, ImagingId result) {
    auto from = FindResult(source);
    auto features = FindList(list);
    auto r = FindResult(result);
    if (!from || !from->calculated || !features || !r) return;
    detail::Guarded([&] {
        // Kept whole, the source's labelling is shared rather than copied.
        const bool all = from->allKept;
        MeasureInto(*r, all ? from->blobs : std::make_shared<const detail::BlobLabels>(
                                                detail::KeptBlobs(*from->blobs, from->kept)),
                    detail::FindImage(greyImage), *features);
    });
}

void SelectBlobs(ImagingId result, std::int32_t operation, std::int32_t feature,
                 std::int32_t condition, double low, double high) {
    bool keepsMeeting = false;
    if (!detail::KeepsMeeting(operation, keepsMeeting) || !detail::IsCondition(condition)) return;
    auto r = FindResult(result);
    if (!r || !r->calculated) return;
    detail::Guarded([&] {
        const std::vector<double>* values = FeatureValues(*r, feature);
        if (!values) return;
        bool all = true;
        for (std::size_t i = 0; i < r->kept.size(); ++i) {
            r->kept[i] = detail::ConditionHolds(condition, (*values)[i], low, high) == keepsMeeting;
            all = all && r->kept[i];
        }
        r->allKept = all;
    });
}

void FillBlobs(ImagingId result, ImagingId image, std::int32_t criterion, double value) {
    if (criterion != kFillKeptBlobs) return;
    auto r = FindResult(result);
    auto target = detail::FindImage(image);
    if (!r || !r->calculated || !target) return;
    detail::Guarded([&] { detail::FillKeptBlobs(*r->blobs, r->kept, SaturatedByte(value), target->pixels, r->allKept); });
}

static_assert(sizeof(float) == sizeof(std::int32_t), "both result types take 4 bytes");

std::size_t GetBlobResult(ImagingId result, std::int32_t request, void* destination, std::size_t capacity) {
    const std::int32_t type = request & (kResultTypeInt32 | kResultTypeFloat);
    if (type != kResultTypeInt32 && type != kResultTypeFloat) return 0;
    const std::int32_t feature = request - type;
    auto r = FindResult(result);
    if (!r || !destination) return 0;
    const int index = FeatureIndex(feature);
    if (index < 0 || !r->listed.test(index)) return 0;
    const std::vector<double>* values = r->features.find(feature);
    if (!values) return 0;
    if (type == kResultTypeInt32) return WriteKept<std::int32_t>(*values, *r, destination, capacity, detail::SaturatedInt32);
    return WriteKept<float>(*values, *r, destination, capacity, [](double v) { return static_cast<float>(v); });
}

std::size_t GetBlobFirstPixels(ImagingId result, std::int32_t* xy, std::size_t capacity) {
    auto r = FindResult(result);
    if (!r || !r->calculated || !r->blobs || !xy) return 0;
    const detail::BlobLabels& blobs = *r->blobs;
    const std::size_t count = std::min(blobs.count(), r->kept.size());
    std::size_t written = 0;
    // Blobs are numbered by their first run, so the runs in raster order meet them in blob order:
    // the first run of blob `next` comes before any run of a later blob.
    std::size_t next = 0;
    for (const detail::BlobRun& run : blobs.runs) {
        if (next == count || written == capacity) break;
        if (static_cast<std::size_t>(blobs.blobOf[static_cast<std::size_t>(run.label)]) != next) continue;
        if (r->kept[next]) {
            xy[2 * written] = run.x0;
            xy[2 * written + 1] = run.y;
            ++written;
        }
        ++next;
    }
    return written;
}

std::size_t GetBlobNumber(ImagingId result) {
    auto r = FindResult(result);
    if (!r) return 0;
    if (r->allKept) return r->kept.size();
    return static_cast<std::size_t>(std::count(r->kept.begin(), r->kept.end(), true));
}

void FreeBlobObject(ImagingId object) {
    if (!detail::Unregister(object, ObjectKind::BlobFeatureList)) {
        detail::Unregister(object, ObjectKind::BlobResult);
    }
}

} // namespace ImagingLibrary
