// vellumor-inspect's result table when memory runs short: AddRow let bad_alloc
// escape and the host died (exit 134) with many blobs under a memory limit.
// Adding an image now says false and leaves the table as it was, so the host
// names the image and goes on. Allocations above a limit fail while armed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "FailingAllocations.h"
#include "ResultTable.h"

namespace {

std::string Csv(const ResultTable& table) {
    std::ostringstream out;
    table.PrintCsv(out);
    return out.str();
}

TEST(ResultTableMemory, AnImageWhoseRowsFindNoMemoryLeavesTheTableAsItWas) {
    for (const RowLayout layout : {RowLayout::PerBlob, RowLayout::FirstBlob}) {
        ResultTable table({"M_AREA"}, layout);
        ASSERT_TRUE(table.AddImage("first.png", {{16.0f}}));
        const std::string before = Csv(table);
        const std::vector<std::vector<float>> blobs(200000, std::vector<float>{4.0f});
        largestAllocation = 1 << 20;
        bool added = true;
        EXPECT_NO_THROW(added = table.AddImage("many.png", blobs));
        largestAllocation = static_cast<std::size_t>(-1);
        // One row per image fits; 200,000 rows do not.
        if (layout == RowLayout::PerBlob) {
            EXPECT_FALSE(added);
            EXPECT_EQ(Csv(table), before);
        } else {
            EXPECT_TRUE(added);
            EXPECT_EQ(Csv(table), before + "many.png,200000,4\n");
        }
    }
}

TEST(ResultTableMemory, AppendThatFindsNoMemoryLeavesTheTableAsItWas) {
    ResultTable table({"M_AREA"}, RowLayout::PerBlob);
    ASSERT_TRUE(table.AddImage("first.png", {{16.0f}}));
    ResultTable many({"M_AREA"}, RowLayout::PerBlob);
    ASSERT_TRUE(many.AddImage("many.png", std::vector<std::vector<float>>(200000, std::vector<float>{4.0f})));
    const std::string before = Csv(table);
    largestAllocation = 1 << 20;
    bool appended = true;
    EXPECT_NO_THROW(appended = table.Append(many));
    largestAllocation = static_cast<std::size_t>(-1);
    EXPECT_FALSE(appended);
    EXPECT_EQ(Csv(table), before);
}

} // namespace
