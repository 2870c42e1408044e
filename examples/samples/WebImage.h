// A web: a panel that runs on for any number of lines, as a line-scan camera sees
// a display film or a textile go by. The pattern repeats along Y (the direction the
// web moves) with a whole pitch, and along X with cells; defects (particles,
// dark spots, scratches) lie at random, and some across the edges of the frames
// of 4,096 lines into which the stream would once have been cut. The web is
// written as an 8-bit grey TIFF one strip at a time, so it never is in memory whole.
#ifndef EXAMPLES_WEB_IMAGE_H
#define EXAMPLES_WEB_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "PatternImage.h"

/* Pitch of the web's pattern along Y, in lines (inspect with --direction y --pitch 16). */
constexpr int kWebPitch = 16;
/* Lines of the frames the web's edge defects lie across. */
constexpr long long kWebFrameLines = 4096;

/* One defect of the web: its class and its box (lines counted from the web's first). */
struct WebDefect {
    DefectClass kind;
    int x, width;
    long long y;
    int height;
};

/* Writes a web of width x lines pixels to path; the defects into truth. False with the problem
   when the file could not be written. */
bool WriteWeb(const std::string& path, int width, long long lines, std::uint32_t seed, std::vector<WebDefect>& truth,
              std::string& problem);

#endif
