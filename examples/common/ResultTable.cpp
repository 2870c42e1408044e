#include "ResultTable.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iterator>
#include <new>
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

ResultTable::ResultTable(std::vector<std::string> features, RowLayout layout)
    : features_(std::move(features)), layout_(layout) {}

bool ResultTable::AddImage(const std::string& image, const std::vector<std::vector<float>>& blobs) {
    try {
        std::vector<std::vector<std::string>> rows;
        if (blobs.empty()) {
            rows.push_back(Row(image, 0, nullptr));
        } else if (layout_ == RowLayout::FirstBlob) {
            rows.push_back(Row(image, blobs.size(), &blobs.front()));
        } else {
            rows.reserve(blobs.size());
            for (std::size_t i = 0; i < blobs.size(); ++i) rows.push_back(Row(image, i + 1, &blobs[i]));
        }
        rows_.reserve(rows_.size() + rows.size());
        std::move(rows.begin(), rows.end(), std::back_inserter(rows_)); // moves only: nothing throws now
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ResultTable::Append(const ResultTable& other) {
    try {
        std::vector<std::vector<std::string>> copies(other.rows_);
        rows_.reserve(rows_.size() + copies.size());
        std::move(copies.begin(), copies.end(), std::back_inserter(rows_));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

/* A row: the image, a number (blob number or blob count), and the values, or none when null. */
std::vector<std::string> ResultTable::Row(const std::string& image, std::size_t number,
                                          const std::vector<float>* values) const {
    std::vector<std::string> row = {image, std::to_string(number)};
    row.reserve(2 + features_.size());
    for (std::size_t i = 0; i < features_.size(); ++i) {
        row.push_back(values == nullptr || i >= values->size() ? "" : FeatureText(features_[i], (*values)[i]));
    }
    return row;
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
