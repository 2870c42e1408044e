/*
 * Draws training and validation error against the epoch as a line chart and writes it to an image
 * file. PlotErrorCurves first picks axis ends that are whole multiples of a tick step, and stores
 * them in a Frame, which turns each (epoch, error) pair into a pixel. Axes, best-epoch marker,
 * curves and legend are then painted in that order onto one picture, so later layers cover earlier
 * ones.
 */
#include "CurvePlot.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

#include "ImageFileIO.h"
#include "TextFormat.h"
#include "cindrel/Limits.h"

namespace {

// Sizes and margins are in pixels. The margins leave a plot area of 760-78-24 = 658 by 460-36-56 =
// 368; the wide left one holds the error labels.
constexpr int kWidth = 760;
constexpr int kHeight = 460;
constexpr int kLeft = 78;
constexpr int kRight = 24;
constexpr int kTop = 36;
constexpr int kBottom = 56;
// Taken from the library's own constant, because the position of a validation error in its vector
// is turned back into an epoch with this period.
constexpr int kValidationEvery = cindrel::kValidationPeriod;
const std::string kValidationLegend = "validation error (every " + std::to_string(kValidationEvery) + "th epoch)";
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;

// OpenCV orders the channels blue, green, red, so (200, 90, 0) is a blue.
const cv::Scalar kBackground(255, 255, 255);
const cv::Scalar kAxis(0, 0, 0);
const cv::Scalar kGrid(225, 225, 225);
const cv::Scalar kTrainColour(200, 90, 0);   // blue
const cv::Scalar kValidColour(30, 30, 220);  // red
const cv::Scalar kBestColour(40, 160, 40);   // green

/* A tick step of 1, 2 or 5 times a power of ten giving about five ticks over range. */
double TickStep(double range) {
    // The range must be above zero, as the logarithm needs a positive argument. For 300, rough is
    // 60 and magnitude 10; 10, 20 and 50 are all too small, so the step becomes 100.
    const double rough = range / 5.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * magnitude >= rough) return factor * magnitude;
    }
    return 10.0 * magnitude;
}

// Digits needed to tell neighbouring ticks apart: a step of 0.05 gives ceil(1.30) = 2, a step of
// 0.2 gives 1.
int Decimals(double step) { return step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step))); }

// Both ends must be above zero, since At divides by them.
struct Frame {
    double xMax;  // epochs 0..xMax
    double yMax;  // error 0..yMax
    cv::Point At(double epoch, double error) const {
        const double px = kLeft + (kWidth - kLeft - kRight) * epoch / xMax;
        // Picture rows grow downwards, so the error is subtracted from the bottom edge: 0 lands on
        // row 404 and yMax on row 36. Larger errors are clamped to the top edge.
        const double py = kHeight - kBottom - (kHeight - kTop - kBottom) * std::min(error, yMax) / yMax;
        return {static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py))};
    }
};

void DrawCentredText(cv::Mat& picture, const std::string& text, cv::Point centre, double scale) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, kFont, scale, 1, &baseline);
    // putText takes the lower left corner of the text, hence half the width to the left and half
    // the height down.
    cv::putText(picture, text, cv::Point(centre.x - size.width / 2, centre.y + size.height / 2), kFont, scale, kAxis, 1,
                cv::LINE_AA);
}

void DrawAxes(cv::Mat& picture, const Frame& frame) {
    const double xStep = TickStep(frame.xMax);
    // The small slack keeps the last tick when repeated addition of the step ends slightly above
    // the axis end.
    for (double x = 0.0; x <= frame.xMax + 1e-9; x += xStep) {
        cv::line(picture, frame.At(x, 0.0), frame.At(x, frame.yMax), kGrid, 1);
        DrawCentredText(picture, FixedText(x, 0), frame.At(x, 0.0) + cv::Point(0, 14), 0.4);
    }
    const double yStep = TickStep(frame.yMax);
    for (double y = 0.0; y <= frame.yMax + 1e-9; y += yStep) {
        cv::line(picture, frame.At(0.0, y), frame.At(frame.xMax, y), kGrid, 1);
        const std::string label = FixedText(y, Decimals(yStep));
        int baseline = 0;
        const cv::Size size = cv::getTextSize(label, kFont, 0.4, 1, &baseline);
        // Shifting by the label's own width right-aligns the labels, 6 pixels from the axis.
        cv::putText(picture, label, frame.At(0.0, y) + cv::Point(-size.width - 6, size.height / 2), kFont, 0.4, kAxis,
                    1, cv::LINE_AA);
    }
    // Drawn after the grid, whose lines at zero would otherwise paint over the axes.
    cv::line(picture, frame.At(0.0, 0.0), frame.At(frame.xMax, 0.0), kAxis, 1);
    cv::line(picture, frame.At(0.0, 0.0), frame.At(0.0, frame.yMax), kAxis, 1);
    DrawCentredText(picture, "epoch", cv::Point((kLeft + kWidth - kRight) / 2, kHeight - 16), 0.5);
    cv::putText(picture, "mean squared error", cv::Point(8, kTop - 14), kFont, 0.5, kAxis, 1, cv::LINE_AA);
}

void DrawLegend(cv::Mat& picture, bool withValidation, bool withBest) {
    struct Entry { const char* text; cv::Scalar colour; };
    std::vector<Entry> entries = {{"training error (every epoch)", kTrainColour}};
    // Entry keeps a bare pointer, which stays valid because the legend string lives at namespace
    // scope.
    if (withValidation) entries.push_back({kValidationLegend.c_str(), kValidColour});
    if (withBest) entries.push_back({"best validation epoch (network kept)", kBestColour});
    const int x = kWidth - kRight - 290;
    int y = kTop + 14;
    // The filled box hides grid and curves behind the legend. Its height follows the entries, 20
    // pixels each plus 6, so three give 66.
    cv::rectangle(picture, cv::Rect(x - 8, y - 12, 290, 20 * static_cast<int>(entries.size()) + 6), kBackground,
                  cv::FILLED);
    cv::rectangle(picture, cv::Rect(x - 8, y - 12, 290, 20 * static_cast<int>(entries.size()) + 6), kAxis, 1);
    for (const Entry& entry : entries) {
        cv::line(picture, cv::Point(x, y), cv::Point(x + 26, y), entry.colour, 2, cv::LINE_AA);
        cv::putText(picture, entry.text, cv::Point(x + 34, y + 4), kFont, 0.42, kAxis, 1, cv::LINE_AA);
        y += 20;
    }
}

}  // namespace

bool PlotErrorCurves(const std::vector<double>& trainError, const std::vector<double>& validError,
                     std::optional<int> bestEpoch, const std::string& pngFile) {
    // The axis covers whichever curve reaches further, and at least one epoch, so empty inputs
    // still give a usable range.
    const double epochs = std::max<double>({static_cast<double>(trainError.size()),
                                            kValidationEvery * static_cast<double>(validError.size()), 1.0});
    double largest = 0.0;
    for (double v : trainError) largest = std::max(largest, v);
    for (double v : validError) largest = std::max(largest, v);
    // When every error is zero or there are none, 1.0 stands in, because TickStep cannot take
    // zero.
    const double yStep = TickStep(largest > 0.0 ? largest : 1.0);
    // Rounding up to whole steps puts a tick at each axis end: 120 epochs give a step of 50 and an
    // axis to 150.
    const Frame frame{TickStep(epochs) * std::ceil(epochs / TickStep(epochs)),
                      yStep * std::ceil((largest > 0.0 ? largest : 1.0) / yStep)};

    cv::Mat picture(kHeight, kWidth, CV_8UC3, kBackground);
    DrawAxes(picture, frame);
    const bool showBest = bestEpoch && !validError.empty();
    if (showBest) cv::line(picture, frame.At(*bestEpoch, 0.0), frame.At(*bestEpoch, frame.yMax), kBestColour, 1);
    std::vector<cv::Point> train;
    // Element 0 belongs to epoch 1, so the curve starts one epoch right of the error axis.
    for (std::size_t i = 0; i < trainError.size(); ++i) train.push_back(frame.At(i + 1.0, trainError[i]));
    cv::polylines(picture, train, false, kTrainColour, 2, cv::LINE_AA);
    std::vector<cv::Point> valid;
    for (std::size_t i = 0; i < validError.size(); ++i) {
        valid.push_back(frame.At(kValidationEvery * (i + 1.0), validError[i]));
    }
    cv::polylines(picture, valid, false, kValidColour, 1, cv::LINE_AA);
    // Squares of 5 by 5 pixels centred on each point keep a single validation value visible.
    for (const cv::Point& p : valid) cv::rectangle(picture, cv::Rect(p.x - 2, p.y - 2, 5, 5), kValidColour, cv::FILLED);
    DrawLegend(picture, !validError.empty(), showBest);
    return WriteImage(pngFile, picture);
}
