#include "InspectCsv.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "ArgumentParser.h"
#include "FileChecks.h"
#include "Messages.h"
#include "TextFiles.h"
#include "TextFormat.h"

namespace {

constexpr long kMostBlobs = 1L << 30;  // more than any image can hold

/* Adds one data row; false when it does not fit the header or the rows before it. */
bool AddRow(const std::vector<std::string>& row, std::size_t columns, InspectCsv& csv) {
    const std::optional<long> number = row.size() == columns ? ParseWholeNumber(row[1], 0, kMostBlobs) : std::nullopt;
    if (!number) return false;
    CsvImage& image = csv.images[row[0]];
    const auto first = row.begin() + static_cast<std::ptrdiff_t>(InspectCsvLayout::LeadingColumns(csv.layout));
    const std::vector<std::string> values(first, first + static_cast<std::ptrdiff_t>(csv.features.size()));
    if (csv.layout == RowLayout::FirstBlob) {
        image.keptBlobs = static_cast<std::size_t>(*number);
        image.blobs.assign(image.keptBlobs > 0 ? 1 : 0, values);
        return true;
    }
    // Per blob (or per defect): blob 0 is an image without blob; blobs 1, 2, ... follow each other
    // (a new blob 1 starts the image anew, as a later file does for an image analysed again).
    const std::size_t blob = static_cast<std::size_t>(*number);
    if (blob <= 1) image = CsvImage();
    if (blob == 0) return true;
    if (blob != image.blobs.size() + 1) return false;
    image.blobs.push_back(values);
    image.keptBlobs = image.blobs.size();
    return true;
}

bool ReadFile(const std::string& file, const std::string& firstFile, InspectCsv& csv, std::string& problem) {
    std::string text;
    problem = ReadHostTextFile(Messages::kWhatCsv, file, text);
    if (!problem.empty()) return false;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    std::size_t headerLine = 1;
    if (InspectCsvLayout::IsSettingsRecord(line)) {
        std::getline(in, line);
        headerLine = 2;
    }
    const std::vector<std::string> header = InspectCsvLayout::Fields(line);
    RowLayout layout = RowLayout::PerBlob;
    if (!InspectCsvLayout::LayoutOfHeader(header, layout)) {
        problem = Format(Messages::kCsvHeader, {file});
        return false;
    }
    // The features run from the leading columns to the first classification or verdict column.
    auto end = header.begin() + static_cast<std::ptrdiff_t>(InspectCsvLayout::LeadingColumns(layout));
    while (end != header.end() && !InspectCsvLayout::IsTrailingColumn(*end)) ++end;
    const std::vector<std::string> features(header.begin() + static_cast<std::ptrdiff_t>(InspectCsvLayout::LeadingColumns(layout)), end);
    if (file == firstFile || csv.features.empty()) {
        csv.layout = layout;
        csv.features = features;
    } else if (layout != csv.layout || features != csv.features) {
        problem = Format(Messages::kCsvColumns, {file, firstFile});
        return false;
    }
    for (std::size_t lineNumber = headerLine + 1; std::getline(in, line); ++lineNumber) {
        if (line.empty()) continue;
        if (!AddRow(InspectCsvLayout::Fields(line), header.size(), csv)) {
            problem = Format(Messages::kCsvRow, {file, std::to_string(lineNumber), line});
            return false;
        }
    }
    return true;
}

}  // namespace

bool ReadInspectCsv(const std::vector<std::string>& files, InspectCsv& csv, std::string& problem) {
    for (const std::string& file : files) {
        if (!ReadFile(file, files.front(), csv, problem)) return false;
    }
    return true;
}
