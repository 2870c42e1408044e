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

class ResultTable {
public:
    ResultTable(std::vector<std::string> features, RowLayout layout);

    /* Adds an image with the values of its kept blobs: one vector per blob in the library's
       order, one value per feature. False, with the table as it was, when memory ran short. */
    bool AddImage(const std::string& image, const std::vector<std::vector<float>>& blobs);
    /* Adds the rows of a table of the same features and layout after this table's rows. False,
       with the table as it was, when memory ran short. */
    bool Append(const ResultTable& other);

    /* Columns padded to their widest entry; "-" for the features of an image without blob. */
    void PrintTable(std::ostream& out) const;
    /* Comma-separated, header first; empty fields for the features of an image without blob. */
    void PrintCsv(std::ostream& out) const;

private:
    std::vector<std::string> Row(const std::string& image, std::size_t number, const std::vector<float>* values) const;

    std::vector<std::string> features_;
    RowLayout layout_;
    std::vector<std::vector<std::string>> rows_;  // the formatted values; empty = no blob
};

#endif
