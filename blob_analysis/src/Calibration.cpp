// Teaching from defect-free references: the scan axis, the pitch and the lowest fixed
// threshold at which no reference keeps a blob, each found with the library's own
// EstimatePitch and Run, so that what calibration answers is what the inspection does.
#include "vellumor/Calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <new>
#include <locale>
#include <numeric>
#include <sstream>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "ImagingLibrary.h"
#include "InspectionArea.h"
#include "NumberText.h"
#include "vellumor/AnalysisDetails.h"
#include "vellumor/Limits.h"
#include "vellumor/PitchEstimate.h"
#include "vellumor/Teaching.h"

namespace IL = ImagingLibrary;

namespace vellumor {
namespace {

constexpr int kHighestThreshold = kMaxThreshold;
constexpr int kDirections[] = {0, 1};

/* The median of values (not empty). */
template <typename T>
double Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? static_cast<double>(values[middle])
                                   : (static_cast<double>(values[middle - 1]) + values[middle]) / 2.0;
}

/* Runs the library on the references with fixed settings and says what they keep. */
class ReferenceRuns {
public:
    ReferenceRuns(BlobAnalysis& analysis, const std::vector<CalibrationReference>& references)
        : analysis_(analysis), references_(references) {}

    /* Blobs the reference keeps; -1 when it cannot be run (unreadable, region or mask do not
       fit) or memory for its blobs ran short. */
    int KeptBlobs(std::size_t index, const ComparisonSettings& settings, int threshold) {
        const CalibrationReference& reference = references_[index];
        const auto level = static_cast<unsigned char>(threshold);
        if (reference.file.empty()) {
            analysis_.Run(reference.pixels, reference.width, reference.height, settings, 0, level);
        } else {
            analysis_.Run(reference.file.c_str(), settings, 0, level);
        }
        if (analysis_.imageSizeX < 1 || analysis_.imageSizeY < 1) return -1;
        return analysis_.GetBlobCount();
    }

    /* The lowest fixed threshold at which the reference keeps no blob (kNoCleanThreshold: none),
       by bisection: a higher threshold leaves fewer blob pixels. -1 when a run failed. */
    int LowestCleanThreshold(std::size_t index, const ComparisonSettings& settings) {
        const int atTop = KeptBlobs(index, settings, kHighestThreshold);
        if (atTop < 0) return -1;
        if (atTop > 0) return kNoCleanThreshold;
        int low = 0;
        int high = kHighestThreshold;  // clean
        while (low < high) {
            const int middle = (low + high) / 2;
            const int kept = KeptBlobs(index, settings, middle);
            if (kept < 0) return -1;
            if (kept == 0) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return high;
    }

    /* The estimated pitch of the reference along an axis (0: none) and why; measured once. */
    std::pair<double, PitchEstimateStatus> Pitch(std::size_t index, int direction) {
        const auto key = std::make_pair(index, direction);
        const auto known = pitches_.find(key);
        if (known != pitches_.end()) return known->second;
        const CalibrationReference& reference = references_[index];
        const double pitch = reference.file.empty()
                                 ? analysis_.EstimatePitch(reference.pixels, reference.width, reference.height,
                                                           direction)
                                 : analysis_.EstimatePitch(reference.file.c_str(), direction);
        return pitches_[key] = {pitch, static_cast<PitchEstimateStatus>(analysis_.GetPitchEstimateStatus())};
    }

    std::size_t size() const { return references_.size(); }
    const CalibrationReference& reference(std::size_t index) const { return references_[index]; }
    BlobAnalysis& analysis() { return analysis_; }

private:
    BlobAnalysis& analysis_;
    const std::vector<CalibrationReference>& references_;
    std::map<std::pair<std::size_t, int>, std::pair<double, PitchEstimateStatus>> pitches_;
};

/* The step that ends a calibration early, with the references it is about. */
struct Stop {
    CalibrationStatus status;
    std::vector<std::size_t> offending;
};

/* A reference that cannot be estimated at all (as opposed to showing no repetition). */
bool Unusable(PitchEstimateStatus status) {
    return status != PitchEstimateStatus::Found && status != PitchEstimateStatus::NoRepetition &&
           status != PitchEstimateStatus::NoSinglePitch;
}

/* The references without a repetition along the axis; throws for one that is unusable. */
std::vector<std::size_t> WithoutRepetition(ReferenceRuns& runs, int direction, std::vector<double>& pitches,
                                           CalibrationResult& result) {
    std::vector<std::size_t> missing;
    pitches.clear();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto [pitch, status] = runs.Pitch(i, direction);
        result.references[i].pitchStatus = status;
        if (Unusable(status)) throw Stop{CalibrationStatus::UnusableReference, {i}};
        pitches.push_back(pitch);
        if (pitch <= 0.0) missing.push_back(i);
    }
    return missing;
}

/* Of the axes along which every reference repeats, the one with the shorter pitch (the pattern
   repeats more often along it); X when the pitches agree. */
int ScanAxis(ReferenceRuns& runs, CalibrationResult& result) {
    double median[2] = {};
    for (int direction : kDirections) {
        std::vector<double> pitches;
        result.missingAlong[direction] = WithoutRepetition(runs, direction, pitches, result);
        median[direction] = Median(pitches);
    }
    // When neither axis serves, a reference that repeats along one, but not with one pitch, is the
    // one to name: it needs a region or a mask.
    const bool neither = !result.missingAlong[0].empty() && !result.missingAlong[1].empty();
    for (int direction : kDirections) {
        for (std::size_t i : result.missingAlong[direction]) {
            if (!neither || runs.Pitch(i, direction).second != PitchEstimateStatus::NoSinglePitch) continue;
            result.direction = direction;
            result.references[i].pitchStatus = PitchEstimateStatus::NoSinglePitch;
            throw Stop{CalibrationStatus::NoRepetition, {i}};
        }
    }
    if (!result.missingAlong[0].empty() && !result.missingAlong[1].empty()) {
        throw Stop{CalibrationStatus::NoCommonAxis, {result.missingAlong[0][0], result.missingAlong[1][0]}};
    }
    if (!result.missingAlong[0].empty()) return 1;
    if (!result.missingAlong[1].empty()) return 0;
    return median[1] < median[0] - kPitchAgreement ? 1 : 0;
}

/* How far a reference's pitch may lie from the median: kPitchAgreement, or kPitchSpreadFactor
   times the estimates' spread (median absolute deviation scaled to a standard deviation). */
double AllowedPitchDeviation(const std::vector<double>& pitches, double median) {
    constexpr double kDeviationToSigma = 1.4826;
    std::vector<double> deviations;
    for (double pitch : pitches) deviations.push_back(std::abs(pitch - median));
    return std::max(kPitchAgreement, kPitchSpreadFactor * kDeviationToSigma * Median(deviations));
}

/* The pitch the references agree on along the axis: the mean of their estimates, simplest written. */
double PatternPitch(ReferenceRuns& runs, CalibrationResult& result) {
    std::vector<double> pitches;
    const std::vector<std::size_t> missing = WithoutRepetition(runs, result.direction, pitches, result);
    for (std::size_t i = 0; i < pitches.size(); ++i) result.references[i].pitch = pitches[i];
    if (!missing.empty()) throw Stop{CalibrationStatus::NoRepetition, {missing.front()}};
    result.medianPitch = Median(pitches);
    const auto [lowest, highest] = std::minmax_element(pitches.begin(), pitches.end());
    result.pitchSpread = *highest - *lowest;
    const double allowed = AllowedPitchDeviation(pitches, result.medianPitch);
    std::vector<std::size_t> disagreeing;
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        if (std::abs(pitches[i] - result.medianPitch) > allowed) disagreeing.push_back(i);
    }
    if (!disagreeing.empty()) throw Stop{CalibrationStatus::PitchesDisagree, disagreeing};
    return SimplestPitch(std::accumulate(pitches.begin(), pitches.end(), 0.0) / static_cast<double>(pitches.size()));
}

/* The references whose lowest clean threshold lies far above the others'. */
std::vector<std::size_t> Outliers(const std::vector<int>& lowest) {
    const double median = Median(lowest);
    std::vector<double> deviations;
    for (int t : lowest) deviations.push_back(std::abs(t - median));
    const double allowed = std::max(static_cast<double>(kOutlierFloor), kOutlierSpread * Median(deviations));
    std::vector<std::size_t> outliers;
    for (std::size_t i = 0; i < lowest.size(); ++i) {
        if (lowest[i] - median > allowed) outliers.push_back(i);
    }
    return outliers;
}

/* The lowest clean thresholds of the references, the outliers among them, the margin and the
   threshold, tried on every reference. */
void CleanThreshold(ReferenceRuns& runs, const CalibrationOptions& options, CalibrationResult& result) {
    std::vector<int> lowest;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int threshold = runs.LowestCleanThreshold(i, result.comparison);
        result.references[i].lowestCleanThreshold = threshold;
        if (threshold < 0) throw Stop{CalibrationStatus::UnusableReference, {i}};
        if (threshold == kNoCleanThreshold) throw Stop{CalibrationStatus::NoCleanThreshold, {i}};
        lowest.push_back(threshold);
    }
    const std::vector<std::size_t> outliers = Outliers(lowest);
    std::vector<int> kept;
    for (std::size_t i = 0; i < lowest.size(); ++i) {
        const bool outlier = std::find(outliers.begin(), outliers.end(), i) != outliers.end();
        result.references[i].outlier = outlier;
        if (!outlier) kept.push_back(lowest[i]);
    }
    const auto [least, most] = std::minmax_element(kept.begin(), kept.end());
    result.margin = options.margin != kDefaultMargin ? options.margin : std::max(kMinDefaultMargin, *most - *least);
    const int highest = options.keepOutliers ? *std::max_element(lowest.begin(), lowest.end()) : *most;
    if (highest + result.margin > kHighestThreshold) {
        result.threshold = highest;
        throw Stop{CalibrationStatus::MarginTooHigh, {}};
    }
    result.threshold = highest + result.margin;
    std::vector<std::size_t> unclean;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int blobs = runs.KeptBlobs(i, result.comparison, result.threshold);
        result.references[i].keptBlobs = blobs;
        if (blobs < 0) throw Stop{CalibrationStatus::OutOfMemory, {i}};
        if (blobs > 0 && !result.references[i].outlier) unclean.push_back(i);
    }
    if (!outliers.empty() && !options.keepOutliers) throw Stop{CalibrationStatus::Outliers, outliers};
    if (!unclean.empty()) throw Stop{CalibrationStatus::NotVerified, unclean};
}

/* The extent along the axis that the run compares: the region's when one is set. */
int ComparedExtent(const BlobAnalysis& analysis, int direction) {
    if (analysis.hasInspectionRegion) return direction == 0 ? analysis.regionWidth : analysis.regionHeight;
    return direction == 0 ? analysis.imageSizeX : analysis.imageSizeY;
}

/* Stops when the pitch compares nothing in one of the references. */
void CheckPitchFits(BlobAnalysis& analysis, ReferenceRuns& runs, CalibrationResult& result) {
    // A region too small for the pitch makes the run unusable, so it is checked before the run.
    const bool region = analysis.hasInspectionRegion;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (region && ComparedWholePitch(result.pitch, ComparedExtent(analysis, result.direction)) == 0) {
            throw Stop{CalibrationStatus::PitchDoesNotFit, {i}};
        }
        if (runs.KeptBlobs(i, result.comparison, kHighestThreshold) < 0) {
            throw Stop{CalibrationStatus::UnusableReference, {i}};
        }
        if (!region && ComparedWholePitch(result.pitch, ComparedExtent(analysis, result.direction)) == 0) {
            throw Stop{CalibrationStatus::PitchDoesNotFit, {i}};
        }
    }
}

ComparisonSettings TodaysComparison(int direction, double pitch) {
    ComparisonSettings settings;
    settings.direction = direction;
    settings.pitch = pitch;
    return settings;
}

/* The grey levels of a reference (a file decoded by the library), empty when it cannot be read. */
cv::Mat ReferencePixels(BlobAnalysis& analysis, const CalibrationReference& reference) {
    if (reference.file.empty()) {
        return cv::Mat(reference.height, reference.width, CV_8UC1, const_cast<unsigned char*>(reference.pixels)).clone();
    }
    const std::int32_t width = IL::InquireImageFile(reference.file.c_str(), IL::kFileSizeX, nullptr);
    const std::int32_t height = IL::InquireImageFile(reference.file.c_str(), IL::kFileSizeY, nullptr);
    if (width < 1 || height < 1) return cv::Mat();
    ImagingId image = 0;
    IL::AllocImage(analysis.milSystem, width, height, IL::kImageType8Bit, IL::kImageAttributesProcessing, &image);
    cv::Mat pixels(height, width, CV_8UC1);
    const bool read = image != 0 && (IL::LoadImageFile(reference.file.c_str(), image), IL::GetImageData(image, width, height, pixels.data));
    if (image != 0) IL::FreeImage(image);
    return read ? pixels : cv::Mat();
}

/* The reference's inspected pixels (region and mask) as a mask of its size, 1 where inspected;
   empty when the object restricts nothing. */
cv::Mat InspectedOf(BlobAnalysis& analysis, const cv::Mat& pixels) {
    if (!RestrictsArea(analysis)) return cv::Mat();
    std::vector<std::uint8_t> inspected = InspectedPixels(analysis, pixels.cols, pixels.rows);
    return cv::Mat(pixels.rows, pixels.cols, CV_8UC1, inspected.data()).clone();
}

/* The offset across the axis of the repetition one pitch along it, by least squares over the
   references' inspected pixels: I(a, c) ~ I(a + pitch, c + offset), linearised around the current
   offset and solved twice. a runs along the axis, c across it; the samples are bilinear, and a
   pixel counts only where it and every pixel its samples take lie inside the region and outside
   the mask (what the inspection does not look at must not tilt what it is taught). */
double TaughtCrossOffset(ReferenceRuns& runs, int direction, double pitch) {
    std::vector<cv::Mat> images, inspected;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        cv::Mat pixels = ReferencePixels(runs.analysis(), runs.reference(i));
        if (pixels.empty()) return 0.0;
        cv::Mat kept = InspectedOf(runs.analysis(), pixels);
        images.push_back(direction == 0 ? pixels : cv::Mat(pixels.t()));  // rows run along the axis
        inspected.push_back(kept.empty() || direction == 0 ? kept : cv::Mat(kept.t()));
    }
    double offset = 0.0;
    for (int round = 0; round < 2; ++round) {
        double correlation = 0.0, energy = 0.0;
        for (std::size_t i = 0; i < images.size(); ++i) {
            const cv::Mat& image = images[i];
            const cv::Mat& kept = inspected[i];
            auto sample = [&image](double a, double c) {
                const int a0 = static_cast<int>(std::floor(a)), c0 = static_cast<int>(std::floor(c));
                const double fa = a - a0, fc = c - c0;
                auto at = [&image](int col, int row) { return static_cast<double>(image.at<std::uint8_t>(row, col)); };
                return (1 - fc) * ((1 - fa) * at(a0, c0) + fa * at(a0 + 1, c0)) +
                       fc * ((1 - fa) * at(a0, c0 + 1) + fa * at(a0 + 1, c0 + 1));
            };
            // The pixel and the 2 x 4 pixels its samples at c + offset - 1 .. c + offset + 1 take.
            auto counts = [&kept, offset, pitch](int a, int c) {
                if (kept.empty()) return true;
                if (!kept.at<std::uint8_t>(c, a)) return false;
                const int a0 = static_cast<int>(std::floor(a + pitch));
                const int c0 = static_cast<int>(std::floor(c + offset));
                for (int row = c0 - 1; row <= c0 + 2; ++row) {
                    if (!kept.at<std::uint8_t>(row, a0) || !kept.at<std::uint8_t>(row, a0 + 1)) return false;
                }
                return true;
            };
            const int reach = static_cast<int>(std::ceil(std::fabs(offset))) + 2;
            for (int c = reach; c + reach < image.rows; ++c) {
                for (int a = 0; a + pitch + 2 < image.cols; ++a) {
                    if (!counts(a, c)) continue;
                    const double there = sample(a + pitch, c + offset);
                    const double slope = (sample(a + pitch, c + offset + 1) - sample(a + pitch, c + offset - 1)) / 2.0;
                    correlation += (image.at<std::uint8_t>(c, a) - there) * slope;
                    energy += slope * slope;
                }
            }
        }
        if (energy <= 0.0) return 0.0;
        offset += correlation / energy;
        if (!(std::fabs(offset) < pitch)) return 0.0;
    }
    return std::fabs(offset) < kMinCrossOffset ? 0.0 : offset;
}

/* The pitch every reference shows along the other axis, agreed as along the scan axis; 0 when one
   shows none or they disagree. */
double OtherAxisPitch(ReferenceRuns& runs, int direction) {
    std::vector<double> pitches;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const double pitch = runs.Pitch(i, 1 - direction).first;
        if (!(pitch > 0.0)) return 0.0;
        pitches.push_back(pitch);
    }
    const double median = Median(pitches);
    const double allowed = AllowedPitchDeviation(pitches, median);
    for (double pitch : pitches) {
        if (std::abs(pitch - median) > allowed) return 0.0;
    }
    return SimplestPitch(std::accumulate(pitches.begin(), pitches.end(), 0.0) / static_cast<double>(pitches.size()));
}

/* A pitch as the calibration file writes and reads it. */
double ReadBack(double pitch) {
    std::istringstream in(NumberText(pitch));
    in.imbue(std::locale::classic());
    double value = 0.0;
    in >> value;
    return value;
}

/* The comparisons calibration tries, today's first. */
std::vector<ComparisonSettings> Candidates(ReferenceRuns& runs, const CalibrationResult& result) {
    const ComparisonSettings today = TodaysComparison(result.direction, result.pitch);
    std::vector<ComparisonSettings> candidates = {today};
    if (result.pitch != std::floor(result.pitch)) {
        for (int n = 2; n <= kMaxWholeMultiple; ++n) {
            const double whole = std::round(n * result.pitch);
            // The pitch whole / n must give the whole step again as the calibration file writes it.
            if (std::fabs(n * result.pitch - whole) > kWholeMultipleAgreement || ReadBack(whole / n) * n != whole) continue;
            ComparisonSettings multiple = TodaysComparison(result.direction, whole / n);
            multiple.repeats = n;
            candidates.push_back(multiple);
            break;
        }
    }
    ComparisonSettings cubic = today;
    cubic.interpolation = Interpolation::Cubic;
    candidates.push_back(cubic);
    cubic.crossOffset = TaughtCrossOffset(runs, result.direction, result.pitch);
    if (cubic.crossOffset != 0.0) candidates.push_back(cubic);
    const double pitch2 = OtherAxisPitch(runs, result.direction);
    if (pitch2 > 0.0) {
        ComparisonSettings both = today;
        both.combine = Combine::BothAxes;
        both.pitch2 = pitch2;
        candidates.push_back(both);
    }
    return candidates;
}

/* Calibrates with every candidate comparison and keeps the one with the lowest verified threshold
   (ties to the earlier, today's first); when none verifies, today's outcome stands. */
void ChooseComparison(ReferenceRuns& runs, const CalibrationOptions& options, CalibrationResult& result) {
    std::vector<ComparisonTrial> trials;
    CalibrationResult best;
    bool found = false;
    Stop todays{CalibrationStatus::NotVerified, {}};
    CalibrationResult todaysResult = result;
    for (const ComparisonSettings& settings : Candidates(runs, result)) {
        CalibrationResult trial = result;
        trial.comparison = settings;
        trial.pitch = settings.pitch;
        ComparisonTrial record;
        record.settings = settings;
        try {
            CleanThreshold(runs, options, trial);
            record.threshold = trial.threshold;
            record.status = CalibrationStatus::Calibrated;
            if (!found || trial.threshold < best.threshold) {
                best = trial;
                found = true;
            }
        } catch (const Stop& stop) {
            record.status = stop.status;
            if (trials.empty()) {
                todays = stop;
                todaysResult = trial;
            }
        }
        trials.push_back(record);
    }
    result = found ? best : todaysResult;
    result.trials = trials;
    if (!found) throw todays;
}

void Teach(BlobAnalysis& analysis, const std::vector<CalibrationReference>& references,
           const CalibrationOptions& options, CalibrationResult& result) {
    for (const CalibrationReference& reference : references) {
        ReferenceOutcome outcome;
        outcome.name = reference.name;
        result.references.push_back(outcome);
    }
    if (references.empty()) throw Stop{CalibrationStatus::NoReferences, {}};
    ReferenceRuns runs(analysis, references);
    result.direction = options.direction == kFindDirection ? ScanAxis(runs, result) : (options.direction == 0 ? 0 : 1);
    result.pitch = options.pitch > 0.0 ? options.pitch : PatternPitch(runs, result);
    result.comparison = TodaysComparison(result.direction, result.pitch);
    CheckPitchFits(analysis, runs, result);
    if (options.chooseComparison) {
        ChooseComparison(runs, options, result);
    } else {
        CleanThreshold(runs, options, result);
    }
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

/* The names of the offending references, separated by commas. */
std::string OffendingNames(const CalibrationResult& result) {
    std::string list;
    for (std::size_t i : result.offending) list += (list.empty() ? "" : ", ") + Quoted(result.references[i].name);
    return list;
}

const char* AxisName(int direction) { return direction == 0 ? "X" : "Y"; }

} // namespace

CalibrationReference FileReference(const std::string& file) {
    CalibrationReference reference;
    reference.name = file;
    reference.file = file;
    return reference;
}

CalibrationReference MemoryReference(const std::string& name, const unsigned char* pixels, int width, int height) {
    CalibrationReference reference;
    reference.name = name;
    reference.pixels = pixels;
    reference.width = width;
    reference.height = height;
    return reference;
}

double SimplestPitch(double estimate) {
    double scale = 1.0;
    for (int decimals = 0; decimals < kPitchDecimals; ++decimals, scale *= 10.0) {
        const double rounded = std::round(estimate * scale) / scale;
        if (std::abs(rounded - estimate) <= kPitchAccuracy) return rounded;
    }
    return std::round(estimate * scale) / scale;
}

CalibrationResult Calibrate(BlobAnalysis& analysis, const std::vector<CalibrationReference>& references,
                            const CalibrationOptions& options) {
    CalibrationResult result;
    try {
        Teach(analysis, references, options, result);
        result.status = CalibrationStatus::Calibrated;
    } catch (const Stop& stop) {
        result.status = stop.status;
        result.offending = stop.offending;
    } catch (const std::bad_alloc&) {
        result.status = CalibrationStatus::OutOfMemory;
    }
    return result;
}

std::string CalibrationProblem(const CalibrationResult& result) {
    try {
        const auto first = [&result]() {
            return result.offending.empty() ? std::string("?") : Quoted(result.references[result.offending[0]].name);
        };
        switch (result.status) {
        case CalibrationStatus::Calibrated: return "";
        case CalibrationStatus::NoReferences: return "calibration needs at least one reference image";
        case CalibrationStatus::UnusableReference:
            return "image " + first() + " cannot be analysed (unreadable, or the region or the mask does not fit it)";
        case CalibrationStatus::NoCommonAxis:
            return "the images show no axis along which all of them repeat (" +
                   Quoted(result.references[result.offending[0]].name) + " along X, " +
                   Quoted(result.references[result.offending[1]].name) + " along Y do not)";
        case CalibrationStatus::NoRepetition:
            if (result.references[result.offending[0]].pitchStatus == PitchEstimateStatus::NoSinglePitch) {
                return "image " + first() + " repeats along " + AxisName(result.direction) +
                       ", but not with one pitch over the whole region; set a region or a mask that leaves out "
                       "what is not the pattern";
            }
            return "image " + first() + " shows no repeating pattern along " + AxisName(result.direction);
        case CalibrationStatus::PitchesDisagree: {
            std::string list;
            for (std::size_t i : result.offending) {
                list += (list.empty() ? "" : ", ") + Quoted(result.references[i].name) + " gives " +
                        NumberText(SimplestPitch(result.references[i].pitch));
            }
            return std::string("the images do not agree on the pitch along ") + AxisName(result.direction) +
                   " (most give " + NumberText(SimplestPitch(result.medianPitch)) + "): " + list;
        }
        case CalibrationStatus::PitchDoesNotFit:
            return "pitch " + NumberText(result.pitch) + " does not fit image " + first() +
                   ": " + std::to_string(kPitchesPerAxis) + " pitches must fit into the compared width or height";
        case CalibrationStatus::NoCleanThreshold:
            return "no threshold up to " + std::to_string(kHighestThreshold) + " leaves image " + first() +
                   " without a blob under the rule";
        case CalibrationStatus::Outliers:
            return "the lowest clean threshold of " + OffendingNames(result) +
                   " lies far above the other images' (a defect?); remove it or keep it knowingly";
        case CalibrationStatus::MarginTooHigh:
            return "threshold " + std::to_string(result.threshold) + " plus margin " + std::to_string(result.margin) +
                   " exceeds " + std::to_string(kHighestThreshold) + "; give a smaller margin";
        case CalibrationStatus::NotVerified:
            return "with threshold " + std::to_string(result.threshold) + ", image " + first() +
                   " keeps a blob under the rule; give another margin";
        case CalibrationStatus::OutOfMemory: return "memory ran short during calibration";
        }
    } catch (const std::bad_alloc&) {
    }
    return "calibration failed";
}

} // namespace vellumor
