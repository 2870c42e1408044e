// Counts of true class against predicted class, printed as an aligned table.
#ifndef EXAMPLES_CONFUSION_MATRIX_H
#define EXAMPLES_CONFUSION_MATRIX_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

class ConfusionMatrix {
public:
    /* A matrix over the classes 0..names.size()-1. */
    explicit ConfusionMatrix(std::vector<std::string> names);

    /* Counts one vector; classes outside the range are not counted. */
    void Add(long trueClass, long predictedClass);
    /* Counts one vector of the true class that was answered "unknown" (rejected); it counts in
       Total, not in Correct, and makes Print show an "unknown" column. */
    void AddRejected(long trueClass);
    std::size_t Correct() const;
    std::size_t Total() const;
    /* Rows: true class; columns: predicted class; a last column with each row's total. */
    void Print(std::ostream& out) const;

private:
    std::vector<std::string> names_;
    std::vector<std::vector<std::size_t>> counts_;
    std::vector<std::size_t> rejected_;  // per true class
};

#endif
