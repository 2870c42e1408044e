// _vellumor: BlobAnalysis for Python. Images come in as file paths or numpy
// arrays, results go out as a Result of numpy arrays; runs release the
// interpreter lock, and each object is used by one thread at a time.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "AnalysisResult.h"
#include "AreaArgument.h"
#include "BindingSupport.h"
#include "CalibrationBinding.h"
#include "ComparisonArguments.h"
#include "ImageArgument.h"
#include "InspectCsvLayout.h"
#include "JobPool.h"
#include "LibraryVerdicts.h"
#include "StreamBinding.h"
#include "TypedArguments.h"
#include "VerdictRules.h"
#include "vellumor/AnalysisDetails.h"
#include "vellumor/ImageFileCheck.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Limits.h"
#include "vellumor/Pitch.h"
#include "vellumor/Teaching.h"

namespace py = pybind11;

namespace {

/* How a run with comparison compares: the scan axis, the pitch and the keyword settings. */
using Scan = vellumor::ComparisonSettings;

/* ValueError unless the scan compares something along its axis of a width x height image. */
void RequireComparingPitch(const Scan& scan, int width, int height) {
    if (!vellumor::IsDefaultComparison(scan)) {
        binding::RequireFittingSettings(scan, width, height);
        return;
    }
    const int extent = scan.direction == 0 ? width : height;
    if (vellumor::ComparedWholePitch(scan.pitch, extent) > 0) return;
    throw py::value_error("pitch " + py::cast<std::string>(py::repr(py::float_(scan.pitch))) + " compares nothing on an image " +
                          std::to_string(extent) + " pixels " + (scan.direction == 0 ? "wide" : "high") +
                          ": the comparison along " + (scan.direction == 0 ? "x" : "y") +
                          " needs a whole pitch of at least " + std::to_string(vellumor::kMinWholePitch) + " that fits " +
                          std::to_string(vellumor::kPitchesPerAxis) + " times into the image");
}

/* The whole content of a file that RequireReadableFile let through; empty when it cannot be read
   after all (the check then finds no entry). */
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* What a run on one image gave, read from its object right after it. */
struct RunOutcome {
    binding::RunRecord record;
    int width = 0;   //!< of the image the run read (a file's size is known only after the run)
    int height = 0;
    vellumor::ImageFileStatus status = vellumor::ImageFileStatus::Readable;  //!< of a file, checked first
    bool maskRead = true;      //!< the mask of the run could be read
    bool restricted = false;   //!< a region or a mask restricted the run
    bool regionSet = false;    //!< the pitch is checked against the region, by the library
};

/* Checks a file image, then runs the library on the image with defect grouping at group pixels
   (0: none); touches nothing of Python. */
RunOutcome RunOn(BlobAnalysis& analysis, const binding::ImageArgument& source, const std::optional<Scan>& scan,
                 binding::ThresholdArgument level, double group, const binding::AreaArgument& area = {}, bool keepAnalysed = true) {
    RunOutcome outcome;
    analysis.SetDefectGrouping(group);
    // The check decodes the file for the run, which then finds it decoded and, within the hold,
    // does not read it again.
    const vellumor::ImageFileHold hold;
    if (source.IsFile()) outcome.status = vellumor::CheckImageFile(source.file.c_str());
    if (outcome.status != vellumor::ImageFileStatus::Readable) return outcome;
    outcome.restricted = area.Restricts();
    outcome.regionSet = area.region.has_value();
    outcome.maskRead = area.ApplyTo(analysis);
    if (!outcome.maskRead) return outcome;
    if (source.IsFile() && scan) {
        analysis.Run(source.file.c_str(), *scan, level.automatic, level.fixed);
    } else if (source.IsFile()) {
        analysis.OnlyBlobAnalysis(source.file.c_str(), level.automatic, level.fixed);
    } else if (scan) {
        analysis.Run(source.Data(), source.width, source.height, *scan, level.automatic, level.fixed);
    } else {
        analysis.OnlyBlobAnalysis(source.Data(), source.width, source.height, level.automatic, level.fixed);
    }
    outcome.width = analysis.imageSizeX;
    outcome.height = analysis.imageSizeY;
    outcome.record = binding::ReadRun(analysis, group > 0.0, keepAnalysed);
    return outcome;
}

/* Checks of the run arguments that need no run: the image and, for pixels, the pitch. */
binding::ImageArgument RunSource(const py::handle& image, const std::optional<Scan>& scan, bool regionSet) {
    binding::ImageArgument source = binding::ToImageArgument(image);
    if (scan && !source.IsFile() && !regionSet) RequireComparingPitch(*scan, source.width, source.height);
    return source;
}

/* The Result of a run, or the exception that tells why the run has none. */
binding::Result Finish(RunOutcome outcome, const binding::ImageArgument& source, const std::optional<Scan>& scan) {
    if (source.IsFile()) binding::RequireReadableImage(source.file, outcome.status);
    if (!outcome.maskRead) throw py::value_error(binding::kMaskUnreadable);
    if (outcome.restricted && outcome.width == 0) throw py::value_error(binding::kAreaDoesNotFit);
    // Settings that do not fit a file's image make the run read it as unusable (size 0).
    if (scan && source.IsFile() && outcome.width == 0 && !vellumor::IsDefaultComparison(*scan)) {
        throw py::value_error("the comparison settings do not fit image " + binding::QuotedPath(source.file));
    }
    if (!outcome.record.made) {
        binding::Raise(PyExc_MemoryError, "no memory for the images of a " + std::to_string(source.width) + " x " +
                                              std::to_string(source.height) + " analysis");
    }
    if (outcome.record.count < 0) {
        binding::Raise(PyExc_MemoryError, "the run failed, its blobs are unknown: memory ran short");
    }
    if (scan && source.IsFile() && !outcome.regionSet) RequireComparingPitch(*scan, outcome.width, outcome.height);
    return binding::Result(std::move(outcome.record));
}

/* A BlobAnalysis with the lock that keeps it to one thread at a time. */
class Analysis {
public:
    /* Reads the feature list into the object; ValueError naming the offending name, keeping the old
       list, when the library's check finds fault with it. */
    void SelectFeatures(const binding::PathArg& path) {
        Configure(path.object, binding::TextKind::FeatureList, vellumor::CheckFeatureList, &BlobAnalysis::SelectFeature);
    }

    /* Reads the rule file into the object; ValueError naming the offending entry or value, keeping
       the old rule, when the library's check finds fault with it. */
    void SelectRule(const binding::PathArg& path) {
        Configure(path.object, binding::TextKind::RuleFile, vellumor::CheckRuleFile, &BlobAnalysis::Select);
    }

    /* Sets the folder save_analysed_image writes into; ValueError, keeping the old folder, when
       the library would not keep the whole path. */
    void SetAnalysedImageDir(const binding::PathArg& path) {
        const std::string folder = binding::PathText(path.object, "path");
        // The library joins folder and name with a separator: an empty folder would mean the root.
        if (folder.empty()) throw py::value_error("analysed image folder must not be empty (\".\" is the current one)");
        if (folder.size() > vellumor::kMaxFolderLength) {
            throw py::value_error("analysed image folder " + binding::QuotedPath(folder) + " is longer than the " +
                                  std::to_string(vellumor::kMaxFolderLength) + " bytes the library keeps");
        }
        binding::WithoutInterpreterLock(mutex_, [&] { analysis_.SetAnalyzedImgDir(folder.c_str()); });
    }

    py::str AnalysedImageDir() {
        return binding::PathObject(binding::WithoutInterpreterLock(mutex_, [&] {
            return std::string(analysis_.analyzedImgDir != nullptr ? analysis_.analyzedImgDir : "");
        }));
    }

    /* Writes the analysed image of the last run as BMP into the folder; returns the path written,
       OSError when the library could not write it. */
    py::str SaveAnalysedImage(const binding::PathArg& fileName) {
        const std::string name = binding::PathText(fileName.object, "file_name");
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
            throw py::value_error("file_name must be a plain file name, not " + binding::QuotedPath(name) +
                                  " (set_analysed_image_dir chooses the folder)");
        }
        enum class Saved { Written, NoRun, NotWritten };
        std::string path;
        const Saved saved = binding::WithoutInterpreterLock(mutex_, [&] {
            if (!vellumor::AnalysedImageSize(analysis_, nullptr, nullptr)) return Saved::NoRun;
            path = std::string(analysis_.analyzedImgDir != nullptr ? analysis_.analyzedImgDir : "") + "/" + name;
            return vellumor::ExportAnalysedImage(analysis_, name.c_str()) ? Saved::Written : Saved::NotWritten;
        });
        if (saved == Saved::NoRun) throw std::runtime_error("save_analysed_image needs a run that made an analysed image first");
        if (saved == Saved::NotWritten) {
            binding::Raise(PyExc_OSError, "the analysed image was not written to " + binding::QuotedPath(path));
        }
        return binding::PathObject(path);
    }

    std::vector<std::string> Features() {
        return binding::WithoutInterpreterLock(mutex_, [&] { return binding::ListedFeatures(analysis_); });
    }

    binding::Result Analyse(const py::handle& image, const std::optional<Scan>& scan, const py::handle& threshold,
                            double group = 0.0, const binding::AreaArgument& area = {}) {
        if (!(group >= 0.0)) throw py::value_error("group must be a distance in pixels of at least 0, not " + std::to_string(group));
        const binding::ImageArgument source = RunSource(image, scan, area.region.has_value());
        const binding::ThresholdArgument level = binding::ToThresholdArgument(threshold);
        RunOutcome outcome =
            binding::WithoutInterpreterLock(mutex_, [&] { return RunOn(analysis_, source, scan, level, group, area); });
        return Finish(std::move(outcome), source, scan);
    }

private:
    /* Reads a configuration file with the library's reader (read) once its check finds the text valid.
       A file of at most kQuickFileBytes is read with the interpreter lock held: reading and checking
       it takes less than giving the lock away and taking it back. */
    template <class Check>
    void Configure(const py::object& path, binding::TextKind kind, Check check, void (BlobAnalysis::*read)(const char*)) {
        const std::string file = binding::PathText(path, "path");
        const std::uint64_t bytes = binding::RequireReadableFile(file);
        const auto configure = [&] {
            vellumor::TextCheck found = check(FileText(file));
            if (found.status == vellumor::TextStatus::Valid) (analysis_.*read)(file.c_str());
            return found;
        };
        const vellumor::TextCheck verdict = bytes <= kQuickFileBytes
                                                ? binding::WithInterpreterLockWhenFree(mutex_, configure)
                                                : binding::WithoutInterpreterLock(mutex_, configure);
        binding::RequireValidText(kind, file, verdict);
    }

    static constexpr std::uint64_t kQuickFileBytes = 64 * 1024;

    BlobAnalysis analysis_;
    std::mutex mutex_;
};

/* EstimatePitch on a file or pixels, on an object of its own; ValueError for a file that cannot be
   read as an image. */
double EstimatePitch(const binding::ImageArg& image, const binding::DirectionArg& direction,
                     const binding::RegionArg& region, const binding::MaskArg& mask) {
    const binding::ImageArgument source = binding::ToImageArgument(image.object);
    const int axis = binding::ToDirection(direction.object);
    const binding::AreaArgument area = binding::ToAreaArgument(region.object, mask.object);
    vellumor::PitchEstimateStatus status = vellumor::PitchEstimateStatus::NotEstimated;
    bool maskRead = true;
    const double pitch = [&] {
        py::gil_scoped_release release;
        BlobAnalysis analysis;
        maskRead = area.ApplyTo(analysis);
        if (!maskRead) return 0.0;
        const double estimate = source.IsFile() ? analysis.EstimatePitch(source.file.c_str(), axis)
                                                : analysis.EstimatePitch(source.Data(), source.width, source.height, axis);
        status = static_cast<vellumor::PitchEstimateStatus>(analysis.GetPitchEstimateStatus());
        return estimate;
    }();
    if (!maskRead) throw py::value_error(binding::kMaskUnreadable);
    if (status == vellumor::PitchEstimateStatus::RegionDoesNotFit || status == vellumor::PitchEstimateStatus::MaskDoesNotFit) {
        throw py::value_error(binding::kAreaDoesNotFit);
    }
    if (status == vellumor::PitchEstimateStatus::Unreadable) {
        // The image-file check tells why (and finds the file readable only if it changed meanwhile).
        binding::RequireReadableImage(source.file, vellumor::CheckImageFile(source.file.c_str()));
        throw py::value_error("image file " + binding::QuotedPath(source.file) + " cannot be read as an image");
    }
    if (status == vellumor::PitchEstimateStatus::BeyondPixelLimit) {
        throw py::value_error("image " + (source.IsFile() ? binding::QuotedPath(source.file) + " " : std::string()) +
                              "has more pixels than the pixel limit or memory allows");
    }
    return pitch;
}

/* The message of the exception being handled, as str(error) gives it in Python. */
std::string CurrentErrorText() {
    try {
        throw;
    } catch (py::error_already_set& error) {
        return py::cast<std::string>(py::str(error.value()));
    } catch (const std::exception& error) {
        return error.what();
    }
}

/* The number of threads asked for: None is 0 (one per core), else a whole number of at least 1. */
unsigned ToThreads(const py::handle& threads) {
    if (threads.is_none()) return 0;
    if (!PyLong_Check(threads.ptr()) || PyBool_Check(threads.ptr())) {
        throw py::type_error("threads must be None or a whole number of at least 1, not " +
                             py::cast<std::string>(py::repr(threads)));
    }
    const long long count = PyLong_AsLongLong(threads.ptr());
    if (count == -1 && PyErr_Occurred()) PyErr_Clear();
    if (count < 1 || count > 4096) {
        throw py::value_error("threads must be None or a whole number 1..4096, not " +
                              py::cast<std::string>(py::repr(threads)));
    }
    return static_cast<unsigned>(count);
}

/* One image of a batch: its checked source, or why it was refused before any run, and what its
   run gave. */
struct BatchItem {
    binding::ImageArgument source;
    std::string refused;
    RunOutcome outcome;
    std::string failed;  //!< the run itself failed (no memory for its record)
};

/* run_batch: every image of the list analysed with one configuration on a pool of threads, each
   with its own object, with the interpreter lock released once for the whole list. An image that
   cannot be analysed gives the message of the exception run would have raised for it. */
py::list RunBatch(const binding::ImagesArg& images, const binding::PathArg& features, const binding::PathArg& rule,
                  const binding::DirectionArg& direction, const binding::OptionalPitchArg& pitch,
                  const binding::ThresholdArg& threshold, const binding::ThreadsArg& threads, double group,
                  const std::optional<py::dict>& comparison, const binding::RegionArg& region,
                  const binding::MaskArg& mask, bool analysed) {
    if (!(group >= 0.0)) throw py::value_error("group must be a distance in pixels of at least 0, not " + std::to_string(group));
    const std::string featureFile = binding::PathText(features.object, "features");
    const std::string ruleFile = binding::PathText(rule.object, "rule");
    {
        Analysis checked;  // the files as select_features and select_rule check them
        checked.SelectFeatures(features);
        checked.SelectRule(rule);
    }
    const int axis = binding::ToDirection(direction.object);
    std::optional<Scan> scan;
    if (!pitch.object.is_none()) {
        scan = binding::ComparisonFromKeywords(axis, binding::ToPitch(pitch.object), comparison ? *comparison : py::dict());
    } else if (comparison && !comparison->empty()) {
        throw py::value_error("comparison needs a pitch: without one the images are analysed as they are");
    }
    const binding::ThresholdArgument level = binding::ToThresholdArgument(threshold.object);
    const unsigned asked = ToThreads(threads.object);
    const binding::AreaArgument area = binding::ToAreaArgument(region.object, mask.object);

    std::vector<BatchItem> items;
    for (const py::handle image : py::iter(images.object)) {
        BatchItem item;
        try {
            item.source = RunSource(image, scan, area.region.has_value());
        } catch (...) {
            item.refused = CurrentErrorText();
        }
        items.push_back(std::move(item));
    }
    {
        py::gil_scoped_release release;
        binding::RunJobs(items.size(), binding::BatchThreads(items.size(), asked), [&](auto next) {
            BlobAnalysis analysis;
            analysis.SelectFeature(featureFile.c_str());
            analysis.Select(ruleFile.c_str());
            for (std::size_t i = next(); i < items.size(); i = next()) {
                BatchItem& item = items[i];
                if (!item.refused.empty()) continue;
                try {
                    item.outcome = RunOn(analysis, item.source, scan, level, group, area, analysed);
                } catch (const std::exception& error) {
                    item.failed = std::string("the run failed: ") + error.what();
                }
            }
        });
    }
    py::list results;
    for (BatchItem& item : items) {
        if (!item.refused.empty() || !item.failed.empty()) {
            results.append(py::str(item.refused.empty() ? item.failed : item.refused));
            continue;
        }
        try {
            results.append(py::cast(Finish(std::move(item.outcome), item.source, scan)));
        } catch (...) {
            results.append(py::str(CurrentErrorText()));
        }
    }
    return results;
}

constexpr char kRunBatchDoc[] = R"(Analyses every image of images with one configuration and returns one entry
per image, in list order: its Result, or, for an image that cannot be analysed,
the message of the exception run would raise for it (a str).

images: file paths and uint8 numpy arrays, mixed as they come, as for run.
features, rule: the feature list file and the rule file (checked as
select_features and select_rule check them; an error there raises).
direction, threshold, group, region, mask: as for run; pitch: as for run, or None
to analyse the images as they are (only_blob_analysis).
threads: how many threads share the list (None: one per core, never more than
images), each with its own BlobAnalysis. analysed=False keeps no analysed image
(each Result's analysed is then a 0 x 0 array), for callers that only read the
features of many images. The interpreter lock is released once,
for the whole list.)";

constexpr char kEstimatePitchDoc[] = R"(The period in pixels of the pattern of image along direction ("x" or
"y"), to a fraction of a pixel: the smallest distance at which the pattern repeats,
not a multiple of it nor the cell's own sub-structure. 0.0 when the image shows
no repetition along that axis (a plain, noisy or random image).

image: a file path or a uint8 numpy array, as for BlobAnalysis.run.
region, mask: as for BlobAnalysis.run; only the region's unmasked pixels are looked at.
The interpreter lock is released while the library works.)";

constexpr char kRunDoc[] = R"(Compares the periodic pattern of image with itself one pitch away, then
thresholds, selects and measures the blobs; returns a Result.

image: a file path (str, bytes or os.PathLike) or a uint8 numpy array: height x
width grey (a C-ordered array is read in place, any other layout is copied once),
or height x width x 3 or 4 colour in BGR(A) order as cv2.imread gives it, made
grey as colour files are.
direction: "x" or "y", the axis along which the pattern repeats.
pitch: the repeat distance in pixels along that axis (may be fractional).
threshold: None for the automatic threshold, or a fixed level 0..255.
group: a distance D in pixels; above 0 the kept blobs with a gap of at most D
between them form one defect, and the Result has one row per defect (count,
features of the union of its pieces, pieces); 0 gives one row per kept blob.
How it compares, by keyword only (the defaults compare exactly as without them):
repeats: compare repeats pitches away (2 x 23.5 = 47 pixels needs no interpolation).
interpolation: "bilinear", "cubic" (Keys, a = -0.5) or "bspline" (the interpolating
cubic spline), how a repetition between pixels is sampled.
cross_offset: pixels across the axis by which the repetition one pitch on lies
(a small rotation of the part).
combine: "neighbours", or "both" for a pattern that repeats along both axes with
pitch2 (and cross_offset2) along the other one: a pixel counts as far as it
differs along both.
region: None, or (x, y, width, height): the comparison, the threshold's histogram and the
blobs cover that rectangle only; blob coordinates stay the image's.
mask: None, or a don't-care mask (file path or 2-D uint8 array of the image's size): its
0 pixels are never part of a blob nor counted in the histogram.
The interpreter lock is released while the library works.)";

constexpr char kOnlyDoc[] = R"(Thresholds, selects and measures the blobs of image as it is, without
the comparison; returns a Result. image, threshold, group, region and mask as for run.)";

}  // namespace

PYBIND11_MODULE(_vellumor, m) {
    binding::PrepareNumpy();
    m.doc() = "Blob analysis of the vellumor library.";
    m.attr("__version__") = PACKAGE_VERSION;
    m.attr("FEATURES") = binding::FeatureTypes();
    // The limits of a run's arguments (vellumor/Limits.h, vellumor/Pitch.h).
    m.attr("MAX_THRESHOLD") = vellumor::kMaxThreshold;
    m.attr("MIN_WHOLE_PITCH") = vellumor::kMinWholePitch;
    m.attr("PITCHES_PER_AXIS") = vellumor::kPitchesPerAxis;
    // The layout of vellumor-inspect's CSV (examples/common/InspectCsvLayout.h), which
    // python3 -m vellumor.inspect writes as the host does.
    m.attr("_CSV_COLUMNS") = py::make_tuple(InspectCsvLayout::kImageColumn, InspectCsvLayout::kBlobColumn);
    m.attr("_CSV_REAL_DECIMALS") = InspectCsvLayout::kRealDecimals;
    m.attr("_CSV_NOTE_COLUMNS") = py::make_tuple(InspectCsvLayout::kThresholdColumn, InspectCsvLayout::kWarningColumn);
    m.attr("_CSV_SETTINGS_PREFIX") = InspectCsvLayout::kSettingsPrefix;
    // The rules of teaching (vellumor/Teaching.h), for vellumor.calibrate.
    m.attr("PITCH_ACCURACY") = vellumor::kPitchAccuracy;
    m.attr("PITCH_AGREEMENT") = vellumor::kPitchAgreement;
    m.attr("PITCH_DECIMALS") = vellumor::kPitchDecimals;
    m.attr("MIN_DEFAULT_MARGIN") = vellumor::kMinDefaultMargin;
    m.def("estimate_pitch", &EstimatePitch, py::arg("image"), py::arg("direction") = "x", py::arg("region") = py::none(),
          py::arg("mask") = py::none(), kEstimatePitchDoc);
    m.def("run_batch", &RunBatch, py::arg("images"), py::arg("features"), py::arg("rule"), py::arg("direction") = "x",
          py::kw_only(), py::arg("pitch"), py::arg("threshold") = py::none(), py::arg("threads") = py::none(),
          py::arg("group") = 0.0, py::arg("comparison") = py::none(), py::arg("region") = py::none(),
          py::arg("mask") = py::none(), py::arg("analysed") = true, kRunBatchDoc);
    binding::DefineCalibration(m);

    binding::DefineVerdictRules(m);

    py::class_<binding::Result>(m, "Result", "What a run found: the kept blobs and their features.")
        .def_property_readonly("count", &binding::Result::Count, "Number of kept blobs.")
        .def_property_readonly("threshold", &binding::Result::Threshold, "Grey level the run binarized with.")
        .def_property_readonly("features", &binding::Result::Features,
                               "Dict from each listed feature name to a 1-D array, one value per kept blob in blob order: "
                               "blob n (numbered from 1, as the hosts and to_pandas number them) at index n - 1.")
        .def_property_readonly("analysed", &binding::Result::Analysed,
                               "The analysed image: 2-D uint8 array, kept blobs 255, everything else 0.")
        .def_property_readonly("pieces", &binding::Result::Pieces,
                               "With group=: per defect the number of kept blobs it is made of (1-D int32 "
                               "array); None otherwise. count and features then describe the defects.")
        .def("to_pandas", &binding::Result::ToPandas,
             "A pandas DataFrame: one row per kept blob, one column per listed feature.")
        .def("__repr__", &binding::Result::Repr)
        .def(py::pickle([](binding::Result& self) { return self.State(); },
                        [](const py::tuple& state) {
                            if (py::len(state) != 5) throw py::value_error("not the state of a vellumor.Result");
                            return binding::Result(state[0].cast<int>(), state[1].cast<int>(),
                                                   state[2].cast<py::dict>(), state[3].cast<py::object>(),
                                                   state[4].cast<py::object>());
                        }));

    py::class_<Analysis>(m, "BlobAnalysis", "Finds and measures the blobs of 8-bit grey images.")
        .def(py::init<>())
        .def("select_features", &Analysis::SelectFeatures, py::arg("path"),
             "Reads the feature list file (SelectFeature): the features each run measures. ValueError, "
             "naming the offending name, for a list the library would not take whole.")
        .def("select_rule", &Analysis::SelectRule, py::arg("path"),
             "Reads the blob selection rule file (Select). ValueError, naming the offending entry or "
             "value, for a rule the library would not take whole.")
        .def("set_analysed_image_dir", &Analysis::SetAnalysedImageDir, py::arg("path"),
             "Sets the folder save_analysed_image writes into.")
        .def_property_readonly("analysed_image_dir", &Analysis::AnalysedImageDir)
        .def("save_analysed_image", &Analysis::SaveAnalysedImage, py::arg("file_name"),
             "Writes the analysed image of the last run as BMP into the analysed image folder; returns its path.")
        .def_property_readonly("features", &Analysis::Features, "The listed feature names, in list order.")
        .def(
            "run",
            [](Analysis& self, const binding::ImageArg& image, const binding::DirectionArg& direction,
               const binding::PitchArg& pitch, const binding::ThresholdArg& threshold, double group,
               const binding::RepeatsArg& repeats, const std::string& interpolation, double crossOffset, double pitch2,
               double crossOffset2, const std::string& combine, const binding::RegionArg& region,
               const binding::MaskArg& mask) {
                const Scan scan = binding::ToComparisonSettings(binding::ToDirection(direction.object),
                                                                binding::ToPitch(pitch.object), repeats.object,
                                                                interpolation, crossOffset, pitch2, crossOffset2, combine);
                return self.Analyse(image.object, scan, threshold.object, group,
                                    binding::ToAreaArgument(region.object, mask.object));
            },
            py::arg("image"), py::arg("direction"), py::arg("pitch"), py::arg("threshold") = py::none(),
            py::arg("group") = 0.0, py::kw_only(), py::arg("repeats") = 1, py::arg("interpolation") = "bilinear",
            py::arg("cross_offset") = 0.0, py::arg("pitch2") = 0.0, py::arg("cross_offset2") = 0.0,
            py::arg("combine") = "neighbours", py::arg("region") = py::none(), py::arg("mask") = py::none(), kRunDoc)
        .def(
            "only_blob_analysis",
            [](Analysis& self, const binding::ImageArg& image, const binding::ThresholdArg& threshold, double group,
               const binding::RegionArg& region, const binding::MaskArg& mask) {
                return self.Analyse(image.object, std::nullopt, threshold.object, group,
                                    binding::ToAreaArgument(region.object, mask.object));
            },
            py::arg("image"), py::arg("threshold") = py::none(), py::arg("group") = 0.0, py::kw_only(),
            py::arg("region") = py::none(), py::arg("mask") = py::none(), kOnlyDoc);

    binding::DefineBlobStream(m);

    binding::AddTextSignatures(m);
}
