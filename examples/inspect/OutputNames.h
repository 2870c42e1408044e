// Names of the files vellumor-inspect writes per image (--save, --overlay):
// the image's name without its extension, and where two images of a list share
// that name (a.png in two folders, or a.png and a.bmp), the folders of the list
// entry joined with "_" in front, so that no image's output overwrites another's.
#ifndef EXAMPLES_OUTPUT_NAMES_H
#define EXAMPLES_OUTPUT_NAMES_H

#include <string>
#include <vector>

/* One output stem per list name, in order, all different: "spot" for "spot.png" when no other
   name gives "spot", else "sub_spot" for "sub/spot.png" ("sub_spot-2", "-3", ... if even that
   is taken). */
std::vector<std::string> UniqueOutputStems(const std::vector<std::string>& names);

#endif
