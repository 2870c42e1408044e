/*
 * Keeps a square table of counts, indexed by true class and then predicted class, with rejected
 * vectors in a separate list per true class. Add and AddRejected fill these, and Correct, Total
 * and Print derive their figures from them on each call. A rejected vector therefore raises its
 * row's total without touching a predicted column.
 */
#include "ConfusionMatrix.h"

#include <algorithm>
#include <iomanip>
#include <utility>

namespace {

constexpr char kCorner[] = "true \\ predicted";
constexpr char kTotal[] = "total";
constexpr char kUnknown[] = "unknown";

}  // namespace

// names_ is declared before the other members and so is initialized first; its size is valid for
// both of them even though the parameter has been moved from.
ConfusionMatrix::ConfusionMatrix(std::vector<std::string> names)
    : names_(std::move(names)), counts_(names_.size(), std::vector<std::size_t>(names_.size(), 0)),
      rejected_(names_.size(), 0) {}

void ConfusionMatrix::Add(long trueClass, long predictedClass) {
    const long classes = static_cast<long>(names_.size());
    // Checked before indexing, since a negative class would turn into a huge index. A dropped pair
    // is missing from Total as well.
    if (trueClass < 0 || trueClass >= classes || predictedClass < 0 || predictedClass >= classes) return;
    ++counts_[trueClass][predictedClass];
}

void ConfusionMatrix::AddRejected(long trueClass) {
    if (trueClass < 0 || trueClass >= static_cast<long>(names_.size())) return;
    ++rejected_[trueClass];
}

std::size_t ConfusionMatrix::Correct() const {
    std::size_t correct = 0;
    // Correct answers lie on the diagonal, where true and predicted class are equal.
    for (std::size_t i = 0; i < names_.size(); ++i) correct += counts_[i][i];
    return correct;
}

std::size_t ConfusionMatrix::Total() const {
    std::size_t total = 0;
    for (const auto& row : counts_) {
        for (std::size_t count : row) total += count;
    }
    for (std::size_t count : rejected_) total += count;
    return total;
}

void ConfusionMatrix::Print(std::ostream& out) const {
    // sizeof counts the terminating zero, hence the 1 taken off. The first column fits the longest
    // class name or the corner text, whichever is longer.
    std::size_t firstWidth = sizeof(kCorner) - 1;
    for (const std::string& name : names_) firstWidth = std::max(firstWidth, name.size());
    std::vector<std::size_t> widths;
    // Four places keep counts up to 9999 aligned under short names; a longer number is still
    // printed in full, because setw sets only a minimum.
    for (const std::string& name : names_) widths.push_back(std::max<std::size_t>(name.size(), 4));
    const int totalWidth = static_cast<int>(sizeof(kTotal) - 1);
    // The extra column is left out when nothing was rejected.
    const bool anyRejected = std::any_of(rejected_.begin(), rejected_.end(), [](std::size_t n) { return n > 0; });
    const int unknownWidth = static_cast<int>(sizeof(kUnknown) - 1);

    out << std::left << std::setw(static_cast<int>(firstWidth)) << kCorner;
    for (std::size_t c = 0; c < names_.size(); ++c) out << "  " << std::right << std::setw(static_cast<int>(widths[c])) << names_[c];
    if (anyRejected) out << "  " << std::setw(unknownWidth) << kUnknown;
    out << "  " << std::setw(totalWidth) << kTotal << '\n';
    for (std::size_t r = 0; r < names_.size(); ++r) {
        std::size_t rowTotal = 0;
        // setw holds for one item only, while left and right persist, so each row has to switch
        // the alignment back.
        out << std::left << std::setw(static_cast<int>(firstWidth)) << names_[r];
        for (std::size_t c = 0; c < names_.size(); ++c) {
            out << "  " << std::right << std::setw(static_cast<int>(widths[c])) << counts_[r][c];
            rowTotal += counts_[r][c];
        }
        if (anyRejected) out << "  " << std::setw(unknownWidth) << rejected_[r];
        // Added whether or not the column is shown; without rejections it is 0.
        rowTotal += rejected_[r];
        out << "  " << std::setw(totalWidth) << rowTotal << '\n';
    }
}
