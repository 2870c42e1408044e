// The analysis written directly against OpenCV with as few whole-image passes
// as the work allows: the peer that the analysis benchmarks compare with.
// Its buffers persist from call to call, as an inspection loop would keep them.
#ifndef BENCH_OPENCV_BASELINE_H
#define BENCH_OPENCV_BASELINE_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace bench {

/* The benchmark's features of the first kept blob in raster order (found false when none is kept). */
struct FirstBlob {
    bool found = false;
    int area = 0;
    int boxXMin = 0;
    int boxYMax = 0;
    int centerOfGravityX = 0;
    int meanPixel = 0;
    int perimeter = 0;
};

bool operator==(const FirstBlob& a, const FirstBlob& b);
std::string Describe(const FirstBlob& blob);

class OpenCvBaseline {
public:
    /* Difference with the pattern one pitch either side along X, then the blob analysis. */
    FirstBlob Run(const cv::Mat& image, int pitch, int threshold);
    /* The same with a pitch that need not be a whole number: the image translated bilinearly by
       +pitch and -pitch (cv::warpAffine), both absolute differences and their minimum; the border
       strips keep the replicated edge instead of the repetition two pitches inward. */
    FirstBlob RunFractional(const cv::Mat& image, double pitch, int threshold);
    /* The leaner peer: the same difference and labelling, without the histogram and without the
       image of the kept blobs; the first kept blob comes from the labels' statistics. */
    FirstBlob RunLean(const cv::Mat& image, int pitch, int threshold);
    /* The blob analysis of the image as it is. */
    FirstBlob OnlyBlobAnalysis(const cv::Mat& image, int threshold);
    /* Image of the kept blobs (255) on 0, as the last call left it. */
    const cv::Mat& Analysed() const { return analysed_; }

private:
    void Compare(const cv::Mat& image, int pitch);
    void CompareFractional(const cv::Mat& image, double pitch);
    FirstBlob Analyse(const cv::Mat& grey, int threshold);
    /* Labels the pixels at or above the threshold; returns the number of labels (background included). */
    int Label(const cv::Mat& grey, int threshold);
    FirstBlob Measure(const cv::Mat& grey, int label) const;

    cv::Mat shifted_, difference_, scratch_, binary_, labels_, stats_, centroids_, analysed_, histogram_;
    std::vector<unsigned char> kept_;
};

} // namespace bench

#endif
