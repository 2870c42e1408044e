// What vellumor-inspect adds to the rows of an image beyond the library's features: the class of
// each blob or defect from a trained network (with a reject level), the image's verdict by the
// rules of a verdict file, and the summary of the verdicts over the list.
#ifndef EXAMPLES_INSPECT_DEFECTS_H
#define EXAMPLES_INSPECT_DEFECTS_H

#include <cstddef>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "InspectOptions.h"
#include "ResultTable.h"
#include "Verdict.h"
#include "cindrel/ADC.h"

/* What every image is judged with, read once before the images. */
struct JudgeSettings {
    std::vector<std::string> features;        // the feature list
    std::vector<std::size_t> networkInputs;   // the features the network takes, in list order
    std::vector<std::string> classNames;      // empty without a network
    std::optional<std::string> networkFile;
    float rejectLevel = 0.0f;
    bool classify = false;
    bool judge = false;
    std::vector<Verdict::Rule> rules;

    /* The names of the columns after the features. */
    std::vector<std::string> TrailingColumns() const;
};

/* Reads the verdict file and checks the network against the feature list; the problem, empty
   when both are sound (or not asked for). */
std::string PrepareJudging(const InspectOptions& options, const std::vector<std::string>& features, JudgeSettings& out);

/* The judgement of one image. */
struct ImageJudgement {
    std::vector<RowExtras> rows;              // per blob or defect: pieces, class, confidence, verdict
    std::vector<std::string> emptyTrailing;   // the trailing texts of the row of an image without any
    bool ng = false;
    std::string decidedBy;                    // "line 3", or "-"
    std::vector<std::string> classes;         // per blob or defect
};

/* One worker's network (an ADC serves one thread), loaded from the settings' file. */
class Judge {
public:
    explicit Judge(const JudgeSettings& settings);
    /* Classifies and decides an image with these rows (one value per feature) and pieces. */
    ImageJudgement JudgeImage(const std::vector<std::vector<float>>& rows, const std::vector<std::size_t>& pieces);

private:
    const JudgeSettings& settings_;
    std::unique_ptr<ADC> network_;
};

/* The verdicts over the images of a list, in list order. */
class VerdictSummary {
public:
    void Add(const ImageJudgement& judgement);
    void AddFailed() { ++failed_; }
    /* "summary: 120 images, 88 OK, 32 NG ..." for standard error. */
    std::string Text() const;
    /* The same as JSON. */
    std::string Json() const;

private:
    std::size_t images_ = 0, ok_ = 0, ng_ = 0, failed_ = 0, defects_ = 0;
    std::map<std::string, std::size_t> classes_;
    std::map<std::string, std::size_t> rules_;
};

#endif
