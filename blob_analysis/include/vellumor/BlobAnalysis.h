// BlobAnalysis: finds and measures the blobs of an 8-bit grey image.
//
// Calling order of a host:
//   BlobAnalysis ba;                        // allocates the imaging context
//   ba.SelectFeature("features.txt");       // features to measure
//   ba.Select("rule.txt");                  // five-entry blob selection rule
//   ba.Run("part.bmp", 0, 12.5, 1, 0);      // compare along X with pitch 12.5, automatic threshold
//   float area = ba.GetFeatureValue("M_AREA");
//   ba.SaveAnalysedImage("part.bmp");       // writes analyzedImgDir + "/" + name
//
// Run compares the periodic pattern with itself one pitch before and after
// each pixel, then binarizes, filters and measures; OnlyBlobAnalysis skips the
// comparison. Each comes for an image file and for pixels in memory.
// Blobs are the 8-connected regions of pixels at or above the threshold (of
// the difference image after a comparison): bright defects on a darker
// background, or whatever differs from the pattern one pitch away.
// The largest image a run takes on is the process's pixel limit (PixelLimit.h:
// 2^30 pixels unless the host sets another with vellumor::SetMaxImagePixels).
// No method throws, logs or prints. One object serves one thread at a time;
// several objects may run on several threads at once.
#ifndef VELLUMOR_BLOB_ANALYSIS_H
#define VELLUMOR_BLOB_ANALYSIS_H

#include <cstdint>
#include <memory>

#include "Export.h"
#include "ImagingId.h"
#include "PitchEstimate.h"
#include "Comparison.h"
#include "PixelLimit.h"

class CComparison;
class BlobTable;
class DefectTable;

class VELLUMOR_API BlobAnalysis {
public:
    /* Allocates the imaging context and the text buffers. */
    BlobAnalysis();
    /* Frees the analysed image, the imaging context and the buffers. */
    ~BlobAnalysis();
    BlobAnalysis(const BlobAnalysis&) = delete;
    BlobAnalysis& operator=(const BlobAnalysis&) = delete;

    /* Sets the directory SaveAnalysedImage writes into (cut to 99 characters). */
    void SetAnalyzedImgDir(const char* directory);
    /* Stores an image format code; nothing reads it. */
    void SetImgFormat(std::int16_t format);

    /* Analyses an image file after comparing its pattern along X (direction 0) or Y (any other) one pitch away.
       A pitch whose whole part is below 1 or above a third of the image along the scan axis (or a pitch
       that is not a finite number) compares nothing: the image then analyses as a difference image of 0
       everywhere. */
    void Run(const char* imageFile, int direction, double pitch,
             unsigned char autoThreshold, unsigned char fixedThreshold);
    /* The same for width x height bytes in memory, top row first, no padding.
       A null pointer or a width or height below 1 analyses nothing and changes nothing. */
    void Run(const unsigned char* pixels, int width, int height, int direction, double pitch,
             unsigned char autoThreshold, unsigned char fixedThreshold);
    /* Analyses an image file as it is, without comparison. */
    void OnlyBlobAnalysis(const char* imageFile, unsigned char autoThreshold, unsigned char fixedThreshold);
    /* Analyses pixels in memory as they are, without comparison; invalid pixels or sizes change nothing. */
    void OnlyBlobAnalysis(const unsigned char* pixels, int width, int height,
                          unsigned char autoThreshold, unsigned char fixedThreshold);
    /* Value of the named feature from the last run that measured it; 0 for an unknown name. */
    float GetFeatureValue(const char* featureName);
    /* Exports the analysed image of the last run as an 8-bit BMP to analyzedImgDir + the folder
       separator ("/") + fileName; before any run, writes nothing. Names are taken literally: the
       separator the library inserts is the only one it adds, and a "\" in a name is part of it. */
    void SaveAnalysedImage(const char* fileName);
    /* Appends the white-space separated names of an image list file to imageFileList. */
    void LoadInputImageFileText(const char* listFile);

    /* Chooses the threshold (automatic when autoThreshold is not 0) and binarizes srcImage into binaryImage:
       0 where a pixel is at or above the threshold (the blob pixels), 255 below it. */
    void Binarize(unsigned char autoThreshold, unsigned char fixedThreshold);
    /* Otsu-type threshold over the grey levels low..high of a 256-entry histogram. */
    int OtsuThreshold(int low, int high, const std::int32_t* histogram);

    /* Reads the feature list file (at most 50 names). */
    void SelectFeature(const char* featureFile);
    /* Code of a feature name, 0 when unknown. */
    int FeatureLUT(const char* featureName);
    /* Reads the five key=value entries of a rule file. */
    void Select(const char* ruleFile);
    /* Translated value of a rule key ("Operation", "Feature", "Condition", "CondLow", "CondHigh"). */
    int BlobSelectLUT(const char* ruleKey);
    /* Code of a selection operation name, 0 when unknown. */
    int OperationLUT(const char* operationName);
    /* Code of a selection condition name, 0 when unknown. */
    int ConditionLUT(const char* conditionName);
    /* Whole number of a bound text; "M_NULL" and texts without digits give 0. */
    std::int32_t CondValue(const char* valueText);
    /* Labels binaryImage, keeps the blobs the rule selects, fills them into analysedImage, frees binaryImage. */
    void BlobsFilter();
    /* Replaces srcImage by its difference image along the scan direction; always true. */
    bool Comparison();

    // ---- Every kept blob ----------------------------------------------------
    // A run measures every blob it keeps; GetFeatureValue answers the first of them, these two
    // answer each. Blobs are numbered from 0 in raster order of their first pixels (top row
    // first, left to right), so blob 0 is the one GetFeatureValue answers. The table is the
    // last run's, kept until the next run or destruction; reading it allocates nothing.
    //
    //   ba.SelectFeature("features.txt");   // e.g. M_AREA, M_BOX_X_MIN, M_CENTER_OF_GRAVITY_X
    //   ba.Select("rule.txt");
    //   ba.Run("part.bmp", 0, 12.5, 1, 0);
    //   for (int blob = 0; blob < ba.GetBlobCount(); ++blob) {
    //       float area = ba.GetBlobFeatureValue(blob, "M_AREA");
    //       float left = ba.GetBlobFeatureValue(blob, "M_BOX_X_MIN");
    //   }

    /* Number of blobs the last run kept: 0 before any run and after a run that kept none.
       -1 when the last run failed: its image file could not be read or decoded, memory ran out or
       the imaging layer failed on the way (the feature slots then keep their earlier values), or
       only the memory for the table ran short (GetFeatureValue then still answers the first blob).
       A failed run never reads as a run that kept no blob. */
    int GetBlobCount();
    /* Value of a feature of kept blob number blob (0 to GetBlobCount() - 1) from the last run:
       an integer feature as its whole number converted to float, as GetFeatureValue answers it
       (exact up to 2^24; M_SUM_PIXEL of a large bright blob may round), a float feature as the float
       its slot would receive. 0 for a blob outside the table, a null or unknown name, or a feature that the
       feature list of that run did not name. */
    float GetBlobFeatureValue(int blob, const char* featureName);

    // ---- Features of the original image -------------------------------------
    // Besides the 23 features of the feature store, a feature list may name these. They are
    // measured on the image as it was before the comparison and answered by the blob table and
    // the defects (GetBlobFeatureValue, GetDefectFeatureValue); GetFeatureValue and FeatureLUT know
    // only the 23 and answer 0 for them, and a rule cannot select on them.
    //   SIGNED_CONTRAST       mean over the blob of the original pixel minus the mean of the two
    //                         repetitions it was compared with (one pitch before and after, or two
    //                         pitches inward at a border): positive for a defect brighter than the
    //                         pattern, negative for a darker one. 0 for OnlyBlobAnalysis and for a
    //                         pitch that compares nothing.
    //   ORIGINAL_MEAN_PIXEL   mean grey value of the blob's pixels in the original (a float)
    //   ORIGINAL_MIN_PIXEL    smallest of them (whole number)
    //   ORIGINAL_MAX_PIXEL    largest of them (whole number)
    //   ORIGINAL_SIGMA_PIXEL  their population standard deviation
    // A run that lists one of them keeps the original and the two repetitions until it ends (three
    // more images of the run's size); one that lists none keeps nothing more. They are measured in
    // the same pass over the blobs as the other grey features.

    // ---- Defects from pieces --------------------------------------------------
    // A defect that the threshold breaks into pieces gives several kept blobs close together.
    // With a grouping distance D > 0, kept blobs with a gap of at most D pixels between them (some
    // pixel of one within D + 1 of some pixel of the other, centre to centre) form one defect, and
    // so on transitively. Defects are numbered from 0 in the order of their first blob, so their
    // order is the raster order of their first pixels as for blobs. The blob table stays as it is.
    // The grouping looks, for every run of blob pixels, at the runs up to D + 1 rows above it that
    // reach within D + 1 columns: its cost grows with D and with how crowded the blobs are there.
    //
    // A defect is measured as one blob made of all the pixels of its pieces, with the features of
    // the run's list: M_AREA, M_SUM_PIXEL, M_SUM_PIXEL_SQUARED, M_MEAN_PIXEL, M_MIN_PIXEL,
    // M_MAX_PIXEL, M_SIGMA_PIXEL and the ORIGINAL_* and SIGNED_CONTRAST features over all of them;
    // the box, the centre of gravity and the convex hull (M_CONVEX_PERIMETER, the Feret diameters and
    // M_FERET_ELONGATION) of all of them. Pieces never touch, so M_PERIMETER, M_NUMBER_OF_RUNS and
    // M_NUMBER_OF_HOLES are the sums of the pieces'; M_COMPACTNESS (perimeter^2 / (4 pi area)) and
    // M_ROUGHNESS (perimeter / convex perimeter) follow from those. A defect of one piece has
    // exactly the features of its blob.
    //
    //   ba.SetDefectGrouping(6.0);
    //   ba.Run("part.bmp", 0, 16, 0, 8);
    //   for (int d = 0; d < ba.GetDefectCount(); ++d) {
    //       float area = ba.GetDefectFeatureValue(d, "M_AREA");   // of all its pieces
    //       int pieces = ba.GetDefectBlobCount(d);
    //   }

    /* Sets the grouping distance D of the following runs: 0 (the default), a negative value or
       one that is not a number groups nothing (every kept blob is a defect of its own). */
    void SetDefectGrouping(double distance);
    /* Number of defects of the last run: the number of kept blobs when it grouped nothing;
       -1 when the last run failed (GetBlobCount -1) or memory for the tables ran short. */
    int GetDefectCount();
    /* Value of a feature of defect number defect (0 to GetDefectCount() - 1), answered as
       GetBlobFeatureValue answers a blob's; 0 for a defect outside the table, an unknown name or a
       feature that the list did not name. */
    float GetDefectFeatureValue(int defect, const char* featureName);
    /* Number of kept blobs that make up the defect (1 without grouping); 0 outside the table. */
    int GetDefectBlobCount(int defect);
    /* Number of the defect that kept blob number blob belongs to; -1 outside the blob table. */
    int GetDefectOfBlob(int blob);

    // ---- Comparison settings ----------------------------------------------------
    // Run with a vellumor::ComparisonSettings (Comparison.h) instead of a direction and a pitch:
    // repeats, a finer interpolation, a cross offset and both axes. The default settings give
    // exactly what Run(..., direction, pitch, ...) gives; settings that cannot compare the image
    // make the run read as an unreadable image does (GetBlobCount -1).
    //
    //   vellumor::ComparisonSettings settings;
    //   settings.pitch = 23.5;
    //   settings.interpolation = vellumor::Interpolation::Cubic;
    //   ba.Run("part.png", settings, 0, 12);

    /* Analyses an image file after comparing its pattern as the settings say. */
    void Run(const char* imageFile, const vellumor::ComparisonSettings& settings, unsigned char autoThreshold,
             unsigned char fixedThreshold);
    /* The same for width x height bytes in memory; a null pointer or a size below 1 changes nothing. */
    void Run(const unsigned char* pixels, int width, int height, const vellumor::ComparisonSettings& settings,
             unsigned char autoThreshold, unsigned char fixedThreshold);

    /* Period in pixels of the image file's pattern along X (direction 0) or Y (any other), to a
       fraction of a pixel: the smallest lag at which the pattern repeats. 0.0 when the image shows no
       repetition along that axis (plain, noisy, random) or cannot be read. Touches no field of a run.
       Its accuracy is vellumor::kPitchAccuracy (Teaching.h). */
    double EstimatePitch(const char* imageFile, int direction);
    /* The same for width x height bytes in memory, top row first, no padding; 0.0 for a null pointer,
       a width or height below 1, or an image beyond the pixel limit. */
    double EstimatePitch(const unsigned char* pixels, int width, int height, int direction);

    // ---- Inspection region and don't-care mask ----------------------------------------
    // Real frames hold areas that are not the periodic pattern (a stage, a bezel, fiducials).
    // With a region set, the comparison, the threshold's histogram and the blob analysis work on
    // that rectangle only; blob coordinates stay image coordinates, and pixels outside it are 0
    // in the difference image and never part of a blob. Masked pixels (0 in the mask) are never
    // part of a blob and never counted in the histogram; a pixel whose neighbour one pitch away
    // is masked is compared from the two repetitions on its other side, as a border pixel is (with
    // the comparison by pitch; other comparison settings keep their own difference there), so a
    // mask leaves no ghost along its edge. EstimatePitch looks at the region and the unmasked
    // pixels only. Without either, every run is as described above, bit for bit.
    //
    //   ba.SetInspectionRegion(48, 0, 640, 480);   // the panel beside a stage edge
    //   ba.LoadDontCareMask("mask.png");           // 0 where a fiducial is
    //   ba.Run("part.png", 0, 32.0, 0, 12);
    //
    // A region that does not lie inside the image, a region too small for three pitches along
    // the scan axis (Run only) and a mask of another size than the image make the run read as an
    // unreadable image does: size 0 and a failed run (GetBlobCount -1).

    /* Restricts the analysis to the rectangle from (x, y), width x height pixels; a width or height
       below 1 or a negative corner clears the region. */
    void SetInspectionRegion(int x, int y, int width, int height);
    /* Analyses the whole image again. */
    void ClearInspectionRegion();
    /* Copies a don't-care mask of width x height bytes (0: ignore the pixel, anything else: inspect it);
       1 when kept, 0 (and no mask) for a null pointer, a size below 1 or memory running short. */
    int SetDontCareMask(const unsigned char* mask, int width, int height);
    /* The same from an image file (its grey levels, 0 ignored); 0 and no mask when the file cannot be read. */
    int LoadDontCareMask(const char* imageFile);
    /* Inspects every pixel again. */
    void ClearDontCareMask();
    /* Why the last EstimatePitch answered what it did: a vellumor::PitchEstimateStatus. */
    int GetPitchEstimateStatus();

    // Fields, in their fixed declaration order. A host may read them; the limits of the fixed
    // arrays are in Limits.h. Identifiers of imaging objects are 0 when there is none.
    char featureNames[50][30];      //!< names of the feature list, each terminated (at most 29 characters)
    std::int32_t featureCount;      //!< valid entries of featureNames, 0 to 50
    char* ruleKeys[5];              //!< keys of the five rule entries, 100-byte buffers the object owns
    char* ruleValues[5];            //!< values of the same entries, 100-byte buffers the object owns
    std::int16_t imgFormat;         //!< what SetImgFormat stored; nothing reads it
    char* analyzedImgDir;           //!< folder SaveAnalysedImage writes into (100 bytes, at most 99 characters)
    std::int32_t imageSizeX;        //!< width of the last run's image; 0 for one that could not be read
    std::int32_t imageSizeY;        //!< height of the last run's image; 0 for one that could not be read
    ImagingId milApplication;       //!< imaging application context, the object's from construction
    ImagingId milSystem;            //!< imaging system every image and result of a run is made on
    ImagingId milDisplay;           //!< imaging display, made and freed, used by nothing else
    ImagingId srcImage;             //!< grey image of a run (after the comparison, the difference image)
    ImagingId analysedImage;        //!< the last run's kept blobs (255, all else 0), kept until the next run
    ImagingId binaryImage;          //!< binarized image of a run, freed by the blob filter
    ImagingId featureList;          //!< feature list of a run's final measurement; freed by the run
    ImagingId blobResult;           //!< blob result of a run's final measurement; freed by the run
    ImagingId histResult;           //!< histogram result of a run; freed by the run
    char* imageFileList[5000];      //!< names read by LoadInputImageFileText, owned by the object
    std::int32_t histogram[256];    //!< pixels per grey level of the image the last run binarized
    std::int32_t imageFileCount;    //!< valid entries of imageFileList, 0 to 5000
    std::int32_t threshold;         //!< grey level the last run binarized at: pixels at or above it form the blobs
    std::int32_t bufferBands;       //!< bands of every image a run makes: 1
    std::int32_t bufferAttributes;  //!< attributes of every image a run makes
    bool ownsMilSystem;             //!< true from construction on
    CComparison* comparison;        //!< the comparison's working images, only during Comparison; null otherwise
    double pitchX;                  //!< pitch along X of the last Run with direction 0
    double pitchY;                  //!< pitch along Y of the last Run with any other direction
    std::int32_t scanDirection;     //!< axis of the last Run: 1 along X, 2 along Y

    // Feature store: one slot per known feature, the first blob's value of the last run that
    // measured it (GetFeatureValue answers these). Integer slots, then float slots.
    std::int32_t blobArea;              //!< M_AREA
    std::int32_t blobPerimeter;         //!< M_PERIMETER
    std::int32_t blobMeanPixel;         //!< M_MEAN_PIXEL
    std::int32_t blobNumberOfHoles;     //!< M_NUMBER_OF_HOLES
    std::int32_t blobNumberOfRuns;      //!< M_NUMBER_OF_RUNS
    std::int32_t blobSumPixel;          //!< M_SUM_PIXEL
    std::int32_t blobMinPixel;          //!< M_MIN_PIXEL
    std::int32_t blobMaxPixel;          //!< M_MAX_PIXEL
    std::int32_t blobCenterOfGravityX;  //!< M_CENTER_OF_GRAVITY_X
    std::int32_t blobCenterOfGravityY;  //!< M_CENTER_OF_GRAVITY_Y
    std::int32_t blobBoxXMin;           //!< M_BOX_X_MIN
    std::int32_t blobBoxXMax;           //!< M_BOX_X_MAX
    std::int32_t blobBoxYMin;           //!< M_BOX_Y_MIN
    std::int32_t blobBoxYMax;           //!< M_BOX_Y_MAX
    std::int32_t blobFeretMaxDiameter;  //!< M_FERET_MAX_DIAMETER
    std::int32_t blobFeretMinDiameter;  //!< M_FERET_MIN_DIAMETER
    float blobRoughness;                //!< M_ROUGHNESS
    float blobFeretElongation;          //!< M_FERET_ELONGATION
    float blobCompactness;              //!< M_COMPACTNESS
    float blobConvexPerimeter;          //!< M_CONVEX_PERIMETER
    float blobSigmaPixel;               //!< M_SIGMA_PIXEL
    float blobSumPixelSquared;          //!< M_SUM_PIXEL_SQUARED
    float blobFeretMeanDiameter;        //!< M_FERET_MEAN_DIAMETER

    // Blob table of the last run (after the specified fields).
    std::int32_t blobCount;                 //!< what GetBlobCount answers
    std::unique_ptr<BlobTable> blobTable;   //!< every kept blob's listed features; null before any run

    // Defects and the original image (after the blob table).
    double defectDistance = 0.0;              //!< grouping distance set by SetDefectGrouping
    std::int32_t defectCount = 0;             //!< what GetDefectCount answers
    std::unique_ptr<DefectTable> defectTable; //!< the last run's defects when it grouped; null otherwise
    bool keepOriginal = false;                //!< the running run keeps its original image
    bool originalIsSource = false;            //!< ... which is srcImage itself (no comparison)
    ImagingId originalImage = 0;              //!< the image before the comparison, during a run
    ImagingId repetitionBefore = 0;           //!< the pattern one pitch before each pixel, during a run
    ImagingId repetitionAfter = 0;            //!< the pattern one pitch after each pixel, during a run

    // Inspection region, don't-care mask and the last pitch estimate's reason.
    bool hasInspectionRegion;               //!< the run works on the region below only
    std::int32_t regionX;                   //!< left column of the region
    std::int32_t regionY;                   //!< top row of the region
    std::int32_t regionWidth;               //!< width of the region
    std::int32_t regionHeight;              //!< height of the region
    std::unique_ptr<unsigned char[]> dontCareMask;  //!< maskWidth x maskHeight bytes, 0 = ignored; null: none
    std::int32_t maskWidth;                 //!< width of the mask, 0 without one
    std::int32_t maskHeight;                //!< height of the mask, 0 without one
    std::int32_t pitchEstimateStatus;       //!< what GetPitchEstimateStatus answers

    // Comparison settings (after the region and mask).
    vellumor::ComparisonSettings comparisonSettings;  //!< how the last Run compared; default after Run(..., direction, pitch, ...)
};

#endif
