/*
 * Collects results as rows of already formatted text and prints them either as an aligned table or
 * as CSV. Both AddImage forms and Append prepare their rows in a local list and then move them
 * into rows_, so a shortage of memory leaves the table unchanged. Row gives every line the same
 * number of cells in the order image, number, pieces where the layout has them, features and
 * trailing texts, which both print methods rely on to line up with the header.
 */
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


}  // namespace

std::string FeatureText(const std::string& feature, float value) {
    if (IsRealValuedFeature(feature)) return FixedText(value, InspectCsvLayout::kRealDecimals);
    // Rounding first gives a whole number: 2.9999 becomes 3, and a half goes to the even neighbour
    // in the default rounding mode, so 2.5 becomes 2.
    return FixedText(std::nearbyint(value), 0);
}

ResultTable::ResultTable(std::vector<std::string> features, RowLayout layout, std::vector<std::string> trailing)
    : features_(std::move(features)), layout_(layout), trailing_(std::move(trailing)) {}

bool ResultTable::AddImage(const std::string& image, const std::vector<std::vector<float>>& blobs) {
    return AddImage(image, blobs, {}, {});
}

bool ResultTable::AddImage(const std::string& image, const std::vector<std::vector<float>>& blobs,
                           const std::vector<RowExtras>& extras, const std::vector<std::string>& emptyTrailing) {
    // A blob beyond the end of extras gets null, which Row turns into 0 pieces and empty trailing
    // cells. The short AddImage relies on this when it passes an empty list.
    const auto extrasOf = [&](std::size_t i) { return i < extras.size() ? &extras[i] : nullptr; };
    try {
        std::vector<std::vector<std::string>> rows;
        if (blobs.empty()) {
            // An image without blobs still gets a row: number 0, no feature values, and the
            // trailing texts the caller chose for this case.
            const RowExtras none{0, emptyTrailing};
            rows.push_back(Row(image, 0, nullptr, &none));
        } else if (layout_ == RowLayout::FirstBlob) {
            // Here the number is the count of blobs, not a position: with 5 blobs the row shows 5
            // and the values of the first.
            rows.push_back(Row(image, blobs.size(), &blobs.front(), extrasOf(0)));
        } else {
            rows.reserve(blobs.size());
            for (std::size_t i = 0; i < blobs.size(); ++i) rows.push_back(Row(image, i + 1, &blobs[i], extrasOf(i)));
        }
        // This is the last step that can run out of memory, and it does not change the rows
        // already held. Moving without it could reallocate halfway and leave part of an image in
        // the table.
        rows_.reserve(rows_.size() + rows.size());
        std::move(rows.begin(), rows.end(), std::back_inserter(rows_)); // moves only: nothing throws now
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ResultTable::Append(const ResultTable& other) {
    try {
        // Copying first leaves other unchanged and also lets a table be appended to itself, since
        // rows_ grows only after the copy is complete.
        std::vector<std::vector<std::string>> copies(other.rows_);
        rows_.reserve(rows_.size() + copies.size());
        std::move(copies.begin(), copies.end(), std::back_inserter(rows_));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

/* A row: the image, a number (blob or defect number, or blob count), the pieces of a defect,
   the values (none when null) and the trailing texts. */
std::vector<std::string> ResultTable::Row(const std::string& image, std::size_t number, const std::vector<float>* values,
                                          const RowExtras* extras) const {
    std::vector<std::string> row = {image, std::to_string(number)};
    // The 3 covers image, number and the pieces cell that only the per-defect layout adds.
    row.reserve(3 + features_.size() + trailing_.size());
    if (layout_ == RowLayout::PerDefect) row.push_back(std::to_string(extras != nullptr ? extras->pieces : 0));
    for (std::size_t i = 0; i < features_.size(); ++i) {
        // A missing value becomes an empty cell and is not dropped, so later columns keep their
        // place.
        row.push_back(values == nullptr || i >= values->size() ? "" : FeatureText(features_[i], (*values)[i]));
    }
    for (std::size_t i = 0; i < trailing_.size(); ++i) {
        row.push_back(extras != nullptr && i < extras->trailing.size() ? extras->trailing[i] : "");
    }
    return row;
}

void ResultTable::PrintTable(std::ostream& out) const {
    const std::vector<std::string> header = InspectCsvLayout::Header(layout_, features_, trailing_);
    std::vector<std::size_t> widths;
    for (const std::string& title : header) widths.push_back(title.size());
    for (const auto& row : rows_) {
        // widths has one entry per header title and is indexed by cell, so a row must never hold
        // more cells than the header.
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    auto printRow = [&](const std::vector<std::string>& cells) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            // Empty cells, trailing ones included, are replaced only while printing; the stored
            // rows keep them empty for the CSV.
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
    out << InspectCsvLayout::Line(InspectCsvLayout::Header(layout_, features_, trailing_));
    for (const auto& row : rows_) out << InspectCsvLayout::Line(row);
}
