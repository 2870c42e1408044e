// The layout of vellumor-inspect's CSV output, for the one writer (ResultTable)
// and the one reader (InspectCsv) and, in its own words, python3 -m
// vellumor.inspect. A settings record first ("# vellumor VERSION direction=...
// pitch=... threshold=... region=... mask=... features=... rule=..."), which
// readers skip; then a header line "image,blob,threshold,warning,FEATURE..."
// (one row per kept blob: blob numbers 1, 2, ... in blob order, blob 0 with
// empty feature fields for an image without a kept blob) or
// "image,blobs,threshold,warning,FEATURE..." (one row per image: the number of
// kept blobs and the first blob's values). threshold is the level the image was
// binarized at, warning empty or a flag ("threshold<=0", "blob-covers-region").
// Counts are whole numbers, real-valued features have four decimals. A field
// holding a comma or a quote is quoted, with its quotes doubled; lines end in "\n".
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
inline constexpr char kThresholdColumn[] = "threshold";
inline constexpr char kWarningColumn[] = "warning";
/* The columns before the first feature column. */
inline constexpr std::size_t kLeadingColumns = 4;
/* How the settings record begins. */
inline constexpr char kSettingsPrefix[] = "# vellumor ";

/* Whether a line is the settings record, which readers skip. */
bool IsSettingsRecord(const std::string& line);
/* Decimals of a real-valued feature. */
inline constexpr int kRealDecimals = 4;

/* The header of a table of these features. */
std::vector<std::string> Header(RowLayout layout, const std::vector<std::string>& features);

/* The layout a header stands for and its columns before the first feature (kLeadingColumns, or 2 for
   the CSV of earlier versions, which had no threshold and warning columns); false when it is not a
   header of this CSV. */
bool LayoutOfHeader(const std::vector<std::string>& header, RowLayout& layout, std::size_t& leading);

/* One line of fields, quoted where needed, with its line end. */
std::string Line(const std::vector<std::string>& fields);

/* The fields of one line (without its "\n"; a "\r" before it is dropped). */
std::vector<std::string> Fields(const std::string& line);

}  // namespace InspectCsvLayout

#endif
