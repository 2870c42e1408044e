// The layout of vellumor-inspect's CSV output, for the one writer (ResultTable)
// and the one reader (InspectCsv) and, in its own words, python3 -m
// vellumor.inspect. A header line "image,blob,FEATURE..." (one row per kept
// blob: blob numbers 1, 2, ... in blob order, blob 0 with empty feature fields
// for an image without a kept blob) or "image,blobs,FEATURE..." (one row per
// image: the number of kept blobs and the first blob's values). Counts are
// whole numbers, real-valued features have four decimals. A field holding a
// comma or a quote is quoted, with its quotes doubled; lines end in "\n".
#ifndef EXAMPLES_INSPECT_CSV_LAYOUT_H
#define EXAMPLES_INSPECT_CSV_LAYOUT_H

#include <cstddef>
#include <string>
#include <vector>

/* How the rows are laid out. */
enum class RowLayout {
    PerBlob,    //!< one row per kept blob
    FirstBlob,  //!< one row per image, with the first blob's values
};

namespace InspectCsvLayout {

inline constexpr char kImageColumn[] = "image";
inline constexpr char kBlobColumn[] = "blob";    // the second column, per blob
inline constexpr char kBlobsColumn[] = "blobs";  // the second column, first blob only
/* The columns before the first feature column. */
inline constexpr std::size_t kLeadingColumns = 2;
/* Decimals of a real-valued feature. */
inline constexpr int kRealDecimals = 4;

/* The header of a table of these features. */
std::vector<std::string> Header(RowLayout layout, const std::vector<std::string>& features);

/* The layout a header stands for; false when it is not a header of this CSV. */
bool LayoutOfHeader(const std::vector<std::string>& header, RowLayout& layout);

/* One line of fields, quoted where needed, with its line end. */
std::string Line(const std::vector<std::string>& fields);

/* The fields of one line (without its "\n"; a "\r" before it is dropped). */
std::vector<std::string> Fields(const std::string& line);

}  // namespace InspectCsvLayout

#endif
