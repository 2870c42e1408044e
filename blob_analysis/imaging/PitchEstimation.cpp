// The pitch of an image's pattern along one axis (BlobAnalysis::EstimatePitch in
// src/PitchEstimation.cpp asks it).
//
// Every line of the image along the axis is a signal; its mean is removed and
// the autocorrelations of all lines are summed, through one power spectrum
// (the lines are padded to at least twice their length, so the correlation is
// the linear one, not the circular one). Twice the autocorrelation divided by
// the energies of the two overlapping parts (the first and the last
// length - lag samples of every line) is a correlation coefficient c(lag)
// that is 1 at lag 0 and, for a periodic pattern, close to 1 again at every
// multiple of the period, whatever the texture, the blur or the phase of each
// line. Dividing by those energies rather than by the overlap's length keeps
// the samples that enter and leave the overlap at a change of lag from
// pulling a peak aside: 1 - c is then the mean square difference between the
// image and itself shifted, which is 0 at the exact period.
//
// The spectrum also gives c between whole lags: the sum of its cosines is the
// band-limited interpolation of the sampled correlation, so a peak is located
// to a small fraction of a pixel without the bias that fitting a parabola to
// three samples has on sharp peaks.
//
//   c(lag)  1 |*                     *                     *
//             | *        .          * *        .          * *
//             |  *     .   .       *   *     .   .       *   *
//             |   * .        .   *      * .        .   *
//             +----------------------------------------------------> lag
//             0               sub-structure      period        2 periods
//
// The answer is the smallest lag whose peak is as high as the best peak
// within the first half of the line (up to the noise that lowers every
// repetition alike); a lower peak in between (the cell's own sub-structure)
// is passed over. The period is then refined on the peaks near 2, 4, 8 ...
// periods, as far as two thirds of the line: a peak k periods away locates
// the period k times as precisely. The last of these peaks is located once
// more in each band of neighbouring lines, and the median of the bands'
// periods is the answer, so that a defect, which disturbs the correlation of
// its own lines only, cannot pull it. No repetition (a flat, noisy or random
// image) gives no peak high enough, and the answer 0.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <opencv2/core.hpp>

#include "Guarded.h"
#include "ImageObject.h"
#include "ImagingLibrary.h"

namespace ImagingLibrary {
namespace {

constexpr double kPi = 3.14159265358979323846;
/* Lines transformed together: bounds the working memory whatever the image size. */
constexpr int kLinesPerBatch = 64;
/* Lines per band of the final refinement, and the most bands. */
constexpr int kLinesPerBand = 8;
constexpr int kMaxBands = 9;
/* Smallest period looked for, in pixels; shorter lags are the blur's own correlation. */
constexpr int kShortestLag = 2;
/* A repetition correlates at least this well with itself; below it the image shows none. */
constexpr double kMinPeakCorrelation = 0.5;
/* A peak counts as a full repetition when its shortfall from 1 is at most this many times
   that of the best peak, plus kPeakSlack: noise lowers every repetition alike, a sub-structure
   that differs from the rest of the cell lowers its own peak further. */
constexpr double kShortfallRatio = 2.0;
constexpr double kPeakSlack = 0.05;
/* How far below its refined top a peak's highest sample may lie (on the sharpest peaks). */
constexpr double kSampleShortfall = 0.25;
/* The highest sampled peaks refined to find the best one, and the most peaks refined in the
   search for the first full repetition. */
constexpr std::size_t kBestCandidates = 4;
constexpr int kMostRefinedPeaks = 32;
/* A lag is a sub-multiple of the repetition when the median absolute difference of the image from
   itself one lag away exceeds this many times that two or three lags away, plus kSubMultipleSlack
   grey levels. */
constexpr double kSubMultipleRatio = 2.0;
constexpr double kSubMultipleSlack = 2.0;
/* How far from a multiple of the period, and in which steps, its repetition is sought. */
constexpr double kMultipleSearch = 1.0;
constexpr double kMultipleStep = 0.25;
/* At the period the image differs from itself at most this share of what it differs half a period
   away (plus kSubMultipleSlack). */
constexpr double kRepeatRatio = 0.5;
/* Steps of the golden-section search for the top of a peak (precision 2 * 0.618^steps px). */
constexpr int kGoldenSteps = 48;

/* The summed autocorrelation of the lines of an image along one axis, as a power spectrum. */
class LineCorrelation {
public:
    /* lines: one signal per row, CV_8UC1. */
    explicit LineCorrelation(const cv::Mat& lines)
        : length_(lines.cols), padded_(2 * cv::getOptimalDFTSize(lines.cols)), power_(padded_ / 2 + 1, 0.0),
          squares_(static_cast<std::size_t>(lines.cols), 0.0) {
        Accumulate(lines);
        Finish();
    }

    /* The correlation of all the lines of several parts (of one line length). */
    static LineCorrelation Sum(const std::vector<LineCorrelation>& parts) {
        LineCorrelation total = parts.front();
        for (std::size_t i = 1; i < parts.size(); ++i) {
            for (std::size_t k = 0; k < total.power_.size(); ++k) total.power_[k] += parts[i].power_[k];
            for (std::size_t x = 0; x < total.squares_.size(); ++x) total.squares_[x] += parts[i].squares_[x];
        }
        total.Finish();
        return total;
    }

    int length() const { return length_; }
    /* The sum of squares at lag 0; 0 for lines without any variation. */
    double energy() const { return samples_.empty() ? 0.0 : samples_[0]; }

    /* Correlation coefficient at a whole lag 0 <= lag < length. */
    double at(int lag) const { return Normalised(samples_[static_cast<std::size_t>(lag)], lag); }

    /* Correlation coefficient at any lag 0 <= lag < length, interpolated by the spectrum. */
    double between(double lag) const { return Normalised(Interpolated(lag), lag); }

private:
    void Finish() {
        samples_ = SampledCorrelation();
        OverlapEnergies();
    }

    /* 2 R / (Ea + Eb): the autocorrelation over the energies of the two overlapping parts, so
       that what enters and leaves the overlap at a change of lag counts on both sides alike. */
    double Normalised(double sum, double lag) const {
        const double energies = OverlapEnergy(lag);
        return energies > 0.0 ? 2.0 * sum / energies : 0.0;
    }

    /* Ea + Eb at a real lag, linear between whole lags. */
    double OverlapEnergy(double lag) const {
        const double whole = std::floor(lag);
        const double fraction = lag - whole;
        const std::size_t n = static_cast<std::size_t>(whole);
        const double low = overlapEnergy_[n];
        const double high = n + 1 < overlapEnergy_.size() ? overlapEnergy_[n + 1] : 0.0;
        return low + fraction * (high - low);
    }

    /* Ea + Eb at the whole lags: the sum of squares of the first length - lag samples of every
       line plus that of the last length - lag. */
    void OverlapEnergies() {
        std::vector<double> prefix(squares_.size() + 1, 0.0);
        for (std::size_t i = 0; i < squares_.size(); ++i) prefix[i + 1] = prefix[i] + squares_[i];
        overlapEnergy_.resize(squares_.size());
        const double total = prefix.back();
        for (std::size_t lag = 0; lag < squares_.size(); ++lag) {
            overlapEnergy_[lag] = prefix[squares_.size() - lag] + (total - prefix[lag]);
        }
    }

    void Accumulate(const cv::Mat& lines) {
        cv::Mat batch(std::min(kLinesPerBatch, lines.rows), padded_, CV_64F);
        cv::Mat spectrum;
        for (int first = 0; first < lines.rows; first += batch.rows) {
            const int count = std::min(batch.rows, lines.rows - first);
            batch.setTo(0.0);
            for (int i = 0; i < count; ++i) {
                const std::uint8_t* in = lines.ptr<std::uint8_t>(first + i);
                double* out = batch.ptr<double>(i);
                double sum = 0.0;
                for (int x = 0; x < length_; ++x) sum += in[x];
                const double mean = sum / length_;
                for (int x = 0; x < length_; ++x) {
                    out[x] = in[x] - mean;
                    squares_[static_cast<std::size_t>(x)] += out[x] * out[x];
                }
            }
            cv::dft(batch.rowRange(0, count), spectrum, cv::DFT_ROWS | cv::DFT_COMPLEX_OUTPUT);
            for (int i = 0; i < count; ++i) {
                const cv::Vec2d* bins = spectrum.ptr<cv::Vec2d>(i);
                for (std::size_t k = 0; k < power_.size(); ++k) {
                    power_[k] += bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1];
                }
            }
        }
    }

    /* The autocorrelation at the whole lags 0 .. length - 1, by the inverse transform. */
    std::vector<double> SampledCorrelation() const {
        cv::Mat full(1, padded_, CV_64FC2);
        for (int k = 0; k < padded_; ++k) {
            const int mirrored = k <= padded_ / 2 ? k : padded_ - k;
            full.at<cv::Vec2d>(0, k) = cv::Vec2d(power_[static_cast<std::size_t>(mirrored)], 0.0);
        }
        cv::Mat sums;
        cv::idft(full, sums, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
        std::vector<double> samples(static_cast<std::size_t>(length_));
        for (int lag = 0; lag < length_; ++lag) samples[static_cast<std::size_t>(lag)] = sums.at<double>(0, lag);
        if (!(samples[0] > 0.0)) samples.clear();
        return samples;
    }

    /* The autocorrelation at a real lag: the cosine series of the power spectrum, its terms
       made by rotation rather than one cosine each. */
    double Interpolated(double lag) const {
        const double step = 2.0 * kPi * lag / padded_;
        const double twiceCos = 2.0 * std::cos(step);
        double previous = std::cos(-step);
        double current = 1.0;
        double sum = power_[0];
        const std::size_t nyquist = power_.size() - 1;
        for (std::size_t k = 1; k <= nyquist; ++k) {
            const double next = twiceCos * current - previous;
            previous = current;
            current = next;
            sum += (k == nyquist ? 1.0 : 2.0) * power_[k] * current;
        }
        return sum / padded_;
    }

    int length_;
    int padded_;
    std::vector<double> power_;
    std::vector<double> samples_;
    std::vector<double> squares_;        // per position along the line, summed over the lines
    std::vector<double> overlapEnergy_;  // Ea + Eb per whole lag
};

/* A peak of the correlation: its lag and its height. */
struct Peak {
    double lag;
    double correlation;
};

/* The top of the correlation between two lags by golden-section search. */
Peak TopBetween(const LineCorrelation& correlation, double low, double high) {
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = std::max(low, 0.0);
    double b = std::min(high, correlation.length() - 1.0);
    double x1 = b - ratio * (b - a);
    double x2 = a + ratio * (b - a);
    double f1 = correlation.between(x1);
    double f2 = correlation.between(x2);
    for (int step = 0; step < kGoldenSteps; ++step) {
        if (f1 < f2) {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + ratio * (b - a);
            f2 = correlation.between(x2);
        } else {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - ratio * (b - a);
            f1 = correlation.between(x1);
        }
    }
    const double lag = (a + b) / 2.0;
    return {lag, correlation.between(lag)};
}

/* A peak of the sampled correlation: a whole lag higher than the lag before and at least as
   high as the lag after. */
struct SampledPeak {
    int lag;
    double correlation;
};

/* The sampled peaks at the lags kShortestLag .. last that may reach kMinPeakCorrelation once
   refined. One pass over the samples. */
std::vector<SampledPeak> SampledPeaksUpTo(const LineCorrelation& correlation, int last) {
    std::vector<SampledPeak> peaks;
    double before = correlation.at(kShortestLag - 1);
    double here = correlation.at(kShortestLag);
    for (int lag = kShortestLag; lag <= last; ++lag) {
        const double after = correlation.at(lag + 1);
        if (here > before && here >= after && here >= kMinPeakCorrelation - kSampleShortfall) {
            peaks.push_back({lag, here});
        }
        before = here;
        here = after;
    }
    return peaks;
}

/* The top of a sampled peak between its neighbouring whole lags. */
Peak Refine(const LineCorrelation& correlation, const SampledPeak& peak) {
    return TopBetween(correlation, peak.lag - 1.0, peak.lag + 1.0);
}

/* The height of the best peak: the highest of the refined tops of the highest sampled peaks (a
   peak's top lies within half a lag of its highest sample, so the best top is among them). */
double BestPeak(const LineCorrelation& correlation, std::vector<SampledPeak> peaks) {
    const std::size_t count = std::min(peaks.size(), kBestCandidates);
    std::partial_sort(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(count), peaks.end(),
                      [](const SampledPeak& a, const SampledPeak& b) { return a.correlation > b.correlation; });
    double best = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const Peak top = Refine(correlation, peaks[i]);
        if (top.correlation >= kMinPeakCorrelation) best = std::max(best, top.correlation);
    }
    return best;
}

/* The first peak that is a full repetition, or none (lag 0). Only peaks whose samples come near
   enough to the height asked for are refined, and at most kMostRefinedPeaks of them, so that the
   search costs a few refinements whatever the length of the lines. */
Peak Fundamental(const LineCorrelation& correlation, int last) {
    const std::vector<SampledPeak> peaks = SampledPeaksUpTo(correlation, last);
    const double best = BestPeak(correlation, peaks);
    if (best <= 0.0) return {0.0, 0.0};
    const double allowed = kShortfallRatio * (1.0 - best) + kPeakSlack;
    int refined = 0;
    for (const SampledPeak& peak : peaks) {
        if (1.0 - peak.correlation > allowed + kSampleShortfall) continue;
        if (++refined > kMostRefinedPeaks) break;
        const Peak top = Refine(correlation, peak);
        if (top.correlation >= kMinPeakCorrelation && 1.0 - top.correlation <= allowed) return top;
    }
    return {0.0, 0.0};
}

/* A period and the number of periods of the lag it was last refined on. */
struct Refinement {
    double period;
    double periods;
};

/* Refines a period on the peaks near 2, 4, 8 ... periods, up to two thirds of the line.
   Each peak is sought within a pixel of where the period found so far puts it. */
Refinement Refined(const LineCorrelation& correlation, double period) {
    const double reach = 2.0 * correlation.length() / 3.0;
    Refinement refined{period, 1.0};
    for (double periods = 2.0; periods * refined.period <= reach; periods *= 2.0) {
        const Peak peak = TopBetween(correlation, periods * refined.period - 1.0, periods * refined.period + 1.0);
        if (peak.correlation < kMinPeakCorrelation) break;
        refined = {peak.lag / periods, periods};
    }
    return refined;
}

/* Bands of neighbouring lines measured apart, so that a defect, which disturbs the
   correlation of its own lines, moves the period of a few bands only. */
std::vector<LineCorrelation> BandCorrelations(const cv::Mat& lines) {
    const int bands = std::clamp(lines.rows / kLinesPerBand, 1, kMaxBands);
    std::vector<LineCorrelation> parts;
    parts.reserve(static_cast<std::size_t>(bands));
    for (int b = 0; b < bands; ++b) {
        parts.emplace_back(lines.rowRange(b * lines.rows / bands, (b + 1) * lines.rows / bands));
    }
    return parts;
}

/* The median of the bands' periods at the lag of the refinement. */
double MedianOverBands(const std::vector<LineCorrelation>& bands, const Refinement& refined) {
    const double lag = refined.periods * refined.period;
    std::vector<double> periods;
    for (const LineCorrelation& band : bands) {
        if (band.energy() <= 0.0) continue;
        periods.push_back(TopBetween(band, lag - 1.0, lag + 1.0).lag / refined.periods);
    }
    if (periods.empty()) return refined.period;
    std::sort(periods.begin(), periods.end());
    const std::size_t middle = periods.size() / 2;
    return periods.size() % 2 == 1 ? periods[middle] : (periods[middle - 1] + periods[middle]) / 2.0;
}

/* The line at a real position between its samples i and i + 1 (fraction 0..1), by the cubic
   convolution of Keys (a = -0.5), which follows a pattern of a few pixels a period closely where a
   straight line between two samples would cut its peaks. */
double CubicAt(const std::uint8_t* line, int length, int i, double fraction) {
    if (fraction == 0.0) return line[i];
    const auto at = [&](int k) { return static_cast<double>(line[std::clamp(k, 0, length - 1)]); };
    const double p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    const double t = fraction;
    return p1 + 0.5 * t * (p2 - p0 + t * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + t * (3.0 * (p1 - p2) + p3 - p0)));
}

/* The median over every line of the absolute difference between a pixel and the line one lag
   further on (interpolated between whole lags), from a count per grey level. */
double MedianSelfDifference(const cv::Mat& lines, double lag) {
    const int whole = static_cast<int>(std::floor(lag));
    const double fraction = lag - whole;
    std::vector<std::uint64_t> counts(256, 0);
    std::uint64_t total = 0;
    for (int r = 0; r < lines.rows; ++r) {
        const std::uint8_t* line = lines.ptr<std::uint8_t>(r);
        for (int x = 0; x + whole + 1 < lines.cols; ++x) {
            const double there = CubicAt(line, lines.cols, x + whole, fraction);
            const long level = std::lround(std::abs(there - line[x]));
            ++counts[static_cast<std::size_t>(std::min(level, 255L))];
            ++total;
        }
    }
    std::uint64_t seen = 0;
    for (std::size_t level = 0; level < counts.size(); ++level) {
        seen += counts[level];
        if (2 * seen >= total) return static_cast<double>(level);
    }
    return 0.0;
}

/* Whether most of the image repeats at the period: a strip outside the pattern (whose edge
   correlates at every short lag) can raise the correlation at lags where the pattern itself does
   not repeat. The image must differ from itself one period away far less than half a period away,
   and not far more than two or three periods away (which a sub-multiple of the repetition does).
   Medians over the pixels, so that a strip of a few columns cannot sway them. */
bool RepeatsAt(const cv::Mat& lines, double period) {
    const double once = MedianSelfDifference(lines, period);
    if (once > kRepeatRatio * MedianSelfDifference(lines, period / 2.0) + kSubMultipleSlack) return false;
    const double reach = 2.0 * lines.cols / 3.0;
    for (int times : {2, 3}) {
        if (times * period + kMultipleSearch > reach) break;
        // The repetition of a sub-multiple lies near, not at, the multiple of its imprecise period.
        double best = once;
        for (double offset = -kMultipleSearch; offset <= kMultipleSearch; offset += kMultipleStep) {
            best = std::min(best, MedianSelfDifference(lines, times * period + offset));
        }
        if (once > kSubMultipleRatio * best + kSubMultipleSlack) return false;
    }
    return true;
}

/* The period of the rows of lines, 0 when they show no repetition or no single one. */
double PeriodOfLines(const cv::Mat& lines, std::int32_t& finding) {
    finding = kPeriodNone;
    // At least two periods must fit, and a lag one past the last for the peak test.
    if (lines.cols < 2 * kShortestLag + 2) return 0.0;
    const std::vector<LineCorrelation> bands = BandCorrelations(lines);
    const LineCorrelation correlation = LineCorrelation::Sum(bands);
    if (correlation.energy() <= 0.0) return 0.0;
    const Peak first = Fundamental(correlation, lines.cols / 2);
    if (first.lag == 0.0) return 0.0;
    const double period = MedianOverBands(bands, Refined(correlation, first.lag));
    if (!RepeatsAt(lines, period)) {
        finding = kPeriodNotSingle;
        return 0.0;
    }
    finding = kPeriodFound;
    return period;
}

} // namespace

double EstimatePitch(ImagingId image, std::int32_t axis, std::int32_t* finding) {
    std::int32_t found = kPeriodNone;
    if (finding != nullptr) *finding = found;
    auto source = detail::FindImage(image);
    if (!source || (axis != kAxisX && axis != kAxisY)) return 0.0;
    double period = 0.0;
    detail::Guarded([&] {
        if (axis == kAxisX) {
            period = PeriodOfLines(source->pixels, found);
            return;
        }
        cv::Mat columns;
        cv::transpose(source->pixels, columns);
        period = PeriodOfLines(columns, found);
    });
    if (finding != nullptr) *finding = period > 0.0 ? found : (found == kPeriodNotSingle ? found : kPeriodNone);
    return period;
}

} // namespace ImagingLibrary
