// The layout of vellumor-inspect's CSV output, for the one writer (ResultTable)
// and the one reader (InspectCsv) and, in its own words, python3 -m
// vellumor.inspect. A header line "image,blob,FEATURE..." (one row per kept
// blob: blob numbers 1, 2, ... in blob order, blob 0 with empty feature fields
// for an image without a kept blob), "image,defect,pieces,FEATURE..." (one row
// per defect with --group: defect numbers 1, 2, ..., its number of kept blobs,
// the features of the defect; defect 0 for an image without one) or
// "image,blobs,FEATURE..." (one row per image: the number of kept blobs and the
// first blob's values). After the features follow the threshold the image was
// binarized at and a warning (empty, "threshold<=0" or "blob-covers-region"),
// and may follow the columns of a classification (class, confidence) and of a
// verdict (verdict, decided_by), which are no features. A settings record comes
// first ("# vellumor VERSION direction=... pitch=... threshold=... region=...
// mask=... features=... rule=..."), which readers skip; a CSV of earlier
// versions, without it and without threshold and warning, reads too. Counts are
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
    PerDefect,  //!< one row per defect (kept blobs grouped), with its number of pieces
};

namespace InspectCsvLayout {

inline constexpr char kImageColumn[] = "image";
inline constexpr char kBlobColumn[] = "blob";    // the second column, per blob
inline constexpr char kBlobsColumn[] = "blobs";  // the second column, first blob only
inline constexpr char kDefectColumn[] = "defect";  // the second column, per defect
inline constexpr char kPiecesColumn[] = "pieces";  // the third column, per defect
/* The columns after the features, in this order when present. */
inline constexpr char kThresholdColumn[] = "threshold";
inline constexpr char kWarningColumn[] = "warning";
inline constexpr char kClassColumn[] = "class";
inline constexpr char kConfidenceColumn[] = "confidence";
inline constexpr char kVerdictColumn[] = "verdict";
inline constexpr char kDecidedByColumn[] = "decided_by";
/* The box features, which match blobs and defects to the truth and are not given to the classifier. */
inline const char* const kBoxFeatures[] = {"M_BOX_X_MIN", "M_BOX_Y_MIN", "M_BOX_X_MAX", "M_BOX_Y_MAX"};

/* The columns before the first feature column. */
std::size_t LeadingColumns(RowLayout layout);
/* Whether a column after the features is one of the classification and verdict columns. */
bool IsTrailingColumn(const std::string& name);
/* Whether a feature is one of the box features. */
bool IsBoxFeature(const std::string& name);
/* How the settings record begins. */
inline constexpr char kSettingsPrefix[] = "# vellumor ";
/* Whether a line is the settings record, which readers skip. */
bool IsSettingsRecord(const std::string& line);
/* Decimals of a real-valued feature. */
inline constexpr int kRealDecimals = 4;

/* The header of a table of these features. */
std::vector<std::string> Header(RowLayout layout, const std::vector<std::string>& features,
                                const std::vector<std::string>& trailing = {});

/* The layout a header stands for; false when it is not a header of this CSV. */
bool LayoutOfHeader(const std::vector<std::string>& header, RowLayout& layout);

/* One line of fields, quoted where needed, with its line end. */
std::string Line(const std::vector<std::string>& fields);

/* The fields of one line (without its "\n"; a "\r" before it is dropped). */
std::vector<std::string> Fields(const std::string& line);

}  // namespace InspectCsvLayout

#endif
