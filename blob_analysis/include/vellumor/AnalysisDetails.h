// Everything a host or a language binding may ask of vellumor beyond the
// methods of BlobAnalysis, in one include: the feature vocabulary
// (Features.h), the pitch rule (Pitch.h), the results of the last run
// (Results.h) and the checks of the text files (TextChecks.h).
#ifndef VELLUMOR_ANALYSIS_DETAILS_H
#define VELLUMOR_ANALYSIS_DETAILS_H

#include "Features.h"
#include "Pitch.h"
#include "Results.h"
#include "TextChecks.h"

#endif
