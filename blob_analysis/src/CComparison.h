// CComparison: the working images of one periodic pattern comparison.
//
// A pattern that repeats with a known pitch along X or Y is compared with
// itself one pitch before and one pitch after every pixel; each comparison is
// an absolute difference, and the two are combined by their minimum, so a
// defect shows once at its own place and not one pitch beside it. In the
// first and the last pitch along the scan axis, where one neighbouring
// repetition lies outside the image, the repetition two pitches away on the
// inner side takes its place: for a whole pitch the strip of whole pixels two
// pitches inward, for a fractional pitch the repetition two exact pitches inward,
// interpolated as the translations are.
//
// Life of an object: construct (all 0) -> Allocate -> SetRegion -> Compare ->
// Release -> destroy. Every operation goes through the imaging layer on whole
// images; none loops over pixels. The layer makes an image's pixels only when
// they are used, so the working images that a comparison does not use cost
// neither time nor memory.
//
// The truncated pitch p must satisfy 1 <= p and 3p <= the region's size along
// the scan axis. Outside that range (a negative, zero, not-a-number or huge
// pitch included), and for a scan direction other than 1 or 2, Compare
// compares nothing and leaves differenceImage 0 everywhere.
#ifndef VELLUMOR_CCOMPARISON_H
#define VELLUMOR_CCOMPARISON_H

#include <cstdint>
#include <vector>

#include "PatternComparison.h"
#include "vellumor/Comparison.h"
#include "vellumor/ImagingId.h"

class CComparison {
public:
    /* Sets every field to 0. */
    CComparison();
    /* Releases nothing: the imaging objects are freed by Release. */
    virtual ~CComparison();
    CComparison(const CComparison&) = delete;
    CComparison& operator=(const CComparison&) = delete;

    /* Stores the image size and allocates sourceCopy, the full-size copy to compare. */
    void Allocate(int width, int height);
    /* Fixes the region of sourceCopy to compare, allocates the working images (cleared to 150) and region. */
    void SetRegion(int offsetX, int offsetY, int width, int height);
    /* Computes differenceImage along X (scanDirection 1) or Y (2) with the given pitches in pixels. */
    void Compare(double pitchX, double pitchY, int scanDirection);
    /* Frees every imaging object that is not 0 and sets its identifier to 0. */
    void Release();
    /* Computes differenceImage as settings that ComparisonFits the region say (for the default
       settings, exactly as Compare); scanDirection and the pitch of each compared axis become the
       settings' axis and step (repeats x pitch). */
    void CompareWithSettings(const vellumor::ComparisonSettings& settings);

    /* What the difference of a line reads of the lines around it, for a stream that compares a band
       of lines at a time: a line whose band holds `reach` lines on either side of it (or the image's
       own border on that side) is compared exactly as in the whole image, and a band of fewer than
       `fewest` lines compares nothing. */
    struct LineNeeds {
        long long reach = 0;
        long long fewest = 0;
    };
    /* The needs of valid settings (ComparisonFits), derived from the very choice of difference that
       CompareWithSettings (or Compare, for the default settings) makes. */
    static LineNeeds LinesNeeded(const vellumor::ComparisonSettings& settings);

    // Fields, in their fixed declaration order.
    int scanDirection;
    int width;
    int height;
    double pitchX;
    double pitchY;
    ImagingId system;
    ImagingId sourceCopy;
    ImagingId region;
    ImagingId rightBorderSource;
    ImagingId leftBorderSource;
    ImagingId topBorderSource;
    ImagingId bottomBorderSource;
    ImagingId differenceImage;
    ImagingId shiftedLeft;
    ImagingId shiftedRight;
    ImagingId diffLeft;
    ImagingId diffRight;
    ImagingId shiftedUp;
    ImagingId shiftedDown;
    ImagingId diffUp;
    ImagingId diffDown;

    // After the specified fields.
    bool keepRepetitions = false; //!< set before Compare: make the shifted copies also for a whole pitch
    bool repetitionsMade = false; //!< Compare made the two shifted copies the difference came from
    /* Set before CompareWithSettings when a mask leaves pixels of the region out: one byte per pixel
       of the region (1: inspected); each axis is then compared beside them (DontCareComparison.h). */
    const std::vector<std::uint8_t>* inspectedRegion = nullptr;

    /* The shifted copies that hold the pattern one pitch before and one pitch after each pixel;
       0 and 0 unless Compare made them. */
    ImagingId RepetitionBefore() const;
    ImagingId RepetitionAfter() const;

private:
    /* The difference along one axis into target: step pixels along it, cross pixels across it per
       step, sampled with the interpolation. */
    void CompareAxis(bool alongX, double step, double cross, vellumor::Interpolation interpolation, ImagingId target);
    /* Difference image along the layer's axis with a whole pitch (1 <= pitch, 3 pitch <= the size
       along it): the working images besides differenceImage stay untouched. */
    void CompareWholePitch(int axis, int pitch);
    /* Difference image along the layer's axis with a pitch that is not a whole number (its
       truncation p: 1 <= p, 3p <= the size along the axis); the working images besides
       differenceImage stay untouched. */
    void CompareFractionalPitch(int axis, double pitch);
    /* The same through the shifted copies, which stay for RepetitionBefore and RepetitionAfter:
       along X with pitch truncated to p, 1 <= p and 3p <= width. */
    void CompareAlongX(int p);
    /* Along Y with pitch truncated to q, 1 <= q and 3q <= height. */
    void CompareAlongY(int q);
};

/* Whether the difference along an axis (step pixels along it, cross across it per step) is the
   periodic difference of Compare (bilinear, or a whole step, and no cross offset) rather than the
   pattern difference of the other kernels. */
bool ComparesByPeriodicDifference(double step, double cross, vellumor::Interpolation interpolation);

/* The imaging layer's kernel of an interpolation. */
ImagingLibrary::detail::SampleKernel ComparisonKernel(vellumor::Interpolation interpolation);

#endif
