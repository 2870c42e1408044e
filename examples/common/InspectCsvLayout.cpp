/*
 * Builds header rows for the three row layouts and turns rows of fields into CSV text and back.
 * What Header returns becomes text through Line; split again by Fields, it lets LayoutOfHeader
 * recover the layout from its first columns. The functions share no state, and the quoting done
 * for Line is undone by Fields.
 */
#include "InspectCsvLayout.h"

namespace InspectCsvLayout {

namespace {

/* A field, quoted when it holds a comma or a quote. */
std::string Field(const std::string& text) {
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside the text is written twice, so 5" wide becomes "5"" wide"; Fields makes
        // one of the pair again.
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::size_t LeadingColumns(RowLayout layout) {
    return layout == RowLayout::PerDefect ? 3 : 2;
}

bool IsTrailingColumn(const std::string& name) {
    for (const char* column :
         {kThresholdColumn, kWarningColumn, kClassColumn, kConfidenceColumn, kVerdictColumn, kDecidedByColumn}) {
        if (name == column) return true;
    }
    return false;
}

bool IsBoxFeature(const std::string& name) {
    for (const char* box : kBoxFeatures) {
        if (name == box) return true;
    }
    return false;
}

std::vector<std::string> Header(RowLayout layout, const std::vector<std::string>& features,
                                const std::vector<std::string>& trailing) {
    std::vector<std::string> header = {kImageColumn};
    if (layout == RowLayout::PerDefect) {
        header.insert(header.end(), {kDefectColumn, kPiecesColumn});
    } else {
        header.push_back(layout == RowLayout::PerBlob ? kBlobColumn : kBlobsColumn);
    }
    header.insert(header.end(), features.begin(), features.end());
    header.insert(header.end(), trailing.begin(), trailing.end());
    return header;
}

bool LayoutOfHeader(const std::vector<std::string>& header, RowLayout& layout) {
    if (header.size() < 2 || header[0] != kImageColumn) return false;
    if (header[1] == kBlobColumn) {
        layout = RowLayout::PerBlob;
    } else if (header[1] == kBlobsColumn) {
        layout = RowLayout::FirstBlob;
    } else if (header[1] == kDefectColumn && header.size() > 2 && header[2] == kPiecesColumn) {
        layout = RowLayout::PerDefect;
    } else {
        return false;
    }
    // A header needs at least one column after the leading ones: image,blob alone has 2, not more
    // than 2, and is refused, with layout already set.
    return header.size() > LeadingColumns(layout);
}

bool IsSettingsRecord(const std::string& line) {
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test.
    return line.rfind(kSettingsPrefix, 0) == 0;
}

std::string Line(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t c = 0; c < fields.size(); ++c) {
        if (c > 0) line += ',';
        line += Field(fields[c]);
    }
    return line + '\n';
}

std::vector<std::string> Fields(const std::string& line) {
    // One empty field to begin with, so an empty line gives one field and a comma at the end opens
    // an empty last one.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Tested before the single quote, which would otherwise end the quoted part at the first
        // half of a doubled quote.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace InspectCsvLayout
