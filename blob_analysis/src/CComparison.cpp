// The working images of the periodic pattern comparison and the comparison itself.
#include "CComparison.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "FractionalBorderStrips.h"
#include "DontCareComparison.h"
#include "ImagingLibrary.h"
#include "PatternComparison.h"
#include "ScanDirection.h"
#include "vellumor/Pitch.h"

namespace IL = ImagingLibrary;

namespace {

/* Grey level the working images start from. */
constexpr double kWorkingFill = 150.0;
/* Grey level of a difference image that compares nothing. */
constexpr double kNoDifference = 0.0;
/* Largest double below which truncation to int is defined. */
constexpr double kIntLimit = 2147483648.0;

/* The pitch truncated toward zero when that whole pitch p satisfies kMinWholePitch <= p and
   kPitchesPerAxis * p <= extent; 0 otherwise. Not-a-number, infinities and values beyond the int
   range give 0 without being converted. */
int UsableWholePitch(double pitch, int extent) {
    if (!(pitch >= vellumor::kMinWholePitch && pitch < kIntLimit)) {
        return 0;
    }
    const std::int64_t whole = static_cast<std::int64_t>(pitch);
    return vellumor::kPitchesPerAxis * whole <= extent ? static_cast<int>(whole) : 0;
}

void AllocWorkingImage(ImagingId system, int width, int height, ImagingId& image) {
    IL::AllocImage(system, width, height, IL::kImageType8Bit, IL::kImageAttributesProcessing, &image);
}

void FreeIfAllocated(ImagingId& image) {
    if (image != 0) {
        IL::FreeImage(image);
    }
    image = 0;
}

/* Absolute difference of two images into a third; the layer takes the sources as doubles. */
void AbsoluteDifference(ImagingId first, ImagingId second, ImagingId destination) {
    IL::ImageArithmetic(static_cast<double>(first), static_cast<double>(second), destination,
                        IL::kArithAbsoluteDifference);
}

void Minimum(ImagingId first, ImagingId second, ImagingId destination) {
    IL::ImageArithmetic(static_cast<double>(first), static_cast<double>(second), destination,
                        IL::kArithMinimum);
}

} // namespace

CComparison::CComparison()
    : scanDirection(0), width(0), height(0), pitchX(0.0), pitchY(0.0), system(0), sourceCopy(0),
      region(0), rightBorderSource(0), leftBorderSource(0), topBorderSource(0), bottomBorderSource(0),
      differenceImage(0), shiftedLeft(0), shiftedRight(0), diffLeft(0), diffRight(0), shiftedUp(0),
      shiftedDown(0), diffUp(0), diffDown(0) {}

CComparison::~CComparison() = default;

void CComparison::Allocate(int w, int h) {
    width = w;
    height = h;
    AllocWorkingImage(system, w, h, sourceCopy);
}

void CComparison::SetRegion(int offsetX, int offsetY, int w, int h) {
    width = w;
    height = h;
    // Both directions' images are made whatever the scan direction will be.
    ImagingId* const working[] = {&shiftedRight, &shiftedLeft, &diffRight, &diffLeft,
                                  &shiftedUp,    &shiftedDown, &diffUp,    &diffDown,
                                  &differenceImage};
    for (ImagingId* image : working) {
        AllocWorkingImage(system, w, h, *image);
    }
    for (ImagingId* image : working) {
        IL::ClearImage(*image, kWorkingFill);
    }
    IL::ClearImage(sourceCopy, kWorkingFill);
    IL::AllocChildImage(sourceCopy, offsetX, offsetY, w, h, &region);
}

void CComparison::Compare(double pitchAlongX, double pitchAlongY, int direction) {
    pitchX = pitchAlongX;
    pitchY = pitchAlongY;
    scanDirection = direction;
    const int p = scanDirection == kScanAlongX ? UsableWholePitch(pitchX, width) : 0;
    const int q = scanDirection == kScanAlongY ? UsableWholePitch(pitchY, height) : 0;
    // The shifted copies of the general path give a whole pitch the same difference image.
    if (p != 0 && pitchX == p && !keepRepetitions) {
        CompareWholePitch(IL::kAxisX, p);
    } else if (p != 0 && !keepRepetitions) {
        CompareFractionalPitch(IL::kAxisX, pitchX);
    } else if (p != 0) {
        CompareAlongX(p);
        repetitionsMade = true;
    } else if (q != 0 && pitchY == q && !keepRepetitions) {
        CompareWholePitch(IL::kAxisY, q);
    } else if (q != 0 && !keepRepetitions) {
        CompareFractionalPitch(IL::kAxisY, pitchY);
    } else if (q != 0) {
        CompareAlongY(q);
        repetitionsMade = true;
    } else {
        // No scan axis, or border strips that would not lie inside the region: compare nothing.
        IL::ClearImage(differenceImage, kNoDifference);
    }
}

void CComparison::CompareWholePitch(int axis, int pitch) {
    // A whole-pixel translation fills its strips exactly from the region, so the shifted copies
    // and the two differences need not be made: the layer computes their minimum in one pass.
    IL::PeriodicDifference(region, differenceImage, axis, pitch);
}

void CComparison::CompareFractionalPitch(int axis, double pitch) {
    // The layer computes in one pass what translating region by +pitch and -pitch, filling the
    // border strips from the repetition two pitches inward (whole pixels, then the exact
    // repetition interpolated) and combining both differences with region by their minimum gives.
    IL::PeriodicDifferenceFractional(region, differenceImage, axis, pitch);
}

void CComparison::CompareAlongX(int p) {
    const int w = width;
    const int h = height;
    IL::AllocChildImage(region, w - 3 * p, 0, p, h, &rightBorderSource);
    IL::AllocChildImage(region, 2 * p, 0, p, h, &leftBorderSource);
    IL::TranslateImage(region, shiftedRight, +pitchX, 0.0, IL::kTranslateBilinear);
    IL::TranslateImage(region, shiftedLeft, -pitchX, 0.0, IL::kTranslateBilinear);
    // The strips the translations cannot fill take the repetition two pitches inward.
    IL::CopyImageAt(rightBorderSource, shiftedLeft, w - p, 0);
    IL::CopyImageAt(leftBorderSource, shiftedRight, 0, 0);
    FreeIfAllocated(rightBorderSource);
    FreeIfAllocated(leftBorderSource);
    FillFractionalBorderStrips(region, shiftedLeft, shiftedRight, w, h, pitchX, kScanAlongX);
    AbsoluteDifference(shiftedLeft, region, diffLeft);
    AbsoluteDifference(shiftedRight, region, diffRight);
    Minimum(diffRight, diffLeft, differenceImage);
}

void CComparison::CompareAlongY(int q) {
    const int w = width;
    const int h = height;
    IL::AllocChildImage(region, 0, 2 * q, w, q, &topBorderSource);
    IL::AllocChildImage(region, 0, h - 3 * q, w, q, &bottomBorderSource);
    IL::TranslateImage(region, shiftedUp, 0.0, -pitchY, IL::kTranslateBilinear);
    IL::TranslateImage(region, shiftedDown, 0.0, +pitchY, IL::kTranslateBilinear);
    IL::CopyImageAt(topBorderSource, shiftedDown, 0, 0);
    IL::CopyImageAt(bottomBorderSource, shiftedUp, 0, h - q);
    FreeIfAllocated(topBorderSource);
    FreeIfAllocated(bottomBorderSource);
    FillFractionalBorderStrips(region, shiftedUp, shiftedDown, w, h, pitchY, kScanAlongY);
    AbsoluteDifference(shiftedUp, region, diffUp);
    AbsoluteDifference(shiftedDown, region, diffDown);
    Minimum(diffUp, diffDown, differenceImage);
}

namespace {

/* One axis that settings compare along: its step and cross offset per step. */
struct ComparedAxis {
    bool alongX;
    double step;
    double cross;
};

/* The axes settings compare along, the scan axis first (one, or two with BothAxes). */
int ComparedAxes(const vellumor::ComparisonSettings& settings, ComparedAxis (&axes)[2]) {
    const bool alongX = ScanDirectionOf(settings.direction) == kScanAlongX;
    axes[0] = {alongX, settings.repeats * settings.pitch, settings.repeats * settings.crossOffset};
    if (settings.combine != vellumor::Combine::BothAxes) return 1;
    axes[1] = {!alongX, settings.repeats * settings.pitch2, settings.repeats * settings.crossOffset2};
    return 2;
}

bool ByPeriodicDifference(const ComparedAxis& axis, vellumor::Interpolation interpolation) {
    return ComparesByPeriodicDifference(axis.step, axis.cross, interpolation);
}

} // namespace

bool ComparesByPeriodicDifference(double step, double cross, vellumor::Interpolation interpolation) {
    return cross == 0.0 && (step == std::floor(step) || interpolation == vellumor::Interpolation::Bilinear);
}

ImagingLibrary::detail::SampleKernel ComparisonKernel(vellumor::Interpolation interpolation) {
    using ImagingLibrary::detail::SampleKernel;
    const SampleKernel kernels[] = {SampleKernel::Bilinear, SampleKernel::Cubic, SampleKernel::BSpline};
    return kernels[static_cast<int>(interpolation)];
}

void CComparison::CompareWithSettings(const vellumor::ComparisonSettings& settings) {
    scanDirection = ScanDirectionOf(settings.direction);
    ComparedAxis axes[2];
    const int count = ComparedAxes(settings, axes);
    for (int i = 0; i < count; ++i) {
        (axes[i].alongX ? pitchX : pitchY) = axes[i].step;
        // The second axis goes into a spare working image; a pixel differs by the smaller of the two.
        const ImagingId target = i == 0 ? differenceImage : diffDown;
        CompareAxis(axes[i].alongX, axes[i].step, axes[i].cross, settings.interpolation, target);
        if (inspectedRegion != nullptr) {
            CompareBesideDontCare(*this, target, axes[i].alongX, axes[i].step, axes[i].cross, settings.interpolation,
                                  *inspectedRegion);
        }
    }
    if (count == 2) Minimum(differenceImage, diffDown, differenceImage);
}

CComparison::LineNeeds CComparison::LinesNeeded(const vellumor::ComparisonSettings& settings) {
    ComparedAxis axes[2];
    const int count = ComparedAxes(settings, axes);
    LineNeeds needs;
    for (int i = 0; i < count; ++i) {
        const ComparedAxis& axis = axes[i];
        const auto whole = static_cast<long long>(std::ceil(axis.step));
        // Along Y a band must hold three steps and a line each side for the border strips to fit.
        if (!axis.alongX) needs.fewest = std::max(needs.fewest, 3 * whole + 3);
        if (ByPeriodicDifference(axis, settings.interpolation)) {
            // Along X each line on its own; along Y the repetitions one step away, the border strips
            // of the first and last step taking theirs from the band's own border.
            if (!axis.alongX) needs.reach = std::max(needs.reach, whole);
        } else {
            const ImagingLibrary::detail::PatternAxis pattern{axis.alongX, axis.step, axis.cross,
                                                              ComparisonKernel(settings.interpolation)};
            needs.reach = std::max(needs.reach, static_cast<long long>(ImagingLibrary::detail::LinesRead(pattern)));
        }
    }
    return needs;
}

void CComparison::CompareAxis(bool alongX, double step, double cross, vellumor::Interpolation interpolation,
                              ImagingId target) {
    const int axis = alongX ? IL::kAxisX : IL::kAxisY;
    const int whole = UsableWholePitch(step, alongX ? width : height);
    if (whole == 0) {
        IL::ClearImage(target, kNoDifference);
    } else if (!ByPeriodicDifference({alongX, step, cross}, interpolation)) {
        const std::int32_t kernels[] = {IL::kSampleBilinear, IL::kSampleCubic, IL::kSampleBSpline};
        IL::PatternDifference(region, target, axis, step, cross, kernels[static_cast<int>(interpolation)]);
    } else if (step == whole) {
        // Whole pixels along the axis and none across: every kernel samples the pixels themselves.
        IL::PeriodicDifference(region, target, axis, whole);
    } else {
        IL::PeriodicDifferenceFractional(region, target, axis, step);
    }
}

void CComparison::Release() {
    // The child region goes before its parent sourceCopy.
    ImagingId* const owned[] = {&shiftedLeft, &shiftedRight, &diffLeft, &diffRight,
                                &shiftedUp,   &shiftedDown,  &diffUp,   &diffDown,
                                &differenceImage, &region, &sourceCopy};
    for (ImagingId* image : owned) {
        FreeIfAllocated(*image);
    }
}

ImagingId CComparison::RepetitionBefore() const {
    if (!repetitionsMade) return 0;
    return scanDirection == kScanAlongX ? shiftedRight : shiftedDown;
}

ImagingId CComparison::RepetitionAfter() const {
    if (!repetitionsMade) return 0;
    return scanDirection == kScanAlongX ? shiftedLeft : shiftedUp;
}

int vellumor::ComparedWholePitch(double pitch, int extent) {
    return UsableWholePitch(pitch, extent);
}
