// BlobStream: the blobs of an image that has no bottom, line by line.
//
// A line-scan camera or a file too large for memory hands over its image a few
// lines at a time. The stream compares, binarizes and labels the lines as they
// come, keeping only the lines that the comparison still needs and the blobs
// that are still open, and finishes each blob as soon as no pixel of it can
// still come. The blobs it finishes, and every listed feature of each, are
// exactly those that Run (or OnlyBlobAnalysis) with the same fixed threshold
// would keep and give for the whole image, however the lines are cut into pushes.
//
//   BlobAnalysis ba;
//   ba.SelectFeature("features.txt");
//   ba.Select("rule.txt");
//   BlobStream stream(ba);                        // copies the feature list and the rule
//   if (stream.Begin(16384, 1, 12.5, 40) != 0) ...        // along Y, pitch 12.5, threshold 40
//   while (camera delivers lines) {
//       const int n = stream.Push(lines, count);           // negative: a code below
//       for (int b = 0; b < n; ++b)
//           report(stream.FinishedFirstLine(b), stream.FinishedFeatureValue(b, "M_AREA"));
//   }
//   const int last = stream.End();                // the bottom border, and the blobs still open
//
// Memory: the lines the comparison needs (along Y about two pitches plus a band of
// lines compared together, along X and without comparison the band alone; for each
// thread a band and the differences of its last two) times the width, and the blobs
// still open; it does not grow with the length of the stream.
//
// Lines past 2^31: FinishedFirstLine stays exact. The integer features hold 32-bit
// integers as in BlobAnalysis: M_BOX_Y_MIN, M_BOX_Y_MAX and M_CENTER_OF_GRAVITY_Y
// saturate at 2147483647 for blobs beyond that line (and, as every integer answer,
// read as floats, exact up to 2^24). The hull features (Feret diameters, convex
// perimeter, elongation, roughness) are measured with line coordinates counted from
// the last multiple of 2^30 lines at or above the blob's top, which is the image's own
// coordinate below line 2^30, so that they keep their precision on any line.
//
// Begin on a stream that has not ended abandons it and starts anew.
// No method throws, logs or prints. One object serves one thread at a time; many
// objects may run on many threads at once, and one object may run many streams one
// after another.
#ifndef VELLUMOR_BLOB_STREAM_H
#define VELLUMOR_BLOB_STREAM_H

#include <memory>

#include "BlobAnalysis.h"
#include "Comparison.h"
#include "Export.h"

struct BlobStreamState;

class VELLUMOR_API BlobStream {
public:
    // Takes the feature list and the selection rule of a BlobAnalysis configured with SelectFeature and Select.
    explicit BlobStream(const BlobAnalysis& configured);
    // Starts a stream of lines of `width` pixels. direction and pitch as for Run; threshold is the fixed level
    // (a stream has no automatic threshold). 0 on success, a negative code otherwise (see below).
    int Begin(int width, int direction, double pitch, unsigned char threshold);
    // The same without the periodic comparison (as OnlyBlobAnalysis).
    int BeginWithoutComparison(int width, unsigned char threshold);
    // Hands over `lines` whole lines (lines * width bytes, top line first). Returns the number of blobs that
    // this call finished (no pixel of theirs can still come), or a negative code.
    int Push(const unsigned char* pixels, int lines);
    // The stream ends: the last lines are compared as the bottom border of an image is, and every blob still
    // open is finished. Returns the number of blobs this call finished, or a negative code.
    int End();
    // The blobs finished by the last Push or End, in raster order of their first pixels.
    int FinishedCount() const;
    float FinishedFeatureValue(int blob, const char* featureName) const;   // as GetBlobFeatureValue
    long long FinishedFirstLine(int blob) const;   // stream line (from 0) of the blob's first pixel
    // Threads the stream may use (default 1); results are the same for every number.
    void SetThreads(int threads);
    //   (The threads compare and label bands of lines side by side, as many bands of a push as
    //   there are threads; the joining of the bands, where blobs cross their edges, is one
    //   thread's work. Each thread keeps the differences of its last two bands.)

    // ---- Additions ----

    /* The codes that Begin, Push and End return instead of a count. A refused call changes
       nothing: the stream goes on as before and the blobs already finished stay readable. */
    enum Code {
        kBadWidth = -1,              //!< width below 1 or above kMaxWidth
        kBadPitch = -2,              //!< pitch not finite, below 1, or too large: along X more than a third
                                     //!< of the width, along Y more than kMaxPitch or more lines than memory allows
        kBadDirection = -3,          //!< direction other than 0 (along X) and 1 (along Y)
        kNotStarted = -4,            //!< Push or End before Begin, or after End
        kNullPixels = -5,            //!< Push with a null pointer and lines above 0
        kBadLineCount = -6,          //!< Push with lines below 0, or more bytes than memory can address
        kNoFeatureList = -7,         //!< the BlobAnalysis had no feature name when the stream took it
        kNoRule = -8,                //!< the BlobAnalysis had no rule (no Operation, Feature or Condition)
        kFeatureNotStreamable = -9,  //!< the feature list names a feature of the image before the comparison
                                     //!< (SIGNED_CONTRAST, ORIGINAL_...), which a stream does not keep
        kOutOfMemory = -10,          //!< memory ran out; the stream is abandoned (Begin starts a new one)
        kBadSettings = -11,          //!< comparison settings that cannot compare (repeats below 1, an unknown
                                     //!< kernel or combination, a cross offset not finite or above the pitch,
                                     //!< pitch2 or crossOffset2 without BothAxes, a step beyond a third of the width)
        kTooShort = -12,             //!< End of a stream with settings other than the default before it held the
                                     //!< lines they compare over (three steps along Y), as Run refuses such an image
    };
    /* Begin with comparison settings, as Run(pixels, width, height, settings, ...) compares: the
       stream finishes exactly the blobs such a run keeps. The default settings begin as
       Begin(width, settings.direction, settings.pitch, threshold) does; the codes are Begin's, and
       kBadSettings. The lines kept follow from the settings: about two steps (repeats x pitch)
       along Y, more for a cubic or a B-spline kernel, and with a cross offset along X, or both axes,
       the lines that the repetitions reach across. */
    int Begin(int width, const vellumor::ComparisonSettings& settings, unsigned char threshold);
    /* What a code means, in a few words ("the width is below 1 or above the widest line"); an
       empty text for 0 and for a number that is no code. */
    static const char* Describe(int code);
    /* Widest line a stream takes. */
    static constexpr int kMaxWidth = 1 << 26;
    /* Largest pitch along Y. */
    static constexpr double kMaxPitch = 65536.0;

    ~BlobStream();
    BlobStream(const BlobStream&) = delete;
    BlobStream& operator=(const BlobStream&) = delete;
    /* Most new lines compared and labelled together in one band of a stream begun after this call
       (at least 1; the default, 0, takes about 2 megapixels' worth, 16 to 1,024 lines, and no fewer
       than four times the lines the comparison reaches on either side as far as they fit). Fewer lines keep less memory, more
       share a smaller part with the neighbouring bands; the results are the same for every number. */
    void SetBandLines(int lines);
    /* Number of blobs still open (they may still grow); for monitoring memory. */
    long long OpenBlobCount() const;
    /* The exact value of a listed integer feature of a finished blob (FinishedFeatureValue reads it
       as a float, exact up to 2^24); 0 for a real-valued or unlisted feature. */
    long long FinishedIntegerFeatureValue(int blob, const char* featureName) const;
    /* Column of the first pixel of a finished blob (in raster order), -1 outside the finished blobs. */
    int FinishedFirstColumn(int blob) const;

private:
    std::unique_ptr<BlobStreamState> state_;
};

#endif
