// The outcome of one run for Python: what the library answers is gathered
// while the object is still locked (without the interpreter lock), then turned
// into a Result with numpy arrays.
#ifndef VELLUMOR_PYTHON_ANALYSIS_RESULT_H
#define VELLUMOR_PYTHON_ANALYSIS_RESULT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "vellumor/BlobAnalysis.h"
#include "vellumor/PixelBuffer.h"

namespace binding {

namespace py = pybind11;

/* One listed feature's values, one per kept blob in blob order. */
struct FeatureColumn {
    std::string name;
    bool integer;               //!< the vocabulary gives whole numbers for it
    std::vector<std::uint32_t> values;  //!< the table's 32-bit integers or floats, one per blob
};

/* Everything a Result shows, read from the object right after its run. */
struct RunRecord {
    int count = 0;                          //!< kept blobs; -1 when the table ran out of memory
    int threshold = 0;                      //!< level the run binarized with
    std::vector<FeatureColumn> columns;     //!< listed features, in list order
    bool grouped = false;                   //!< the rows are defects (a grouping distance above 0)
    std::vector<std::int32_t> pieces;       //!< per defect, its kept blobs; empty unless grouped
    int width = 0;                          //!< of the analysed image; 0 when the run made none
    int height = 0;
    bool made = false;                      //!< the run made an analysed image
    std::unique_ptr<vellumor::PixelBuffer> analysed;  //!< width x height bytes shared with the object, when kept
};

/* The names of the object's feature list, in list order. */
std::vector<std::string> ListedFeatures(const BlobAnalysis& analysis);

/* Reads count, threshold, the listed features of every kept blob (of every defect, with its
   pieces, when grouped) and the analysed image. Runs under the object's lock and touches nothing
   of Python. */
RunRecord ReadRun(BlobAnalysis& analysis, bool grouped = false, bool keepAnalysed = true);

/* What run and only_blob_analysis return. The numpy arrays are made when they are first
   read, so a run whose features are not looked at costs no arrays. */
class Result {
public:
    explicit Result(RunRecord record);
    /* A Result made again from its pickled state. */
    Result(int count, int threshold, py::dict features, py::object analysed, py::object pieces = py::none());

    int Count() const { return record_.count; }
    int Threshold() const { return record_.threshold; }
    /* Dict from each listed feature name to a 1-D array, one value per kept blob. */
    const py::dict& Features();
    /* The analysed image as a 2-D uint8 array, kept blobs 255 (owning the record's pixels); a 0 x 0
       array when the run's caller did not keep it. */
    const py::object& Analysed();
    /* Per defect, its number of kept blobs (1-D int32 array); None unless the run grouped. */
    const py::object& Pieces();

    /* One row per kept blob, one column per listed feature (pandas needed). */
    py::object ToPandas();
    std::string Repr() const;
    /* (count, threshold, features, analysed, pieces), so that results cross process boundaries. */
    py::tuple State();

private:
    RunRecord record_;
    py::dict features_;
    py::object analysed_;
    py::object pieces_ = py::none();
    bool made_ = false;  //!< features_ and analysed_ are made
};

/* The vocabulary as Python sees it: {"M_AREA": int, ..., "M_COMPACTNESS": float, ...}. */
py::dict FeatureTypes();

/* Whether the vocabulary knows name, and whether its values are whole numbers. */
bool KnownFeature(const std::string& name, bool* integer);

}  // namespace binding

#endif
