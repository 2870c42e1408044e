// Blob measurement: a 16-megapixel image with 1, 1,000, 100,000 and 1,000,000
// kept blobs, all 23 features listed, against OpenCV's connectedComponentsWithStats
// on the same binary image. OpenCV computes far fewer features (area, box,
// centroid: 7 numbers per blob; BBDT, its fastest algorithm with statistics)
// and is given the binary image ready made;
// ours is the whole OnlyBlobAnalysis from memory: histogram, threshold, blob
// filter, measurement and the blob table. Names are Blobs/COUNT/side. Each
// "ours" case first checks that the library's table holds as many blobs as
// OpenCV finds, with the same areas and boxes in the same order. Diamonds/3x3 and Diamonds/5x5 time
// ours on 100,000 small round blobs (diamonds of 5 and 13 pixels).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchMain.h"
#include "BenchSupport.h"
#include "vellumor/Features.h"
#include "vellumor/BlobAnalysis.h"

namespace {

constexpr int kSide = 4096;                 // 16 MP
constexpr unsigned char kThreshold = 100;   // blob pixels are 150..250, background 20..40
constexpr unsigned char kFixed = 0;         // autoThreshold argument: the fixed threshold

/* Blob counts and the grid cell that spreads that many blobs over the image. */
struct BlobCase {
    long blobs;
    const char* label;
};
constexpr BlobCase kCases[] = {{1, "1"}, {1000, "1000"}, {100000, "100000"}, {1000000, "1000000"}};

/* One benchmark image: its grey pixels and, for the peer, its binary image. */
struct BlobImage {
    cv::Mat grey;
    cv::Mat binary;
    long blobs = 0;
};

/* Small blobs of 1 to 25 pixels (rectangles up to 5 x 5, some with a corner cut away), one per
   grid cell, with grey values of their own on a noisy dark background. */
BlobImage MakeBlobImage(long blobs) {
    std::mt19937 random(static_cast<std::mt19937::result_type>(blobs));
    std::uniform_int_distribution<int> background(20, 40);
    BlobImage image;
    image.grey.create(kSide, kSide, CV_8UC1);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) image.grey.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(background(random));
    }
    // A square grid with room for every blob, filled row by row. Cells of 7 pixels or more keep
    // blobs of up to 5 x 5 apart; a million blobs need cells of 4, with blobs of 1 to 2 x 2.
    const int perSide = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(blobs))));
    const int cell = std::max(4, kSide / perSide);
    const int perRow = kSide / cell;
    const int largest = std::min(5, cell - 2);
    std::uniform_int_distribution<int> side(1, largest);
    std::uniform_int_distribution<int> grey(150, 250);
    std::bernoulli_distribution cut(0.3);
    for (long b = 0; b < blobs; ++b) {
        const int x0 = static_cast<int>(b % perRow) * cell + 1;
        const int y0 = static_cast<int>(b / perRow) * cell + 1;
        const int w = side(random);
        const int h = side(random);
        image.grey(cv::Rect(x0, y0, w, h)).setTo(grey(random));
        if (w > 1 && h > 1 && cut(random)) image.grey.at<std::uint8_t>(y0, x0 + w - 1) = 30;
    }
    cv::compare(image.grey, kThreshold, image.binary, cv::CMP_GE);
    image.blobs = blobs;
    return image;
}

/* Small round blobs: diamonds of radius r (|dx| + |dy| <= r: 3 x 3 for 1, 5 x 5 for 2), one per
   grid cell, on the same noisy background. Every diamond has its own grey level. */
BlobImage MakeDiamondImage(long blobs, int r) {
    std::mt19937 random(static_cast<std::mt19937::result_type>(blobs + r));
    std::uniform_int_distribution<int> background(20, 40);
    BlobImage image;
    image.grey.create(kSide, kSide, CV_8UC1);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) image.grey.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(background(random));
    }
    const int perSide = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(blobs))));
    const int cell = kSide / perSide;
    const int perRow = kSide / cell;
    std::uniform_int_distribution<int> grey(150, 250);
    for (long b = 0; b < blobs; ++b) {
        const int cx = static_cast<int>(b % perRow) * cell + r + 1;
        const int cy = static_cast<int>(b / perRow) * cell + r + 1;
        const int level = grey(random);
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -(r - std::abs(dy)); dx <= r - std::abs(dy); ++dx) {
                image.grey.at<std::uint8_t>(cy + dy, cx + dx) = static_cast<std::uint8_t>(level);
            }
        }
    }
    cv::compare(image.grey, kThreshold, image.binary, cv::CMP_GE);
    image.blobs = blobs;
    return image;
}

/* Diamond images are cached under a key of their own: -radius. */
const BlobImage& Image(long blobs, int diamondRadius = 0) {
    static std::map<std::pair<long, int>, std::unique_ptr<BlobImage>> cache;
    std::unique_ptr<BlobImage>& slot = cache[{blobs, diamondRadius}];
    if (!slot) {
        slot = std::make_unique<BlobImage>(diamondRadius > 0 ? MakeDiamondImage(blobs, diamondRadius) : MakeBlobImage(blobs));
    }
    return *slot;
}

const std::string& ScratchPath() {
    static bench::ScratchDirectory scratch;
    return scratch.path();
}

/* Configures an object with all 23 features and a rule that keeps every blob. */
bool Configure(BlobAnalysis& analysis) {
    const std::string features = ScratchPath() + "/all-features.txt";
    const std::string rule = ScratchPath() + "/keep-all.txt";
    std::ofstream f(features);
    for (int i = 0; i < vellumor::StoredFeatureCount(); ++i) f << vellumor::KnownFeatureName(i) << '\n';
    std::ofstream r(rule);
    r << "Operation=M_INCLUDE\nFeature=M_AREA\nCondition=M_GREATER\nCondLow=0\nCondHigh=M_NULL\n";
    f.close();
    r.close();
    if (!f || !r) return false;
    analysis.SelectFeature(features.c_str());
    analysis.Select(rule.c_str());
    return true;
}

void Analyse(BlobAnalysis& analysis, const BlobImage& image) {
    analysis.OnlyBlobAnalysis(image.grey.data, image.grey.cols, image.grey.rows, kFixed, kThreshold);
}

/* Empty when the library's table agrees with OpenCV's labelling blob for blob; else what differs. */
std::string Disagreement(BlobAnalysis& analysis, const BlobImage& image) {
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(image.binary, labels, stats, centroids, 8, CV_32S, cv::CCL_BBDT);
    if (analysis.GetBlobCount() != n - 1 || n - 1 != image.blobs) {
        return "blob counts differ: ours " + std::to_string(analysis.GetBlobCount()) + ", opencv " +
               std::to_string(n - 1) + ", drawn " + std::to_string(image.blobs);
    }
    // The grid is filled row by row and every blob starts on its cell's first row, so raster
    // order of first pixels is the order of the top-left corners of the boxes.
    std::vector<int> order(static_cast<std::size_t>(n - 1));
    for (int i = 0; i < n - 1; ++i) order[i] = i + 1;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const int ya = stats.at<int>(a, cv::CC_STAT_TOP), yb = stats.at<int>(b, cv::CC_STAT_TOP);
        return ya != yb ? ya < yb : stats.at<int>(a, cv::CC_STAT_LEFT) < stats.at<int>(b, cv::CC_STAT_LEFT);
    });
    for (int i = 0; i < n - 1; ++i) {
        const int l = order[i];
        if (analysis.GetBlobFeatureValue(i, "M_AREA") != stats.at<int>(l, cv::CC_STAT_AREA) ||
            analysis.GetBlobFeatureValue(i, "M_BOX_X_MIN") != stats.at<int>(l, cv::CC_STAT_LEFT) ||
            analysis.GetBlobFeatureValue(i, "M_BOX_Y_MIN") != stats.at<int>(l, cv::CC_STAT_TOP)) {
            return "blob " + std::to_string(i) + " differs from opencv's";
        }
    }
    return "";
}

void CountBlobs(benchmark::State& state, long blobs) {
    state.SetItemsProcessed(state.iterations() * blobs);
    state.counters["blobs"] = static_cast<double>(blobs);
}

void BenchOurs(benchmark::State& state, long blobs, int diamondRadius) {
    const BlobImage& image = Image(blobs, diamondRadius);
    BlobAnalysis analysis;
    if (!Configure(analysis)) {
        state.SkipWithError("could not write the configuration files");
        return;
    }
    Analyse(analysis, image);  // warm-up, and the check
    static std::string message;
    message = Disagreement(analysis, image);
    if (!message.empty()) {
        state.SkipWithError(message.c_str());
        return;
    }
    for (auto _ : state) Analyse(analysis, image);
    CountBlobs(state, blobs);
}

void BenchPeer(benchmark::State& state, long blobs) {
    const BlobImage& image = Image(blobs);
    cv::Mat labels, stats, centroids;
    cv::connectedComponentsWithStats(image.binary, labels, stats, centroids, 8, CV_32S, cv::CCL_BBDT);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cv::connectedComponentsWithStats(image.binary, labels, stats, centroids, 8, CV_32S, cv::CCL_BBDT));
    }
    CountBlobs(state, blobs);
}

void RegisterAll() {
    for (const BlobCase& c : kCases) {
        const std::string base = std::string("Blobs/") + c.label + "/";
        benchmark::RegisterBenchmark((base + "ours").c_str(), BenchOurs, c.blobs, 0)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((base + "opencv").c_str(), BenchPeer, c.blobs)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    // Small round blobs, 100,000 of them: what a web with dense point defects measures.
    for (int r : {1, 2}) {
        const std::string name = "Diamonds/" + std::to_string(2 * r + 1) + "x" + std::to_string(2 * r + 1) + "/ours";
        benchmark::RegisterBenchmark(name.c_str(), BenchOurs, 100000L, r)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    return bench::RunBenchmarks(argc, argv, !ScratchPath().empty(), RegisterAll);
}
