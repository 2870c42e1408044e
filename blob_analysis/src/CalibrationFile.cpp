// The calibration file: what calibration taught, one key=value line each, parsed from
// memory; reading and writing the file are thin wrappers around the text.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <locale>
#include <map>
#include <new>
#include <sstream>

#include "FileReplace.h"
#include "NumberText.h"
#include "file_io/RegularFile.h"
#include "vellumor/Calibration.h"

namespace vellumor {
namespace {

// Converts calibration settings to text and back, checking on the way in that keys, values and
// their combinations fit together. Parsing runs in two stages: Entries splits the text into a map
// of known, unrepeated keys with the required ones present, then Values converts them and hands
// the map to ComparisonValues for the comparison's part. The second stage relies on the first,
// since it looks up the required keys without testing for them. A failing stage returns false with
// the reason in problem. Writing leaves out comparison keys that hold their default, and parsing
// fills the same defaults in again.
constexpr const char* kRequiredKeys[] = {"direction", "pitch", "threshold"};
// A key added here also belongs in the list spelled out in the unknown-key message of Entries, and
// needs its own handling in Values or ComparisonValues.
constexpr const char* kOptionalKeys[] = {"region",  "mask",   "repeats",      "interpolation",
                                         "cross_offset", "combine", "pitch2", "cross_offset2"};
// Position is meaning in both name tables: NameOf indexes them by enumerator value and FromName
// casts the index back, so reordering a table changes what existing texts stand for.
constexpr const char* kInterpolationNames[] = {"bilinear", "cubic", "bspline"};
constexpr const char* kCombineNames[] = {"neighbours", "both"};
constexpr double kSmallestPitch = 1.0;

/* The name of an enumerator in its table of names (in enumerator order), "?" outside it. */
template <class Enum, std::size_t N>
const char* NameOf(const char* const (&names)[N], Enum value) {
    // A negative enumerator value becomes a huge unsigned index here, so the single upper bound
    // check catches it too.
    const auto index = static_cast<std::size_t>(value);
    return index < N ? names[index] : "?";
}

/* The enumerator that a table of names (in enumerator order) gives name; false for another text. */
template <class Enum, std::size_t N>
bool FromName(const char* const (&names)[N], const std::string& name, Enum& value) {
    // The match is exact and case-sensitive, and value is left untouched when nothing matches.
    for (std::size_t i = 0; i < N; ++i) {
        if (name == names[i]) {
            value = static_cast<Enum>(i);
            return true;
        }
    }
    return false;
}

std::string Trimmed(const std::string& text) {
    // Including \r lets text with CRLF line ends parse, because getline strips only the \n.
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool Known(const std::string& key) {
    const auto is = [&key](const char* name) { return key == name; };
    return std::any_of(std::begin(kRequiredKeys), std::end(kRequiredKeys), is) ||
           std::any_of(std::begin(kOptionalKeys), std::end(kOptionalKeys), is);
}

/* The key=value entries of the text; false with the problem for a line that is not one. */
bool Entries(const std::string& text, std::map<std::string, std::string>& entries, std::string& problem) {
    std::istringstream lines(text);
    std::string line;
    // Blank lines and # lines advance the number too, so the one reported is the line's place in
    // the whole text.
    for (int number = 1; std::getline(lines, line); ++number) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        // Only the first = separates, so "mask=a=b" gives the key mask and the value "a=b".
        const std::size_t equals = line.find('=');
        // A line without = and a line such as "=5" both end up with an empty key and get the same
        // message.
        const std::string key = equals == std::string::npos ? "" : Trimmed(line.substr(0, equals));
        if (key.empty()) {
            problem = "line " + std::to_string(number) + ": \"" + line + "\" is not a key=value line";
            return false;
        }
        if (!Known(key)) {
            problem = "has the unknown key \"" + key +
                      "\" (the keys are direction=, pitch=, threshold=, region=, mask=, repeats=, interpolation=, "
                      "cross_offset=, combine=, pitch2=, cross_offset2=)";
            return false;
        }
        // emplace does not overwrite an existing key, so a second "pitch=" line is reported
        // instead of silently replacing the first.
        if (!entries.emplace(key, Trimmed(line.substr(equals + 1))).second) {
            problem = "gives " + key + "= twice";
            return false;
        }
    }
    // This has to wait until all lines are read, as the keys may come in any order.
    for (const char* key : kRequiredKeys) {
        if (entries.count(key) == 0) {
            problem = std::string("has no ") + key + "= entry";
            return false;
        }
    }
    return true;
}

// The whole text must be one number within low..high: "12 " passes, while "12.5" stops at the
// point and fails the eof test. A number too large for long fails the extraction itself. value may
// be changed even when the result is false, so callers use it only after success.
bool WholeNumber(const std::string& text, long low, long high, long& value) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    return (in >> value) && (in >> std::ws).eof() && value >= low && value <= high;
}

bool Real(const std::string& text, double& value) {
    std::istringstream in(text);
    // The classic locale keeps the decimal sign a point whatever global locale the program has
    // set.
    in.imbue(std::locale::classic());
    return (in >> value) && (in >> std::ws).eof() && std::isfinite(value);
}

std::string Expects(const char* key, const char* what, const std::string& value) {
    return std::string(key) + " expects " + what + ", not \"" + value + "\"";
}

/* The comparison keys (each optional, the default comparison's value when absent). */
bool ComparisonValues(std::map<std::string, std::string>& entries, CalibrationSettings& settings, std::string& problem) {
    ComparisonSettings& c = settings.comparison;
    // Starting from a default object gives every absent key its default; direction and pitch are
    // then copied from settings, which Values must have filled before calling.
    c = ComparisonSettings{};
    c.direction = settings.direction;
    c.pitch = settings.pitch;
    long repeats = 1;
    // Presence is tested with count because operator[] would insert an empty entry and make an
    // absent key look given from then on.
    const auto given = [&entries](const char* key) { return entries.count(key) != 0; };
    // Each condition below also stores the value it parses, and reaching the next one means the
    // earlier keys were good. The cross-checks at the end depend on this order, as they compare
    // combine, pitch2 and the offsets already stored in c.
    if (given("repeats") && !WholeNumber(entries["repeats"], 1, 1 << 20, repeats)) {
        problem = Expects("repeats=", "a whole number of at least 1", entries["repeats"]);
    } else if (given("interpolation") && !InterpolationFromName(entries["interpolation"], c.interpolation)) {
        problem = Expects("interpolation=", "bilinear, cubic or bspline", entries["interpolation"]);
    } else if (given("combine") && !CombineFromName(entries["combine"], c.combine)) {
        problem = Expects("combine=", "neighbours or both", entries["combine"]);
    } else if (given("cross_offset") && !Real(entries["cross_offset"], c.crossOffset)) {
        problem = Expects("cross_offset=", "a number of pixels", entries["cross_offset"]);
    } else if (given("pitch2") && (!Real(entries["pitch2"], c.pitch2) || c.pitch2 < kSmallestPitch)) {
        problem = Expects("pitch2=", "a number of pixels of at least 1", entries["pitch2"]);
    } else if (given("cross_offset2") && !Real(entries["cross_offset2"], c.crossOffset2)) {
        problem = Expects("cross_offset2=", "a number of pixels", entries["cross_offset2"]);
    } else if ((c.combine == Combine::BothAxes) != given("pitch2")) {
        // The two sides differ when just one of the pair is there: pitch2=12 without combine=both
        // gives false != true, and combine=both without pitch2= gives true != false.
        problem = "gives pitch2= and combine=both only together";
    } else if (given("cross_offset2") && c.combine != Combine::BothAxes) {
        problem = "gives cross_offset2= only with combine=both and pitch2=";
    } else if (std::fabs(c.crossOffset) > c.pitch || (c.pitch2 > 0.0 && std::fabs(c.crossOffset2) > c.pitch2)) {
        // An offset equal to the pitch is still accepted, in either sign: with pitch=8,
        // cross_offset=-8 passes and 8.5 does not. The second offset is measured against pitch2
        // only when pitch2 is positive.
        problem = "gives a cross offset larger than its pitch";
    } else {
        // The upper limit of 1 << 20 checked above keeps this narrowing to int exact.
        c.repeats = static_cast<int>(repeats);
        return true;
    }
    return false;
}

// The optional keys are looked up only after count has found them; a bare entries["region"] would
// insert the key and turn hasRegion on below.
bool Values(std::map<std::string, std::string>& entries, CalibrationSettings& settings, std::string& problem) {
    long threshold = 0;
    settings.direction = DirectionFromName(entries["direction"]);
    if (settings.direction < 0) {
        problem = Expects("direction=", "x or y", entries["direction"]);
    } else if (!Real(entries["pitch"], settings.pitch) || settings.pitch < kSmallestPitch) {
        problem = Expects("pitch=", "a number of pixels of at least 1", entries["pitch"]);
    } else if (!WholeNumber(entries["threshold"], 0, 255, threshold)) {
        problem = Expects("threshold=", "a whole number 0..255", entries["threshold"]);
    } else if (entries.count("region") != 0 && !ParseRegionText(entries["region"], settings.region)) {
        problem = Expects("region=", "X,Y,WIDTH,HEIGHT in whole pixels", entries["region"]);
    } else if (entries.count("mask") != 0 && entries["mask"].empty()) {
        problem = Expects("mask=", "a file name", entries["mask"]);
    } else {
        settings.threshold = static_cast<int>(threshold);
        settings.hasRegion = entries.count("region") != 0;
        settings.mask = entries.count("mask") != 0 ? entries["mask"] : "";
        // Comes last because the comparison takes over the direction and pitch stored above.
        return ComparisonValues(entries, settings, problem);
    }
    return false;
}

} // namespace

// Any value other than 0 reads as "y", including the -1 that DirectionFromName returns for an
// unknown name.
const char* DirectionName(int direction) { return direction == 0 ? "x" : "y"; }

int DirectionFromName(const std::string& name) {
    if (name == "x") return 0;
    if (name == "y") return 1;
    return -1;
}

// Takes exactly four whole numbers, with x and y from 0 and width and height from 1. region is
// written only once all four are good, so a refused text leaves it unchanged.
bool ParseRegionText(const std::string& text, int region[4]) {
    long values[4] = {};
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        // The fourth piece runs to the end of the text, which is how a surplus number is caught:
        // "1,2,3,4,5" leaves "4,5" for the height, and WholeNumber refuses it. With "1,2,3" the
        // search for the third comma fails instead.
        const std::size_t comma = i < 3 ? text.find(',', start) : text.size();
        if (comma == std::string::npos) return false;
        const long low = i < 2 ? 0 : 1;
        if (!WholeNumber(text.substr(start, comma - start), low, 2147483647L, values[i])) return false;
        start = comma + 1;
    }
    for (int i = 0; i < 4; ++i) region[i] = static_cast<int>(values[i]);
    return true;
}

std::string RegionText(const int region[4]) {
    return std::to_string(region[0]) + "," + std::to_string(region[1]) + "," + std::to_string(region[2]) + "," +
           std::to_string(region[3]);
}

const char* InterpolationName(Interpolation interpolation) { return NameOf(kInterpolationNames, interpolation); }

bool InterpolationFromName(const std::string& name, Interpolation& interpolation) {
    return FromName(kInterpolationNames, name, interpolation);
}

const char* CombineName(Combine combine) { return NameOf(kCombineNames, combine); }

bool CombineFromName(const std::string& name, Combine& combine) { return FromName(kCombineNames, name, combine); }

// Region and mask are not taken from the result; they keep what a new CalibrationSettings holds,
// and a caller that wants them sets them afterwards.
CalibrationSettings SettingsOf(const CalibrationResult& result) {
    CalibrationSettings settings;
    settings.direction = result.direction;
    settings.pitch = result.pitch;
    settings.threshold = result.threshold;
    settings.comparison = result.comparison;
    // Must follow the copy of the whole comparison, which would otherwise overwrite these two; the
    // comparison's direction and pitch thus agree with the top-level ones.
    settings.comparison.direction = result.direction;
    settings.comparison.pitch = result.pitch;
    return settings;
}

std::string CalibrationText(const CalibrationSettings& settings) {
    std::string text = std::string("direction=") + DirectionName(settings.direction) + "\npitch=" +
                       NumberText(settings.pitch) + "\nthreshold=" + std::to_string(settings.threshold) + "\n";
    if (settings.hasRegion) text += "region=" + RegionText(settings.region) + "\n";
    if (!settings.mask.empty()) text += "mask=" + settings.mask + "\n";
    // The comparison's keys only where it differs from the default one, so that a default
    // calibration file reads as it always did.
    const ComparisonSettings& c = settings.comparison;
    // The values tested here and below must match those of a default ComparisonSettings, because a
    // key left out is read back as that default.
    if (c.repeats != 1) text += "repeats=" + std::to_string(c.repeats) + "\n";
    if (c.interpolation != Interpolation::Bilinear) text += std::string("interpolation=") + InterpolationName(c.interpolation) + "\n";
    if (c.crossOffset != 0.0) text += "cross_offset=" + NumberText(c.crossOffset) + "\n";
    // The parser accepts combine=both and pitch2= only together, so settings need both or neither
    // for their text to be read again.
    if (c.combine != Combine::Neighbours) text += std::string("combine=") + CombineName(c.combine) + "\n";
    if (c.pitch2 != 0.0) text += "pitch2=" + NumberText(c.pitch2) + "\n";
    if (c.crossOffset2 != 0.0) text += "cross_offset2=" + NumberText(c.crossOffset2) + "\n";
    return text;
}

bool ParseCalibrationText(const std::string& text, CalibrationSettings& settings, std::string& problem) {
    try {
        std::map<std::string, std::string> entries;
        // Parsing goes into a local object, so a text refused by either stage leaves the caller's
        // settings as they were.
        CalibrationSettings parsed;
        if (!Entries(text, entries, problem) || !Values(entries, parsed, problem)) return false;
        settings = parsed;
        return true;
    } catch (const std::bad_alloc&) {
        problem = "could not be read: memory ran short";
        return false;
    }
}

bool ReadCalibrationFile(const char* path, CalibrationSettings& settings, std::string& problem) {
    try {
        std::string text;
        switch (file_io::ReadRegularFile(path, kMaxCalibrationFileBytes, text)) {
        case file_io::ReadOutcome::Read: return ParseCalibrationText(text, settings, problem);
        case file_io::ReadOutcome::Missing: problem = "cannot be opened"; return false;
        case file_io::ReadOutcome::NotRegular: problem = "is not a regular file (a pipe, a device or a folder)"; return false;
        case file_io::ReadOutcome::TooLarge:
            problem = "is larger than " + std::to_string(kMaxCalibrationFileBytes) + " bytes";
            return false;
        // Leaves the switch for the general message below, which also serves any outcome not
        // listed.
        case file_io::ReadOutcome::Failed: break;
        }
        problem = "cannot be read";
        return false;
    } catch (const std::bad_alloc&) {
        problem = "could not be read: memory ran short";
        return false;
    }
}

// The result is the only report: a null or empty path, memory running short and a failed
// replacement all give false. The null test must stay ahead of the one that reads the first
// character.
bool WriteCalibrationFile(const char* path, const CalibrationSettings& settings) {
    if (path == nullptr || *path == '\0') return false;
    try {
        const std::string text = CalibrationText(settings);
        return ImagingLibrary::detail::ReplaceFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace vellumor
