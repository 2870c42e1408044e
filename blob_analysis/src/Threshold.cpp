// Threshold selection: the automatic (Otsu-type) or fixed threshold, and the
// binarization of the run's grey image with it.
#include <cmath>
#include <cstdint>

#include "ImagingLibrary.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Limits.h"

namespace IL = ImagingLibrary;

namespace {

constexpr int kLevels = static_cast<int>(vellumor::kGreyLevels);
/* The automatic threshold lies this far below the level the criterion picks. */
constexpr int kAutomaticOffset = 5;

struct GreyRange {
    int low;
    int high;
};

/* Lowest and highest grey level with pixels; 0..0 when the histogram is empty. */
GreyRange OccupiedRange(const std::int32_t* histogram) {
    GreyRange range{0, 0};
    int g = 0;
    while (g < kLevels && histogram[g] == 0) {
        ++g;
    }
    if (g == kLevels) {
        return range;
    }
    range.low = g;
    g = kLevels - 1;
    while (histogram[g] == 0) {
        --g;
    }
    range.high = g;
    return range;
}

int ClampLevel(int level) {
    return level < 0 ? 0 : (level > kLevels - 1 ? kLevels - 1 : level);
}

/* Adds a term formed in double to a float accumulator, rounding the sum to float. */
void Accumulate(float& sum, double term) {
    sum = static_cast<float>(static_cast<double>(sum) + term);
}

/* Weight, mean and variance of one class of grey levels first..last. */
struct ClassMoments {
    float weight;
    float mean;
    float variance;
};

/* Mean and variance of the class first..last with the given weight (an empty class, first > last, gives 0). */
void ClassMeanAndVariance(const float* p, int first, int last, ClassMoments& moments) {
    if (first > last) {
        return; // the inverse weight of an empty class is never formed
    }
    const double inverseWeight = 1.0 / static_cast<double>(moments.weight);
    float mean = 0.0f;
    for (int g = first; g <= last; ++g) {
        Accumulate(mean, static_cast<double>(g) * static_cast<double>(p[g]) * inverseWeight);
    }
    float variance = 0.0f;
    for (int g = first; g <= last; ++g) {
        const double deviation = static_cast<double>(g) - static_cast<double>(mean);
        Accumulate(variance, inverseWeight * (deviation * deviation) * static_cast<double>(p[g]));
    }
    moments.mean = mean;
    moments.variance = variance;
}

/* Score of the split low..t | t+1..high: between-class variance over the spread of the
   class variances. Division by zero follows IEEE rules (infinity, or NaN for 0 / 0). */
float SplitScore(const float* p, int low, int t, int high) {
    float w0 = 0.0f;
    for (int g = low; g <= t; ++g) {
        Accumulate(w0, static_cast<double>(p[g]));
    }
    ClassMoments class0{w0, 0.0f, 0.0f};
    ClassMoments class1{1.0f - w0, 0.0f, 0.0f};
    ClassMeanAndVariance(p, low, t, class0);
    ClassMeanAndVariance(p, t + 1, high, class1);

    const float meanGap = class0.mean - class1.mean;
    const float between = class0.weight * class1.weight * (meanGap * meanGap);
    const double variance0 = static_cast<double>(class0.variance);
    const double variance1 = static_cast<double>(class1.variance);
    const double spread = variance0 * variance0 * static_cast<double>(class0.weight) +
                          variance1 * variance1 * static_cast<double>(class1.weight);
    const float divisor = static_cast<float>(std::sqrt(spread));
    return between / divisor;
}

} // namespace

void BlobAnalysis::Binarize(unsigned char autoThreshold, unsigned char fixedThreshold) {
    if (autoThreshold != 0) {
        const GreyRange range = OccupiedRange(histogram);
        threshold = OtsuThreshold(range.low, range.high, histogram) - kAutomaticOffset;
    } else {
        threshold = fixedThreshold;
    }
    IL::BinarizeImage(srcImage, binaryImage, IL::kCondOutRange, static_cast<double>(threshold), vellumor::kMaxThreshold);
}

int BlobAnalysis::OtsuThreshold(int low, int high, const std::int32_t* histogram) {
    low = ClampLevel(low);
    high = ClampLevel(high);
    if (histogram == nullptr || low > high) {
        return low;
    }
    std::int64_t total = 0;
    for (int g = 0; g < kLevels; ++g) {
        total += histogram[g];
    }
    if (total == 0) {
        return low;
    }
    float p[kLevels];
    for (int g = 0; g < kLevels; ++g) {
        p[g] = static_cast<float>(static_cast<double>(histogram[g]) / static_cast<double>(total));
    }
    float best = 0.0f;
    int result = low;
    for (int t = low; t <= high; ++t) {
        const float score = SplitScore(p, low, t, high);
        // Written so that a NaN score (0 / 0) wins and ties keep the lower t.
        if (!(best >= score)) {
            best = score;
            result = t;
        }
    }
    return result;
}
