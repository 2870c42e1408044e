// Construction and destruction of BlobAnalysis, and its two plain setters.
#include "vellumor/BlobAnalysis.h"

#include "BlobTable.h"
#include "DefectGroups.h"
#include "ImagingLibrary.h"
#include "TextBuffer.h"

namespace IL = ImagingLibrary;

namespace {

/* The buffer attributes and band count every image of a run is allocated with. */
constexpr std::int32_t kBufferBands = 1;
constexpr std::int32_t kBufferAttributes = static_cast<std::int32_t>(IL::kImageAttributesProcessing);

} // namespace

// The initializer list zeroes every handle and pointer before the body acquires anything, so the
// later tests against 0 tell what was really obtained.
BlobAnalysis::BlobAnalysis()
    : featureNames{}, featureCount(0), ruleKeys{}, ruleValues{}, imgFormat(0), analyzedImgDir(nullptr),
      imageSizeX(0), imageSizeY(0), milApplication(0), milSystem(0), milDisplay(0), srcImage(0),
      analysedImage(0), binaryImage(0), featureList(0), blobResult(0), histResult(0), imageFileList{},
      histogram{}, imageFileCount(0), threshold(0), bufferBands(0), bufferAttributes(0),
      ownsMilSystem(false), comparison(nullptr), pitchX(0.0), pitchY(0.0), scanDirection(0),
      blobArea(0), blobPerimeter(0), blobMeanPixel(0), blobNumberOfHoles(0), blobNumberOfRuns(0),
      blobSumPixel(0), blobMinPixel(0), blobMaxPixel(0), blobCenterOfGravityX(0),
      blobCenterOfGravityY(0), blobBoxXMin(0), blobBoxXMax(0), blobBoxYMin(0), blobBoxYMax(0),
      blobFeretMaxDiameter(0), blobFeretMinDiameter(0), blobRoughness(0.0f),
      blobFeretElongation(0.0f), blobCompactness(0.0f), blobConvexPerimeter(0.0f),
      blobSigmaPixel(0.0f), blobSumPixelSquared(0.0f), blobFeretMeanDiameter(0.0f), blobCount(0),
      blobTable(), hasInspectionRegion(false), regionX(0), regionY(0), regionWidth(0), regionHeight(0),
      dontCareMask(), maskWidth(0), maskHeight(0), pitchEstimateStatus(0) {
    ownsMilSystem = true;
    if (ownsMilSystem) {
        IL::AllocApplication(0, &milApplication);
        // Each step needs the handle from the one before: with no application, milSystem stays 0
        // and the display is skipped too. The constructor still completes and reports nothing, so
        // a caller learns of a failure only from a handle that is 0.
        if (milApplication != 0) {
            IL::AllocSystem(IL::kSystemVga, 0, 0, &milSystem);
        }
        if (milSystem != 0) {
            IL::AllocDisplay(milSystem, 0, "M_DEFAULT", IL::kDisplayWindowless, &milDisplay);
        }
        bufferBands = kBufferBands;
        bufferAttributes = kBufferAttributes;
    }
    comparison = nullptr;
    pitchX = 0.0;
    pitchY = 0.0;
    scanDirection = 0;
    imgFormat = 0;
    // The buffer must exist before the default directory name is copied into it; SetAnalyzedImgDir
    // later overwrites this same buffer.
    analyzedImgDir = TextBuffer::Allocate();
    TextBuffer::Copy(analyzedImgDir, TextBuffer::kSize, "AnalyzedImage");
    // A key and its value share one index, and each slot owns two separate buffers. The
    // destructor's loop runs to the same bound, so the two must change together.
    for (std::size_t line = 0; line < vellumor::kRuleEntries; ++line) {
        ruleKeys[line] = TextBuffer::Allocate();
        ruleValues[line] = TextBuffer::Allocate();
    }
}

BlobAnalysis::~BlobAnalysis() {
    // The image goes first, while the system and application are still allocated.
    if (analysedImage != 0) {
        IL::FreeImage(analysedImage);
    }
    // Released in the reverse of the constructor's order: display, system, application. A handle
    // still 0 was never obtained and is skipped.
    if (ownsMilSystem) {
        if (milDisplay != 0) {
            IL::FreeDisplay(milDisplay);
        }
        if (milSystem != 0) {
            IL::FreeSystem(milSystem);
        }
        if (milApplication != 0) {
            IL::FreeApplication(milApplication);
        }
    }
    for (std::size_t line = 0; line < vellumor::kRuleEntries; ++line) {
        delete[] ruleKeys[line];
        delete[] ruleValues[line];
    }
    delete[] analyzedImgDir;
    // The image names that LoadInputImageFileText keeps belong to the object.
    for (char* name : imageFileList) {
        // The whole list is walked without consulting imageFileCount; an entry that is still null
        // is harmless to delete[].
        delete[] name;
    }
}

void BlobAnalysis::SetAnalyzedImgDir(const char* directory) {
    // Null leaves the current directory name in place.
    if (directory == nullptr) {
        return;
    }
    TextBuffer::Copy(analyzedImgDir, TextBuffer::kSize, directory);
}

// Stored as given, with no range check.
void BlobAnalysis::SetImgFormat(std::int16_t format) {
    imgFormat = format;
}
