/*
 * Redraws one line in place through a carriage return; Show marks it drawn, so Clear, which the
 * destructor also calls, blanks only a bar that is there.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {

constexpr std::size_t kBarWidth = 30;
constexpr std::size_t kLabelWidth = 32;

}  // namespace

ProgressBar::ProgressBar(std::size_t total) : total_(total), enabled_(total > 1 && isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::Show(std::size_t finished, const std::string& label) {
    if (!enabled_) return;
    // Multiplied before dividing, or the integer division would lose the fraction: 1 of 4 steps
    // gives 30 / 4 = 7 marks.
    const std::size_t filled = total_ == 0 ? 0 : std::min(finished, total_) * kBarWidth / total_;
    std::string bar(filled, '#');
    bar.resize(kBarWidth, '.');
    std::string shortLabel = label.size() > kLabelWidth ? "..." + label.substr(label.size() - kLabelWidth + 3) : label;
    std::fprintf(stderr, "\r[%s] %zu/%zu %-*s", bar.c_str(), finished, total_, static_cast<int>(kLabelWidth),
                 shortLabel.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::Clear() {
    if (!drawn_) return;
    // The 16 covers five fixed characters and up to 11 counter digits.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(kBarWidth + kLabelWidth + 16), "");
    std::fflush(stderr);
    drawn_ = false;
}
