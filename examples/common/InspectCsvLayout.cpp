#include "InspectCsvLayout.h"

namespace InspectCsvLayout {

namespace {

/* A field, quoted when it holds a comma or a quote. */
std::string Field(const std::string& text) {
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::vector<std::string> Header(RowLayout layout, const std::vector<std::string>& features) {
    std::vector<std::string> header = {kImageColumn, layout == RowLayout::PerBlob ? kBlobColumn : kBlobsColumn,
                                       kThresholdColumn, kWarningColumn};
    header.insert(header.end(), features.begin(), features.end());
    return header;
}

bool LayoutOfHeader(const std::vector<std::string>& header, RowLayout& layout, std::size_t& leading) {
    constexpr std::size_t kEarlierLeadingColumns = 2;
    const bool recorded = header.size() > kLeadingColumns && header[2] == kThresholdColumn && header[3] == kWarningColumn;
    leading = recorded ? kLeadingColumns : kEarlierLeadingColumns;
    if (header.size() <= leading || header[0] != kImageColumn) return false;
    if (header[1] == kBlobColumn) {
        layout = RowLayout::PerBlob;
    } else if (header[1] == kBlobsColumn) {
        layout = RowLayout::FirstBlob;
    } else {
        return false;
    }
    return true;
}

bool IsSettingsRecord(const std::string& line) {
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
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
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
