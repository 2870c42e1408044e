// The analysis run from image to feature values, the feature answers, the export of
// the analysed image and the image list file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "BlobFilter.h"
#include "BlobTable.h"
#include "DefectGroups.h"
#include "RunOriginal.h"
#include "FeatureVocabulary.h"
#include "InspectionArea.h"
#include "ImagingLibrary.h"
#include "ScanDirection.h"
#include "TextBuffer.h"
#include "TextFormats.h"
#include "vellumor/AnalysisDetails.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Limits.h"
#include "vellumor/Results.h"

namespace IL = ImagingLibrary;

namespace {

/* Where a run's pixels come from: an image file, or width x height bytes in memory. */
struct ImageSource {
    const char* file;             //!< image file name; null for a memory image
    const unsigned char* pixels;  //!< memory image, rows of width bytes, top row first
    int width;
    int height;
};

/* Whether a run compares the periodic pattern before thresholding. */
enum class RunKind { WithComparison, BlobAnalysisOnly };

/* The threshold arguments a run hands to Binarize unchanged. */
struct ThresholdChoice {
    unsigned char autoThreshold;
    unsigned char fixedThreshold;
};

/* Entries of the histogram result and of BlobAnalysis::histogram. */
constexpr std::int32_t kHistogramEntries = static_cast<std::int32_t>(vellumor::kGreyLevels);
static_assert(kHistogramEntries == IL::kGreyLevels, "BlobAnalysis::histogram holds a count per grey level");
/* GetResultValues selector of the grey-level counts. */
constexpr std::int32_t kHistogramValues = 0;
/* The value a run gives the control that the imaging layer ignores. */
constexpr double kNoOpControlValue = 1.0;
/* Angles at which a run samples the Feret diameters of its blobs. */
constexpr double kFeretAngles = 64.0;
/* Separator the export puts between analyzedImgDir and the file name: the folder separator of
   this platform. It is the only separator the library inserts; the caller's names are taken
   literally, so a "\\" in them is a character of the name. */
constexpr const char* kPathSeparator = "/";

ImageSource FileSource(const char* file) {
    return ImageSource{file != nullptr ? file : "", nullptr, 0, 0};
}

ImageSource MemorySource(const unsigned char* pixels, int width, int height) {
    return ImageSource{nullptr, pixels, width, height};
}

/* A memory image that can be read: pixels present and both sides at least 1. */
bool IsReadable(const ImageSource& source) {
    return source.pixels != nullptr && source.width >= 1 && source.height >= 1;
}

/* Scan axis and pitch of a Run: direction 0 compares along X, any other along Y. */
void SetScan(BlobAnalysis& ba, int direction, double pitch) {
    ba.scanDirection = ScanDirectionOf(direction);
    if (ba.scanDirection == kScanAlongX) {
        ba.pitchX = pitch;
    } else {
        ba.pitchY = pitch;
    }
}

void MeasureSize(BlobAnalysis& ba, const ImageSource& source) {
    if (source.file != nullptr) {
        IL::InquireImageFile(source.file, IL::kFileSizeX, &ba.imageSizeX);
        IL::InquireImageFile(source.file, IL::kFileSizeY, &ba.imageSizeY);
    } else if (IL::WithinPixelLimit(static_cast<std::uint64_t>(source.width), static_cast<std::uint64_t>(source.height)) &&
               IL::RunFitsInMemory(static_cast<std::uint64_t>(source.width), static_cast<std::uint64_t>(source.height))) {
        ba.imageSizeX = source.width;
        ba.imageSizeY = source.height;
    } else {
        // Beyond the pixel limit, or beyond the memory available, a memory image reads as an
        // unreadable file does.
        ba.imageSizeX = 0;
        ba.imageSizeY = 0;
    }
}

/* A new run image of the current size on the object's system. */
void AllocRunImage(BlobAnalysis& ba, ImagingId& image) {
    IL::AllocColorImage(ba.milSystem, ba.bufferBands, ba.imageSizeX, ba.imageSizeY, IL::kImageType8Bit,
                        ba.bufferAttributes, &image);
}

/* The run's source image: a file's decoded pixels, or the caller's pixels, read in place when the
   run frees its objects (then no image that could see them outlives the run, and none writes
   them). */
void FillSource(BlobAnalysis& ba, const ImageSource& source) {
    if (source.file != nullptr) {
        IL::LoadImageFile(source.file, ba.srcImage);
    } else if (!ba.ownsMilSystem || !IL::BorrowImageData(ba.srcImage, ba.imageSizeX, ba.imageSizeY, source.pixels)) {
        IL::PutImageData(ba.srcImage, 0, 0, ba.imageSizeX, ba.imageSizeY, source.pixels);
    }
}

/* Final measurement: the listed features of the analysed image's blobs. They are the blobs that
   the filter's result keeps, so that labelling is measured rather than the analysed image
   labelled again; without an analysed image there is nothing to measure. */
void MeasureBlobs(BlobAnalysis& ba, ImagingId filtered) {
    IL::AllocBlobFeatureList(ba.milSystem, &ba.featureList);
    for (std::int32_t i = 0; i < ba.featureCount; ++i) {
        IL::SelectBlobFeature(ba.featureList, ba.FeatureLUT(ba.featureNames[i]));
        // Features without a slot are not FeatureLUT's; the list names them by their own code.
        const FeatureVocabulary::FeatureEntry* entry = FeatureVocabulary::FindFeature(ba.featureNames[i]);
        if (entry != nullptr && !FeatureVocabulary::IsStored(*entry)) {
            IL::SelectBlobFeature(ba.featureList, entry->code);
        }
    }
    IL::AllocBlobResult(ba.milSystem, &ba.blobResult);
    IL::BlobControl(ba.blobResult, IL::kBlobControlNoOp, kNoOpControlValue);
    IL::BlobControl(ba.blobResult, IL::kBlobControlFeretAngles, kFeretAngles);
    ShowOriginal(ba);
    if (ba.analysedImage != 0 && filtered != 0) {
        IL::CalculateKeptBlobs(filtered, ba.srcImage, ba.featureList, ba.blobResult);
    } else {
        IL::CalculateBlobs(ba.analysedImage, ba.srcImage, ba.featureList, ba.blobResult);
    }
}

/* The vocabulary entry of feature list entry i; null for a name outside the vocabulary. */
const FeatureVocabulary::FeatureEntry* ListedEntry(BlobAnalysis& ba, std::int32_t i) {
    return FeatureVocabulary::FindFeature(ba.featureNames[i]);
}

ListedFeatures ListedInRun(BlobAnalysis& ba) {
    ListedFeatures listed;
    for (std::int32_t i = 0; i < ba.featureCount; ++i) {
        if (const FeatureVocabulary::FeatureEntry* entry = ListedEntry(ba, i)) {
            listed.set(FeatureVocabulary::IndexOf(*entry));
        }
    }
    return listed;
}

/* Every kept blob's listed features into the blob table; false when memory runs short. */
bool FillBlobTable(BlobAnalysis& ba) {
    if (!ba.blobTable) {
        try {
            ba.blobTable = std::make_unique<BlobTable>();
        } catch (const std::bad_alloc&) {
            // No table this run: the slots are retrieved directly.
        }
    }
    const bool filled = ba.blobTable && ba.blobTable->Fill(ba.blobResult, ListedInRun(ba));
    ba.blobCount = filled ? static_cast<std::int32_t>(ba.blobTable->Count()) : -1;
    return filled;
}

/* Each listed feature's value of the first blob into its slot, taken from the blob table (or
   retrieved directly when the table could not be kept); no blob leaves the slots alone. */
void RetrieveFeatures(BlobAnalysis& ba) {
    const bool tabled = FillBlobTable(ba);
    for (std::int32_t i = 0; i < ba.featureCount; ++i) {
        const FeatureVocabulary::FeatureEntry* entry = ListedEntry(ba, i);
        if (entry == nullptr) {
            continue;
        }
        void* slot = FeatureVocabulary::SlotAddress(ba, *entry);
        if (slot == nullptr) {
            continue; // a feature without a slot is the blob table's only
        }
        if (!tabled) {
            IL::GetBlobResult(ba.blobResult, entry->request, slot, 1);
        } else if (const void* first = ba.blobTable->Value(0, *entry)) {
            std::memcpy(slot, first, sizeof(std::int32_t));
        }
    }
}

void FreeRunObjects(BlobAnalysis& ba) {
    if (!ba.ownsMilSystem) {
        return;
    }
    if (ba.srcImage != 0) {
        IL::FreeImage(ba.srcImage);
    }
    if (ba.featureList != 0) {
        IL::FreeBlobObject(ba.featureList);
    }
    if (ba.blobResult != 0) {
        IL::FreeBlobObject(ba.blobResult);
    }
    if (ba.histResult != 0) {
        IL::FreeResult(ba.histResult);
    }
}

/* Holds the thread's image files while it lives, so that a run reads its file once. */
class HeldImageFiles {
public:
    HeldImageFiles() { IL::HoldImageFiles(true); }
    ~HeldImageFiles() { IL::HoldImageFiles(false); }
    HeldImageFiles(const HeldImageFiles&) = delete;
    HeldImageFiles& operator=(const HeldImageFiles&) = delete;
};

/* Whether the region and the mask fit the run's image, and the region holds three pitches along
   the scan axis of a comparison. */
bool AreaFits(const BlobAnalysis& ba, RunKind kind) {
    if (AreaFitProblem(ba, ba.imageSizeX, ba.imageSizeY) != vellumor::PitchEstimateStatus::Found) return false;
    if (kind != RunKind::WithComparison || !ba.hasInspectionRegion) return true;
    return ba.scanDirection == kScanAlongX ? vellumor::ComparedWholePitch(ba.pitchX, ba.regionWidth) != 0
                                           : vellumor::ComparedWholePitch(ba.pitchY, ba.regionHeight) != 0;
}

/* Whether comparison settings other than the default can compare the image (or its region). */
bool SettingsFit(const BlobAnalysis& ba, RunKind kind) {
    if (kind != RunKind::WithComparison || vellumor::IsDefaultComparison(ba.comparisonSettings)) return true;
    const bool region = ba.hasInspectionRegion;
    return vellumor::ComparisonFits(ba.comparisonSettings, region ? ba.regionWidth : ba.imageSizeX,
                                    region ? ba.regionHeight : ba.imageSizeY);
}

/* Size and pixels of the source into imageSizeX, imageSizeY and a new srcImage. A region, a mask or
   comparison settings that do not fit make the image read as an unreadable one. */
void LoadSource(BlobAnalysis& ba, const ImageSource& source, RunKind kind) {
    const HeldImageFiles held;
    MeasureSize(ba, source);
    if ((RestrictsArea(ba) && !AreaFits(ba, kind)) || !SettingsFit(ba, kind)) {
        ba.imageSizeX = 0;
        ba.imageSizeY = 0;
    }
    AllocRunImage(ba, ba.srcImage);
    FillSource(ba, source);
}

/* Whether every object of the run's final measurement exists: a run without one of them has
   measured nothing, whatever its blob result says. */
bool MeasurementMade(const BlobAnalysis& ba, ImagingId filtered) {
    return ba.srcImage != 0 && ba.analysedImage != 0 && ba.histResult != 0 && ba.featureList != 0 &&
           ba.blobResult != 0 && filtered != 0;
}

/* A run that failed on its way (an image that could not be read or decoded, memory that ran out,
   an error of the imaging layer) has no answer: its blob count is -1 and its table empty, so that
   it can never read as an image without defects. The feature slots keep their earlier values. */
void MarkFailed(BlobAnalysis& ba) {
    ba.blobCount = -1;
    ba.defectCount = -1;
    if (ba.blobTable) {
        ba.blobTable->Clear();
    }
    if (ba.defectTable) {
        ba.defectTable->grouped = false;
    }
}

/* One run from the image to the feature store; the scan axis and pitch are set by the caller. */
void AnalyseImage(BlobAnalysis& ba, const ImageSource& source, RunKind kind, ThresholdChoice choice) {
    const std::uint64_t failuresBefore = IL::FailureCount();
    LoadSource(ba, source, kind);
    bool intact = ba.imageSizeX > 0 && ba.imageSizeY > 0 && ba.srcImage != 0;
    if (ba.analysedImage != 0) {
        IL::FreeImage(ba.analysedImage);
    }
    AllocRunImage(ba, ba.analysedImage);
    AllocRunImage(ba, ba.binaryImage);
    intact = intact && ba.binaryImage != 0;
    IL::AllocHistogramResult(ba.milSystem, kHistogramEntries, IL::kResultHistogram, &ba.histResult);
    KeepOriginalIfListed(ba, kind == RunKind::WithComparison);
    if (kind == RunKind::WithComparison) {
        ba.Comparison();
    }
    IL::ComputeHistogram(ba.srcImage, ba.histResult);
    IL::GetResultValues(ba.histResult, kHistogramValues, ba.histogram);
    const bool restricted = RestrictsArea(ba) && ba.imageSizeX > 0;
    std::vector<std::uint8_t> inspected;
    if (restricted) {
        try {
            inspected = InspectedPixels(ba, ba.imageSizeX, ba.imageSizeY);
        } catch (const std::bad_alloc&) {
            // Without memory for the area, LeaveOutOfBlobs keeps every pixel out of the blobs.
        }
        HistogramOfInspectedPixels(ba, inspected);
    }
    ba.Binarize(choice.autoThreshold, choice.fixedThreshold);
    if (restricted) LeaveOutOfBlobs(ba, inspected);
    const ImagingId filtered = FilterBlobs(ba);
    MeasureBlobs(ba, filtered);
    intact = intact && MeasurementMade(ba, filtered);
    if (filtered != 0) {
        IL::FreeBlobObject(filtered);
    }
    if (intact && IL::FailureCount() == failuresBefore) {
        RetrieveFeatures(ba);
        GroupDefects(ba, ListedInRun(ba));
    }
    // The retrieval and the grouping allocate too: a failure there is a failure of the run as well.
    if (!intact || IL::FailureCount() != failuresBefore) {
        MarkFailed(ba);
    }
    FreeRunObjects(ba);
    ReleaseOriginal(ba);
}

} // namespace

namespace {

/* The default comparison of a direction and a pitch. */
vellumor::ComparisonSettings DefaultSettings(int direction, double pitch) {
    vellumor::ComparisonSettings settings;
    settings.direction = direction;
    settings.pitch = pitch;
    return settings;
}

/* Scan axis and pitches of a Run with settings: as SetScan, and with both axes the other pitch too. */
void SetScan(BlobAnalysis& ba, const vellumor::ComparisonSettings& settings) {
    ba.comparisonSettings = settings;
    SetScan(ba, settings.direction, settings.pitch);
    if (settings.combine == vellumor::Combine::BothAxes) {
        (ba.scanDirection == kScanAlongX ? ba.pitchY : ba.pitchX) = settings.pitch2;
    }
}

} // namespace

void BlobAnalysis::Run(const char* imageFile, const vellumor::ComparisonSettings& settings,
                       unsigned char autoThreshold, unsigned char fixedThreshold) {
    SetScan(*this, settings);
    AnalyseImage(*this, FileSource(imageFile), RunKind::WithComparison, {autoThreshold, fixedThreshold});
}

void BlobAnalysis::Run(const unsigned char* pixels, int width, int height,
                       const vellumor::ComparisonSettings& settings, unsigned char autoThreshold,
                       unsigned char fixedThreshold) {
    const ImageSource source = MemorySource(pixels, width, height);
    if (!IsReadable(source)) {
        return; // nothing to analyse: every field stays as it was
    }
    SetScan(*this, settings);
    AnalyseImage(*this, source, RunKind::WithComparison, {autoThreshold, fixedThreshold});
}

void BlobAnalysis::Run(const char* imageFile, int direction, double pitch, unsigned char autoThreshold,
                       unsigned char fixedThreshold) {
    comparisonSettings = DefaultSettings(direction, pitch);
    SetScan(*this, direction, pitch);
    AnalyseImage(*this, FileSource(imageFile), RunKind::WithComparison, {autoThreshold, fixedThreshold});
}

void BlobAnalysis::Run(const unsigned char* pixels, int width, int height, int direction, double pitch,
                       unsigned char autoThreshold, unsigned char fixedThreshold) {
    const ImageSource source = MemorySource(pixels, width, height);
    if (!IsReadable(source)) {
        return; // nothing to analyse: every field stays as it was
    }
    comparisonSettings = DefaultSettings(direction, pitch);
    SetScan(*this, direction, pitch);
    AnalyseImage(*this, source, RunKind::WithComparison, {autoThreshold, fixedThreshold});
}

void BlobAnalysis::OnlyBlobAnalysis(const char* imageFile, unsigned char autoThreshold,
                                    unsigned char fixedThreshold) {
    AnalyseImage(*this, FileSource(imageFile), RunKind::BlobAnalysisOnly, {autoThreshold, fixedThreshold});
}

void BlobAnalysis::OnlyBlobAnalysis(const unsigned char* pixels, int width, int height,
                                    unsigned char autoThreshold, unsigned char fixedThreshold) {
    const ImageSource source = MemorySource(pixels, width, height);
    if (!IsReadable(source)) {
        return; // nothing to analyse: every field stays as it was
    }
    AnalyseImage(*this, source, RunKind::BlobAnalysisOnly, {autoThreshold, fixedThreshold});
}

float BlobAnalysis::GetFeatureValue(const char* featureName) {
    const FeatureVocabulary::FeatureEntry* entry = FeatureVocabulary::FindStoredFeature(featureName);
    return entry != nullptr ? FeatureVocabulary::SlotValue(*this, *entry) : 0.0f;
}

int BlobAnalysis::GetBlobCount() {
    return blobCount;
}

float BlobAnalysis::GetBlobFeatureValue(int blob, const char* featureName) {
    const FeatureVocabulary::FeatureEntry* entry = FeatureVocabulary::FindFeature(featureName);
    if (entry == nullptr || blob < 0 || blob >= blobCount) {
        return 0.0f;
    }
    const void* value = blobTable->Value(static_cast<std::size_t>(blob), *entry);
    return value != nullptr ? FeatureVocabulary::AnswerValue(*entry, value) : 0.0f;
}

void BlobAnalysis::SaveAnalysedImage(const char* fileName) {
    vellumor::ExportAnalysedImage(*this, fileName);
}

bool vellumor::ExportAnalysedImage(const BlobAnalysis& analysis, const char* fileName) {
    if (analysis.analysedImage == 0 || fileName == nullptr) {
        return false; // no run has made an analysed image yet
    }
    try {
        const std::string path =
            std::string(TextBuffer::View(analysis.analyzedImgDir)) + kPathSeparator + std::string(fileName);
        return IL::ExportImageFile(path.c_str(), IL::kFileFormatBmp, analysis.analysedImage);
    } catch (const std::bad_alloc&) {
        return false; // no memory for the path: nothing is written
    }
}

void BlobAnalysis::LoadInputImageFileText(const char* listFile) {
    std::string text;
    if (TextFormats::ReadTextFile(listFile, text)) {
        TextFormats::ParseImageList(*this, text);
    }
}
