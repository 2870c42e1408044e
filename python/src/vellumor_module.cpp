// _vellumor: BlobAnalysis for Python. Images come in as file paths or numpy
// arrays, results go out as a Result of numpy arrays; runs release the
// interpreter lock, and each object is used by one thread at a time.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <sys/stat.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "AnalysisResult.h"
#include "BindingSupport.h"
#include "CalibrationBinding.h"
#include "ImageArgument.h"
#include "TypedArguments.h"
#include "vellumor/AnalysisDetails.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Limits.h"
#include "vellumor/Teaching.h"

namespace py = pybind11;

namespace {

/* Scan axis and pitch of a run with comparison. */
struct Scan {
    int direction;  //!< the library's code: 0 along X, 1 along Y
    double pitch;
};

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

/* ValueError unless the pitch compares something along the scan axis of a width x height image. */
void RequireComparingPitch(const Scan& scan, int width, int height) {
    const int extent = scan.direction == 0 ? width : height;
    if (vellumor::ComparedWholePitch(scan.pitch, extent) > 0) return;
    throw py::value_error("pitch " + py::cast<std::string>(py::repr(py::float_(scan.pitch))) + " compares nothing on an image " +
                          std::to_string(extent) + " pixels " + (scan.direction == 0 ? "wide" : "high") +
                          ": the comparison along " + (scan.direction == 0 ? "x" : "y") +
                          " needs a whole pitch of at least 1 that fits three times into the image");
}

/* The first name of a feature list file that the vocabulary does not know; empty when all are known.
   The file is read by a scratch object, so the caller's object keeps its list. */
std::string FirstUnknownFeature(const std::string& path) {
    BlobAnalysis scratch;
    scratch.SelectFeature(path.c_str());
    for (const std::string& name : binding::ListedFeatures(scratch)) {
        if (!binding::KnownFeature(name, nullptr)) return name;
    }
    return std::string();
}

/* A BlobAnalysis with the lock that keeps it to one thread at a time. */
class Analysis {
public:
    void SelectFeatures(const binding::PathArg& path) {
        const std::string file = binding::PathText(path.object, "path");
        binding::RequireReadableFile(file);
        const std::string unknown = binding::WithoutInterpreterLock(mutex_, [&] {
            std::string name = FirstUnknownFeature(file);
            if (name.empty()) analysis_.SelectFeature(file.c_str());
            return name;
        });
        if (!unknown.empty()) {
            throw py::value_error("feature list file " + Quoted(file) + ": " + Quoted(unknown) +
                                  " is not a known feature name (names are case-sensitive; vellumor.FEATURES "
                                  "lists them)");
        }
    }

    void SelectRule(const binding::PathArg& path) {
        const std::string file = binding::PathText(path.object, "path");
        binding::RequireReadableFile(file);
        binding::WithoutInterpreterLock(mutex_, [&] { analysis_.Select(file.c_str()); });
    }

    /* Sets the folder save_analysed_image writes into; ValueError, keeping the old folder, when
       the library would not keep the whole path. */
    void SetAnalysedImageDir(const binding::PathArg& path) {
        const std::string folder = binding::PathText(path.object, "path");
        // The library joins folder and name with a separator: an empty folder would mean the root.
        if (folder.empty()) throw py::value_error("analysed image folder must not be empty (\".\" is the current one)");
        if (folder.size() > vellumor::kMaxFolderLength) {
            throw py::value_error("analysed image folder " + Quoted(folder) + " is longer than the " +
                                  std::to_string(vellumor::kMaxFolderLength) + " bytes the library keeps");
        }
        binding::WithoutInterpreterLock(mutex_, [&] { analysis_.SetAnalyzedImgDir(folder.c_str()); });
    }

    std::string AnalysedImageDir() {
        return binding::WithoutInterpreterLock(mutex_, [&] {
            return std::string(analysis_.analyzedImgDir != nullptr ? analysis_.analyzedImgDir : "");
        });
    }

    /* Writes the analysed image of the last run as BMP into the folder; returns the path written.
       The library reports nothing, so the file is looked at before and after: OSError unless a new
       file stands there afterwards. */
    std::string SaveAnalysedImage(const binding::PathArg& fileName) {
        const std::string name = binding::PathText(fileName.object, "file_name");
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
            throw py::value_error("file_name must be a plain file name, not " + Quoted(name) +
                                  " (set_analysed_image_dir chooses the folder)");
        }
        enum class Saved { Written, NoRun, NotWritten };
        std::string path;
        const Saved saved = binding::WithoutInterpreterLock(mutex_, [&] {
            if (!vellumor::AnalysedImageSize(analysis_, nullptr, nullptr)) return Saved::NoRun;
            path = std::string(analysis_.analyzedImgDir != nullptr ? analysis_.analyzedImgDir : "") + "/" + name;
            const std::optional<FileIdentity> before = IdentityOf(path);
            analysis_.SaveAnalysedImage(name.c_str());
            const std::optional<FileIdentity> after = IdentityOf(path);
            return after && after != before ? Saved::Written : Saved::NotWritten;
        });
        if (saved == Saved::NoRun) throw std::runtime_error("save_analysed_image needs a run that made an analysed image first");
        if (saved == Saved::NotWritten) binding::Raise(PyExc_OSError, "the analysed image was not written to " + Quoted(path));
        return path;
    }

    std::vector<std::string> Features() {
        return binding::WithoutInterpreterLock(mutex_, [&] { return binding::ListedFeatures(analysis_); });
    }

    binding::Result Analyse(const py::handle& image, const std::optional<Scan>& scan, const py::handle& threshold) {
        const binding::ImageArgument source = binding::ToImageArgument(image);
        const binding::ThresholdArgument level = binding::ToThresholdArgument(threshold);
        if (scan && !source.IsFile()) RequireComparingPitch(*scan, source.width, source.height);
        int width = 0;
        int height = 0;
        binding::RunRecord record = binding::WithoutInterpreterLock(mutex_, [&] {
            RunLibrary(source, scan, level);
            width = analysis_.imageSizeX;
            height = analysis_.imageSizeY;
            return binding::ReadRun(analysis_);
        });
        if (!record.analysed) {
            if (source.IsFile()) throw py::value_error("image file " + Quoted(source.file) + " cannot be read as an image");
            binding::Raise(PyExc_MemoryError, "no memory for the images of a " + std::to_string(source.width) + " x " +
                                                  std::to_string(source.height) + " analysis");
        }
        if (record.count < 0) binding::Raise(PyExc_MemoryError, "the run failed, its blobs are unknown: memory ran short");
        if (scan && source.IsFile()) RequireComparingPitch(*scan, width, height);
        return binding::Result(std::move(record));
    }

private:
    /* What tells a newly written file from the one that stood there before: its inode and its
       modification time. */
    using FileIdentity = std::pair<ino_t, std::int64_t>;

    /* The identity of a regular file; none when there is no such file. */
    static std::optional<FileIdentity> IdentityOf(const std::string& path) {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
        const std::int64_t modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        return FileIdentity{status.st_ino, modified};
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
        throw py::value_error("image file " + Quoted(source.file) + " cannot be read as an image");
    }
    if (status == vellumor::PitchEstimateStatus::BeyondPixelLimit) {
        throw py::value_error("image " + (source.IsFile() ? Quoted(source.file) + " " : std::string()) +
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

image: a file path (str or os.PathLike) or a 2-D uint8 numpy array (a C-ordered
array is read in place, any other layout is copied once).
direction: "x" or "y", the axis along which the pattern repeats.
pitch: the repeat distance in pixels along that axis (may be fractional).
threshold: None for the automatic threshold, or a fixed level 0..255.
The interpreter lock is released while the library works.)";

constexpr char kOnlyDoc[] = R"(Thresholds, selects and measures the blobs of image as it is, without
the comparison; returns a Result. image and threshold as for run.)";

}  // namespace

PYBIND11_MODULE(_vellumor, m) {
    binding::PrepareNumpy();
    m.doc() = "Blob analysis of the vellumor library.";
    m.attr("__version__") = PACKAGE_VERSION;
    m.attr("FEATURES") = binding::FeatureTypes();
    // The rules of teaching (vellumor/Teaching.h), for vellumor.calibrate.
    m.attr("PITCH_ACCURACY") = vellumor::kPitchAccuracy;
    m.attr("PITCH_AGREEMENT") = vellumor::kPitchAgreement;
    m.attr("PITCH_DECIMALS") = vellumor::kPitchDecimals;
    m.attr("MIN_DEFAULT_MARGIN") = vellumor::kMinDefaultMargin;
    m.def("estimate_pitch", &EstimatePitch, py::arg("image"), py::arg("direction") = "x", kEstimatePitchDoc);
    binding::DefineCalibration(m);

    py::class_<binding::Result>(m, "Result", "What a run found: the kept blobs and their features.")
        .def_property_readonly("count", &binding::Result::Count, "Number of kept blobs.")
        .def_property_readonly("threshold", &binding::Result::Threshold, "Grey level the run binarized with.")
        .def_property_readonly("features", &binding::Result::Features,
                               "Dict from each listed feature name to a 1-D array, one value per kept blob in blob order.")
        .def_property_readonly("analysed", &binding::Result::Analysed,
                               "The analysed image: 2-D uint8 array, kept blobs 255, everything else 0.")
        .def("to_pandas", &binding::Result::ToPandas,
             "A pandas DataFrame: one row per kept blob, one column per listed feature.")
        .def("__repr__", &binding::Result::Repr)
        .def(py::pickle([](binding::Result& self) { return self.State(); },
                        [](const py::tuple& state) {
                            if (py::len(state) != 4) throw py::value_error("not the state of a vellumor.Result");
                            return binding::Result(state[0].cast<int>(), state[1].cast<int>(),
                                                   state[2].cast<py::dict>(), state[3].cast<py::object>());
                        }));

    py::class_<Analysis>(m, "BlobAnalysis", "Finds and measures the blobs of 8-bit grey images.")
        .def(py::init<>())
        .def("select_features", &Analysis::SelectFeatures, py::arg("path"),
             "Reads the feature list file (SelectFeature): the features each run measures.")
        .def("select_rule", &Analysis::SelectRule, py::arg("path"),
             "Reads the blob selection rule file (Select).")
        .def("set_analysed_image_dir", &Analysis::SetAnalysedImageDir, py::arg("path"),
             "Sets the folder save_analysed_image writes into.")
        .def_property_readonly("analysed_image_dir", &Analysis::AnalysedImageDir)
        .def("save_analysed_image", &Analysis::SaveAnalysedImage, py::arg("file_name"),
             "Writes the analysed image of the last run as BMP into the analysed image folder; returns its path.")
        .def_property_readonly("features", &Analysis::Features, "The listed feature names, in list order.")
        .def(
            "run",
            [](Analysis& self, const binding::ImageArg& image, const binding::DirectionArg& direction,
               const binding::PitchArg& pitch, const binding::ThresholdArg& threshold) {
                const Scan scan{binding::ToDirection(direction.object), binding::ToPitch(pitch.object)};
                return self.Analyse(image.object, scan, threshold.object);
            },
            py::arg("image"), py::arg("direction"), py::arg("pitch"), py::arg("threshold") = py::none(), kRunDoc)
        .def(
            "only_blob_analysis",
            [](Analysis& self, const binding::ImageArg& image, const binding::ThresholdArg& threshold) {
                return self.Analyse(image.object, std::nullopt, threshold.object);
            },
            py::arg("image"), py::arg("threshold") = py::none(), kOnlyDoc);

    binding::AddTextSignatures(m);
}
