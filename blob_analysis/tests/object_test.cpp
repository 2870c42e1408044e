// Life cycle of a BlobAnalysis: defaults, ownership of the imaging context, setters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FeatureVocabulary.h"
#include "ImagingLibrary.h"
#include "vellumor/BlobAnalysis.h"

namespace IL = ImagingLibrary;
using IL::ObjectKind;

namespace {

// Checks what a BlobAnalysis holds after construction, what it allocates and frees, and how its
// two setters store their argument. This struct reads the library's live object counts in its
// member initialisers, so declaring one takes a snapshot at that moment. The ownership tests take
// a snapshot before an inner scope, create the object inside it and compare again after the scope
// has run the destructor. Comparing differences instead of absolute counts keeps them independent
// of objects that were alive before.
struct LiveCounts {
    std::size_t applications = IL::LiveObjectCount(ObjectKind::Application);
    std::size_t systems = IL::LiveObjectCount(ObjectKind::System);
    std::size_t displays = IL::LiveObjectCount(ObjectKind::Display);
    std::size_t images = IL::LiveObjectCount(ObjectKind::Image);
};

} // namespace

TEST(BlobAnalysisObject, NewObjectStartsWithDefaults) {
    BlobAnalysis ba;
    EXPECT_STREQ(ba.analyzedImgDir, "AnalyzedImage");
    EXPECT_EQ(ba.imgFormat, 0);
    EXPECT_EQ(ba.pitchX, 0.0);
    EXPECT_EQ(ba.pitchY, 0.0);
    EXPECT_EQ(ba.scanDirection, 0);
    EXPECT_EQ(ba.featureCount, 0);
    EXPECT_EQ(ba.imageFileCount, 0);
    EXPECT_EQ(ba.threshold, 0);
    EXPECT_EQ(ba.bufferBands, 1);
    EXPECT_EQ(ba.bufferAttributes, 52);
    EXPECT_TRUE(ba.ownsMilSystem);
    EXPECT_EQ(ba.comparison, nullptr);
    for (ImagingId id : {ba.srcImage, ba.analysedImage, ba.binaryImage, ba.featureList, ba.blobResult,
                         ba.histResult}) {
        EXPECT_EQ(id, 0);
    }
    // The five rule lines must point to empty strings and not be null. The pointer is asserted
    // first, as the string comparison is about the text behind it.
    for (int line = 0; line < 5; ++line) {
        ASSERT_NE(ba.ruleKeys[line], nullptr);
        ASSERT_NE(ba.ruleValues[line], nullptr);
        EXPECT_STREQ(ba.ruleKeys[line], "");
        EXPECT_STREQ(ba.ruleValues[line], "");
    }
    for (std::int32_t count : ba.histogram) {
        ASSERT_EQ(count, 0);
    }
    for (const char* name : ba.imageFileList) {
        ASSERT_EQ(name, nullptr);
    }
    const FeatureVocabulary::FeatureEntry* entries = FeatureVocabulary::Entries();
    // Goes through the vocabulary table instead of naming fields, so a feature added to the table
    // is covered without a change here.
    for (std::size_t i = 0; i < FeatureVocabulary::kFeatureCount; ++i) {
        EXPECT_EQ(FeatureVocabulary::SlotValue(ba, entries[i]), 0.0f) << entries[i].name;
    }
}

TEST(BlobAnalysisObject, ConstructionAllocatesExactlyOneContextAndDestructionFreesIt) {
    const LiveCounts before;
    {
        BlobAnalysis ba;
        EXPECT_NE(ba.milApplication, 0);
        EXPECT_NE(ba.milSystem, 0);
        EXPECT_NE(ba.milDisplay, 0);
        const LiveCounts during;
        EXPECT_EQ(during.applications, before.applications + 1);
        EXPECT_EQ(during.systems, before.systems + 1);
        EXPECT_EQ(during.displays, before.displays + 1);
        // Construction allocates no image; an image appears only when something is stored in one
        // of the id fields.
        EXPECT_EQ(during.images, before.images);
    }
    const LiveCounts after;
    EXPECT_EQ(after.applications, before.applications);
    EXPECT_EQ(after.systems, before.systems);
    EXPECT_EQ(after.displays, before.displays);
    EXPECT_EQ(after.images, before.images);
}

TEST(BlobAnalysisObject, TwoObjectsOwnSeparateContexts) {
    // Both objects are alive at the same time, so an id freed by one and handed out again to the
    // other cannot blur the comparison.
    BlobAnalysis first;
    BlobAnalysis second;
    EXPECT_NE(first.milApplication, second.milApplication);
    EXPECT_NE(first.milSystem, second.milSystem);
    EXPECT_NE(first.milDisplay, second.milDisplay);
}

TEST(BlobAnalysisObject, DestructionFreesTheAnalysedImage) {
    const LiveCounts before;
    {
        BlobAnalysis ba;
        // The id goes straight into the public field, and the test never frees it. The count can
        // only return to its old value if the destructor releases what the field holds.
        IL::AllocImage(ba.milSystem, 8, 8, IL::kImageType8Bit, IL::kImageAttributesProcessing, &ba.analysedImage);
        ASSERT_NE(ba.analysedImage, 0);
        EXPECT_EQ(LiveCounts().images, before.images + 1);
    }
    EXPECT_EQ(LiveCounts().images, before.images);
}

TEST(BlobAnalysisObject, SetAnalyzedImgDirCopiesAndCutsTo99Characters) {
    struct Case {
        std::string given;
        std::string kept;
    };
    // The lengths 99 and 100 sit on either side of the limit: 99 characters are kept whole, the
    // 100th is dropped. An empty name is stored as given, unlike a null pointer, which changes
    // nothing.
    const Case cases[] = {
        {"out", "out"},
        {"", ""},
        {"dir with blanks\\and\\separators", "dir with blanks\\and\\separators"},
        {std::string(99, 'a'), std::string(99, 'a')},
        {std::string(100, 'b'), std::string(99, 'b')},
        {std::string(300, 'c'), std::string(99, 'c')},
    };
    for (const Case& c : cases) {
        BlobAnalysis ba;
        ba.SetAnalyzedImgDir(c.given.c_str());
        EXPECT_EQ(std::string(ba.analyzedImgDir), c.kept) << "length " << c.given.size();
    }
}

TEST(BlobAnalysisObject, SetAnalyzedImgDirKeepsNoPointerOfTheCaller) {
    BlobAnalysis ba;
    char text[] = "first";
    ba.SetAnalyzedImgDir(text);
    // The new text has as many characters as the old one, so it fits the array. A stored pointer
    // would now show "other".
    std::strcpy(text, "other");
    EXPECT_STREQ(ba.analyzedImgDir, "first");
}

TEST(BlobAnalysisObject, SetAnalyzedImgDirWithNullKeepsTheDirectory) {
    BlobAnalysis ba;
    ba.SetAnalyzedImgDir(nullptr);
    EXPECT_STREQ(ba.analyzedImgDir, "AnalyzedImage");
}

TEST(BlobAnalysisObject, SetImgFormatStoresTheCode) {
    BlobAnalysis ba;
    // Neither a negative code nor a large one is rejected or clamped.
    ba.SetImgFormat(-7);
    EXPECT_EQ(ba.imgFormat, -7);
    ba.SetImgFormat(32767);
    EXPECT_EQ(ba.imgFormat, 32767);
}
