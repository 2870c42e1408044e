// A one-line progress bar on standard error, drawn only when standard error
// is a terminal, so redirected output stays clean.
#ifndef EXAMPLES_PROGRESS_BAR_H
#define EXAMPLES_PROGRESS_BAR_H

#include <cstddef>
#include <string>

class ProgressBar {
public:
    /* A bar over total steps; drawn only for more than one step on a terminal. */
    explicit ProgressBar(std::size_t total);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    /* Shows that finished steps are done, the last of them with the given label. */
    void Show(std::size_t finished, const std::string& label);
    /* Removes the bar so that a message can be printed on a clean line. */
    void Clear();

private:
    std::size_t total_;
    bool enabled_;
    bool drawn_ = false;
};

#endif
