// Union-find over indices 0, 1, 2, …: the labelling joins the runs that touch, the grouping the
// blobs that lie close. The root of a set is its smallest index, so a set is named by its first
// member in raster order.
#ifndef VELLUMOR_IMAGING_DISJOINT_SETS_H
#define VELLUMOR_IMAGING_DISJOINT_SETS_H

#include <cstddef>
#include <numeric>
#include <vector>

namespace ImagingLibrary::detail {

class DisjointSets {
public:
    DisjointSets() = default;
    /* n sets of one member each. */
    explicit DisjointSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
    /* Makes room for n sets in all. */
    void reserve(std::size_t n) { parent_.reserve(n); }
    /* Adds a set of its own and returns its index. */
    std::size_t add() {
        parent_.push_back(parent_.size());
        return parent_.size() - 1;
    }
    /* Number of members. */
    std::size_t size() const { return parent_.size(); }
    std::size_t find(std::size_t i) {
        while (parent_[i] != i) {
            parent_[i] = parent_[parent_[i]];
            i = parent_[i];
        }
        return i;
    }
    void join(std::size_t a, std::size_t b) {
        a = find(a);
        b = find(b);
        if (a < b) {
            parent_[b] = a;
        } else if (b < a) {
            parent_[a] = b;
        }
    }

private:
    std::vector<std::size_t> parent_;
};

}  // namespace ImagingLibrary::detail

#endif
