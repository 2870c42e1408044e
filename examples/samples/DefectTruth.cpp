/*
 * Turns a truth text file into lists of labelled defects per image, then pairs those defects with
 * blob boxes by shared pixel area. Reading stops at the first bad line, while matching works on
 * indexes into the two vectors it is given, so its results hold only as long as their order is
 * unchanged.
 */
#include "DefectTruth.h"

#include <algorithm>
#include <fstream>
#include <locale>
#include <sstream>

#include "ArgumentParser.h"
#include "FileChecks.h"
#include "Messages.h"
#include "TextFiles.h"
#include "TextFormat.h"
#include "cindrel/Limits.h"

namespace {

constexpr long kMaxLabel = cindrel::kMaxUnits - 1;  // one class per output of the classifier
constexpr long kMaxCoordinate = 1L << 30;

/* Reads the optional box of a truth line; false when the rest of the line is not a box. */
bool ReadBox(std::istringstream& fields, std::optional<PixelBox>& box) {
    std::vector<std::string> rest;
    for (std::string field; fields >> field;) rest.push_back(field);
    if (rest.empty()) return true;
    if (rest.size() != 4) return false;
    const auto x = ParseWholeNumber(rest[0], 0, kMaxCoordinate);
    const auto y = ParseWholeNumber(rest[1], 0, kMaxCoordinate);
    const auto width = ParseWholeNumber(rest[2], 1, kMaxCoordinate);
    const auto height = ParseWholeNumber(rest[3], 1, kMaxCoordinate);
    if (!x || !y || !width || !height) return false;
    // Corners are inclusive, hence the -1: "10 20 5 4" becomes x 10..14 and y 20..23.
    box = PixelBox{*x, *y, *x + *width - 1, *y + *height - 1};
    return true;
}

/* Pixels that two boxes share. */
long Overlap(const PixelBox& a, const PixelBox& b) {
    const long width = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin) + 1;
    const long height = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin) + 1;
    // Both extents are tested because two negative ones would multiply to a positive area.
    return width > 0 && height > 0 ? width * height : 0;
}

}  // namespace

bool ReadTruth(const std::string& file, Truth& truth, std::string& problem) {
    std::string text;
    problem = ReadHostTextFile(Messages::kWhatTruth, file, text);
    if (!problem.empty()) return false;
    std::istringstream in(text);
    std::string line;
    // Blank and comment lines are counted too, so the reported number is the line's place in the
    // file.
    for (std::size_t lineNumber = 1; std::getline(in, line); ++lineNumber) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        std::string name;
        std::string classText;
        if (!(fields >> name) || name[0] == '#') continue;
        const std::optional<long> label = fields >> classText ? ParseWholeNumber(classText, 0, kMaxLabel)
                                                              : std::nullopt;
        TruthDefect defect{label.value_or(0), std::nullopt};
        // A missing or invalid class ends here as well, so the 0 from value_or is never stored as
        // a label.
        if (!label || !ReadBox(fields, defect.box)) {
            problem = Format(Messages::kTruthLine, {file, std::to_string(lineNumber)});
            return false;
        }
        truth[name].push_back(defect);
    }
    return true;
}

BlobMatch MatchBlobs(const std::vector<TruthDefect>& defects, const std::vector<PixelBox>& blobs) {
    BlobMatch match{std::vector<long>(defects.size(), -1), std::vector<long>(blobs.size(), -1)};
    std::vector<long> sampleOverlap(defects.size(), 0);
    for (std::size_t b = 0; b < blobs.size(); ++b) {
        long best = 0;
        for (std::size_t d = 0; d < defects.size(); ++d) {
            const long shared = defects[d].box ? Overlap(blobs[b], *defects[d].box) : 0;
            // Strictly greater: zero overlap leaves -1, and on a tie the earlier defect wins.
            if (shared > best) {
                best = shared;
                match.defectOfBlob[b] = static_cast<long>(d);
            }
        }
        const long defect = match.defectOfBlob[b];
        // A blob competes only for the defect it chose. If three blobs share 6, 9 and 9 pixels
        // with it, the second becomes the sample.
        if (defect >= 0 && best > sampleOverlap[defect]) {
            sampleOverlap[defect] = best;
            match.sampleOfDefect[defect] = static_cast<long>(b);
        }
    }
    return match;
}
