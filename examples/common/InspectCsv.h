// The CSV output of vellumor-inspect read back, in either layout of
// InspectCsvLayout.h.
#ifndef EXAMPLES_INSPECT_CSV_H
#define EXAMPLES_INSPECT_CSV_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "InspectCsvLayout.h"

/* One analysed image: the number of kept blobs and the feature values, as text, of each blob
   that the CSV holds (every kept blob per blob, the first one per image). */
struct CsvImage {
    std::size_t keptBlobs = 0;
    std::vector<std::vector<std::string>> blobs;
};

struct InspectCsv {
    RowLayout layout = RowLayout::PerBlob;
    std::vector<std::string> features;        // the feature columns, in order
    std::map<std::string, CsvImage> images;   // by image name
};

/* Reads CSV files that share one header into csv; false with problem set on a bad file. */
bool ReadInspectCsv(const std::vector<std::string>& files, InspectCsv& csv, std::string& problem);

#endif
