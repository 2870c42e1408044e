// _calibrate: the library's Calibrate on files or numpy arrays, with the region and the mask,
// answering a dict that vellumor.calibrate turns into a Calibration or a CalibrationError.
#include "CalibrationBinding.h"

#include <cstdint>
#include <cstring>
#include "ComparisonArguments.h"

#include <optional>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "BindingSupport.h"
#include "ImageArgument.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Calibration.h"

namespace py = pybind11;

namespace {

/* The status names Python sees. */
const char* StatusName(vellumor::CalibrationStatus status) {
    // There is no default case; a value outside the listed ones falls through to "unknown" after
    // the switch.
    switch (status) {
    case vellumor::CalibrationStatus::Calibrated: return "calibrated";
    case vellumor::CalibrationStatus::NoReferences: return "no references";
    case vellumor::CalibrationStatus::UnusableReference: return "unusable reference";
    case vellumor::CalibrationStatus::NoCommonAxis: return "no common axis";
    case vellumor::CalibrationStatus::NoRepetition: return "no repetition";
    case vellumor::CalibrationStatus::PitchesDisagree: return "pitches disagree";
    case vellumor::CalibrationStatus::PitchDoesNotFit: return "pitch does not fit";
    case vellumor::CalibrationStatus::NoCleanThreshold: return "no clean threshold";
    case vellumor::CalibrationStatus::Outliers: return "outliers";
    case vellumor::CalibrationStatus::MarginTooHigh: return "margin too high";
    case vellumor::CalibrationStatus::NotVerified: return "not verified";
    case vellumor::CalibrationStatus::OutOfMemory: return "out of memory";
    }
    return "unknown";
}

/* The keywords of BlobAnalysis.run that give the comparison, only those that differ from the
   default (an empty dict for the default comparison). */
py::dict ComparisonKeywords(const vellumor::ComparisonSettings& c) {
    // Each test repeats a default as a literal, so the two have to change together. With repeats 2
    // and the rest at their defaults the dict is {"repeats": 2}. The pitch is not among the
    // keywords; callers that need it hand it over separately.
    py::dict keywords;
    if (c.repeats != 1) keywords["repeats"] = c.repeats;
    if (c.interpolation != vellumor::Interpolation::Bilinear) keywords["interpolation"] = vellumor::InterpolationName(c.interpolation);
    if (c.crossOffset != 0.0) keywords["cross_offset"] = c.crossOffset;
    if (c.pitch2 != 0.0) keywords["pitch2"] = c.pitch2;
    if (c.crossOffset2 != 0.0) keywords["cross_offset2"] = c.crossOffset2;
    // The enumerator's value is the index into kCombineNames, so the names must stand in the order
    // of the enumerators.
    if (c.combine != vellumor::Combine::Neighbours) keywords["combine"] = binding::kCombineNames[static_cast<int>(c.combine)];
    return keywords;
}

/* The library's answer for Python: status, problem, settings and one tuple per reference
   (name, pitch, lowest clean threshold or None, blobs kept at the threshold or None, outlier). */
py::dict ResultDict(const vellumor::CalibrationResult& result) {
    py::dict answer;
    answer["status"] = StatusName(result.status);
    answer["problem"] = vellumor::CalibrationProblem(result);
    answer["direction"] = vellumor::DirectionName(result.direction);
    answer["pitch"] = result.pitch;
    answer["threshold"] = result.threshold;
    answer["margin"] = result.margin;
    answer["pitch_spread"] = result.pitchSpread;
    answer["comparison"] = ComparisonKeywords(result.comparison);
    // One tuple per comparison tried: its pitch, its other keywords and its threshold. A negative
    // threshold stands for no value and becomes None.
    py::list trials;
    for (const vellumor::ComparisonTrial& trial : result.trials) {
        trials.append(py::make_tuple(trial.settings.pitch, ComparisonKeywords(trial.settings),
                                     trial.threshold < 0 ? py::object(py::none()) : py::object(py::int_(trial.threshold))));
    }
    answer["trials"] = trials;
    py::list references;
    for (const vellumor::ReferenceOutcome& r : result.references) {
        // Two markers mean that there is no number to show: a negative value and
        // kNoCleanThreshold. Both become None, so Python never takes a marker for a grey level.
        const py::object lowest = r.lowestCleanThreshold < 0 || r.lowestCleanThreshold == vellumor::kNoCleanThreshold
                                      ? py::none()
                                      : py::object(py::int_(r.lowestCleanThreshold));
        // 0 is a real count and stays 0; only a negative one becomes None.
        const py::object kept = r.keptBlobs < 0 ? py::none() : py::object(py::int_(r.keptBlobs));
        references.append(py::make_tuple(r.name, r.pitch, lowest, kept, r.outlier));
    }
    answer["references"] = references;
    return answer;
}

py::dict Calibrate(const py::object& features, const py::object& rule, const py::list& images,
                   const std::vector<std::string>& names, int direction, double pitch, int margin, bool keepOutliers,
                   const std::optional<std::vector<int>>& region, const py::object& mask, bool chooseComparison) {
    // Everything that comes from Python is converted here, while the interpreter lock is held,
    // because the block below runs without it. An argument of the wrong kind thus raises before
    // any library work starts.
    std::vector<binding::ImageArgument> sources;
    for (const py::handle image : images) sources.push_back(binding::ToImageArgument(image));
    std::optional<binding::ImageArgument> maskSource;
    if (!mask.is_none()) maskSource = binding::ToImageArgument(mask);
    const std::string featureFile = binding::PathText(features, "features");
    const std::string ruleFile = binding::PathText(rule, "rule");
    vellumor::CalibrationOptions options;
    options.direction = direction;
    options.pitch = pitch;
    options.margin = margin;
    options.keepOutliers = keepOutliers;
    options.chooseComparison = chooseComparison;
    // Starts as true so that a call without a mask goes on to calibrate. The flag and the result
    // are declared outside the block because they are read after it, when the interpreter lock is
    // held again.
    bool maskRead = true;
    vellumor::CalibrationResult result;
    {
        py::gil_scoped_release release;
        // The object belongs to this call alone, so it needs no mutex, unlike the shared objects
        // that WithoutInterpreterLock serves. Being declared after release, it is also destroyed
        // before the interpreter lock is taken back.
        BlobAnalysis analysis;
        analysis.SelectFeature(featureFile.c_str());
        analysis.Select(ruleFile.c_str());
        if (region) analysis.SetInspectionRegion((*region)[0], (*region)[1], (*region)[2], (*region)[3]);
        // A file is decoded by the library, while an array is passed as its pixels with width and
        // height; both calls answer 0 on failure.
        if (maskSource) {
            maskRead = maskSource->IsFile()
                           ? analysis.LoadDontCareMask(maskSource->file.c_str()) != 0
                           : analysis.SetDontCareMask(maskSource->Data(), maskSource->width, maskSource->height) != 0;
        }
        // With an unreadable mask the calibration is skipped altogether, since its result would be
        // thrown away for the ValueError below.
        if (maskRead) {
            std::vector<vellumor::CalibrationReference> references;
            for (std::size_t i = 0; i < sources.size(); ++i) {
                const binding::ImageArgument& source = sources[i];
                // The index i pairs an image with its name, so names has to follow the order of
                // images.
                vellumor::CalibrationReference reference =
                    source.IsFile() ? vellumor::FileReference(source.file)
                                    : vellumor::MemoryReference(names[i], source.Data(), source.width, source.height);
                // FileReference is given only the path, so the caller's name is set here for both
                // kinds. ResultDict returns it as the first item of the reference's tuple.
                reference.name = names[i];
                references.push_back(reference);
            }
            result = vellumor::Calibrate(analysis, references, options);
        }
    }
    if (!maskRead) throw py::value_error("mask cannot be read as an image");
    // A calibration that did not succeed raises nothing here: its status and problem travel in the
    // dict, and the Python side decides what to raise.
    return ResultDict(result);
}

/* The settings of a calibration file as a dict (direction, pitch, threshold, region or None, mask or
   None as written); ValueError naming the file and the problem. */
py::dict ReadCalibration(const py::object& path) {
    const std::string file = binding::PathText(path, "path");
    // Run first so that a missing or forbidden file raises the OSError that open() would; what
    // fails after this is reported as a ValueError about the content.
    binding::RequireReadableFile(file);
    vellumor::CalibrationSettings settings;
    std::string problem;
    bool read = false;
    {
        py::gil_scoped_release release;
        read = vellumor::ReadCalibrationFile(file.c_str(), settings, problem);
    }
    // The problem text continues the sentence begun with the file's name, so it has to read as a
    // predicate.
    if (!read) throw py::value_error("calibration file \"" + file + "\" " + problem);
    py::dict answer;
    answer["direction"] = vellumor::DirectionName(settings.direction);
    answer["pitch"] = settings.pitch;
    answer["threshold"] = settings.threshold;
    // Both branches are cast to py::object because the conditional operator needs one common type
    // for a tuple and None.
    answer["region"] = settings.hasRegion ? py::object(py::make_tuple(settings.region[0], settings.region[1],
                                                                      settings.region[2], settings.region[3]))
                                          : py::object(py::none());
    // An empty mask path means that the settings name no mask.
    answer["mask"] = settings.mask.empty() ? py::object(py::none()) : py::object(py::str(settings.mask));
    answer["comparison"] = ComparisonKeywords(settings.comparison);
    return answer;
}

/* The don't-care mask of a file as a 2-D uint8 array, as the library reads it; ValueError when it cannot. */
py::array_t<std::uint8_t> LoadMask(const py::object& path) {
    const std::string file = binding::PathText(path, "path");
    binding::RequireReadableFile(file);
    // The object serves only as a loader here: the library reads the file into its mask fields,
    // and the pixels are taken from there.
    BlobAnalysis analysis;
    bool loaded = false;
    {
        py::gil_scoped_release release;
        loaded = analysis.LoadDontCareMask(file.c_str()) != 0;
    }
    if (!loaded) throw py::value_error("mask \"" + file + "\" cannot be read as an image");
    // The shape is height first, as numpy counts rows before columns: a mask 3 wide and 2 high
    // becomes an array of shape (2, 3).
    py::array_t<std::uint8_t> mask({static_cast<py::ssize_t>(analysis.maskHeight), static_cast<py::ssize_t>(analysis.maskWidth)});
    // The pixels are copied because analysis goes out of scope on return, while the array lives on
    // in Python. Each factor is widened before multiplying, so the byte count is not computed in
    // int.
    std::memcpy(mask.mutable_data(), analysis.dontCareMask.get(),
                static_cast<std::size_t>(analysis.maskWidth) * static_cast<std::size_t>(analysis.maskHeight));
    return mask;
}

}  // namespace

// The names start with an underscore because the vellumor package wraps these functions. Python's
// keywords are matched to C++ parameters by position, so each py::arg list must keep the order of
// its function's signature.
void binding::DefineCalibration(py::module_& module) {
    module.def("_read_calibration", &ReadCalibration, py::arg("path"),
               "The settings of a calibration file; vellumor.inspect_many(config=...) reads it.");
    module.def("_load_mask", &LoadMask, py::arg("path"), "A don't-care mask file as the library reads it.");
    // Only choose_comparison may be left out; region and mask must be passed, with None for not
    // given.
    module.def("_calibrate", &Calibrate, py::arg("features"), py::arg("rule"), py::arg("images"), py::arg("names"),
               py::arg("direction"), py::arg("pitch"), py::arg("margin"), py::arg("keep_outliers"), py::arg("region"),
               py::arg("mask"), py::arg("choose_comparison") = false,
               "The library's teaching; vellumor.calibrate is the way to call it.");
    // Bound directly to the library function, without a wrapper, so it runs with the interpreter
    // lock held.
    module.def("_simplest_pitch", &vellumor::SimplestPitch, py::arg("estimate"),
               "The library's written form of an estimated pitch; vellumor.simplest_pitch calls it.");
}
