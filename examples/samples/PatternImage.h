// PatternImage: synthetic inspection images of a display-like panel, a grid
// of bright cells on a darker background, with one or several defects kept
// apart from each other.
//
// The grid is rendered by exact area coverage, so a fractional pitch (12.5)
// repeats as faithfully as the pixel grid allows; the optics are a Gaussian
// blur, the camera adds Gaussian noise. Everything random comes from the
// generator the caller passes, so a seed fixes the images.
#ifndef EXAMPLES_PATTERN_IMAGE_H
#define EXAMPLES_PATTERN_IMAGE_H

#include <random>
#include <vector>

#include <opencv2/core.hpp>

/* The defect classes, numbered as the label files number them. */
enum class DefectClass { Particle = 0, Scratch = 1, Stain = 2, MissingCell = 3 };
constexpr int kDefectClassCount = 4;

/* Name of a class as the truth file and the demo print it. */
const char* DefectClassName(DefectClass kind);

/* Axis along which the pattern is compared with itself. */
enum class ScanAxis { X, Y };

/* Geometry and photometry of one panel type. */
struct PanelSpec {
    int width;
    int height;
    double pitchX;
    double pitchY;
    double cellWidth;
    double cellHeight;
    double offsetX;        // left edge of the first cell column
    double offsetY;        // top edge of the first cell row
    double background;     // grey level between the cells
    double cellLevel;      // grey level of a lit cell
    double blurSigma;      // optics, in pixels
    double noiseSigma;     // camera noise, in grey levels
    ScanAxis scanAxis;     // defects are oriented with respect to it
};

/* One defect of an image: its class and bounding box. */
struct Defect {
    DefectClass kind;
    cv::Rect box;
};

/* One generated image with its defects, in the order they were asked for. */
struct SampleImage {
    cv::Mat pixels;               // CV_8UC1
    std::vector<Defect> defects;
};

/* Renders a panel with one defect of each given class. Each defect is kept apart from the
   others (more than a pitch along the scan axis), so that each stands out on its own; one
   that finds no free place after many random tries is left out. With one defect the images
   are those of earlier versions for the same generator state. */
SampleImage MakeSample(const PanelSpec& panel, const std::vector<DefectClass>& defects, std::mt19937& random);

/* Renders a panel without any defect, photographed as the samples are: a reference image
   for teaching the inspection what a good panel looks like. */
cv::Mat MakeReference(const PanelSpec& panel, std::mt19937& random);

#endif
