// The results of vellumor-inspect, printed as an aligned table or CSV. By
// default one row per kept blob (image, blob number from 1 as in the overlays,
// the value of each listed feature) and one row for an image without a kept
// blob (blob 0, no values); with the first-blob layout one row per image
// (image, number of kept blobs, the first blob's values). The CSV follows
// InspectCsvLayout.h.
#ifndef EXAMPLES_RESULT_TABLE_H
#define EXAMPLES_RESULT_TABLE_H

#include <ostream>
#include <string>
#include <vector>

#include "InspectCsvLayout.h"

/* What a row holds beyond its number and features: the pieces of a defect (per-defect layout)
   and the texts of the columns after the features. */
struct RowExtras {
    std::size_t pieces = 0;
    std::vector<std::string> trailing;
};

/* A feature's value as the table writes it: four decimals for a real-valued feature, a whole
   number for a count. */
std::string FeatureText(const std::string& feature, float value);

class ResultTable {
public:
    /* A table of these features; trailing names the columns after them (class, verdict, ...). */
    ResultTable(std::vector<std::string> features, RowLayout layout, std::vector<std::string> trailing = {});

    /* Adds an image with the values of its kept blobs: one vector per blob in the library's
       order, one value per feature. False, with the table as it was, when memory ran short. */
    bool AddImage(const std::string& image, const std::vector<std::vector<float>>& blobs);
    /* The same with each row's extras (one per blob or defect) and the trailing texts of the row
       of an image without any. */
    bool AddImage(const std::string& image, const std::vector<std::vector<float>>& blobs,
                  const std::vector<RowExtras>& extras, const std::vector<std::string>& emptyTrailing);
    /* Adds the rows of a table of the same features and layout after this table's rows. False,
       with the table as it was, when memory ran short. */
    bool Append(const ResultTable& other);

    /* Columns padded to their widest entry; "-" for the features of an image without blob. */
    void PrintTable(std::ostream& out) const;
    /* Comma-separated, header first; empty fields for the features of an image without blob. */
    void PrintCsv(std::ostream& out) const;

private:
    std::vector<std::string> Row(const std::string& image, std::size_t number, const std::vector<float>* values,
                                 const RowExtras* extras) const;

    std::vector<std::string> features_;
    RowLayout layout_;
    std::vector<std::string> trailing_;
    std::vector<std::vector<std::string>> rows_;  // the formatted values; empty = no blob
};

#endif
