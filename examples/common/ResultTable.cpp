#include "ResultTable.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <utility>

#include "InspectConfig.h"
#include "TextFormat.h"

namespace {

constexpr char kNoValue[] = "-";

std::string FeatureText(const std::string& feature, float value) {
    if (IsRealValuedFeature(feature)) return FixedText(value, InspectCsvLayout::kRealDecimals);
    return FixedText(std::nearbyint(value), 0);
}

}  // namespace

std::vector<std::string> RowFields(const std::vector<std::string>& features, const std::string& image,
                                   std::size_t number, const std::vector<float>* values) {
    std::vector<std::string> row = {image, std::to_string(number)};
    for (std::size_t i = 0; i < features.size(); ++i) {
        row.push_back(values == nullptr || i >= values->size() ? "" : FeatureText(features[i], (*values)[i]));
    }
    return row;
}

ResultTable::ResultTable(std::vector<std::string> features, RowLayout layout)
    : features_(std::move(features)), layout_(layout) {}

void ResultTable::AddImage(const std::string& image, const std::vector<std::vector<float>>& blobs) {
    if (blobs.empty()) {
        AddRow(image, 0, nullptr);
    } else if (layout_ == RowLayout::FirstBlob) {
        AddRow(image, blobs.size(), &blobs.front());
    } else {
        for (std::size_t i = 0; i < blobs.size(); ++i) AddRow(image, i + 1, &blobs[i]);
    }
}

void ResultTable::Append(const ResultTable& other) {
    rows_.insert(rows_.end(), other.rows_.begin(), other.rows_.end());
}

/* A row: the image, a number (blob number or blob count), and the values, or none when null. */
void ResultTable::AddRow(const std::string& image, std::size_t number, const std::vector<float>* values) {
    rows_.push_back(RowFields(features_, image, number, values));
}

void ResultTable::PrintTable(std::ostream& out) const {
    const std::vector<std::string> header = InspectCsvLayout::Header(layout_, features_);
    std::vector<std::size_t> widths;
    for (const std::string& title : header) widths.push_back(title.size());
    for (const auto& row : rows_) {
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    auto printRow = [&](const std::vector<std::string>& cells) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const std::string& cell = cells[c].empty() ? std::string(kNoValue) : cells[c];
            if (c == 0) {
                out << std::left << std::setw(static_cast<int>(widths[c])) << cell;
            } else {
                out << "  " << std::right << std::setw(static_cast<int>(widths[c])) << cell;
            }
        }
        out << '\n';
    };
    printRow(header);
    for (const auto& row : rows_) printRow(row);
}

void ResultTable::PrintCsv(std::ostream& out) const {
    out << InspectCsvLayout::Line(InspectCsvLayout::Header(layout_, features_));
    for (const auto& row : rows_) out << InspectCsvLayout::Line(row);
}
