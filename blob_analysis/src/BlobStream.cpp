// BlobStream: compare, binarize, label and measure an image that arrives line by line.
//
// The comparison of a line along Y needs the lines one pitch before and after
// it, and the border strips of the first and the last pitch need the lines up
// to three pitches inward. The stream cuts the lines into bands and compares each
// with the very comparison of Run (BandComparison.h, on an image of the band's
// lines): a line of a band whose lines reach far enough on both sides of it is
// compared exactly as in the whole image, and a band that starts at the stream's
// first line (or ends at its last) has the image's own top (bottom) border. Of
// each band only those lines are taken; the next band starts early enough to
// give the following ones. Along X every line is compared on its own, and
// without comparison the lines are the grey image.
//
// A band's source lines are read where the caller pushed them; only the lines
// that the bands of the next push still need are kept (the window), and a band
// that needs lines of both is joined into one piece. Each band is compared,
// labelled on its own (StreamBlobs.h) and its inner blobs judged by the rule and
// measured on one of the stream's threads, the bands of a push side by side;
// then the bands are joined in their order, which finishes the blobs that cross
// their edges.
#include "vellumor/BlobStream.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include "BandComparison.h"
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

/* New pixels of a band by default: its source lines and their difference stay in a core's share
   of the cache while they are labelled. */
constexpr std::int64_t kBandPixels = std::int64_t{1} << 21;
/* Fewest and most new lines of a band by default: the lines shared with the neighbouring bands stay
   a small part, and a narrow stream still finishes its blobs soon after their last lines came. */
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

} // namespace

/* The blobs a stream finished and kept, measured: one row a blob. */
struct FinishedTable {
    std::vector<long long> firstLine;
    std::vector<int> firstColumn;
    std::vector<std::uint32_t> values;  // a row of the listed features, 32-bit integers or floats

    void Clear() {
        firstLine.clear();
        firstColumn.clear();
        values.clear();
    }
    void Append(const FinishedTable& more) {
        firstLine.insert(firstLine.end(), more.firstLine.begin(), more.firstLine.end());
        firstColumn.insert(firstColumn.end(), more.firstColumn.begin(), more.firstColumn.end());
        values.insert(values.end(), more.values.begin(), more.values.end());
    }
};

/* What the judging of finished blobs works in. */
struct JudgeScratch {
    std::vector<ILD::BlobSums> sums;
    std::vector<double> measured;  // FeaturesFromSums' values
};

/* What a thread compares and labels bands with. */
struct BandWorker {
    std::unique_ptr<BlobAnalysis> analysis;  // the imaging system of its comparisons
    /* The comparisons of its last two bands: a band's difference is kept until the band after the
       next, so that the thread's buffer pool, which keeps what was once in use at the same time,
       keeps a buffer for each of the band heights of a push (the band that joins two pushes is
       shorter than the others) instead of taking one anew from the system every time. */
    BandComparison comparisons[2];
    int last = 0;
    std::vector<std::uint8_t> joined;        // source lines of a band that lie partly in the window
    ILD::StreamBlobs labels;
    std::vector<ILD::FinishedBlob> inside;   // blobs that lie inside a band, before they are judged
    JudgeScratch scratch;
};

/* A band compared and labelled on its own: what it leaves to the labelling of the whole stream,
   and the blobs inside it that the rule keeps. */
struct BandResult {
    ILD::BandEdges edges;
    FinishedTable kept;
    bool ok = false;
};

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
    bool windowed = false;        // lines are kept from push to push for the comparison of their neighbours
    int scanDirection = 0;
    vellumor::ComparisonSettings settings;  // the comparison; direction and pitch as Run takes them
    int width = 0;
    std::uint8_t level = 0;       // grey level from which a compared line's pixel belongs to a blob
    std::int64_t reach = 0;       // lines a compared line needs on either side
    std::int64_t edge = 0;        // lines from the image border that the border strips need
    std::int64_t bandLines = 0;   // most new lines of a band
    std::vector<std::uint8_t> window;  // source lines windowFirst .. windowFirst + windowLines - 1
    std::vector<std::uint8_t> nextWindow;  // the window of the next push, filled while bands are compared
    std::int64_t windowFirst = 0;
    std::int64_t windowLines = 0;
    std::int64_t next = 0;        // first line that the labelling has not had yet
    std::int64_t pushedLines = 0; // lines of the stream so far
    ILD::StreamBlobs blobs;       // the bands joined
    std::vector<ILD::FinishedBlob> pending;  // finished where bands join, not yet judged
    JudgeScratch scratch;
    int threads = 1;
    int bandLinesWanted = 0;      // SetBandLines; 0 for the default
    std::vector<std::unique_ptr<BandWorker>> workers;  // one per thread
    std::vector<BandResult> results;                   // of the bands in work
    BandThreads bandThreads;

    // Blobs finished by the last accepted Push or End.
    FinishedTable finished;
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

/* Judges finished blobs by the rule and appends the kept ones, measured, to the table (in the
   order they come; SortFinished puts a call's blobs in raster order). Takes their sums. */
void Judge(const BlobStreamState& s, std::vector<ILD::FinishedBlob>& blobs, JudgeScratch& scratch,
           FinishedTable& into) {
    if (blobs.empty()) return;
    scratch.sums.clear();
    scratch.sums.reserve(blobs.size());
    for (ILD::FinishedBlob& blob : blobs) scratch.sums.push_back(std::move(blob.sums));
    ILD::FeaturesFromSums(scratch.sums, s.wanted, kFeretAngles, scratch.measured);
    const int ruleIndex = s.rule.Measures() ? ILD::FeatureIndex(s.rule.feature) : -1;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        const double* v = &scratch.measured[i * ILD::kBlobFeatureCount];
        if (ruleIndex >= 0 && !s.rule.Keeps(v[ruleIndex])) continue;
        into.firstLine.push_back(scratch.sums[i].top);
        into.firstColumn.push_back(blobs[i].firstColumn);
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
            into.values.push_back(bits);
        }
    }
    blobs.clear();
}

/* Puts the blobs a call finished into raster order of their first pixels (blobs finish in the
   order their last lines come). */
void SortFinished(BlobStreamState& s) {
    FinishedTable& f = s.finished;
    const std::size_t count = f.firstLine.size();
    s.order.resize(count);
    std::iota(s.order.begin(), s.order.end(), std::size_t{0});
    std::sort(s.order.begin(), s.order.end(), [&](std::size_t a, std::size_t b) {
        if (f.firstLine[a] != f.firstLine[b]) return f.firstLine[a] < f.firstLine[b];
        return f.firstColumn[a] < f.firstColumn[b];
    });
    const std::size_t columns = s.listed.size();
    FinishedTable sorted;
    sorted.firstLine.resize(count);
    sorted.firstColumn.resize(count);
    sorted.values.resize(count * columns);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t from = s.order[i];
        sorted.firstLine[i] = f.firstLine[from];
        sorted.firstColumn[i] = f.firstColumn[from];
        std::copy_n(f.values.begin() + static_cast<std::ptrdiff_t>(from * columns), columns,
                    sorted.values.begin() + static_cast<std::ptrdiff_t>(i * columns));
    }
    std::swap(f, sorted);
}

/* The source lines at hand in a call: those kept in the window, then those of the push (read
   where the caller has them). */
struct LinesAtHand {
    const std::uint8_t* window;
    std::int64_t windowFirst;
    std::int64_t pushFirst;       // the line after the window's last
    const std::uint8_t* push;
    std::int64_t end;             // the line after the push's last

    /* Source lines first .. end - 1 in one piece: where they are, or joined into joined. */
    const std::uint8_t* Band(std::int64_t first, std::int64_t last, int width, std::vector<std::uint8_t>& joined) const {
        const auto bytes = [width](std::int64_t lines) { return static_cast<std::size_t>(lines) * width; };
        if (last <= pushFirst) return window + bytes(first - windowFirst);
        if (first >= pushFirst) return push + bytes(first - pushFirst);
        joined.resize(bytes(last - first));
        std::memcpy(joined.data(), window + bytes(first - windowFirst), bytes(pushFirst - first));
        std::memcpy(joined.data() + bytes(pushFirst - first), push, bytes(last - pushFirst));
        return joined.data();
    }
};

/* Compares (when the stream compares) and labels the lines from .. to - 1 as a band of their own,
   and judges the blobs that lie inside them. `closes` says that the band's lines reach the
   stream's last line, whose bottom border the comparison then takes from the stream itself. */
void LabelBand(const BlobStreamState& s, const LinesAtHand& at, std::int64_t from, std::int64_t to, bool closes,
               BandWorker& w, BandResult& result) {
    result.ok = false;
    const std::int64_t lines = at.end;
    const std::uint8_t* grey = nullptr;
    std::int64_t offset = 0;
    if (s.compare) {
        // The band reaches `reach` lines beyond the lines it gives on both sides, `edge` lines in
        // all at least (the border strips look that far), and stays within the lines at hand.
        std::int64_t bandFirst = std::max<std::int64_t>(0, std::min(from - s.reach, lines - s.edge));
        std::int64_t bandEnd = closes ? lines : std::min(lines, to + s.reach);
        if (bandEnd - bandFirst < s.edge) bandFirst = std::max<std::int64_t>(0, bandEnd - s.edge);
        if (bandEnd - bandFirst < s.edge) bandEnd = std::min(lines, bandFirst + s.edge);
        bandFirst = std::max(bandFirst, at.windowFirst);
        const std::uint8_t* band = at.Band(bandFirst, bandEnd, s.width, w.joined);
        w.last = 1 - w.last;
        if (!w.comparisons[w.last].Compare(w.analysis->milSystem, band, s.width, static_cast<int>(bandEnd - bandFirst),
                                           s.scanDirection, s.settings)) {
            w.comparisons[w.last].Release();
            return;
        }
        offset = from - bandFirst;
    } else {
        grey = at.Band(from, to, s.width, w.joined);
    }
    w.labels.BeginBand(s.width, s.level, from);
    for (std::int64_t line = 0; line < to - from; ++line) {
        const std::uint8_t* row = s.compare ? w.comparisons[w.last].Line(static_cast<int>(offset + line))
                                            : grey + static_cast<std::size_t>(line) * s.width;
        w.labels.AddLine(row, w.inside);
    }
    w.labels.TakeBand(result.edges);
    Judge(s, w.inside, w.scratch, result.kept);
    result.ok = true;
}

/* New lines of a band by default: a few megapixels (the band's lines and its difference stay in
   the cache while they are labelled), and where the comparison reaches far, more lines, so that
   those it shares with its neighbours stay a small part. */
std::int64_t DefaultBandLines(int width, std::int64_t reach) {
    return std::max(std::clamp(kBandPixels / width, kMinBandLines, kMaxBandLines), std::min(4 * reach, kMaxBandLines));
}

/* Lines the window of a stream holds at most while lines wait for a band. */
std::int64_t WindowLines(const BlobStreamState& s) { return std::max(s.edge, 2 * s.reach) + s.bandLines; }

/* Cuts the lines first .. last - 1 into bands of at most the stream's band lines, and into as many
   as the stream has threads down to bands of a few lines beyond those they share with their
   neighbours; appends them to bands. */
void CutIntoBands(const BlobStreamState& s, std::int64_t first, std::int64_t last,
                  std::vector<std::pair<std::int64_t, std::int64_t>>& bands) {
    const std::int64_t count = last - first;
    if (count <= 0) return;
    const std::int64_t most = s.bandLines;
    const std::int64_t fewest = std::min(most, std::max(kMinBandLines, 2 * s.reach));
    const std::int64_t parts =
        std::max({std::int64_t{1}, (count + most - 1) / most, std::min<std::int64_t>(s.threads, count / fewest)});
    for (std::int64_t k = 0; k < parts; ++k) bands.emplace_back(first + count * k / parts, first + count * (k + 1) / parts);
}

/* Compares and labels the lines first .. last - 1 of those at hand, in bands of their own, as
   many side by side as the stream has threads, and joins the bands in their order. `atEnd`: the
   stream ends with these lines. */
/* A copy that a thread of the first batch makes when it is free (from and to apart from every band). */
struct SideCopy {
    const std::uint8_t* from = nullptr;
    std::uint8_t* to = nullptr;
    std::size_t bytes = 0;
};

bool LabelLinesAtHand(BlobStreamState& s, const LinesAtHand& at, std::int64_t first, std::int64_t last, bool atEnd,
                      const SideCopy& side = SideCopy{}) {
    // The lines whose comparison reads lines of both the window and the push form bands of their
    // own, so that few lines are joined into one piece; the others are read where they are.
    const std::int64_t seamFirst = std::clamp(at.pushFirst - s.reach, first, last);
    const std::int64_t seamEnd = std::clamp(at.pushFirst + s.reach, first, last);
    std::vector<std::pair<std::int64_t, std::int64_t>> bands;
    CutIntoBands(s, first, seamFirst, bands);
    CutIntoBands(s, seamFirst, seamEnd, bands);
    CutIntoBands(s, seamEnd, last, bands);
    // The threads take the bands one after another as they come free; the bands are joined in
    // their order once a batch of them is done.
    const std::size_t count = bands.size();
    const std::size_t threads = std::min(static_cast<std::size_t>(s.threads), count);
    const std::size_t batch = 4 * threads;
    while (s.workers.size() < threads) {
        auto worker = std::make_unique<BandWorker>();
        worker->analysis = std::make_unique<BlobAnalysis>();
        s.workers.push_back(std::move(worker));
    }
    if (s.results.size() < std::min(batch, count)) s.results.resize(std::min(batch, count));
    if (count == 0 && side.bytes > 0) std::memcpy(side.to, side.from, side.bytes);
    for (std::size_t start = 0; start < count; start += batch) {
        const std::size_t end = std::min(count, start + batch);
        std::atomic<std::size_t> taken{start};
        const BlobStreamState& state = s;
        const std::size_t tasks = end + (start == 0 && side.bytes > 0 ? 1 : 0);
        auto work = [&](int k) {
            BandWorker& worker = *state.workers[static_cast<std::size_t>(k)];
            for (std::size_t band = taken++; band < tasks; band = taken++) {
                if (band == end) {
                    std::memcpy(side.to, side.from, side.bytes);
                    continue;
                }
                BandResult& result = s.results[band - start];
                try {
                    LabelBand(state, at, bands[band].first, bands[band].second, atEnd && band == count - 1, worker, result);
                } catch (const std::exception&) {
                    result.ok = false;  // memory ran out: the stream is abandoned
                }
            }
        };
        const std::size_t parts = std::min(threads, tasks - start);
        if (parts == 1) {
            work(0);
        } else {
            s.bandThreads.Run(static_cast<int>(parts), work);
        }
        for (std::size_t band = start; band < end; ++band) {
            BandResult& result = s.results[band - start];
            if (!result.ok) return false;
            s.blobs.AddBand(result.edges, s.pending);
            s.finished.Append(result.kept);
            result.kept.Clear();
        }
        Judge(s, s.pending, s.scratch, s.finished);
    }
    s.next = std::max(s.next, last);
    return true;
}

/* Lines pushed along Y: compared and labelled where they are as soon as enough have come for a
   band that is mostly new lines, so that blobs finish soon after their last lines; the lines that
   later bands still need stay in the window. */
bool PushIntoWindow(BlobStreamState& s, const unsigned char* pixels, std::int64_t lines) {
    if (lines == 0) return true;  // no line has come: nothing more can be compared (pixels may be null)
    const std::int64_t total = s.Lines() + lines;
    const std::int64_t last = total >= s.edge ? total - s.reach : s.next;
    const auto bytes = [&s](std::int64_t count) { return static_cast<std::size_t>(count) * s.width; };
    const bool fits = s.windowLines + lines <= WindowLines(s);
    if (last <= s.next || (fits && last - s.next < std::max(kMinBandLines, 4 * s.reach))) {
        if (s.window.size() < bytes(s.windowLines + lines)) s.window.resize(bytes(s.windowLines + lines));
        std::memcpy(s.window.data() + bytes(s.windowLines), pixels, bytes(lines));
        s.windowLines += lines;
        return true;
    }
    const LinesAtHand at{s.window.data(), s.windowFirst, s.Lines(), pixels, total};
    // Kept: `reach` lines before the next line to compare, and `edge` lines before the end. When
    // they all lie in the push, a thread copies them into the next window while the bands are
    // compared.
    const std::int64_t keepFrom = std::max(s.windowFirst, std::min(last - s.reach, total - s.edge));
    if (keepFrom >= at.pushFirst) {
        if (s.nextWindow.size() < std::max(s.window.size(), bytes(total - keepFrom))) {
            s.nextWindow.resize(std::max(s.window.size(), bytes(total - keepFrom)));
        }
        const SideCopy tail{pixels + bytes(keepFrom - at.pushFirst), s.nextWindow.data(), bytes(total - keepFrom)};
        if (!LabelLinesAtHand(s, at, s.next, last, false, tail)) return false;
        s.window.swap(s.nextWindow);
        s.windowFirst = keepFrom;
        s.windowLines = total - keepFrom;
        return true;
    }
    if (!LabelLinesAtHand(s, at, s.next, last, false)) return false;
    const std::int64_t fromWindow = std::max<std::int64_t>(0, at.pushFirst - keepFrom);
    if (s.window.size() < bytes(total - keepFrom)) s.window.resize(bytes(total - keepFrom));
    if (fromWindow > 0) {
        std::memmove(s.window.data(), s.window.data() + bytes(keepFrom - s.windowFirst), bytes(fromWindow));
    }
    const std::int64_t pushFrom = std::max(keepFrom, at.pushFirst);
    std::memcpy(s.window.data() + bytes(fromWindow), pixels + bytes(pushFrom - at.pushFirst), bytes(total - pushFrom));
    s.windowFirst = keepFrom;
    s.windowLines = total - keepFrom;
    return true;
}

/* Lines pushed along X or without comparison: each line on its own, where it is. */
bool PushLineByLine(BlobStreamState& s, const unsigned char* pixels, std::int64_t lines) {
    if (lines == 0) return true;
    const LinesAtHand at{nullptr, s.windowFirst, s.windowFirst, pixels, s.windowFirst + lines};
    if (!LabelLinesAtHand(s, at, s.windowFirst, at.end, false)) return false;
    s.windowFirst = at.end;
    return true;
}

/* The stream ends: the lines still in the window, the last band up to the stream's bottom. */
bool EndWindow(BlobStreamState& s) {
    const LinesAtHand at{s.window.data(), s.windowFirst, s.Lines(), nullptr, s.Lines()};
    return LabelLinesAtHand(s, at, s.next, s.Lines(), true);
}

void ClearFinished(BlobStreamState& s) {
    s.finished.Clear();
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
    std::vector<std::uint8_t>().swap(s.nextWindow);
    s.workers.clear();
    s.results.clear();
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
    std::int64_t bandLines = s.bandLinesWanted > 0 ? s.bandLinesWanted : DefaultBandLines(width, reach);
    if (s.bandLinesWanted == 0 && (bandLines + std::max(edge, 2 * reach)) * width > kMaxBandPixels) {
        bandLines = DefaultBandLines(width, 0);
    }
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
        // The window holds the lines that the comparison still needs and those that wait for a band.
        const std::size_t windowBytes = windowed ? static_cast<std::size_t>(WindowLines(s) * width) : 0;
        if (s.window.size() != windowBytes) std::vector<std::uint8_t>(windowBytes).swap(s.window);
        s.windowFirst = 0;
        s.windowLines = 0;
        s.next = 0;
        s.pushedLines = 0;
        s.level = BlobLevel(threshold);
        s.blobs.Reset(width, s.level);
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
    s.bandLines = s.bandLinesWanted > 0 ? s.bandLinesWanted : DefaultBandLines(width, 0);
    s.windowFirst = 0;
    s.windowLines = 0;
    s.next = 0;
    s.pushedLines = 0;
    s.level = BlobLevel(threshold);
    s.blobs.Reset(width, s.level);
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
        if (s.windowed && !EndWindow(s)) {
            ClearFinished(s);
            ReleaseStream(s);
            return kOutOfMemory;
        }
        s.blobs.Finish(s.pending);
        Judge(s, s.pending, s.scratch, s.finished);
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
    return state_ ? static_cast<int>(state_->finished.firstLine.size()) : 0;
}

namespace {

/* The 32-bit value of a listed feature of a finished blob, with its entry; null when there is none. */
const std::uint32_t* FinishedValue(const BlobStreamState& s, int blob, const char* featureName,
                                   const FeatureVocabulary::FeatureEntry*& entry) {
    if (blob < 0 || static_cast<std::size_t>(blob) >= s.finished.firstLine.size()) return nullptr;
    entry = FeatureVocabulary::FindFeature(featureName);
    if (entry == nullptr) return nullptr;
    const int column = s.column[FeatureVocabulary::IndexOf(*entry)];
    if (column < 0) return nullptr;
    return &s.finished.values[static_cast<std::size_t>(blob) * s.listed.size() + static_cast<std::size_t>(column)];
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
    return state_->finished.firstLine[static_cast<std::size_t>(blob)];
}

int BlobStream::FinishedFirstColumn(int blob) const {
    if (!state_ || blob < 0 || blob >= FinishedCount()) return -1;
    return state_->finished.firstColumn[static_cast<std::size_t>(blob)];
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
