// The results of vellumor-inspect: one row per image (name, number of kept
// blobs, the value of each listed feature), printed as an aligned table or CSV.
#ifndef EXAMPLES_RESULT_TABLE_H
#define EXAMPLES_RESULT_TABLE_H

#include <ostream>
#include <string>
#include <vector>

class ResultTable {
public:
    explicit ResultTable(std::vector<std::string> features);

    /* Adds an image; values (one per feature) are ignored when no blob was kept. */
    void AddRow(const std::string& image, std::size_t keptBlobs, const std::vector<float>& values);

    /* Columns padded to their widest entry; "-" for the features of an image without blob. */
    void PrintTable(std::ostream& out) const;
    /* Comma-separated, header first; empty fields for the features of an image without blob. */
    void PrintCsv(std::ostream& out) const;

private:
    std::vector<std::string> Header() const;

    std::vector<std::string> features_;
    std::vector<std::vector<std::string>> rows_;  // the formatted values; empty = no blob
};

#endif
