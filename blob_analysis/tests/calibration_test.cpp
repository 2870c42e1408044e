// Teaching in the library (vellumor::Calibrate) and the calibration file: the written form
// of a pitch, the refusal of a defect image among the references, the margin that one image
// cannot raise, calibration on a frame with a stage edge through the mask, and a file that is
// replaced whole or not at all.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "PeriodicPanels.h"
#include "ScratchDir.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Calibration.h"
#include "vellumor/Teaching.h"

namespace {

using periodic_panels::Pattern;
using vellumor::CalibrationStatus;

// Width in pixels of the dark strip to the left of each panel. The same constant places the panel
// in the frame and zeroes the mask, so the mask ends exactly at the panel's first column. At 48 it
// is one and a half pitches of 32.
constexpr int kStripWidth = 48;

// A panel of 320 x 96 pixels repeating along X without defects. The default pitch of 32 fits ten
// times into the width, and the seed alone tells two panels of the same pitch apart.
cv::Mat Panel(unsigned seed, double pitch = 32.0) {
    return periodic_panels::MakePanel({320, 96, pitch, true, Pattern::Texture, 1.0, 2.0, 0, seed});
}

/* Features and a rule that keeps blobs of more than 3 pixels. */
void Configure(BlobAnalysis& analysis) {
    // The feature and the rule go straight into the members, so teaching needs no feature or rule
    // file on disk. featureCount has to match the number of names filled in.
    analysis.featureCount = 1;
    std::snprintf(analysis.featureNames[0], 30, "%s", "M_AREA");
    const char* keys[] = {"Operation", "Feature", "Condition", "CondLow", "CondHigh"};
    const char* values[] = {"M_INCLUDE", "M_AREA", "M_GREATER", "3", "M_NULL"};
    // Keys and values pair up by index, and the count of 5 has to follow both arrays when the rule
    // gains or loses an entry.
    for (int i = 0; i < 5; ++i) {
        std::snprintf(analysis.ruleKeys[i], 100, "%s", keys[i]);
        std::snprintf(analysis.ruleValues[i], 100, "%s", values[i]);
    }
}

// Only the data pointer, width and height are handed over, no row stride, so each image must be
// continuous: a view into a larger cv::Mat would be read with the wrong rows. The number in the
// name is the image's index, which is also its index in the result's references and offending
// lists.
std::vector<vellumor::CalibrationReference> References(const std::vector<cv::Mat>& images) {
    std::vector<vellumor::CalibrationReference> references;
    for (std::size_t i = 0; i < images.size(); ++i) {
        references.push_back(vellumor::MemoryReference("image " + std::to_string(i), images[i].data, images[i].cols,
                                                       images[i].rows));
    }
    return references;
}

// Each call starts from a fresh BlobAnalysis, so no region or mask carries over between teachings.
// Tests that need one configure their own analysis and call Calibrate directly.
vellumor::CalibrationResult Teach(const std::vector<cv::Mat>& images, const vellumor::CalibrationOptions& options = {}) {
    BlobAnalysis analysis;
    Configure(analysis);
    return vellumor::Calibrate(analysis, References(images), options);
}

// An error of 0.015 is accepted for a shorter form (16.015 becomes 16.0), while 0.032 is not
// (23.468 stays clear of 23.5 and becomes 23.47). 4.125 and 4.375 are exact in binary and thus
// real ties at two decimals; rounding half to even would give 4.12 for the first, so that case
// tells the two roundings apart.
TEST(SimplestPitch, FewestDecimalsWithinTheAccuracyAndTiesAwayFromZero) {
    const struct {
        double estimate;
        double written;
    } cases[] = {{15.99, 16.0}, {16.015, 16.0}, {12.49, 12.5}, {23.468, 23.47}, {4.125, 4.13},
                 {4.375, 4.38}, {7.3, 7.3},     {31.75, 31.75}, {2.0, 2.0}};
    // The comparison is exact: the result must be the very double that the decimal literal gives,
    // not merely a close one.
    for (const auto& c : cases) EXPECT_EQ(vellumor::SimplestPitch(c.estimate), c.written) << c.estimate;
}

// Seven good panels and one with a bright spot: the spot's own lowest clean threshold lies far
// above the others', so calibration refuses and names it; accepted knowingly, the margin stays
// the good panels' spread.
TEST(Calibrate, RefusesAReferenceWithADefectAndNamesIt) {
    std::vector<cv::Mat> images;
    for (unsigned seed = 1; seed <= 8; ++seed) images.push_back(Panel(seed));
    // Index 5 holds the panel of seed 6. The filled spot is nine pixels across, well above the 3
    // pixels that the rule lets pass, and lies far from the borders.
    cv::circle(images[5], cv::Point(150, 50), 4, cv::Scalar(250), cv::FILLED);

    const vellumor::CalibrationResult refused = Teach(images);
    ASSERT_EQ(refused.status, CalibrationStatus::Outliers) << vellumor::CalibrationProblem(refused);
    EXPECT_EQ(refused.offending, std::vector<std::size_t>{5});
    EXPECT_NE(vellumor::CalibrationProblem(refused).find("\"image 5\""), std::string::npos);
    EXPECT_TRUE(refused.references[5].outlier);
    EXPECT_GT(refused.references[5].keptBlobs, 0);  // it keeps its spot at the good panels' threshold

    // Each reference's own lowest clean threshold is reported even when calibration refuses, so
    // the good panels' values can be collected here and used to check the two later teachings.
    std::vector<int> good;
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (i != 5) good.push_back(refused.references[i].lowestCleanThreshold);
    }
    const int spread = *std::max_element(good.begin(), good.end()) - *std::min_element(good.begin(), good.end());
    vellumor::CalibrationOptions keep;
    keep.keepOutliers = true;
    const vellumor::CalibrationResult kept = Teach(images, keep);
    ASSERT_EQ(kept.status, CalibrationStatus::Calibrated) << vellumor::CalibrationProblem(kept);
    // The margin comes from the good panels alone. If their thresholds ran from 20 to 23, the
    // spread would be 3 and the margin the larger of 3 and kMinDefaultMargin, however high the
    // spot's own threshold lies.
    EXPECT_EQ(kept.margin, std::max(vellumor::kMinDefaultMargin, spread));
    // The accepted spot still sets the base, because its lowest clean threshold is the highest of
    // all. That is why no reference, not even this one, keeps a blob in the check that follows.
    EXPECT_EQ(kept.threshold, kept.references[5].lowestCleanThreshold + kept.margin);
    for (const vellumor::ReferenceOutcome& reference : kept.references) EXPECT_EQ(reference.keptBlobs, 0);

    // Erasing moves the later images down by one, so names and indices no longer match the earlier
    // results. The values in good stay valid, as they belong to the same seven panels.
    images.erase(images.begin() + 5);
    const vellumor::CalibrationResult clean = Teach(images);
    ASSERT_EQ(clean.status, CalibrationStatus::Calibrated);
    EXPECT_EQ(clean.direction, 0);
    EXPECT_EQ(clean.pitch, 32.0);
    EXPECT_EQ(clean.threshold, *std::max_element(good.begin(), good.end()) + clean.margin);
}

// References of a panel beside a dark stage edge: with the strip masked they teach what the cropped
// panels teach; without the mask, the panel's pitch or a refusal naming the image, never a sub-multiple.
TEST(Calibrate, FramesWithAStageEdgeTeachTheCroppedPanelsSettingsThroughTheMask) {
    std::vector<cv::Mat> panels;
    std::vector<cv::Mat> frames;
    for (unsigned seed = 11; seed <= 14; ++seed) {
        panels.push_back(Panel(seed));
        cv::Mat frame(panels.back().rows, kStripWidth + panels.back().cols, CV_8UC1);
        // The noise fills the whole frame and the panel then overwrites all but the strip, so this
        // order matters. The frame is a matrix of its own, which keeps its rows continuous for
        // References.
        cv::RNG(seed).fill(frame, cv::RNG::NORMAL, 25.0, 3.0);
        panels.back().copyTo(frame(cv::Rect(kStripWidth, 0, panels.back().cols, panels.back().rows)));
        frames.push_back(frame);
    }
    const vellumor::CalibrationResult cropped = Teach(panels);
    ASSERT_EQ(cropped.status, CalibrationStatus::Calibrated);

    BlobAnalysis analysis;
    Configure(analysis);
    // This teaching has to come before SetDontCareMask: the same analysis is used again below, and
    // the mask stays with it.
    const vellumor::CalibrationResult plain = vellumor::Calibrate(analysis, References(frames), {});
    // Both outcomes are allowed, but a calibrated result must have the full pitch; a divisor such
    // as 16 fails. A refusal may name whichever frame it met, so only the start of the quoted name
    // is checked.
    if (plain.status == CalibrationStatus::Calibrated) {
        EXPECT_EQ(plain.pitch, 32.0);
    } else {
        EXPECT_EQ(plain.status, CalibrationStatus::NoRepetition) << vellumor::CalibrationProblem(plain);
        EXPECT_NE(vellumor::CalibrationProblem(plain).find("\"image "), std::string::npos);
    }

    // Zero marks pixels to ignore and non-zero marks pixels to inspect. The mask has the size of
    // the whole frame, not of the panel.
    cv::Mat mask(frames[0].size(), CV_8UC1, cv::Scalar(255));
    mask(cv::Rect(0, 0, kStripWidth, mask.rows)).setTo(0);
    ASSERT_EQ(analysis.SetDontCareMask(mask.data, mask.cols, mask.rows), 1);
    const vellumor::CalibrationResult masked = vellumor::Calibrate(analysis, References(frames), {});
    ASSERT_EQ(masked.status, CalibrationStatus::Calibrated) << vellumor::CalibrationProblem(masked);
    EXPECT_EQ(masked.direction, cropped.direction);
    EXPECT_EQ(masked.pitch, cropped.pitch);
    EXPECT_EQ(masked.threshold, cropped.threshold);
}

TEST(Calibrate, SaysWhyNothingWorks) {
    const cv::Mat plain(96, 320, CV_8UC1, cv::Scalar(128));
    EXPECT_EQ(Teach({}).status, CalibrationStatus::NoReferences);
    // A uniform grey image repeats along neither axis in any measurable way, so there is no axis
    // for the references to share.
    EXPECT_EQ(Teach({plain}).status, CalibrationStatus::NoCommonAxis);
    vellumor::CalibrationOptions large;
    large.direction = 0;
    // Two pitches of 200 already need 400 pixels, and the panel is 320 wide. Direction and pitch
    // are both given, so the refusal concerns the fit and not a failed estimate.
    large.pitch = 200.0;
    const vellumor::CalibrationResult tooLarge = Teach({Panel(1)}, large);
    EXPECT_EQ(tooLarge.status, CalibrationStatus::PitchDoesNotFit);
    EXPECT_NE(vellumor::CalibrationProblem(tooLarge).find("pitch 200 does not fit image \"image 0\""), std::string::npos);
    vellumor::CalibrationOptions wide;
    // Added to any lowest clean threshold above 0, this margin goes past 255, the highest
    // difference that 8-bit pixels can have.
    wide.margin = 255;
    EXPECT_EQ(Teach({Panel(1)}, wide).status, CalibrationStatus::MarginTooHigh);
}

// ---- The calibration file ----------------------------------------------------------------

TEST(CalibrationFile, TextRoundTripsWithRegionAndMask) {
    vellumor::CalibrationSettings settings;
    settings.direction = 1;
    settings.pitch = 21.3;
    settings.threshold = 17;
    settings.hasRegion = true;
    const int region[4] = {48, 0, 640, 480};
    std::copy(std::begin(region), std::end(region), settings.region);
    settings.mask = "masks/stage.png";
    const std::string text = vellumor::CalibrationText(settings);
    EXPECT_EQ(text, "direction=y\npitch=21.3\nthreshold=17\nregion=48,0,640,480\nmask=masks/stage.png\n");
    vellumor::CalibrationSettings parsed;
    std::string problem;
    // The comment line in front must be skipped by the parser, and it does not come back when the
    // parsed settings are written again. Comparing the texts checks all written entries at once.
    ASSERT_TRUE(vellumor::ParseCalibrationText("# taught\n" + text, parsed, problem)) << problem;
    EXPECT_EQ(vellumor::CalibrationText(parsed), text);
}

// Each text has a single fault, so the message can be tied to it. The expected problem is only a
// part of the message, which leaves the rest of the wording free.
TEST(CalibrationFile, NamesWhatIsWrong) {
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"direction=x\npitch=16\n", "has no threshold= entry"},
        {"direction=x\npitch=16\nthreshold=8\nregion=1,2,3\n", "region= expects X,Y,WIDTH,HEIGHT"},
        {"direction=x\npitch=16\nthreshold=8\nregion=0,0,0,5\n", "region= expects"},
        {"direction=x\npitch=16\nthreshold=8\nmask=\n", "mask= expects a file name"},
        {"direction=x\npitch=16\nthreshold=8\ncolour=red\n", "unknown key \"colour\""},
        {"direction=x\npitch=0.5\nthreshold=8\n", "pitch= expects"},
    };
    for (const auto& c : cases) {
        vellumor::CalibrationSettings settings;
        std::string problem;
        EXPECT_FALSE(vellumor::ParseCalibrationText(c.text, settings, problem)) << c.text;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

// A process killed at any moment of its writes leaves the old settings or the new ones, never a
// short or empty file.
TEST(CalibrationFile, AKilledWriteLeavesTheOldOrTheNewFileWhole) {
    ScratchDir scratch;
    vellumor::CalibrationSettings first;
    first.pitch = 16.0;
    first.threshold = 8;
    vellumor::CalibrationSettings second = first;
    second.threshold = 200;
    second.mask = std::string(2000, 'm');  // a longer file, written in more than one piece
    // A whole file exists before the first child starts, so a kill that comes before any write has
    // finished still finds the old settings.
    ASSERT_TRUE(vellumor::WriteCalibrationFile("cal.txt", first));
    const std::string texts[2] = {vellumor::CalibrationText(first), vellumor::CalibrationText(second)};
    // The loop variable hides the system call of the same name, hence the qualified ::kill below.
    for (int kill = 0; kill < 40; ++kill) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot run on into the test's checks; only
            // SIGKILL ends it. It starts with the longer text and then alternates, so both growing
            // and shrinking replacements get interrupted.
            for (int i = 0;; ++i) vellumor::WriteCalibrationFile("cal.txt", i % 2 == 0 ? second : first);
        }
        // The delay grows from 500 to 12200 microseconds in steps of 300, so the kills land at
        // different points of the writes.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 300 * kill));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting makes sure the child is gone before the file is read, so no write is still
        // running, and it leaves no zombie process behind.
        waitpid(child, &status, 0);
        std::ifstream file("cal.txt", std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        EXPECT_TRUE(content.str() == texts[0] || content.str() == texts[1]) << "kill " << kill << ": " << content.str().size() << " bytes";
    }
    EXPECT_FALSE(vellumor::WriteCalibrationFile("no-such-folder/cal.txt", first));
}

} // namespace

// ---- Choosing the comparison ---------------------------------------------------------------

namespace {

/* A gravel-like texture repeating along X (or along both axes), optionally sheared by shear
   pixels per pitch (a rotation), with camera noise. */
cv::Mat Gravel(unsigned seed, double pitch, double pitch2 = 0.0, double shear = 0.0, int width = 376, int height = 96) {
    cv::RNG random(seed);
    // The number of harmonics grows with the pitch so that the finest detail stays just above two
    // pixels: a pitch of 23.5 gives 11 harmonics, the last with a period of about 2.14 pixels.
    // Such fine detail is what interpolation between pixels blurs.
    const int cells = 1 + static_cast<int>(0.45 * pitch);
    std::vector<double> amplitude(cells), phase(cells), tilt(cells);
    for (int k = 0; k < cells; ++k) {
        amplitude[k] = 50.0 / std::sqrt(k + 1.0);
        // Phase and tilt are drawn in turn from one generator, so changing the order of the draws
        // changes every image. The tilt is drawn even where pitch2 makes it unused, which keeps
        // the phases of a seed the same.
        phase[k] = random.uniform(0.0, 2.0 * periodic_panels::kPi);
        tilt[k] = random.uniform(-0.4, 0.4);
    }
    cv::Mat image(height, width, CV_8UC1);
    cv::RNG noise(seed * 7 + 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // One pitch further along X, v is smaller by shear, so the pattern there lies shear
            // pixels lower. With a shear of 0.3 the row y + 0.3 repeats what row y showed one
            // pitch earlier.
            const double v = y - shear * x / pitch;
            double value = 128.0;
            for (int k = 0; k < cells; ++k) {
                // With pitch2, each harmonic makes 1, 2 or 3 whole cycles per pitch2, so the
                // pattern repeats along Y as well. Otherwise each has its own random tilt, and
                // rows differ without a common period.
                const double across = pitch2 > 0.0 ? 2.0 * periodic_panels::kPi * (k % 3 + 1) * v / pitch2 : tilt[k] * v;
                value += amplitude[k] * std::cos(2.0 * periodic_panels::kPi * (k + 1) * x / pitch + phase[k] + across) /
                         std::sqrt(static_cast<double>(cells));
            }
            value += noise.gaussian(1.0);
            image.at<std::uint8_t>(y, x) = cv::saturate_cast<std::uint8_t>(value);
        }
    }
    return image;
}

// Direction and pitch are fixed, so two calls that differ only in choose differ only in the
// comparison, and their thresholds can be set against each other.
vellumor::CalibrationResult TeachComparison(const std::vector<cv::Mat>& images, bool choose, double pitch) {
    vellumor::CalibrationOptions options;
    options.direction = 0;
    options.pitch = pitch;
    options.chooseComparison = choose;
    return Teach(images, options);
}

} // namespace

TEST(CalibrateComparison, NeverAboveTodaysComparisonAndBelowItOnTexturedFractionalPitches) {
    struct Case {
        const char* name;
        double pitch, pitch2, shear;
        bool lower;  // a better comparison exists and must be found
    };
    // A pitch of 16 steps onto whole pixels and needs no interpolation, so no gain is demanded
    // there; false still forbids a higher threshold. The shear of the rotated grid is its pitch
    // times the tangent of 0.5 degrees, about 0.15 pixels per pitch.
    const Case cases[] = {
        {"gravel 23.5", 23.5, 0.0, 0.0, true},
        {"gravel 19.6", 19.6, 0.0, 0.0, true},
        {"gravel 16", 16.0, 0.0, 0.0, false},
        {"grid 17.3 x 12, rotated 0.5 degrees", 17.3, 12.0, 17.3 * 0.0087, false},
        {"grid 23.5 x 16", 23.5, 16.0, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<cv::Mat> images;
        for (unsigned seed = 1; seed <= 4; ++seed) images.push_back(Gravel(40 + seed % 2, c.pitch, c.pitch2, c.shear));
        const vellumor::CalibrationResult today = TeachComparison(images, false, c.pitch);
        const vellumor::CalibrationResult chosen = TeachComparison(images, true, c.pitch);
        ASSERT_EQ(today.status, CalibrationStatus::Calibrated) << vellumor::CalibrationProblem(today);
        ASSERT_EQ(chosen.status, CalibrationStatus::Calibrated) << vellumor::CalibrationProblem(chosen);
        ASSERT_FALSE(chosen.trials.empty());
        EXPECT_TRUE(vellumor::IsDefaultComparison(chosen.trials[0].settings));
        // The first trial is the default comparison, so it must reproduce the teaching without a
        // choice; every other trial is measured against it.
        EXPECT_EQ(chosen.trials[0].threshold, today.threshold);
        EXPECT_LE(chosen.threshold, today.threshold);
        if (c.lower) {
            EXPECT_LT(chosen.threshold, today.threshold);
        }
        for (const vellumor::ComparisonTrial& trial : chosen.trials) {
            if (trial.status == CalibrationStatus::Calibrated) {
                EXPECT_GE(trial.threshold, chosen.threshold);
            }
        }
        // On a tie the default comparison has to win, so other settings are taken only when they
        // lower the threshold.
        if (chosen.threshold == today.threshold) {
            EXPECT_TRUE(vellumor::IsDefaultComparison(chosen.comparison));
        }
        for (const vellumor::ReferenceOutcome& reference : chosen.references) EXPECT_EQ(reference.keptBlobs, 0);
    }
}

// References whose part outside the inspection area is sheared the other way and is larger: the
// offset taught over the whole image leans towards it; taught over the region (or through the
// mask) it is the inspected part's own.
TEST(CalibrateComparison, TheCrossOffsetIsTaughtOnTheInspectedPixelsOnly) {
    const double pitch = 18.5, inside = 0.3, outside = -0.6;
    // The inspected part has 64 rows and the rest 96, so the outside dominates: a mean weighted by
    // rows would be -0.24 instead of 0.3.
    const int insideRows = 64, height = 160;
    std::vector<cv::Mat> images;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        cv::Mat image = Gravel(seed, pitch, 0.0, outside, 376, height);
        Gravel(seed, pitch, 0.0, inside, 376, insideRows).copyTo(image(cv::Rect(0, 0, 376, insideRows)));
        images.push_back(image);
    }
    // Returns the first cross offset other than zero among the trials. The analysis is passed in
    // because it carries the region or mask that limits the teaching.
    auto taught = [&](BlobAnalysis& analysis) {
        vellumor::CalibrationOptions options;
        options.direction = 0;
        options.pitch = pitch;
        options.chooseComparison = true;
        const vellumor::CalibrationResult result = vellumor::Calibrate(analysis, References(images), options);
        for (const vellumor::ComparisonTrial& trial : result.trials) {
            if (trial.settings.crossOffset != 0.0) return trial.settings.crossOffset;
        }
        // Without any such trial the result is 0.0, which the two checks against 0.3 with a
        // tolerance of 0.05 reject.
        return 0.0;
    };
    BlobAnalysis whole;
    Configure(whole);
    EXPECT_GT(std::fabs(taught(whole) - inside), 0.15);  // the outside part pulls it
    BlobAnalysis region;
    Configure(region);
    region.SetInspectionRegion(0, 0, 376, insideRows);
    EXPECT_NEAR(taught(region), inside, 0.05);
    BlobAnalysis masked;
    Configure(masked);
    cv::Mat mask(height, 376, CV_8UC1, cv::Scalar(1));
    mask(cv::Rect(0, insideRows, 376, height - insideRows)).setTo(0);
    ASSERT_EQ(masked.SetDontCareMask(mask.data, mask.cols, mask.rows), 1);
    EXPECT_NEAR(taught(masked), inside, 0.05);
}

TEST(CalibrateComparison, PitchesThatSpreadByNoiseAgreeAndAnotherPitchDoesNot) {
    // Estimates spread by 0.1 pixel as rotation and compression spread them: agreed, with the
    // spread reported; one reference of another pitch among them is refused and named.
    std::vector<cv::Mat> images;
    // All five share one seed, so they differ only in pitch. They range over 0.1 pixel around
    // 21.3, while the 22.4 added later is more than a whole pixel away from each.
    for (double pitch : {21.27, 21.3, 21.33, 21.3, 21.37}) images.push_back(Gravel(3, pitch));
    const vellumor::CalibrationResult spread = Teach(images);
    ASSERT_EQ(spread.status, CalibrationStatus::Calibrated) << vellumor::CalibrationProblem(spread);
    EXPECT_GT(spread.pitchSpread, 0.05);
    EXPECT_NEAR(spread.pitch, 21.3, 0.05);
    images.push_back(Gravel(3, 22.4));
    const vellumor::CalibrationResult refused = Teach(images);
    ASSERT_EQ(refused.status, CalibrationStatus::PitchesDisagree);
    EXPECT_EQ(refused.offending, std::vector<std::size_t>{5});
}

TEST(CalibrationFile, TheComparisonIsWrittenOnlyWhereItIsNotTheDefault) {
    vellumor::CalibrationSettings settings;
    settings.direction = 0;
    settings.pitch = 23.5;
    settings.threshold = 9;
    // The comparison holds its own direction and pitch, set here to match the outer ones. With
    // everything else at its default, none of its entries is written.
    settings.comparison.direction = 0;
    settings.comparison.pitch = 23.5;
    EXPECT_EQ(vellumor::CalibrationText(settings), "direction=x\npitch=23.5\nthreshold=9\n");
    settings.comparison.interpolation = vellumor::Interpolation::Cubic;
    settings.comparison.crossOffset = -0.125;
    settings.comparison.combine = vellumor::Combine::BothAxes;
    settings.comparison.pitch2 = 12.5;
    settings.comparison.repeats = 2;
    const std::string text = vellumor::CalibrationText(settings);
    EXPECT_EQ(text, "direction=x\npitch=23.5\nthreshold=9\nrepeats=2\ninterpolation=cubic\ncross_offset=-0.125\n"
                    "combine=both\npitch2=12.5\n");
    vellumor::CalibrationSettings parsed;
    std::string problem;
    ASSERT_TRUE(vellumor::ParseCalibrationText(text, parsed, problem)) << problem;
    EXPECT_EQ(vellumor::CalibrationText(parsed), text);
    // The text has no separate pitch for the comparison, so the parser must copy it from pitch=.
    // The text comparison above would not show that it was left out.
    EXPECT_EQ(parsed.comparison.pitch, 23.5);
    // Each entry is appended to a valid file of three lines, so it alone causes the refusal.
    // combine=both and pitch2= fail singly because each needs the other, and an offset of 30
    // exceeds the pitch of 23.5.
    const struct {
        const char* extra;
        const char* problem;
    } bad[] = {
        {"repeats=0\n", "repeats= expects"},
        {"interpolation=linear\n", "interpolation= expects"},
        {"combine=both\n", "only together"},
        {"pitch2=8\n", "only together"},
        {"cross_offset2=0.5\n", "only with combine=both"},
        {"cross_offset=30\n", "larger than its pitch"},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(vellumor::ParseCalibrationText(std::string("direction=x\npitch=23.5\nthreshold=9\n") + c.extra,
                                                    parsed, problem)) << c.extra;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}
