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
#include "BindingSupport.h"
#include "CalibrationBinding.h"
#include "ImageArgument.h"
#include "InspectCsvLayout.h"
#include "LibraryVerdicts.h"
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

/* Scan axis and pitch of a run with comparison. */
struct Scan {
    int direction;  //!< the library's code: 0 along X, 1 along Y
    double pitch;
};

/* ValueError unless the pitch compares something along the scan axis of a width x height image. */
void RequireComparingPitch(const Scan& scan, int width, int height) {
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
        if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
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
                            double group = 0.0) {
        if (!(group >= 0.0)) throw py::value_error("group must be a distance in pixels of at least 0, not " + std::to_string(group));
        const binding::ImageArgument source = binding::ToImageArgument(image);
        const binding::ThresholdArgument level = binding::ToThresholdArgument(threshold);
        if (scan && !source.IsFile()) RequireComparingPitch(*scan, source.width, source.height);
        int width = 0;
        int height = 0;
        vellumor::ImageFileStatus status = vellumor::ImageFileStatus::Readable;
        binding::RunRecord record = binding::WithoutInterpreterLock(mutex_, [&] {
            analysis_.SetDefectGrouping(group);
            // The check decodes the file for the run, which then finds it decoded.
            if (source.IsFile()) status = vellumor::CheckImageFile(source.file.c_str());
            if (status != vellumor::ImageFileStatus::Readable) return binding::RunRecord{};
            RunLibrary(source, scan, level);
            width = analysis_.imageSizeX;
            height = analysis_.imageSizeY;
            return binding::ReadRun(analysis_, group > 0.0);
        });
        if (source.IsFile()) binding::RequireReadableImage(source.file, status);
        if (!record.analysed) {
            binding::Raise(PyExc_MemoryError, "no memory for the images of a " + std::to_string(source.width) + " x " +
                                                  std::to_string(source.height) + " analysis");
        }
        if (record.count < 0) binding::Raise(PyExc_MemoryError, "the run failed, its blobs are unknown: memory ran short");
        if (scan && source.IsFile()) RequireComparingPitch(*scan, width, height);
        return binding::Result(std::move(record));
    }

private:
    /* Reads a configuration file with the library's reader (read) once its check finds the text valid. */
    template <class Check>
    void Configure(const py::object& path, binding::TextKind kind, Check check, void (BlobAnalysis::*read)(const char*)) {
        const std::string file = binding::PathText(path, "path");
        binding::RequireReadableFile(file);
        const vellumor::TextCheck verdict = binding::WithoutInterpreterLock(mutex_, [&] {
            vellumor::TextCheck found = check(FileText(file));
            if (found.status == vellumor::TextStatus::Valid) (analysis_.*read)(file.c_str());
            return found;
        });
        binding::RequireValidText(kind, file, verdict);
    }

    void RunLibrary(const binding::ImageArgument& source, const std::optional<Scan>& scan,
                    binding::ThresholdArgument level) {
        if (source.IsFile() && scan) {
            analysis_.Run(source.file.c_str(), scan->direction, scan->pitch, level.automatic, level.fixed);
        } else if (source.IsFile()) {
            analysis_.OnlyBlobAnalysis(source.file.c_str(), level.automatic, level.fixed);
        } else if (scan) {
            analysis_.Run(source.Data(), source.width, source.height, scan->direction, scan->pitch, level.automatic,
                          level.fixed);
        } else {
            analysis_.OnlyBlobAnalysis(source.Data(), source.width, source.height, level.automatic, level.fixed);
        }
    }

    BlobAnalysis analysis_;
    std::mutex mutex_;
};

/* EstimatePitch on a file or pixels, on an object of its own; ValueError for a file that cannot be
   read as an image. */
double EstimatePitch(const binding::ImageArg& image, const binding::DirectionArg& direction) {
    const binding::ImageArgument source = binding::ToImageArgument(image.object);
    const int axis = binding::ToDirection(direction.object);
    vellumor::PitchEstimateStatus status = vellumor::PitchEstimateStatus::NotEstimated;
    const double pitch = [&] {
        py::gil_scoped_release release;
        BlobAnalysis analysis;
        const double estimate = source.IsFile() ? analysis.EstimatePitch(source.file.c_str(), axis)
                                                : analysis.EstimatePitch(source.Data(), source.width, source.height, axis);
        status = static_cast<vellumor::PitchEstimateStatus>(analysis.GetPitchEstimateStatus());
        return estimate;
    }();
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

constexpr char kEstimatePitchDoc[] = R"(The period in pixels of the pattern of image along direction ("x" or
"y"), to a fraction of a pixel: the smallest distance at which the pattern repeats,
not a multiple of it nor the cell's own sub-structure. 0.0 when the image shows
no repetition along that axis (a plain, noisy or random image).

image: a file path or a 2-D uint8 numpy array, as for BlobAnalysis.run.
The interpreter lock is released while the library works.)";

constexpr char kRunDoc[] = R"(Compares the periodic pattern of image with itself one pitch away, then
thresholds, selects and measures the blobs; returns a Result.

image: a file path (str, bytes or os.PathLike) or a 2-D uint8 numpy array (a C-ordered
array is read in place, any other layout is copied once).
direction: "x" or "y", the axis along which the pattern repeats.
pitch: the repeat distance in pixels along that axis (may be fractional).
threshold: None for the automatic threshold, or a fixed level 0..255.
group: a distance D in pixels; above 0 the kept blobs with a gap of at most D
between them form one defect, and the Result has one row per defect (count,
features of the union of its pieces, pieces); 0 gives one row per kept blob.
The interpreter lock is released while the library works.)";

constexpr char kOnlyDoc[] = R"(Thresholds, selects and measures the blobs of image as it is, without
the comparison; returns a Result. image and threshold as for run.)";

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
    // The rules of teaching (vellumor/Teaching.h), for vellumor.calibrate.
    m.attr("PITCH_ACCURACY") = vellumor::kPitchAccuracy;
    m.attr("PITCH_AGREEMENT") = vellumor::kPitchAgreement;
    m.attr("PITCH_DECIMALS") = vellumor::kPitchDecimals;
    m.attr("MIN_DEFAULT_MARGIN") = vellumor::kMinDefaultMargin;
    m.def("estimate_pitch", &EstimatePitch, py::arg("image"), py::arg("direction") = "x", kEstimatePitchDoc);
    binding::DefineCalibration(m);

    binding::DefineVerdictRules(m);

    py::class_<binding::Result>(m, "Result", "What a run found: the kept blobs and their features.")
        .def_property_readonly("count", &binding::Result::Count, "Number of kept blobs.")
        .def_property_readonly("threshold", &binding::Result::Threshold, "Grey level the run binarized with.")
        .def_property_readonly("features", &binding::Result::Features,
                               "Dict from each listed feature name to a 1-D array, one value per kept blob in blob order.")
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
               const binding::PitchArg& pitch, const binding::ThresholdArg& threshold, double group) {
                const Scan scan{binding::ToDirection(direction.object), binding::ToPitch(pitch.object)};
                return self.Analyse(image.object, scan, threshold.object, group);
            },
            py::arg("image"), py::arg("direction"), py::arg("pitch"), py::arg("threshold") = py::none(),
            py::arg("group") = 0.0, kRunDoc)
        .def(
            "only_blob_analysis",
            [](Analysis& self, const binding::ImageArg& image, const binding::ThresholdArg& threshold, double group) {
                return self.Analyse(image.object, std::nullopt, threshold.object, group);
            },
            py::arg("image"), py::arg("threshold") = py::none(), py::arg("group") = 0.0, kOnlyDoc);

    binding::AddTextSignatures(m);
}
