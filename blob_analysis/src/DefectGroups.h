// The defects of a run: kept blobs grouped by distance and measured as the union of their
// pixels, for BlobAnalysis::GetDefectCount and the calls after it.
#ifndef VELLUMOR_DEFECT_GROUPS_H
#define VELLUMOR_DEFECT_GROUPS_H

#include <cstdint>
#include <vector>

#include "BlobTable.h"
#include "vellumor/BlobAnalysis.h"

/* The defects of the last run that grouped: their features, the number of pieces of each and
   the defect of each kept blob. Memory is kept from run to run, as the blob table keeps its own. */
class DefectTable {
public:
    bool grouped = false;                 //!< the last run grouped (a distance above 0)
    bool filled = false;                  //!< ... and the tables could be made
    BlobTable features;                   //!< one row per defect
    std::vector<std::int32_t> pieces;     //!< kept blobs per defect
    std::vector<std::int32_t> defectOf;   //!< defect of each kept blob
};

/* Groups the kept blobs of the run's blob result by the object's distance and measures the
   listed features of each defect; called after the blob table is filled, before the run's
   objects are freed. Without a distance above 0 it only notes that nothing was grouped. */
void GroupDefects(BlobAnalysis& ba, const ListedFeatures& listed);

#endif
