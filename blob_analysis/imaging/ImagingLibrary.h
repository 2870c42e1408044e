// ImagingLibrary: the imaging layer behind BlobAnalysis, built on OpenCV.
//
// Every object (application, system, display, image, histogram result, blob
// feature list, blob result) lives in a registry and is named by an
// ImagingId; 0 names no object. An allocation writes the new identifier into
// its last argument, or 0 when it fails. An operation given 0, an unknown or an
// already freed identifier, or an object of the wrong kind, does nothing.
// Identifiers are not reused until the 32-bit counter wraps around, and then
// never while still alive. The registry may be used from several threads at
// once; pixel work runs outside its locks. One object is meant for one thread
// at a time.
//
// Images are 8-bit unsigned, one band. Pixel (x, y) is column x, row y; (0, 0)
// is the top-left pixel.
//
// This header is the one place that documents the layer's numeric codes.
#ifndef VELLUMOR_IMAGING_LIBRARY_H
#define VELLUMOR_IMAGING_LIBRARY_H

#include <cstddef>
#include <cstdint>

#include "vellumor/ImagingId.h"
#include "vellumor/ImageFileCheck.h"
#include "vellumor/PixelLimit.h"

namespace ImagingLibrary {

// The layer's answers that hosts see in the vellumor namespace.
using vellumor::CheckImageFile;
using vellumor::ImageFileStatus;
using vellumor::kDefaultMaxImagePixels;
using vellumor::MaxImagePixels;
using vellumor::RunFitsInMemory;
using vellumor::SetMaxImagePixels;
using vellumor::WithinPixelLimit;

// ---- Codes ----------------------------------------------------------------

/* System type that AllocSystem accepts: a display-less host system. */
constexpr std::int32_t kSystemVga = 1;
/* Flag of AllocDisplay: the display stays windowless (no window is ever opened). */
constexpr std::int64_t kDisplayWindowless = 0x10000000;
/* Image type: 8-bit unsigned pixels. The only type the layer allocates. */
constexpr std::int32_t kImageType8Bit = 8;
/* Image attributes: an image that processing operations read and write. */
constexpr std::int64_t kImageAttributesProcessing = 52;
/* TranslateImage flag: interpolate a fractional shift bilinearly. */
constexpr std::int64_t kTranslateBilinear = 0x10000000;

/* Axes of PeriodicDifference and EstimatePitch. */
enum Axis : std::int32_t {
    kAxisX = 1, //!< along the rows: the pattern repeats from column to column
    kAxisY = 2, //!< along the columns: the pattern repeats from row to row
};

/* ImageArithmetic operations. */
enum ArithmeticOperation : std::int32_t {
    kArithAbsoluteDifference = 17, //!< destination = |source1 - source2|
    kArithMinimum = 23,            //!< destination = min(source1, source2)
};

/* InquireImageFile attributes. */
enum FileAttribute : std::int32_t {
    kFileSizeX = 1002, //!< width in pixels
    kFileSizeY = 1003, //!< height in pixels
};

/* ExportImageFile format: 8-bit grey BMP with a 256-entry grey palette. */
constexpr std::int32_t kFileFormatBmp = 4;

/* Grey levels of an 8-bit image: the entries of a histogram result and of a binarization table. */
constexpr std::int32_t kGreyLevels = 256;

/* AllocHistogramResult kind: a histogram of grey-level counts. */
constexpr std::int32_t kResultHistogram = 8192;

/* Conditions of BinarizeImage and SelectBlobs; value v, bounds low and high. */
enum Condition : std::int32_t {
    kCondInRange = 1,        //!< low <= v <= high
    kCondOutRange = 2,       //!< v < low or v > high
    kCondEqual = 3,          //!< v == low
    kCondNotEqual = 4,       //!< v != low
    kCondGreater = 5,        //!< v > low
    kCondLess = 6,           //!< v < low
    kCondGreaterOrEqual = 7, //!< v >= low
    kCondLessOrEqual = 8,    //!< v <= low
};

/* Blob feature codes, for SelectBlobFeature, SelectBlobs and GetBlobResult. */
enum BlobFeature : std::int32_t {
    kBlobArea = 2,               //!< number of pixels
    kBlobPerimeter = 3,          //!< pixel sides between the blob and non-blob pixels or the border
    kBlobBoxXMin = 6,            //!< smallest x
    kBlobBoxYMin = 7,            //!< smallest y
    kBlobBoxXMax = 8,            //!< largest x
    kBlobBoxYMax = 9,            //!< largest y
    kBlobFeretMinDiameter = 14,  //!< smallest Feret diameter over the sampled angles
    kBlobFeretMaxDiameter = 16,  //!< largest Feret diameter
    kBlobFeretMeanDiameter = 18, //!< mean Feret diameter
    kBlobConvexPerimeter = 20,   //!< perimeter of the convex hull of the pixel-square corners
    kBlobCompactness = 25,       //!< perimeter^2 / (4 pi area)
    kBlobNumberOfHoles = 26,     //!< 4-connected non-blob components enclosed by the blob
    kBlobFeretElongation = 27,   //!< Feret max / Feret min
    kBlobRoughness = 28,         //!< perimeter / convex perimeter
    kBlobSumPixel = 29,          //!< sum of the grey values
    kBlobMinPixel = 30,          //!< smallest grey value
    kBlobMaxPixel = 31,          //!< largest grey value
    kBlobMeanPixel = 32,         //!< mean grey value
    kBlobSigmaPixel = 33,        //!< population standard deviation of the grey values
    kBlobCenterOfGravityX = 34,  //!< mean x of the pixels
    kBlobCenterOfGravityY = 35,  //!< mean y of the pixels
    kBlobSumPixelSquared = 46,   //!< sum of the squared grey values (64-bit)
    kBlobNumberOfRuns = 55,      //!< maximal horizontal runs of blob pixels
    // Measured on the images that SetBlobOriginal names (none without them):
    kBlobSignedContrast = 101,     //!< mean of original - (before + after) / 2: > 0 bright, < 0 dark
    kBlobOriginalMeanPixel = 102,  //!< mean grey value in the original
    kBlobOriginalMinPixel = 103,   //!< smallest grey value in the original
    kBlobOriginalMaxPixel = 104,   //!< largest grey value in the original
    kBlobOriginalSigmaPixel = 105, //!< population standard deviation of the original's grey values
};

/* GetBlobResult type bits, added to a feature code. */
constexpr std::int32_t kResultTypeInt32 = 0x40000; //!< rounded to nearest, saturated to 32 bits
constexpr std::int32_t kResultTypeFloat = 0x80000; //!< as a 32-bit float

/* SelectBlobs operations. */
enum BlobOperation : std::int32_t {
    kBlobInclude = 1,       //!< keep exactly the blobs that meet the condition
    kBlobExclude = 2,       //!< keep exactly the blobs that do not
    kBlobDelete = 3,        //!< as kBlobExclude
    kBlobIncludeOnly = 257, //!< as kBlobInclude
    kBlobExcludeOnly = 258, //!< as kBlobExclude
};

/* BlobControl controls. */
enum BlobControlType : std::int32_t {
    kBlobControlNoOp = 2,          //!< accepted and ignored (the run sets it to 1.0)
    kBlobControlForeground = 4,    //!< kBlobForegroundZeroPixels: zero pixels are the blobs; any other
                                   //!< value: non-zero pixels
    kBlobControlFeretAngles = 6,   //!< number of angles for Feret diameters (default 64), rounded,
                                   //!< at most 3600; a value below 0.5 or not finite is ignored
};

/* The kBlobControlForeground value that makes the zero pixels of the labelled image the blobs. */
constexpr double kBlobForegroundZeroPixels = 256.0;

/* FillBlobs criterion: the blobs that the selection kept. */
constexpr std::int32_t kFillKeptBlobs = 262;

/* Kinds of registry objects, for LiveObjectCount. */
enum class ObjectKind {
    Application,
    System,
    Display,
    Image,
    HistogramResult,
    BlobFeatureList,
    BlobResult,
};

// ---- Context --------------------------------------------------------------

/* Allocates an application context. */
void AllocApplication(std::int64_t flag, ImagingId* application);
/* Allocates a system of type kSystemVga (other types fail). Images, displays and histogram
   results are allocated on a live system. */
void AllocSystem(std::int32_t systemType, std::int32_t number, std::int64_t flag, ImagingId* system);
/* Allocates a display context on a live system; no window is opened. */
void AllocDisplay(ImagingId system, std::int32_t number, const char* format,
                  std::int64_t flag, ImagingId* display);
void FreeApplication(ImagingId application);
void FreeSystem(ImagingId system);
void FreeDisplay(ImagingId display);

// ---- Images ---------------------------------------------------------------

/* Allocates a width x height image of type 8, all pixels 0 (width, height >= 1); the
   attributes are accepted and ignored. Memory for the pixels is taken when they are first
   needed (a cleared image, too, is written only when read); an operation that then finds no
   memory does nothing. */
void AllocImage(ImagingId system, std::int32_t width, std::int32_t height, std::int32_t type,
                std::int64_t attributes, ImagingId* image);
/* The same with a band count, which must be 1. */
void AllocColorImage(ImagingId system, std::int32_t bands, std::int32_t width, std::int32_t height,
                     std::int32_t type, std::int64_t attributes, ImagingId* image);
/* Allocates a child sharing the parent's pixels of the region; 0 when the region
   does not lie inside the parent. The pixels stay valid while the child exists. */
void AllocChildImage(ImagingId parent, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height, ImagingId* child);
/* Frees an image; a child's shared pixels stay valid for its other users. */
void FreeImage(ImagingId image);

/* Sets every pixel to value, saturated to 0..255 and rounded half up (NaN gives 0). */
void ClearImage(ImagingId image, double value);
/* Copies the overlapping top-left area when the sizes differ. */
void CopyImage(ImagingId source, ImagingId destination);
/* Copies source with its top-left pixel at (x, y) of destination, clipped; x and y may be
   negative. Source and destination may share pixels (an image and its child). */
void CopyImageAt(ImagingId source, ImagingId destination, std::int32_t x, std::int32_t y);
/* destination(x + dx, y + dy) = source(x, y). Whole-pixel shifts copy exactly. With
   kTranslateBilinear a fractional shift interpolates bilinearly: a destination pixel is the
   weighted mean of the 2 x 2 source pixels around (x - dx, y - dy), rounded half up, and is
   written only when every source pixel of non-zero weight lies inside the source. Without the
   flag the shift is rounded to whole pixels (halves away from zero). Destination pixels that
   are not written keep their values. Source may be the destination; a non-finite shift does
   nothing. */
void TranslateImage(ImagingId source, ImagingId destination, double dx, double dy, std::int64_t flag);
/* destination = min(|s - s1|, |s - s2|) for every pixel s of source, where s1 and s2 lie pitch
   pixels before and after it along the axis; in the first pitch pixels along the axis they lie
   pitch and 2 pitch after it, in the last pitch pixels pitch and 2 pitch before it. This is the
   result of translating source by +pitch and -pitch, filling each uncovered strip from the
   repetition two pitches inward, taking both absolute differences with source and their minimum,
   in one pass and without the working images. Needs 1 <= pitch, 3 pitch <= the size along the axis
   and a destination of the source's size; otherwise it does nothing. */
void PeriodicDifference(ImagingId source, ImagingId destination, std::int32_t axis, std::int32_t pitch);
/* The same for a pitch that need not be a whole number: destination is exactly what translating
   source bilinearly (kTranslateBilinear) by +pitch and by -pitch onto copies cleared to 150 gives
   after their strips are filled as a comparison fills them (the first and last whole pitch from the
   repetition two whole pitches inward, then the first and last ceil(pitch) positions from the
   repetition two exact pitches inward, interpolated, wherever the source holds both pixels),
   followed by both absolute differences with source and their minimum; in one pass and without the
   working images. Needs 1 <= the truncated pitch p, 3p <= the size along the axis and a
   destination of the source's size; otherwise it does nothing. */
void PeriodicDifferenceFractional(ImagingId source, ImagingId destination, std::int32_t axis, double pitch);
/* Kernels of PatternDifference. */
enum SampleKernelCode : std::int32_t {
    kSampleBilinear = 0,  //!< two taps per axis
    kSampleCubic = 1,     //!< Keys' cubic convolution, a = -0.5, four taps
    kSampleBSpline = 2,   //!< the interpolating cubic spline, four taps on its coefficients
};
/* destination = for every pixel of source the smaller absolute difference from its repetitions
   step pixels before and after it along the axis, each lying cross pixels further across the axis
   per step, sampled with the kernel and rounded to a grey level; where one of them cannot be
   sampled inside the image, the two on the side that can (one and two steps away), and 0 where
   neither pair can. Needs a whole part of step from 1 to a third of the size along the axis, a
   finite cross, a known kernel and a destination of the source's size; otherwise it does nothing. */
void PatternDifference(ImagingId source, ImagingId destination, std::int32_t axis, double step, double cross,
                       std::int32_t kernel);
/* destination = operation(source1, source2) over the top-left area the three images have in
   common; the sources are identifiers passed as doubles (a double that holds no whole positive
   identifier names no image). The destination may be a source; an unknown operation does nothing. */
void ImageArithmetic(double source1, double source2, ImagingId destination, std::int32_t operation);
/* destination = 255 where condition(source, low, high) holds, 0 elsewhere, over the top-left
   area both images have; the grey value is compared with low and high as a real number. The
   destination may be the source; an unknown condition writes nothing. */
void BinarizeImage(ImagingId source, ImagingId destination, std::int32_t condition, double low,
                   double high);
/* Makes a whole image of width x height read the caller's bytes (rows of width bytes, top row
   first) in place instead of a copy of them; false when it cannot (another size, a child, an
   image that others see). The bytes must stay alive and unchanged until the image is freed: a
   write to the image, or to a copy made of it, first copies them into a buffer of its own. */
bool BorrowImageData(ImagingId image, std::int32_t width, std::int32_t height, const void* bytes);
/* Copies width x height bytes (rows of width bytes, top row first) into the image at (x, y),
   clipped; only the bytes of pixels inside the image are read. */
void PutImageData(ImagingId image, std::int32_t x, std::int32_t y, std::int32_t width,
                  std::int32_t height, const void* bytes);
/* Width and height of an image into *width and *height; false, with both 0, when image names no
   image. */
bool InquireImageSize(ImagingId image, std::int32_t* width, std::int32_t* height);
/* Copies the whole image into width x height bytes (rows of width bytes, top row first) when the
   image has exactly that size; false, writing nothing, otherwise. */
bool GetImageData(ImagingId image, std::int32_t width, std::int32_t height, void* bytes);

/* The period in pixels, to a fraction of a pixel, of the pattern along an axis: the smallest lag
   at which the image correlates with itself as well as at any lag up to half its size. 0 for an
   image that shows no such repetition (plain, noisy, random), an unknown image or axis, and for a
   lag that is a sub-multiple of the repetition (the image differs from itself one lag away far more
   than two or three lags away, as a strip outside the pattern can make the correlation say);
   *finding, when not null, receives which of these it was. */
enum PeriodFinding : std::int32_t {
    kPeriodFound = 1,       //!< the answer is the period
    kPeriodNone = 2,        //!< no repetition
    kPeriodNotSingle = 3,   //!< the best lag is a sub-multiple of the repetition: refused
};
double EstimatePitch(ImagingId image, std::int32_t axis, std::int32_t* finding = nullptr);

// ---- Files ----------------------------------------------------------------
// Paths are taken as they are spelt: only the system's own separator ("/")
// separates folders, and "\" is a character of a name. Folders are not created.

/* Width (kFileSizeX) or height (kFileSizeY) of an image file, 0 when it cannot be read or
   for another attribute; also written into *value when value is not null. */
std::int32_t InquireImageFile(const char* fileName, std::int32_t attribute, std::int32_t* value);
/* Loads a BMP, PNG, TIFF, PGM/PPM/PBM or JPEG file into image, clipped to its size (files of other
   formats are unreadable, even where OpenCV could decode them); colour becomes grey by the
   standard luminance weights. A file that cannot be read leaves the image as it was; so does a
   file whose header claims more pixels than the pixel limit (MaxImagePixels) or whose run would
   not fit in the memory available, which is not decoded, a file cut short or damaged, and a file
   of 16-bit or floating-point samples (CheckImageFile tells which). Nothing is printed, whatever
   the file holds. Each thread keeps its last decoded file with the bytes it came from, so
   inquiring and then loading one file decodes it once, and a rewritten file is decoded again. */
void LoadImageFile(const char* fileName, ImagingId image);
/* While a thread holds image files (hold true), InquireImageFile and LoadImageFile on the file that
   the thread read last answer from that reading without reading the file again; hold false ends
   this. Holds nest: the file is read again only after the outermost ends. A run holds its file
   from the first inquiry to the load, so that it reads the file once. */
void HoldImageFiles(bool hold);
/* Writes the image in the given format (kFileFormatBmp), whatever the path's extension, replacing
   an existing file whole or not at all (FileReplace.h); true when the file was written. Identifier 0
   or another format writes nothing. */
bool ExportImageFile(const char* fileName, std::int32_t format, ImagingId image);

// ---- Histogram ------------------------------------------------------------

/* Allocates a histogram result of 256 entries (kind kResultHistogram). */
void AllocHistogramResult(ImagingId system, std::int32_t entries, std::int32_t kind, ImagingId* result);
/* Counts the image's pixels per grey level into the result, replacing its earlier counts. */
void ComputeHistogram(ImagingId image, ImagingId result);
/* Writes the 256 counts of a histogram result into values (room for 256 32-bit integers);
   what is ignored (the run passes 0). An unknown result writes nothing. */
void GetResultValues(ImagingId result, std::int32_t what, std::int32_t* values);
/* Frees a histogram result. */
void FreeResult(ImagingId result);

// ---- Blobs ----------------------------------------------------------------

/* Allocates an empty blob feature list. */
void AllocBlobFeatureList(ImagingId system, ImagingId* list);
/* Allocates an empty blob result (controls at their defaults). */
void AllocBlobResult(ImagingId system, ImagingId* result);
/* Adds a feature code to a list; 0 adds none. */
void SelectBlobFeature(ImagingId list, std::int32_t feature);
/* Sets a control of a blob result (BlobControlType). */
void BlobControl(ImagingId result, std::int32_t control, double value);
/* Labels the foreground of identImage into 8-connected blobs, ordered by their first pixel in
   raster order, and measures the listed features (grey values from greyImage); every blob starts kept.
   Only the listed features are measured. A blob pixel that greyImage does not cover (a smaller grey
   image) counts as grey value 0; without a grey image (0 or unknown) no grey feature is measured.
   Without a valid identifier image, list or result nothing changes. The controls in force now
   (foreground, Feret angles) apply to this labelling. */
void CalculateBlobs(ImagingId identImage, ImagingId greyImage, ImagingId list, ImagingId result);
/* Measures the blobs that the source result keeps as the blobs of result, as CalculateBlobs would
   measure them on an image that holds those blobs and nothing else (the image FillBlobs makes of
   them in a cleared image of the labelled size): the same blobs in the same order, with the
   controls of result in force now. The labelling is taken over, not made again. A source
   before any CalculateBlobs, or an invalid list or result, changes nothing. */
void CalculateKeptBlobs(ImagingId source, ImagingId greyImage, ImagingId list, ImagingId result);
/* Names the images that the original-grey features (kBlobSignedContrast ...) of the next
   CalculateBlobs or CalculateKeptBlobs of result are measured on: the image before the comparison
   and the two repetitions (one pitch before and after) that the comparison set it against. With
   before or after 0 the contrast is 0; with original 0 those features are not measured. The
   result shares the pixels as they are at the calculation. */
void SetBlobOriginal(ImagingId result, ImagingId original, ImagingId before, ImagingId after);
/* Groups the kept blobs of source: two blobs whose pixels come within distance + 1 of each other
   (centre to centre), that is with a gap of at most distance pixels between them, belong to one
   group, and so on transitively. groups becomes a blob result whose blobs are the groups, in
   the order of their first blob, measured with the features that source measured, each as the
   feature of one blob made of all the group's pixels, except that the holes add up the pieces'
   holes (perimeter and runs do so by themselves, since pieces never touch). groupOf receives, for
   each kept blob of source (at most capacity), the number of its group from 0. Returns the number of
   groups; 0 with groups unchanged for an invalid source or groups, or when memory runs short. A
   distance that is not positive (or not a number) makes every blob its own group. */
std::size_t GroupBlobs(ImagingId source, double distance, ImagingId groups, std::int32_t* groupOf,
                       std::size_t capacity);
/* Keeps or drops blobs by testing a feature with a condition; a code of 0 changes nothing.
   Each call decides anew for every blob of the last CalculateBlobs (selections do not combine):
   kBlobInclude and kBlobIncludeOnly keep the blobs that meet the condition, the other operations
   keep those that do not. A feature that was not listed is measured now, on the kept label image
   (grey features on the grey image's pixels as they are now); it still is not given by
   GetBlobResult. Before any CalculateBlobs nothing changes. */
void SelectBlobs(ImagingId result, std::int32_t operation, std::int32_t feature,
                 std::int32_t condition, double low, double high);
/* Writes value (rounded, saturated to 0..255) into the pixels of the blobs that meet the criterion
   (kFillKeptBlobs), over the top-left area that the image and the labelled image have in common;
   any other criterion writes nothing. */
void FillBlobs(ImagingId result, ImagingId image, std::int32_t criterion, double value);
/* Writes at most capacity values of a feature (code + kResultTypeInt32 or kResultTypeFloat), one
   per kept blob in blob order, into destination; returns the number written. No blob writes nothing,
   nor does a feature that the list of the last CalculateBlobs did not name, nor an unknown code. An
   integer value is rounded to the nearest (halves away from zero) and saturated to 32 bits; NaN gives 0. */
std::size_t GetBlobResult(ImagingId result, std::int32_t request, void* destination, std::size_t capacity);
/* Writes the first pixel in raster order (x, then y) of at most capacity kept blobs, in blob
   order, into xy (two values a blob); returns the number of blobs written. Tracing a blob's outer
   boundary starts there: the pixels left of it and in the row above it are not the blob's. */
std::size_t GetBlobFirstPixels(ImagingId result, std::int32_t* xy, std::size_t capacity);
/* Number of blobs that a blob result keeps after its last CalculateBlobs and SelectBlobs (the
   number of values GetBlobResult gives per feature); 0 for an unknown result. */
std::size_t GetBlobNumber(ImagingId result);
/* Frees a blob feature list or blob result. */
void FreeBlobObject(ImagingId object);

// ---- Failures -------------------------------------------------------------
// An operation that runs out of memory, meets an OpenCV error or a refusal of the
// file system, or finds an image file it cannot decode, stops and throws nothing;
// an allocation that finds no memory writes 0. Each of them also counts here.

/* Number of failures of the calling thread so far; it only grows. A caller compares it before
   and after a sequence of operations to learn whether any of them failed. */
std::uint64_t FailureCount();
/* Counts a failure of the caller's own work (memory for its own records) with the layer's. */
void NoteFailure();

// ---- Diagnostics (for tests) ----------------------------------------------

/* Number of live objects of a kind. */
std::size_t LiveObjectCount(ObjectKind kind);

} // namespace ImagingLibrary

#endif
