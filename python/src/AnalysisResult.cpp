// Reading a run's answers from the library and presenting them as numpy arrays.
#include "AnalysisResult.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "vellumor/Features.h"
#include "vellumor/Results.h"
#include "vellumor/Limits.h"

namespace binding {

namespace {



FeatureColumn ReadColumn(BlobAnalysis& analysis, const std::string& name, int count, bool grouped) {
    FeatureColumn column{name, false, std::vector<std::uint32_t>(static_cast<std::size_t>(count))};
    KnownFeature(name, &column.integer);
    if (grouped) {
        vellumor::CopyDefectFeatureColumn(analysis, name.c_str(), column.values.data(), count);
    } else {
        vellumor::CopyBlobFeatureColumn(analysis, name.c_str(), column.values.data(), count);
    }
    return column;
}

/* The table's 32-bit values of a column as an array of T (std::int32_t or float). */
template <class T>
py::array_t<T> ColumnArray(const std::vector<std::uint32_t>& values) {
    static_assert(sizeof(T) == sizeof(std::uint32_t), "the table holds 32-bit values");
    py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
    if (!values.empty()) std::memcpy(array.mutable_data(), values.data(), values.size() * sizeof(T));
    return array;
}

/* The analysed pixels as a height x width array that owns a copy of them, made now from the pixels
   the record shares with its object (a Result whose arrays are never read copies nothing); when
   the array dies, its buffer goes back to the library's pixel memory. */
py::array AnalysedArray(RunRecord& record) {
    auto copy = std::make_unique<vellumor::PixelBuffer>();
    {
        py::gil_scoped_release release;
        if (!copy->Allocate(record.width, record.height)) throw std::bad_alloc();
        std::memcpy(copy->Data(), record.analysed->Data(), copy->Size());
    }
    record.analysed.reset();
    auto* pixels = copy.release();
    py::capsule owner(pixels, [](void* buffer) { delete static_cast<vellumor::PixelBuffer*>(buffer); });
    return py::array_t<std::uint8_t>({static_cast<py::ssize_t>(record.height), static_cast<py::ssize_t>(record.width)},
                                     pixels->Data(), owner);
}

}  // namespace

bool KnownFeature(const std::string& name, bool* integer) {
    // A name with a NUL inside is no feature name, though its C text may be one.
    const int index = name.find('\0') == std::string::npos ? vellumor::KnownFeatureIndex(name.c_str()) : -1;
    if (index >= 0 && integer != nullptr) *integer = vellumor::KnownFeatureIsInteger(index);
    return index >= 0;
}

py::dict FeatureTypes() {
    py::dict types;
    const py::object builtins = py::module_::import("builtins");
    for (int i = 0; i < vellumor::KnownFeatureCount(); ++i) {
        types[vellumor::KnownFeatureName(i)] = builtins.attr(vellumor::KnownFeatureIsInteger(i) ? "int" : "float");
    }
    return types;
}

std::vector<std::string> ListedFeatures(const BlobAnalysis& analysis) {
    const std::size_t listed = static_cast<std::size_t>(std::clamp(analysis.featureCount, std::int32_t{0}, static_cast<std::int32_t>(vellumor::kMaxFeatures)));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < listed; ++i) {
        const char* text = analysis.featureNames[i];
        names.emplace_back(text, strnlen(text, vellumor::kMaxFeatureNameLength + 1));
    }
    return names;
}

RunRecord ReadRun(BlobAnalysis& analysis, bool grouped, bool keepAnalysed) {
    RunRecord record;
    record.grouped = grouped;
    record.count = grouped ? analysis.GetDefectCount() : analysis.GetBlobCount();
    record.threshold = analysis.threshold;
    for (const std::string& name : ListedFeatures(analysis)) {
        record.columns.push_back(ReadColumn(analysis, name, std::max(record.count, 0), grouped));
    }
    for (int d = 0; grouped && d < record.count; ++d) record.pieces.push_back(analysis.GetDefectBlobCount(d));
    record.made = vellumor::AnalysedImageSize(analysis, &record.width, &record.height);
    if (record.made && keepAnalysed) {
        // Shared with the object, copied only when the array is made.
        record.analysed = std::make_unique<vellumor::PixelBuffer>();
        if (!vellumor::ShareAnalysedImage(analysis, *record.analysed)) throw std::bad_alloc();
    }
    return record;
}

Result::Result(RunRecord record) : record_(std::move(record)) {}

Result::Result(int count, int threshold, py::dict features, py::object analysed, py::object pieces)
    : features_(std::move(features)), analysed_(std::move(analysed)), pieces_(std::move(pieces)), made_(true) {
    record_.count = count;
    record_.threshold = threshold;
    record_.grouped = !pieces_.is_none();
}

py::tuple Result::State() {
    return py::make_tuple(Count(), Threshold(), Features(), Analysed(), Pieces());
}

const py::object& Result::Pieces() {
    if (record_.grouped && pieces_.is_none()) {
        py::array_t<std::int32_t> pieces(static_cast<py::ssize_t>(record_.pieces.size()));
        std::copy(record_.pieces.begin(), record_.pieces.end(), pieces.mutable_data());
        pieces_ = std::move(pieces);
    }
    return pieces_;
}

const py::dict& Result::Features() {
    if (!made_) {
        for (const FeatureColumn& column : record_.columns) {
            features_[py::str(column.name)] = column.integer ? py::array(ColumnArray<std::int32_t>(column.values))
                                                             : py::array(ColumnArray<float>(column.values));
        }
        analysed_ = record_.analysed ? py::object(AnalysedArray(record_))
                    : record_.made   ? py::object(py::array_t<std::uint8_t>(std::vector<py::ssize_t>{0, 0}))
                                     : py::object(py::none());
        record_.columns.clear();
        made_ = true;
    }
    return features_;
}

const py::object& Result::Analysed() {
    Features();
    return analysed_;
}

py::object Result::ToPandas() {
    py::module_ pandas;
    try {
        pandas = py::module_::import("pandas");
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_ImportError)) throw;
        throw py::import_error("Result.to_pandas needs pandas (Debian package python3-pandas)");
    }
    const py::dict& features = Features();
    // Blobs (and defects) are numbered from 1, as the hosts number them; features[name][n - 1] is
    // the value of number n.
    const py::object blobs =
        pandas.attr("RangeIndex")(1, Count() + 1, py::arg("name") = record_.grouped ? "defect" : "blob");
    // The threshold the run binarized at comes first, so that every table says what it was made with;
    // then the pieces of a defect and the features. The dict keeps this order, which the columns
    // take; naming them again would make pandas realign every column.
    py::dict columns;
    py::array_t<std::int32_t> threshold(static_cast<py::ssize_t>(Count()));
    std::fill(threshold.mutable_data(), threshold.mutable_data() + Count(), static_cast<std::int32_t>(Threshold()));
    columns["threshold"] = threshold;
    if (record_.grouped) columns["pieces"] = Pieces();
    for (const auto& item : features) columns[item.first] = item.second;
    return pandas.attr("DataFrame")(columns, py::arg("index") = blobs);
}

std::string Result::Repr() const {
    const int count = Count();
    const std::size_t listed = made_ ? py::len(features_) : record_.columns.size();
    const std::string rows = record_.grouped ? " defect" : " kept blob";
    return "<vellumor.Result: " + std::to_string(count) + rows + (count == 1 ? "" : "s") + ", threshold " +
           std::to_string(Threshold()) + ", " + std::to_string(listed) + " features>";
}

}  // namespace binding
