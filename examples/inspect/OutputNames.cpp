/*
 * Counts in a first pass how often each plain stem occurs, then gives out stems in list order,
 * checking each against those already given.
 */
#include "OutputNames.h"

#include <filesystem>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

/* The list name without extension, its folders joined with "_": "a/b/spot.png" gives "a_b_spot". */
std::string FlatStem(const std::string& name) {
    const fs::path path(name);
    std::string stem;
    // relative_path() drops a leading "/", so no separator enters the stem; "../x/a.png" gives
    // "up_x_a".
    for (const fs::path& part : path.parent_path().relative_path()) {
        const std::string text = part.string();
        if (text.empty() || text == ".") continue;
        stem += (text == ".." ? std::string("up") : text) + "_";
    }
    return stem + path.stem().string();
}

}  // namespace

std::vector<std::string> UniqueOutputStems(const std::vector<std::string>& names) {
    std::map<std::string, int> uses;
    for (const std::string& name : names) ++uses[fs::path(name).stem().string()];
    std::vector<std::string> stems;
    std::set<std::string> taken;
    for (const std::string& name : names) {
        const std::string plain = fs::path(name).stem().string();
        std::string stem = uses[plain] == 1 ? plain : FlatStem(name);
        // A stem counted once can still be taken: after "a/b.png" and "c/b.png", "a_b.png" finds
        // "a_b" used and becomes "a_b-2".
        for (int n = 2; taken.count(stem) != 0; ++n) stem = FlatStem(name) + "-" + std::to_string(n);
        taken.insert(stem);
        stems.push_back(stem);
    }
    return stems;
}
