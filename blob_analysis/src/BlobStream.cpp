// BlobStream: compare, binarize, label and measure an image that arrives line by line.
//
// The comparison of a line along Y needs the lines one pitch before and after
// it, and the border strips of the first and the last pitch need the lines up
// to three pitches inward. The stream therefore keeps a window of the newest
// source lines and compares them a band at a time with the very comparison of
// Run (BlobAnalysis::Comparison on a band image): a line of a band whose lines
// reach far enough on both sides of it is compared exactly as in the whole
// image, and a band that starts at the stream's first line (or ends at its last)
// has the image's own top (bottom) border. Of each band only those lines are
// taken; the next band starts early enough to give the following ones. Along X
// every line is compared on its own, and without comparison the lines are the
// grey image. The grey lines go to the line-by-line labelling (StreamBlobs.h),
// and each finished blob is judged by the rule and measured from its sums.
#include "vellumor/BlobStream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <numeric>
#include <vector>

#include "BandThreads.h"
#include "CComparison.h"
#include "BlobFeatures.h"
#include "Conditions.h"
#include "FeatureVocabulary.h"
#include "ImagingLibrary.h"
#include "ResultConversion.h"
#include "RuleKeys.h"
#include "ScanDirection.h"
#include "StreamBlobs.h"

namespace IL = ImagingLibrary;
namespace ILD = ImagingLibrary::detail;

namespace {

/* Pixels of source lines a band holds besides the lines it shares with the band before. */
constexpr std::int64_t kBandPixels = std::int64_t{1} << 23;
/* Fewest and most new lines of a band by default: the lines shared with the band before stay a
   small part, and a narrow stream still finishes its blobs soon after their last lines came. */
constexpr std::int64_t kMinBandLines = 16;
constexpr std::int64_t kMaxBandLines = 1024;
/* Largest image the comparison of one band takes (its sizes are 32-bit). */
constexpr std::int64_t kMaxBandPixels = std::int64_t{1} << 31;
/* Angles at which the blobs' Feret diameters are sampled, as in a run. */
constexpr int kFeretAngles = 64;
/* Direction arguments of Begin. */
constexpr int kDirectionAlongX = 0;
constexpr int kDirectionAlongY = 1;

/* The rule of the configured object, translated as BlobsFilter translates it. */
struct Rule {
    std::int32_t operation = 0;
    std::int32_t feature = 0;
    std::int32_t condition = 0;
    double low = 0.0;
    double high = 0.0;

    bool Configured() const { return operation != 0 || feature != 0 || condition != 0; }

    /* Whether the selection keeps a blob whose rule feature has the value v. An unknown operation,
       condition or feature selects nothing away, as in a run. */
    bool Keeps(double v) const {
        bool keepsMeeting = false;
        if (!ILD::KeepsMeeting(operation, keepsMeeting) || !ILD::IsCondition(condition) ||
            ILD::FeatureIndex(feature) < 0) {
            return true;
        }
        return ILD::ConditionHolds(condition, v, low, high) == keepsMeeting;
    }
    /* Whether the rule measures a feature. */
    bool Measures() const {
        bool keepsMeeting = false;
        return ILD::KeepsMeeting(operation, keepsMeeting) && ILD::IsCondition(condition) &&
               ILD::FeatureIndex(feature) >= 0;
    }
};

/* The smallest grey level that the binarization of a run makes a blob pixel: the run's
   binary image is 255 where the difference lies outside threshold..255, and the blobs are its
   zero pixels. */
std::uint8_t BlobLevel(unsigned char threshold) {
    int level = 0;
    while (level < 255 && ILD::ConditionHolds(IL::kCondOutRange, level, threshold, 255.0)) ++level;
    return static_cast<std::uint8_t>(level);
}

/* New lines of a band of width pixels by default. */
std::int64_t DefaultBandLines(int width) { return std::clamp(kBandPixels / width, kMinBandLines, kMaxBandLines); }

} // namespace

struct BlobStreamState {
    // Configuration, taken from the BlobAnalysis at construction.
    std::vector<const FeatureVocabulary::FeatureEntry*> listed;  // distinct known features, in list order
    std::array<int, FeatureVocabulary::kFeatureCount> column{};  // vocabulary index -> column of values, or -1
    ILD::FeatureSet wanted;                                      // listed features and the rule's
    Rule rule;
    int configuration = 0;                                       // 0, or the code every Begin returns

    // The running stream.
    bool running = false;
    bool compare = false;
    bool windowed = false;        // lines are compared in bands of the window (not each line on its own)
    int scanDirection = 0;
    vellumor::ComparisonSettings settings;  // the comparison; direction and pitch as Run takes them
    int width = 0;
    std::int64_t reach = 0;       // lines a compared line needs on either side
    std::int64_t edge = 0;        // lines from the image border that the border strips need
    std::int64_t bandLines = 0;   // new lines of a band
    std::vector<std::uint8_t> window;  // source lines windowFirst .. windowFirst + windowLines - 1
    std::int64_t windowFirst = 0;
    std::int64_t windowLines = 0;
    std::int64_t next = 0;        // first line whose grey line the labelling has not had yet
    std::int64_t pushedLines = 0; // lines of the stream so far
    std::vector<std::uint8_t> grey;    // grey lines of the band being labelled
    ILD::StreamBlobs blobs;
    std::vector<ILD::FinishedBlob> pending;  // finished, not yet judged
    int threads = 1;
    int bandLinesWanted = 0;      // SetBandLines; 0 for the default
    std::vector<std::unique_ptr<BlobAnalysis>> workers;  // the comparison of a band, one per thread
    BandThreads bandThreads;

    // Blobs finished by the last accepted Push or End.
    std::vector<long long> firstLine;
    std::vector<int> firstColumn;
    std::vector<std::uint32_t> values;  // FinishedCount() x listed.size(), 32-bit integers or floats
    std::vector<double> measured; // scratch of FeaturesFromSums
    std::vector<ILD::BlobSums> sums;
    std::vector<std::size_t> order;

    std::int64_t Lines() const { return windowFirst + windowLines; }
};

namespace {

/* Reads the feature list and the rule of a configured object into the state. */
void TakeConfiguration(const BlobAnalysis& configured, BlobStreamState& s);

} // namespace

BlobStream::BlobStream(const BlobAnalysis& configured) {
    state_.reset(new (std::nothrow) BlobStreamState());
    if (!state_) return;
    try {
        TakeConfiguration(configured, *state_);
    } catch (const std::bad_alloc&) {
        state_->configuration = kOutOfMemory;
    }
}

BlobStream::~BlobStream() = default;

namespace {

void TakeConfiguration(const BlobAnalysis& configured, BlobStreamState& s) {
    // The look-ups only read the object; they take it as it is.
    BlobAnalysis& object = const_cast<BlobAnalysis&>(configured);
    s.column.fill(-1);
    const ILD::FeatureSet streamable = ILD::FeaturesFromSumsGives();
    bool unstreamable = false;
    const std::int32_t names = std::clamp<std::int32_t>(object.featureCount, 0, 50);
    for (std::int32_t i = 0; i < names; ++i) {
        const FeatureVocabulary::FeatureEntry* entry = FeatureVocabulary::FindFeature(object.featureNames[i]);
        if (entry == nullptr) continue;  // a name outside the vocabulary measures nothing in a run either
        const int index = ILD::FeatureIndex(entry->code);
        if (index < 0 || !streamable.test(index)) {
            unstreamable = true;
            continue;
        }
        const std::size_t vocabulary = FeatureVocabulary::IndexOf(*entry);
        if (s.column[vocabulary] >= 0) continue;
        s.column[vocabulary] = static_cast<int>(s.listed.size());
        s.listed.push_back(entry);
        s.wanted.set(index);
    }
    using RuleKeys::RuleKey;
    s.rule.operation = object.BlobSelectLUT(RuleKeys::Name(RuleKey::Operation));
    s.rule.feature = object.BlobSelectLUT(RuleKeys::Name(RuleKey::Feature));
    s.rule.condition = object.BlobSelectLUT(RuleKeys::Name(RuleKey::Condition));
    s.rule.low = static_cast<double>(object.BlobSelectLUT(RuleKeys::Name(RuleKey::CondLow)));
    s.rule.high = static_cast<double>(object.BlobSelectLUT(RuleKeys::Name(RuleKey::CondHigh)));
    if (s.rule.Measures()) {
        const int index = ILD::FeatureIndex(s.rule.feature);
        if (!streamable.test(index)) unstreamable = true;
        s.wanted.set(index);
    }
    if (names == 0) {
        s.configuration = BlobStream::kNoFeatureList;
    } else if (!s.rule.Configured()) {
        s.configuration = BlobStream::kNoRule;
    } else if (unstreamable) {
        s.configuration = BlobStream::kFeatureNotStreamable;
    }
}

/* The first `count` grey lines of the band of source lines band .. band + bandCount - 1 (stream
   lines bandFirst onwards), starting at its line offset, compared by the worker as Run compares
   an image, into out. False when any operation of the imaging layer failed on the way. */
bool CompareBand(BlobAnalysis& worker, const BlobStreamState& s, const std::uint8_t* band, std::int64_t bandCount,
                 std::int64_t offset, std::int64_t count, std::uint8_t* out) {
    const std::uint64_t failures = IL::FailureCount();
    const std::int32_t width = s.width;
    const std::int32_t height = static_cast<std::int32_t>(bandCount);
    worker.imageSizeX = width;
    worker.imageSizeY = height;
    worker.scanDirection = s.scanDirection;
    if (s.scanDirection == kScanAlongX) {
        worker.pitchX = s.settings.pitch;
    } else {
        worker.pitchY = s.settings.pitch;
    }
    worker.comparisonSettings = s.settings;
    IL::AllocImage(worker.milSystem, width, height, IL::kImageType8Bit, IL::kImageAttributesProcessing,
                   &worker.srcImage);
    if (worker.srcImage == 0) return false;
    IL::PutImageData(worker.srcImage, 0, 0, width, height, band);
    worker.Comparison();
    ImagingId lines = 0;
    IL::AllocChildImage(worker.srcImage, 0, static_cast<std::int32_t>(offset), width,
                        static_cast<std::int32_t>(count), &lines);
    const bool read = lines != 0 && IL::GetImageData(lines, width, static_cast<std::int32_t>(count), out);
    if (lines != 0) IL::FreeImage(lines);
    IL::FreeImage(worker.srcImage);
    worker.srcImage = 0;
    return read && IL::FailureCount() == failures;
}

/* Judges the pending blobs by the rule and puts the kept ones, measured, into the finished
   table in raster order of their first pixels. */
void JudgePending(BlobStreamState& s) {
    if (s.pending.empty()) return;
    s.sums.clear();
    s.sums.reserve(s.pending.size());
    for (ILD::FinishedBlob& blob : s.pending) s.sums.push_back(std::move(blob.sums));
    ILD::FeaturesFromSums(s.sums, s.wanted, kFeretAngles, s.measured);
    const int ruleIndex = s.rule.Measures() ? ILD::FeatureIndex(s.rule.feature) : -1;
    for (std::size_t i = 0; i < s.pending.size(); ++i) {
        const double* v = &s.measured[i * ILD::kBlobFeatureCount];
        if (ruleIndex >= 0 && !s.rule.Keeps(v[ruleIndex])) continue;
        s.firstLine.push_back(s.sums[i].top);
        s.firstColumn.push_back(s.pending[i].firstColumn);
        for (const FeatureVocabulary::FeatureEntry* entry : s.listed) {
            const double value = v[ILD::FeatureIndex(entry->code)];
            // As the blob table holds it: a 32-bit integer or float.
            std::uint32_t bits;
            if (FeatureVocabulary::IsInteger(*entry)) {
                const std::int32_t whole = ILD::SaturatedInt32(value);
                std::memcpy(&bits, &whole, sizeof bits);
            } else {
                const float real = static_cast<float>(value);
                std::memcpy(&bits, &real, sizeof bits);
            }
            s.values.push_back(bits);
        }
    }
    s.pending.clear();
}

/* Puts the blobs a call finished into raster order of their first pixels (blobs finish in the
   order their last lines come). */
void SortFinished(BlobStreamState& s) {
    const std::size_t count = s.firstLine.size();
    s.order.resize(count);
    std::iota(s.order.begin(), s.order.end(), std::size_t{0});
    std::sort(s.order.begin(), s.order.end(), [&](std::size_t a, std::size_t b) {
        if (s.firstLine[a] != s.firstLine[b]) return s.firstLine[a] < s.firstLine[b];
        return s.firstColumn[a] < s.firstColumn[b];
    });
    const std::size_t columns = s.listed.size();
    std::vector<long long> lines(count);
    std::vector<int> firstColumns(count);
    std::vector<std::uint32_t> values(count * columns);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t from = s.order[i];
        lines[i] = s.firstLine[from];
        firstColumns[i] = s.firstColumn[from];
        std::copy_n(s.values.begin() + static_cast<std::ptrdiff_t>(from * columns), columns,
                    values.begin() + static_cast<std::ptrdiff_t>(i * columns));
    }
    s.firstLine.swap(lines);
    s.firstColumn.swap(firstColumns);
    s.values.swap(values);
}

/* Labels count grey lines, one after another. */
void LabelLines(BlobStreamState& s, const std::uint8_t* grey, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        s.blobs.AddLine(grey + i * s.width, s.pending);
    }
    s.next += count;
    JudgePending(s);
}

/* The grey lines first .. first + count - 1 of the window compared, on as many threads as the
   stream may use: each thread compares its own band. */
bool CompareWindowLines(BlobStreamState& s, std::int64_t first, std::int64_t count, bool atEnd) {
    const std::int64_t lines = s.Lines();
    s.grey.resize(static_cast<std::size_t>(count) * s.width);
    // Each thread's part is at least a default band (a few pitches at the least), so that the lines
    // its band shares with its neighbours stay a small part of its work.
    const std::int64_t partLines = std::max(kMinBandLines, std::min(DefaultBandLines(s.width), 8 * s.reach));
    const std::int64_t parts = std::clamp<std::int64_t>(count / partLines, 1, s.threads);
    while (static_cast<std::int64_t>(s.workers.size()) < parts) s.workers.push_back(std::make_unique<BlobAnalysis>());
    std::vector<char> done(static_cast<std::size_t>(parts), 0);
    auto work = [&](std::int64_t part) {
        const std::int64_t from = first + count * part / parts;
        const std::int64_t to = first + count * (part + 1) / parts;
        // The band reaches `reach` lines beyond the lines it gives on both sides, `edge` lines in
        // all at least (the border strips look that far), and stays within the window.
        std::int64_t bandFirst = std::max<std::int64_t>(0, std::min(from - s.reach, lines - s.edge));
        std::int64_t bandEnd = atEnd && part == parts - 1 ? lines : std::min(lines, to + s.reach);
        if (bandEnd - bandFirst < s.edge) bandFirst = std::max<std::int64_t>(0, bandEnd - s.edge);
        if (bandEnd - bandFirst < s.edge) bandEnd = std::min(lines, bandFirst + s.edge);
        bandFirst = std::max(bandFirst, s.windowFirst);
        const std::uint8_t* band = s.window.data() + (bandFirst - s.windowFirst) * s.width;
        done[part] = CompareBand(*s.workers[part], s, band, bandEnd - bandFirst, from - bandFirst, to - from,
                                 s.grey.data() + (from - first) * s.width);
    };
    if (parts == 1) {
        work(0);
    } else {
        s.bandThreads.Run(static_cast<int>(parts), [&](int part) { work(part); });
    }
    return std::all_of(done.begin(), done.end(), [](char ok) { return ok != 0; });
}

/* Compares and labels what the window allows: every line that has `reach` lines after it (all
   lines at the end), once the window holds `edge` lines. Then lets go of the lines that no later
   band needs. */
bool AdvanceWindow(BlobStreamState& s, bool atEnd) {
    const std::int64_t lines = s.Lines();
    const std::int64_t last = atEnd ? lines : (lines >= s.edge ? lines - s.reach : s.next);
    if (last > s.next) {
        if (!CompareWindowLines(s, s.next, last - s.next, atEnd)) return false;
        LabelLines(s, s.grey.data(), last - s.next);
    }
    // Kept: `reach` lines before the next line to compare, and `edge` lines before the end.
    const std::int64_t keepFrom = std::max(s.windowFirst, std::min(s.next - s.reach, lines - s.edge));
    const std::int64_t drop = keepFrom - s.windowFirst;
    if (drop > 0) {
        std::memmove(s.window.data(), s.window.data() + drop * s.width,
                     static_cast<std::size_t>((s.windowLines - drop) * s.width));
        s.windowFirst += drop;
        s.windowLines -= drop;
    }
    return true;
}

/* Lines pushed along Y: into the window, a band's worth at a time. */
bool PushIntoWindow(BlobStreamState& s, const unsigned char* pixels, std::int64_t lines) {
    const std::int64_t capacity = static_cast<std::int64_t>(s.window.size()) / s.width;
    while (lines > 0) {
        const std::int64_t room = capacity - s.windowLines;
        const std::int64_t take = std::min(room, lines);
        std::memcpy(s.window.data() + s.windowLines * s.width, pixels, static_cast<std::size_t>(take * s.width));
        s.windowLines += take;
        pixels += take * s.width;
        lines -= take;
        if (s.windowLines == capacity && !AdvanceWindow(s, false)) return false;
    }
    // At the end of a push the lines that came are compared as soon as they are enough for a band
    // that is mostly new lines, so that blobs finish soon after their last lines.
    const std::int64_t waiting = s.Lines() - s.reach - s.next;
    if (waiting >= std::max(kMinBandLines, 4 * s.reach) && !AdvanceWindow(s, false)) return false;
    return true;
}

/* Lines pushed along X or without comparison: each line on its own. */
bool PushLineByLine(BlobStreamState& s, const unsigned char* pixels, std::int64_t lines) {
    if (!s.compare) {
        LabelLines(s, pixels, lines);
        s.windowFirst += lines;
        return true;
    }
    while (lines > 0) {
        const std::int64_t take = std::min(lines, s.bandLines);
        s.window.resize(static_cast<std::size_t>(take * s.width));
        std::memcpy(s.window.data(), pixels, s.window.size());
        s.windowLines = take;
        if (!CompareWindowLines(s, s.windowFirst, take, false)) return false;
        LabelLines(s, s.grey.data(), take);
        s.windowFirst += take;
        s.windowLines = 0;
        pixels += take * s.width;
        lines -= take;
    }
    return true;
}

void ClearFinished(BlobStreamState& s) {
    s.firstLine.clear();
    s.firstColumn.clear();
    s.values.clear();
    s.pending.clear();
}

/* A stream ended: its open blobs go; the buffers of its lines stay for the next stream, which
   then finds their pages present (the first touch of fresh pages costs more than the work on them). */
void EndStream(BlobStreamState& s) {
    s.blobs.Reset(0, 0);
    s.running = false;
}

/* A stream that failed gives back all its memory. */
void ReleaseStream(BlobStreamState& s) {
    EndStream(s);
    std::vector<std::uint8_t>().swap(s.window);
    std::vector<std::uint8_t>().swap(s.grey);
}

} // namespace

int BlobStream::Begin(int width, int direction, double pitch, unsigned char threshold) {
    vellumor::ComparisonSettings settings;
    settings.direction = direction;
    settings.pitch = pitch;
    return Begin(width, settings, threshold);
}

namespace {

/* The step of settings along Y (0 when they compare along X only). */
double StepAlongY(const vellumor::ComparisonSettings& settings) {
    if (settings.direction == kDirectionAlongY) return settings.repeats * settings.pitch;
    return settings.combine == vellumor::Combine::BothAxes ? settings.repeats * settings.pitch2 : 0.0;
}

} // namespace

int BlobStream::Begin(int width, const vellumor::ComparisonSettings& settings, unsigned char threshold) {
    if (!state_) return kOutOfMemory;
    BlobStreamState& s = *state_;
    if (s.configuration != 0) return s.configuration;
    if (width < 1 || width > kMaxWidth) return kBadWidth;
    const int direction = settings.direction;
    const double pitch = settings.pitch;
    if (direction != kDirectionAlongX && direction != kDirectionAlongY) return kBadDirection;
    if (!std::isfinite(pitch) || pitch < 1.0) return kBadPitch;
    const bool alongX = direction == kDirectionAlongX;
    if (alongX && 3.0 * std::floor(pitch) > width) return kBadPitch;
    if (!alongX && pitch > kMaxPitch) return kBadPitch;
    // The stream has no bottom: the settings must fit the width and any number of lines.
    if (!vellumor::IsDefaultComparison(settings) &&
        !vellumor::ComparisonFits(settings, width, std::numeric_limits<int>::max())) {
        return kBadSettings;
    }
    if (StepAlongY(settings) > kMaxPitch) return kBadPitch;
    const CComparison::LineNeeds needs = CComparison::LinesNeeded(settings);
    const std::int64_t reach = needs.reach;
    const std::int64_t edge = needs.fewest;
    const bool windowed = reach > 0 || edge > 0;
    // With several threads a band holds a default band for each, so that each thread compares as
    // many new lines as one thread alone would.
    const std::int64_t bandLines =
        s.bandLinesWanted > 0 ? s.bandLinesWanted : DefaultBandLines(width) * std::max(1, s.threads);
    if ((bandLines + std::max(edge, 2 * reach)) * width > kMaxBandPixels) return kBadPitch;
    try {
        ClearFinished(s);
        EndStream(s);
        s.compare = true;
        s.windowed = windowed;
        s.scanDirection = alongX ? kScanAlongX : kScanAlongY;
        s.settings = settings;
        s.width = width;
        s.reach = reach;
        s.edge = edge;
        s.bandLines = bandLines;
        const std::size_t windowBytes = windowed ? static_cast<std::size_t>((bandLines + std::max(edge, 2 * reach)) * width) : 0;
        if (s.window.size() != windowBytes) std::vector<std::uint8_t>(windowBytes).swap(s.window);
        s.windowFirst = 0;
        s.windowLines = 0;
        s.next = 0;
        s.pushedLines = 0;
        s.blobs.Reset(width, BlobLevel(threshold));
        s.running = true;
    } catch (const std::exception&) {
        ReleaseStream(s);
        return kOutOfMemory;
    }
    return 0;
}

int BlobStream::BeginWithoutComparison(int width, unsigned char threshold) {
    if (!state_) return kOutOfMemory;
    BlobStreamState& s = *state_;
    if (s.configuration != 0) return s.configuration;
    if (width < 1 || width > kMaxWidth) return kBadWidth;
    ClearFinished(s);
    EndStream(s);
    s.compare = false;
    s.windowed = false;
    s.scanDirection = 0;
    s.settings = vellumor::ComparisonSettings{};
    s.width = width;
    s.reach = 0;
    s.edge = 0;
    s.bandLines = s.bandLinesWanted > 0 ? s.bandLinesWanted : DefaultBandLines(width);
    s.windowFirst = 0;
    s.windowLines = 0;
    s.next = 0;
    s.pushedLines = 0;
    s.blobs.Reset(width, BlobLevel(threshold));
    s.running = true;
    return 0;
}

int BlobStream::Push(const unsigned char* pixels, int lines) {
    if (!state_ || !state_->running) return kNotStarted;
    BlobStreamState& s = *state_;
    if (lines < 0) return kBadLineCount;
    if (pixels == nullptr && lines > 0) return kNullPixels;
    if (static_cast<std::uint64_t>(lines) * static_cast<std::uint64_t>(s.width) >
        static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
        return kBadLineCount;
    }
    try {
        ClearFinished(s);
        const bool pushed = s.windowed ? PushIntoWindow(s, pixels, lines) : PushLineByLine(s, pixels, lines);
        if (!pushed) {
            ClearFinished(s);
            ReleaseStream(s);
            return kOutOfMemory;
        }
        SortFinished(s);
    } catch (const std::exception&) {
        ClearFinished(s);
        ReleaseStream(s);
        return kOutOfMemory;
    }
    s.pushedLines += lines;
    return FinishedCount();
}

int BlobStream::End() {
    if (!state_ || !state_->running) return kNotStarted;
    BlobStreamState& s = *state_;
    // A whole-image run refuses an image too short for settings other than the default (as it
    // refuses a step that does not fit); the stream does not end on lines it could not compare.
    const int lines = static_cast<int>(std::min<std::int64_t>(s.pushedLines, std::numeric_limits<int>::max()));
    if (s.compare && !vellumor::IsDefaultComparison(s.settings) && !vellumor::ComparisonFits(s.settings, s.width, lines)) {
        return kTooShort;
    }
    try {
        ClearFinished(s);
        if (s.windowed && !AdvanceWindow(s, true)) {
            ClearFinished(s);
            ReleaseStream(s);
            return kOutOfMemory;
        }
        s.blobs.Finish(s.pending);
        JudgePending(s);
        SortFinished(s);
    } catch (const std::exception&) {
        ClearFinished(s);
        ReleaseStream(s);
        return kOutOfMemory;
    }
    EndStream(s);
    return FinishedCount();
}

int BlobStream::FinishedCount() const {
    return state_ ? static_cast<int>(state_->firstLine.size()) : 0;
}

namespace {

/* The 32-bit value of a listed feature of a finished blob, with its entry; null when there is none. */
const std::uint32_t* FinishedValue(const BlobStreamState& s, int blob, const char* featureName,
                                   const FeatureVocabulary::FeatureEntry*& entry) {
    if (blob < 0 || static_cast<std::size_t>(blob) >= s.firstLine.size()) return nullptr;
    entry = FeatureVocabulary::FindFeature(featureName);
    if (entry == nullptr) return nullptr;
    const int column = s.column[FeatureVocabulary::IndexOf(*entry)];
    if (column < 0) return nullptr;
    return &s.values[static_cast<std::size_t>(blob) * s.listed.size() + static_cast<std::size_t>(column)];
}

} // namespace

float BlobStream::FinishedFeatureValue(int blob, const char* featureName) const {
    const FeatureVocabulary::FeatureEntry* entry = nullptr;
    const std::uint32_t* value = state_ ? FinishedValue(*state_, blob, featureName, entry) : nullptr;
    return value != nullptr ? FeatureVocabulary::AnswerValue(*entry, value) : 0.0f;
}

long long BlobStream::FinishedIntegerFeatureValue(int blob, const char* featureName) const {
    const FeatureVocabulary::FeatureEntry* entry = nullptr;
    const std::uint32_t* value = state_ ? FinishedValue(*state_, blob, featureName, entry) : nullptr;
    if (value == nullptr || !FeatureVocabulary::IsInteger(*entry)) return 0;
    std::int32_t whole;
    std::memcpy(&whole, value, sizeof whole);
    return whole;
}

long long BlobStream::FinishedFirstLine(int blob) const {
    if (!state_ || blob < 0 || blob >= FinishedCount()) return -1;
    return state_->firstLine[static_cast<std::size_t>(blob)];
}

int BlobStream::FinishedFirstColumn(int blob) const {
    if (!state_ || blob < 0 || blob >= FinishedCount()) return -1;
    return state_->firstColumn[static_cast<std::size_t>(blob)];
}

long long BlobStream::OpenBlobCount() const {
    return state_ ? static_cast<long long>(state_->blobs.OpenBlobs()) : 0;
}

const char* BlobStream::Describe(int code) {
    switch (code) {
    case kBadWidth: return "the line width is below 1 or above the widest line a stream takes";
    case kBadPitch: return "the pitch is not a number of at least 1 pixel that fits the lines (along X at most a third of the width)";
    case kBadDirection: return "the direction is neither 0 (along X) nor 1 (along Y)";
    case kNotStarted: return "no stream has begun, or it has ended";
    case kNullPixels: return "the lines are missing (null)";
    case kBadLineCount: return "the number of lines is negative or too large";
    case kNoFeatureList: return "the analysis object has no feature list";
    case kNoRule: return "the analysis object has no selection rule";
    case kFeatureNotStreamable: return "the feature list names a feature of the image before the comparison, which a stream does not keep";
    case kOutOfMemory: return "memory ran out; the stream is abandoned";
    case kTooShort: return "the stream ended before it held the lines its comparison settings compare over (three steps along Y); push more lines or begin again";
    case kBadSettings: return "the comparison settings cannot compare the lines (repeats below 1, an unknown interpolation or combination, a cross offset not finite or larger than the pitch, a second pitch without both axes, or a step that does not fit the width)";
    default: return "";
    }
}

void BlobStream::SetBandLines(int lines) {
    if (state_) state_->bandLinesWanted = std::max(0, lines);
}

void BlobStream::SetThreads(int threads) {
    if (state_) state_->threads = std::max(1, threads);
}
