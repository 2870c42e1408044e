#include "OpenCvBaseline.h"

#include <cmath>
#include <cstdint>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "InspectionImage.h"

namespace bench {

bool operator==(const FirstBlob& a, const FirstBlob& b) {
    return a.found == b.found && a.area == b.area && a.boxXMin == b.boxXMin && a.boxYMax == b.boxYMax &&
           a.centerOfGravityX == b.centerOfGravityX && a.meanPixel == b.meanPixel &&
           a.perimeter == b.perimeter;
}

std::string Describe(const FirstBlob& blob) {
    std::ostringstream text;
    text << "area " << blob.area << " xmin " << blob.boxXMin << " ymax " << blob.boxYMax << " cogx "
         << blob.centerOfGravityX << " mean " << blob.meanPixel << " perimeter " << blob.perimeter;
    return text.str();
}

// For every column x: min(|s(x) - s(x - p)|, |s(x) - s(x + p)|); in the first p columns the
// pixels at x + p and x + 2p, in the last p those at x - p and x - 2p.
void OpenCvBaseline::Compare(const cv::Mat& s, int p) {
    const int w = s.cols;
    difference_.create(s.size(), CV_8UC1);
    cv::Mat middle = difference_.colRange(p, w - p);
    cv::absdiff(s.colRange(p, w - p), s.colRange(0, w - 2 * p), middle);
    cv::absdiff(s.colRange(p, w - p), s.colRange(2 * p, w), scratch_);
    cv::min(middle, scratch_, middle);

    cv::Mat first = difference_.colRange(0, p);
    cv::absdiff(s.colRange(0, p), s.colRange(p, 2 * p), first);
    cv::absdiff(s.colRange(0, p), s.colRange(2 * p, 3 * p), scratch_);
    cv::min(first, scratch_, first);

    cv::Mat last = difference_.colRange(w - p, w);
    cv::absdiff(s.colRange(w - p, w), s.colRange(w - 2 * p, w - p), last);
    cv::absdiff(s.colRange(w - p, w), s.colRange(w - 3 * p, w - 2 * p), scratch_);
    cv::min(last, scratch_, last);
}

void OpenCvBaseline::CompareFractional(const cv::Mat& s, double pitch) {
    for (int side = 0; side < 2; ++side) {
        const double shift = side == 0 ? pitch : -pitch;
        const cv::Matx23d move(1.0, 0.0, shift, 0.0, 1.0, 0.0);
        cv::warpAffine(s, shifted_, move, s.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        cv::absdiff(s, shifted_, side == 0 ? difference_ : scratch_);
    }
    cv::min(difference_, scratch_, difference_);
}

FirstBlob OpenCvBaseline::RunFractional(const cv::Mat& image, double pitch, int threshold) {
    CompareFractional(image, pitch);
    return Analyse(difference_, threshold);
}

FirstBlob OpenCvBaseline::Run(const cv::Mat& image, int pitch, int threshold) {
    Compare(image, pitch);
    return Analyse(difference_, threshold);
}

FirstBlob OpenCvBaseline::RunLean(const cv::Mat& image, int pitch, int threshold) {
    Compare(image, pitch);
    const int count = Label(difference_, threshold);
    // Labels follow the raster order of their first pixels, so the first kept blob is the lowest
    // label the rule keeps.
    for (int label = 1; label < count; ++label) {
        if (stats_.at<int>(label, cv::CC_STAT_AREA) > kMinArea) return Measure(difference_, label);
    }
    return FirstBlob{};
}

int OpenCvBaseline::Label(const cv::Mat& grey, int threshold) {
    // Blob pixels are those at or above the threshold.
    cv::threshold(grey, binary_, threshold - 1, 255, cv::THRESH_BINARY);
    // BBDT is the fastest of OpenCV's labelling algorithms with statistics here (the default,
    // Spaghetti, takes about 2.5 times as long with statistics on one thread).
    return cv::connectedComponentsWithStats(binary_, labels_, stats_, centroids_, 8, CV_32S, cv::CCL_BBDT);
}

FirstBlob OpenCvBaseline::OnlyBlobAnalysis(const cv::Mat& image, int threshold) {
    return Analyse(image, threshold);
}

FirstBlob OpenCvBaseline::Analyse(const cv::Mat& grey, int threshold) {
    // The histogram that an automatic threshold would use; the benchmark's threshold is fixed.
    const int channels[] = {0};
    const int bins[] = {256};
    const float range[] = {0.0f, 256.0f};
    const float* ranges[] = {range};
    cv::calcHist(&grey, 1, channels, cv::Mat(), histogram_, 1, bins, ranges);

    const int count = Label(grey, threshold);

    kept_.assign(static_cast<std::size_t>(count), 0);
    for (int label = 1; label < count; ++label) {
        kept_[label] = stats_.at<int>(label, cv::CC_STAT_AREA) > kMinArea ? 255 : 0;
    }
    analysed_.create(grey.size(), CV_8UC1);
    int firstKept = 0;
    for (int y = 0; y < labels_.rows; ++y) {
        const std::int32_t* in = labels_.ptr<std::int32_t>(y);
        unsigned char* out = analysed_.ptr<unsigned char>(y);
        for (int x = 0; x < labels_.cols; ++x) out[x] = kept_[in[x]];
        if (firstKept == 0) {
            for (int x = 0; x < labels_.cols; ++x) {
                if (out[x] != 0) {
                    firstKept = in[x];
                    break;
                }
            }
        }
    }
    return firstKept != 0 ? Measure(grey, firstKept) : FirstBlob{};
}

// Features of one blob from its statistics and one pass over its bounding box.
FirstBlob OpenCvBaseline::Measure(const cv::Mat& grey, int label) const {
    const int left = stats_.at<int>(label, cv::CC_STAT_LEFT);
    const int top = stats_.at<int>(label, cv::CC_STAT_TOP);
    const int width = stats_.at<int>(label, cv::CC_STAT_WIDTH);
    const int height = stats_.at<int>(label, cv::CC_STAT_HEIGHT);
    FirstBlob blob;
    blob.found = true;
    blob.area = stats_.at<int>(label, cv::CC_STAT_AREA);
    blob.boxXMin = left;
    blob.boxYMax = top + height - 1;
    blob.centerOfGravityX = static_cast<int>(std::lround(centroids_.at<double>(label, 0)));

    auto isBlob = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < labels_.cols && y < labels_.rows && labels_.at<std::int32_t>(y, x) == label;
    };
    std::int64_t sum = 0;
    int perimeter = 0;
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            if (!isBlob(x, y)) continue;
            sum += grey.at<unsigned char>(y, x);
            perimeter += !isBlob(x - 1, y) + !isBlob(x + 1, y) + !isBlob(x, y - 1) + !isBlob(x, y + 1);
        }
    }
    blob.meanPixel = static_cast<int>(std::lround(static_cast<double>(sum) / blob.area));
    blob.perimeter = perimeter;
    return blob;
}

} // namespace bench
