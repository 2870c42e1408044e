// vellumor-inspect --stream: one image, however large, analysed line by line with
// BlobStream; each blob's CSV row is printed and flushed as soon as it is finished,
// so a run that is stopped keeps every row it printed.
#ifndef EXAMPLES_INSPECT_STREAM_INSPECT_H
#define EXAMPLES_INSPECT_STREAM_INSPECT_H

#include <string>

#include "InspectOptions.h"

/* Analyses options.image (or standard input with --raw-width) as a stream; the exit status.
   Errors are handed to printError. */
int InspectStream(const InspectOptions& options, void (*printError)(const std::string&));

#endif
