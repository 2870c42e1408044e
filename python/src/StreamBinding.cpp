// BlobStream for Python: begin, push lines as numpy arrays (the interpreter lock
// released while the library works on them), end; each call gives the blobs it
// finished as a StreamResult of numpy arrays.
#include "StreamBinding.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "AnalysisResult.h"
#include "BindingSupport.h"
#include "ComparisonArguments.h"
#include "ImageArgument.h"
#include "LibraryVerdicts.h"
#include "TypedArguments.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/BlobStream.h"
#include "vellumor/Features.h"
#include "vellumor/Limits.h"
#include "vellumor/TextChecks.h"

namespace py = pybind11;

namespace binding {
namespace {

/* The blobs one call of a stream finished: their listed features and first lines. */
class StreamResult {
public:
    // Both vectors are taken by value and moved in, so Finished hands over what it gathered
    // without copying it.
    StreamResult(std::vector<FeatureColumn> columns, std::vector<std::int64_t> firstLines)
        : columns_(std::move(columns)), firstLines_(std::move(firstLines)) {}

    // Counted from firstLines_ because columns_ is emptied by Features and may hold no column to
    // measure.
    int Count() const { return static_cast<int>(firstLines_.size()); }

    // The dict is built at the first access and kept, so later accesses give Python the same dict
    // object. An entry that the caller changes in it therefore also shows up in a later ToPandas.
    const py::dict& Features() {
        if (!made_) {
            for (const FeatureColumn& column : columns_) {
                // Both dtypes are four bytes wide, like the words of a column, so the bytes can be
                // copied over without converting them.
                py::array values = column.integer ? py::array(py::dtype::of<std::int32_t>(), Count())
                                                  : py::array(py::dtype::of<float>(), Count());
                // A call that finished no blob has empty columns, whose data() may be null.
                if (!column.values.empty()) {
                    // The array has room for Count() items and the byte count comes from the
                    // column. The two agree because Finished stores one word per blob in a column
                    // and one first line per blob: 3 blobs give 12 bytes for 3 items.
                    std::memcpy(values.mutable_data(), column.values.data(), column.values.size() * sizeof(std::uint32_t));
                }
                features_[py::str(column.name)] = values;
            }
            // Cleared after the loop, not inside it: if making an array throws, columns_ is still
            // whole and made_ still false, so the next access starts again from the first column.
            columns_.clear();
            made_ = true;
        }
        return features_;
    }

    // Makes a new array at each access, unlike Features, so writing into a returned array does not
    // change the result object.
    py::array_t<std::int64_t> FirstLine() const {
        py::array_t<std::int64_t> lines(static_cast<py::ssize_t>(firstLines_.size()));
        std::copy(firstLines_.begin(), firstLines_.end(), lines.mutable_data());
        return lines;
    }

    // Puts first_line before the features and keeps the features in the order of the dict, which
    // is the order of the list the stream was made with.
    py::object ToPandas() {
        py::module_ pandas;
        try {
            // Imported when the method is called, so the module itself loads on a machine without
            // pandas.
            pandas = py::module_::import("pandas");
        } catch (py::error_already_set& error) {
            // Only ImportError and its subclasses are turned into the message below; another error
            // raised while pandas loads reaches the caller unchanged.
            if (!error.matches(PyExc_ImportError)) throw;
            throw py::import_error("StreamResult.to_pandas needs pandas (Debian package python3-pandas)");
        }
        py::dict columns;
        columns["first_line"] = FirstLine();
        // Goes through Features() and not features_, which stays empty until the first access has
        // filled it.
        for (const auto& item : Features()) columns[item.first] = item.second;
        return pandas.attr("DataFrame")(columns, py::arg("index") = pandas.attr("RangeIndex")(Count(), py::arg("name") = "blob"));
    }

    // Needs just the count, so printing a result builds no arrays. One blob reads "1 finished
    // blob"; 0 and 2 take the plural.
    std::string Repr() const {
        return "<vellumor.StreamResult: " + std::to_string(Count()) + " finished blob" + (Count() == 1 ? "" : "s") + ">";
    }

private:
    // Raw 32-bit words, one vector per feature, until Features has turned them into arrays; empty
    // afterwards.
    std::vector<FeatureColumn> columns_;
    std::vector<std::int64_t> firstLines_;
    // A Python object even while empty, so a StreamResult may be made, moved or destroyed only
    // with the interpreter lock held. Finished therefore makes it after its locked part.
    py::dict features_;
    bool made_ = false;
};

/* Raises the exception of a stream's negative code. */
[[noreturn]] void RaiseCode(const char* call, int code) {
    // The message starts with the Python name of the method, as in "BlobStream.push: ". In Python,
    // kOutOfMemory becomes MemoryError, kNotStarted RuntimeError and the remaining codes
    // ValueError.
    const std::string message = std::string("BlobStream.") + call + ": " + BlobStream::Describe(code);
    if (code == BlobStream::kOutOfMemory) Raise(PyExc_MemoryError, message);
    if (code == BlobStream::kNotStarted) throw std::runtime_error(message);
    throw py::value_error(message);
}

/* The whole content of a configuration file. */
std::string FileText(const std::string& path) {
    // Binary mode keeps the bytes as they are in the file. A file that cannot be opened gives an
    // empty string and no error, so the caller has to rule that out beforehand.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One stream with the feature names it reports. Library calls on the stream run under mutex_ with
// the interpreter lock released, so the code inside those lambdas must not touch Python objects;
// arguments are converted before and results wrapped after.
class Stream {
public:
    // Both paths are converted and tested for reading before either content is looked at, and each
    // text is checked before the library selects its file. The results of SelectFeature and Select
    // are not looked at here, so a bad file has to be stopped by the checks above them.
    Stream(const PathArg& features, const PathArg& rule) {
        const std::string featureFile = PathText(features.object, "features");
        const std::string ruleFile = PathText(rule.object, "rule");
        RequireReadableFile(featureFile);
        RequireReadableFile(ruleFile);
        BlobAnalysis analysis;
        const vellumor::TextCheck featureCheck = vellumor::CheckFeatureList(FileText(featureFile));
        RequireValidText(TextKind::FeatureList, featureFile, featureCheck);
        const vellumor::TextCheck ruleCheck = vellumor::CheckRuleFile(FileText(ruleFile));
        RequireValidText(TextKind::RuleFile, ruleFile, ruleCheck);
        analysis.SelectFeature(featureFile.c_str());
        analysis.Select(ruleFile.c_str());
        // Read after SelectFeature, since it asks the analysis for its list. The order of these
        // names becomes the order of the columns and of the features dict.
        names_ = ListedFeatures(analysis);
        // Made last, when the analysis holds both the feature list and the rule.
        stream_ = std::make_unique<BlobStream>(analysis);
    }

    void Begin(int width, const DirectionArg& direction, const PitchArg& pitch, const ThresholdArg& threshold,
               const RepeatsArg& repeats, const std::string& interpolation, double crossOffset, double pitch2,
               double crossOffset2, const std::string& combine) {
        // The arguments are Python objects, so they are turned into C++ values here, while the
        // interpreter lock is still held.
        const vellumor::ComparisonSettings settings =
            ToComparisonSettings(ToDirection(direction.object), ToPitch(pitch.object), repeats.object, interpolation,
                                 crossOffset, pitch2, crossOffset2, combine);
        const unsigned char level = FixedThreshold(threshold);
        const int code = WithoutInterpreterLock(mutex_, [&] { return stream_->Begin(width, settings, level); });
        if (code < 0) RaiseCode("begin", code);
        // Set after the code was checked, so a begin that fails leaves the earlier width in force
        // for Lines.
        width_ = width;
    }

    void BeginWithoutComparison(int width, const ThresholdArg& threshold) {
        // Same order as in Begin: convert the threshold, start the stream without the interpreter
        // lock, then keep the width if that succeeded.
        const unsigned char level = FixedThreshold(threshold);
        const int code = WithoutInterpreterLock(mutex_, [&] { return stream_->BeginWithoutComparison(width, level); });
        if (code < 0) RaiseCode("begin_without_comparison", code);
        width_ = width;
    }

    StreamResult Push(const py::handle& lines) {
        // This reference keeps the pixels alive for the whole call, while other Python threads may
        // run and drop theirs. For an array that is already C-ordered it is the caller's own
        // memory and not a copy.
        const py::array pixels = Lines(lines);
        const auto* data = static_cast<const unsigned char*>(pixels.data());
        const int count = static_cast<int>(pixels.shape(0));
        return Finished("push", [&] { return stream_->Push(data, count); });
    }

    StreamResult End() {
        // Goes through Finished like push, so the last blobs come back in the same form. width_
        // keeps its value, and Lines goes on comparing with it until another begin succeeds.
        return Finished("end", [&] { return stream_->End(); });
    }

    void SetThreads(int threads) {
        // Takes the same mutex as push, so it waits for a call that another thread has running on
        // this stream.
        WithoutInterpreterLock(mutex_, [&] { stream_->SetThreads(threads); });
    }

private:
    /* A fixed threshold 0..255; a stream has no automatic one. */
    static unsigned char FixedThreshold(const ThresholdArg& threshold) {
        // ThresholdArg lets None through, so it is refused here, before the value is converted and
        // its fixed level read.
        if (threshold.object.is_none()) {
            throw py::value_error("a stream needs a fixed threshold 0.." + std::to_string(vellumor::kMaxThreshold) +
                                  ": it has no whole histogram to choose one from");
        }
        return ToThresholdArgument(threshold.object).fixed;
    }

    /* A 2-D uint8 array of whole lines of the stream's width, C-ordered (copied once otherwise). */
    py::array Lines(const py::handle& lines) const {
        // A list or a bytes object is refused and not converted; the message names the type that
        // was passed.
        if (!py::isinstance<py::array>(lines)) {
            throw py::type_error("lines must be a 2-D uint8 numpy array, not " +
                                 std::string(py::str(py::type::of(lines).attr("__name__"))));
        }
        const py::array given = py::reinterpret_borrow<py::array>(lines);
        // The number of dimensions has to be settled before shape(1) is read below, because a
        // one-dimensional array has no such axis.
        if (!given.dtype().is(py::dtype::of<std::uint8_t>()) || given.ndim() != 2) {
            throw py::type_error("lines must be a 2-D uint8 numpy array (lines x width)");
        }
        // Until a begin has succeeded width_ is 0 and this comparison is skipped; the push then
        // goes on to the library, whose code decides.
        if (width_ > 0 && given.shape(1) != width_) {
            throw py::value_error("lines of " + std::to_string(given.shape(1)) + " pixels in a stream of " +
                                  std::to_string(width_) + "-pixel lines");
        }
        // Push hands the number of lines to the library as an int, and 0x7fffffff (2147483647) is
        // the largest one, so the cast there loses nothing.
        if (given.shape(0) > 0x7fffffff) throw py::value_error("too many lines in one push");
        // The library gets one pointer and reads the lines from it one after another. A view such
        // as a[:, ::2] or a transposed array has gaps or another order in memory and is copied
        // into a contiguous array first.
        return py::array::ensure(given, py::array::c_style);
    }

    /* Runs a call that finishes blobs and reads them, without the interpreter lock. */
    template <class Call>
    StreamResult Finished(const char* name, Call call) {
        // Plain C++ containers, because they are filled while the interpreter lock is released;
        // the numpy arrays are made later, in Features and FirstLine.
        std::vector<FeatureColumn> columns;
        std::vector<std::int64_t> firstLines;
        // The call and the reading of its blobs share one hold of the mutex. With two separate
        // holds, a push from another thread could change the finished blobs between them.
        const int code = WithoutInterpreterLock(mutex_, [&] {
            const int finished = call();
            // A negative code leaves both vectors empty and is raised further down, once the
            // interpreter lock is held again.
            if (finished < 0) return finished;
            for (const std::string& feature : names_) {
                const int index = vellumor::KnownFeatureIndex(feature.c_str());
                // A name without a known index is read as a float; testing index first keeps a
                // negative one away from KnownFeatureIsInteger.
                FeatureColumn column{feature, index >= 0 && vellumor::KnownFeatureIsInteger(index), {}};
                for (int b = 0; b < finished; ++b) {
                    // One word type carries both kinds of value by its bit pattern: the integer 1
                    // is kept as 0x00000001 and the float 1.0 as 0x3f800000. Features copies the
                    // bytes into an array of the matching dtype, which gives the same value back.
                    std::uint32_t bits;
                    if (column.integer) {
                        const auto whole = static_cast<std::int32_t>(stream_->FinishedIntegerFeatureValue(b, feature.c_str()));
                        std::memcpy(&bits, &whole, sizeof bits);
                    } else {
                        const float real = stream_->FinishedFeatureValue(b, feature.c_str());
                        std::memcpy(&bits, &real, sizeof bits);
                    }
                    column.values.push_back(bits);
                }
                // Added even when no blob was finished, so the dict still has an entry for the
                // feature, with an empty array.
                columns.push_back(std::move(column));
            }
            // Runs through the blobs in the same order as the columns, so item b of first_line and
            // of a feature array belong to the same blob.
            for (int b = 0; b < finished; ++b) firstLines.push_back(stream_->FinishedFirstLine(b));
            return finished;
        });
        if (code < 0) RaiseCode(name, code);
        return StreamResult(std::move(columns), std::move(firstLines));
    }

    std::vector<std::string> names_;
    std::unique_ptr<BlobStream> stream_;
    // Pixels per line of the last begin that succeeded, 0 before the first.
    int width_ = 0;
    std::mutex mutex_;
};

constexpr char kStreamDoc[] = R"(Inspects an image that comes a few lines at a time (a line-scan camera, a
file larger than memory): BlobStream(features, rule) takes a feature list file and
a rule file; begin(width, direction, pitch, threshold) starts a stream of lines of
width pixels compared along direction ("x" or "y") with the pitch, at a fixed
threshold (and the keyword-only comparison settings of run: repeats,
interpolation, cross_offset, pitch2, cross_offset2, combine); push(lines) hands over a 2-D uint8 array of whole lines and returns the
blobs that no later line can touch (a StreamResult); end() compares the last lines
as the bottom border of an image and finishes every blob still open. The blobs and
their features are exactly those that run() gives for the whole image. The
interpreter lock is released while the library works.)";

}  // namespace

void DefineBlobStream(py::module_& m) {
    // Registered before BlobStream, so that the signatures pybind11 writes for push and end can
    // name the Python type StreamResult.
    py::class_<StreamResult>(m, "StreamResult", "The blobs one call of a BlobStream finished.")
        .def_property_readonly("count", &StreamResult::Count, "Number of blobs finished.")
        .def_property_readonly("features", &StreamResult::Features,
                               "Dict from each listed feature name to a 1-D array, one value per finished blob.")
        .def_property_readonly("first_line", &StreamResult::FirstLine,
                               "Stream line (from 0) of each blob's first pixel, int64.")
        .def("to_pandas", &StreamResult::ToPandas,
             "A pandas DataFrame: one row per finished blob, first_line and the listed features.")
        .def("__repr__", &StreamResult::Repr);

    py::class_<Stream>(m, "BlobStream", kStreamDoc)
        .def(py::init<const PathArg&, const PathArg&>(), py::arg("features"), py::arg("rule"))
        .def("begin", &Stream::Begin, py::arg("width"), py::arg("direction"), py::arg("pitch"), py::arg("threshold"),
             py::kw_only(), py::arg("repeats") = 1, py::arg("interpolation") = "bilinear", py::arg("cross_offset") = 0.0,
             py::arg("pitch2") = 0.0, py::arg("cross_offset2") = 0.0, py::arg("combine") = "neighbours",
             "Starts a stream of lines of width pixels, compared along direction with the pitch and the "
             "comparison settings as run takes them.")
        .def("begin_without_comparison", &Stream::BeginWithoutComparison, py::arg("width"), py::arg("threshold"),
             "Starts a stream whose lines are analysed as they are (as only_blob_analysis).")
        .def("push", &Stream::Push, py::arg("lines"),
             "Hands over whole lines (2-D uint8 array); returns the blobs this call finished.")
        .def("end", &Stream::End, "Ends the stream; returns the blobs this call finished.")
        .def("set_threads", &Stream::SetThreads, py::arg("threads"),
             "Threads the stream may use; the results are the same for every number.");
}

}  // namespace binding
