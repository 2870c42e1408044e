// Every text the example hosts print, in one place. "{}" marks where
// Format() puts a value, in order; in the usage texts, the library's limits.
#ifndef EXAMPLES_MESSAGES_H
#define EXAMPLES_MESSAGES_H

namespace Messages {

// ---- Command line (all hosts) ---------------------------------------------
inline constexpr char kUnknownOption[] = "unknown option {}";
// The counterpart of kOptionTakesNoValue: here the value is missing, there one was given to a
// plain switch.
inline constexpr char kOptionNeedsValue[] = "option {} needs a value";
inline constexpr char kOptionTakesNoValue[] = "option {} takes no value";
// Option, what it expects, what it got. The middle one is a phrase such as kWholeNumberUpTo,
// filled in first: with a limit of 255 the text reads "--threshold expects a whole number 0..255,
// not "abc"".
inline constexpr char kBadNumber[] = "{} expects {}, not \"{}\"";
// Worded without a capital or a full stop, to fit after "expects" in kBadNumber.
inline constexpr char kWholeNumberUpTo[] = "a whole number 0..{}";
inline constexpr char kPixelsAtLeast[] = "a number of pixels of at least {}";
inline constexpr char kMissingArgument[] = "missing {}";
// The quotes show where the argument begins and ends, which matters when it is empty or holds
// blanks.
inline constexpr char kTooManyArguments[] = "unexpected argument \"{}\"";
inline constexpr char kSeeHelp[] = "Run '{} --help' for the options.";
// Program name first, then the finished message, so the messages themselves need not name the
// program.
inline constexpr char kErrorPrefix[] = "{}: error: {}";
inline constexpr char kWarningPrefix[] = "{}: warning: {}";

// ---- Files (all hosts) ----------------------------------------------------
inline constexpr char kFileProblem[] = "{} \"{}\" {}";
// This and the texts after it that begin with a verb complete kFileProblem, whose values are the
// kind of file, its name and what is wrong: image "a.png" does not exist.
inline constexpr char kFileMissing[] = "does not exist";
inline constexpr char kFileIsDirectory[] = "is a directory, not a file";
inline constexpr char kFileUnreadable[] = "cannot be read";
// Reading a pipe or a device can wait without end or never reach one, and its size is not known
// beforehand.
inline constexpr char kFileNotRegular[] = "is not a regular file (a pipe, a device or a socket); only regular files are read";
// The limit is given in MiB, not in bytes: 1 MiB is 1048576 bytes. It has to be filled in before
// the text goes into kFileProblem as its last value.
inline constexpr char kFileTooLarge[] = "is larger than the {} MiB the hosts read of a text file";
// For a file that is no image of these formats at all; one that begins as an image but lacks data
// is the case of kImageDamaged.
inline constexpr char kImageUndecodable[] = "is not an image file that can be decoded (BMP, PNG, TIFF, PGM or JPEG)";
inline constexpr char kNotADirectory[] = "exists and is not a directory";
inline constexpr char kCannotCreateDirectory[] = "cannot be created";
inline constexpr char kCannotWrite[] = "cannot be written";
// A whole sentence rather than an ending for kFileProblem, because it also quotes the entry that
// is wrong. The values are the kind of file, its name and that entry.
inline constexpr char kNotNumbers[] = "{} \"{}\" holds \"{}\", which is not a number";
inline constexpr char kStdoutUnwritable[] = "standard output could not be written ({})";
inline constexpr char kImageDamaged[] = "is damaged or cut short: data its header promises are missing or corrupt";
// Such a file may decode without trouble and is refused for its sample type, so kImageUndecodable
// would mislead here.
inline constexpr char kImageSixteenBit[] = "holds 16-bit or floating-point samples; only 8-bit images (grey or colour) are analysed";
// Depends on the machine: the same image may pass where more memory is free. kImageBeyondLimit is
// the library's own bound and holds everywhere.
inline constexpr char kImageBeyondMemory[] = "is too large for the memory available: its analysis would need more";
inline constexpr char kImageBeyondLimit[] = "claims more than {} pixels, the largest image the library takes on";

// ---- vellumor-inspect -----------------------------------------------------
inline constexpr char kInspectUsage[] =
    "Usage: vellumor-inspect [options] --features FILE --rule FILE IMAGE...\n"
    "       vellumor-inspect [options] --features FILE --rule FILE --list LIST\n"
    "\n"
    "Finds the blobs of an 8-bit grey image that break its periodic pattern, keeps\n"
    "those the rule file selects and prints the listed features of each of them.\n"
    "\n"
    "  --features FILE    feature list file: feature names such as M_AREA, one per line\n"
    "  --rule FILE        rule file: {}\n"
    "  --list LIST        analyse every image named in LIST (white-space separated names,\n"
    "                     relative names taken from LIST's folder)\n"
    "  --direction x|y    axis along which the pattern repeats (default x)\n"
    "  --pitch P          pattern pitch in pixels along that axis, e.g. 16 or 12.5\n"
    "  --no-compare       analyse the image as it is, without the pattern comparison\n"
    "  --config FILE      direction, pitch, threshold (and region, mask) from a calibration\n"
    "                     file that vellumor-calibrate wrote; options given as well take\n"
    "                     precedence\n"
    "  --threshold N      fixed threshold 0..{}: pixels at or above N are blob pixels\n"
    "  --auto-threshold   the library's automatic threshold, chosen per image (on textured\n"
    "                     parts it can fall to 0 or below and make one blob of everything)\n"
    "                     One of --threshold, --config and --auto-threshold is needed.\n"
    "  --region X,Y,W,H   analyse only this rectangle of every image (blob coordinates stay\n"
    "                     those of the image)\n"
    "  --mask FILE        don't-care mask of the images' size: pixels that are 0 in FILE\n"
    "                     are never part of a blob\n"
    "  --csv              print comma-separated values instead of a table\n"
    "  --first-blob       one row per image: the number of kept blobs and the features\n"
    "                     of the first one only (the output of earlier versions)\n"
    "  --save DIR         write each analysed image (kept blobs in white) to DIR as BMP\n"
    "  --overlay DIR      write each image as colour PNG to DIR with its kept blobs\n"
    "                     outlined and numbered as the rows number them (1 in red)\n"
    "                     (both name a file after its image: spot.png gives spot.bmp and\n"
    "                     spot.png; images of one name in several folders keep the folders:\n"
    "                     a/spot.png gives a_spot.bmp)\n"
    "  --jobs N           analyse N images at a time, one thread each (default: one per\n"
    "                     core); the output is the same for every N\n"
    "  --stream           analyse IMAGE (TIFF, PNG or binary PGM, 8-bit grey) line by line\n"
    "                     in bounded memory, of any size: each blob's row is printed\n"
    "                     (CSV) as soon as the blob is finished; needs a fixed threshold\n"
    "  --raw-width W      stream raw 8-bit lines of W pixels from standard input\n"
    "  --group D          one row per defect: kept blobs with a gap of at most D pixels\n"
    "                     between them form one defect (columns defect and pieces)\n"
    "  --network FILE     classify every blob (or defect) with a trained network whose\n"
    "                     inputs are the listed features without the M_BOX_* ones\n"
    "                     (columns class and confidence, the top output)\n"
    "  --classes a,b,c    names of the network's classes (default 0, 1, 2, ...)\n"
    "  --reject LEVEL     class unknown where the top output is below LEVEL (0 to 1)\n"
    "  --verdict FILE     OK or NG per image by the rules of FILE (columns verdict and\n"
    "                     decided_by); a summary goes to standard error and to\n"
    "                     summary.json (--summary FILE for another file)\n"
    "  -h, --help         show this help\n"
    "\n"
    "Columns: image, blob number (1, 2, ... in raster order of the blobs' first pixels),\n"
    "then one column per listed feature, the threshold the image was binarized at and a\n"
    "warning (a threshold of 0 or below, a blob covering most of the region; also printed\n"
    "on standard error); one row per kept blob. An image without a kept blob gets one\n"
    "row with blob 0 and \"-\" (CSV: empty) for its features. With --first-blob the\n"
    "second column is the number of kept blobs. With --group the rows are defects:\n"
    "image, defect number, pieces (its kept blobs), features, threshold, warning.\n"
    "--network adds class and confidence, --verdict adds verdict and decided_by.\n"
    "With --stream the rows are those of the whole image, numbered in the order the blobs\n"
    "finish. The CSV starts with a line \"# vellumor VERSION direction=... pitch=...\n"
    "threshold=... region=... mask=... features=... rule=...\" that records the settings.\n"
    "Exit status: 0 all images analysed, 1 a file was missing, unusable or could not be\n"
    "written (the rows of images analysed are printed all the same), 2 usage error.\n";
// With --first-blob a row stands for an image and holds the values of one blob, while --group and
// --network give a row or a class to each defect or blob.
inline constexpr char kGroupWithFirstBlob[] = "--first-blob cannot be combined with --group, --network or --verdict";
// --summary only names another place for the summary that a verdict run writes, so without
// --verdict there is nothing to put there.
inline constexpr char kSummaryWithoutVerdict[] = "--summary FILE needs --verdict FILE";
// Both options act on the output of the network: one names its classes, the other sets the level
// its top output must reach.
inline constexpr char kClassesWithoutNetwork[] = "--classes and --reject need --network FILE";
// A kind of file without an article, made for the first place in texts like kFileProblem: verdict
// file "v.txt" does not exist.
inline constexpr char kWhatVerdictFile[] = "verdict file";
// After the comma the second value continues the sentence, so it should begin in lower case and
// not name the file again.
inline constexpr char kVerdictProblem[] = "verdict file \"{}\", {}";
// The box features are left out of the count: a list of nine features with all four M_BOX_* names
// gives the network five inputs. Passing the length of the whole list here would make the text
// contradict itself.
inline constexpr char kNetworkInputs[] = "network \"{}\" has {} inputs, but the feature list has {} features besides the M_BOX_* ones";
inline constexpr char kSummaryNotWritten[] = "summary file \"{}\" could not be written";
// There is no default threshold, so the run needs one of the three; the usage text states the same
// rule.
inline constexpr char kThresholdChoice[] = "choose the threshold: --threshold N, --config FILE or --auto-threshold";
// --config is not named, as it may go with either: options given beside it take precedence over
// the file.
inline constexpr char kThresholdTwice[] = "--threshold and --auto-threshold exclude each other";
// One text for both causes, region and mask, so it spells out both conditions. At a pitch of 16
// the region has to be at least 48 pixels long along the scan axis.
inline constexpr char kAreaDoesNotFit[] =
    "the region or the mask does not fit image \"{}\" (the region must lie inside the image and hold three "
    "pitches along the scan axis; the mask must have the image's size)";
// A value for the warning column, not a sentence: with no comma or quote in it, it is written to
// the CSV without quotes. InspectCsvLayout.h documents the same spelling, and programs that read
// the column may compare against it, so a change breaks them.
inline constexpr char kLowThresholdFlag[] = "threshold<=0";
// The short form for the warning column; kCoveringBlobWarning says the same in words and names the
// image.
inline constexpr char kCoveringBlobFlag[] = "blob-covers-region";
// An identifier, not prose: feature names are case-sensitive, so it must not be reworded or
// translated like the texts around it.
inline constexpr char kAreaFeature[] = "M_AREA";
// Has to go on beginning with kSettingsPrefix from InspectCsvLayout.h, for that is how
// IsSettingsRecord knows the line. Otherwise a reader would take it for the header, and
// LayoutOfHeader refuses a first field other than "image". The eight values are the version and
// the settings in the order shown; the line end is not part of the text.
inline constexpr char kSettingsRecord[] =
    "# vellumor {} direction={} pitch={} threshold={} region={} mask={} features={} rule={}";
// Keeps the key=value form of the record complete where a setting is not in use, as in mask=none.
inline constexpr char kNoSetting[] = "none";
// A threshold chosen per image has no single number for the settings record; the threshold column
// of the rows holds the number of each image.
inline constexpr char kAutomatic[] = "auto";
// Grey values of 8-bit images start at 0, so at a threshold of 0 or -3 no pixel lies below it and
// the whole image becomes one blob.
inline constexpr char kLowThresholdWarning[] = "image \"{}\": the automatic threshold is {}, every pixel at or above it is a blob pixel";
// Only a kept blob is meant, one that passed the rule and so appears in the rows.
inline constexpr char kCoveringBlobWarning[] = "image \"{}\": a kept blob covers most of the inspected area";
// Direction is not asked for, because it defaults to x; the pitch has no default and the
// comparison cannot do without it.
inline constexpr char kPitchOrNoCompare[] = "--pitch P is needed, or --config FILE, unless --no-compare is given";
// Both describe the repeating pattern, which --no-compare leaves out of the analysis.
inline constexpr char kPitchWithNoCompare[] = "--pitch and --direction have no effect with --no-compare";
// Worded to fit both mistakes, neither of them given and both given.
inline constexpr char kImageOrList[] = "give IMAGE... or --list LIST (one of them)";
inline constexpr char kRawWidthWithImage[] = "--raw-width reads the lines from standard input: give no IMAGE or --list";
inline constexpr char kStreamOneImage[] = "--stream analyses one IMAGE, not several or a --list";
// The two dashes are part of the text, so the value is the bare option name; passing it with its
// dashes would print four.
inline constexpr char kNotWithStream[] = "--{} does not go with --stream";
// Rows are printed while lines are still coming in, so the threshold must be known from the first
// line; one chosen from the whole image would come too late.
inline constexpr char kStreamThreshold[] = "--stream needs a fixed threshold: --threshold N, or --config FILE";
// The customary sign for standard input where a file name is expected. The "-" that the usage text
// promises for the features of an image without a kept blob is another matter.
inline constexpr char kStandardInput[] = "-";
// The region or mask comes from the file here and not from an option, so kNotWithStream would name
// something the user never typed.
inline constexpr char kStreamArea[] =
    "the calibration file \"{}\" sets an inspection region or a mask, which --stream does not take";
// The second value is a reason after a colon; in kStreamUnreadable below it is an ending that
// begins with a verb, such as kImageDamaged. The two are not interchangeable.
inline constexpr char kStreamRefused[] = "the stream of \"{}\" was refused: {}";
inline constexpr char kStreamUnreadable[] = "image \"{}\" {}";
// The messages below spell out "feature list file", "rule file" and "image list file" themselves,
// so a new wording for one of these kinds has to be made in both places.
inline constexpr char kWhatFeatures[] = "feature list file";
inline constexpr char kWhatRule[] = "rule file";
inline constexpr char kWhatList[] = "image list file";
inline constexpr char kWhatImage[] = "image";
// Names no option, so that it suits the folders of both --save and --overlay.
inline constexpr char kWhatSaveDir[] = "directory";
// The list could be read but holds nothing except white space, which is why this is not
// kFileUnreadable.
inline constexpr char kListEmpty[] = "image list file \"{}\" names no image";
// The number found comes before the number allowed, as in kFeaturesTooMany. Swapped numbers would
// still read as a sentence, but as a false one.
inline constexpr char kListTooLong[] = "image list file \"{}\" names {} images; at most {} are allowed";
inline constexpr char kFeaturesEmpty[] = "feature list file \"{}\" names no feature";
inline constexpr char kFeaturesTooMany[] = "feature list file \"{}\" names {} features; at most {} are allowed";
inline constexpr char kFeatureTooLong[] = "feature list file \"{}\": name \"{}\" is longer than {} characters";
// The hint on case is for names like m_area, which is refused although M_AREA exists.
inline constexpr char kFeatureUnknown[] = "feature list file \"{}\": \"{}\" is not a known feature name (names are case-sensitive, e.g. M_AREA)";
// The second value is the list of the expected entries, the third the number found. Blanks part
// the entries, so one written as KEY = VALUE counts as three, and a file with four good entries
// and that one holds seven.
inline constexpr char kRuleShape[] = "rule file \"{}\" must hold the five entries {} without blanks (found {} entries)";
// The key is passed without its "=", which the text adds.
inline constexpr char kRuleKeyMissing[] = "rule file \"{}\" has no {}= entry";
// The value comes before its key here, the reverse of their order in the rule file.
inline constexpr char kRuleValueUnknown[] = "rule file \"{}\": \"{}\" is not a known value for {} (names are case-sensitive, e.g. M_INCLUDE, M_AREA, M_GREATER)";
inline constexpr char kRuleEntryTooLong[] = "rule file \"{}\": entry \"{}\" is longer than {} characters";
// The bound belongs to the library and not to the file system, so a directory that exists and
// opens elsewhere can still be refused.
inline constexpr char kDirectoryTooLong[] = "directory \"{}\" is longer than {} characters, which the library cannot take";
// The directory alone may be short enough; it is the path made of directory and image name that is
// not.
inline constexpr char kPathTooLong[] = "image name \"{}\" is too long for the directory \"{}\"";
// Seven values: pitch, image, width, height, axis and the two bounds. The bounds apply to the
// whole part of the pitch, so 12.5 is judged as 12.
inline constexpr char kPitchOutOfRange[] = "pitch {} does not fit image \"{}\" ({} x {} pixels): along {} its whole part must be {} to {}";
// The file was written but did not come back; kAnalysedImageNotWritten is for one that could not
// be written in the first place.
inline constexpr char kAnalysedImageLost[] = "analysed image of \"{}\" could not be read back from \"{}\"";
// The output name comes first, the image it was made from second.
inline constexpr char kOutputLeavesFolder[] = "output name \"{}\" of image \"{}\" would leave its output folder";
// Results are named after their image: --overlay into the folder of spot.png would write spot.png,
// and --save into the folder of spot.bmp would write spot.bmp, each over its own input.
inline constexpr char kWouldOverwriteInput[] = "image \"{}\" would be overwritten by its own result; choose another --save or --overlay directory";
inline constexpr char kAnalysedImageNotWritten[] = "analysed image of \"{}\" could not be written to \"{}\"";
// The ending matters: without it, a failed image could be mistaken for one in which no blob was
// found.
inline constexpr char kAnalysisFailed[] = "the analysis of \"{}\" failed (memory ran short, or the image could not be decoded): its blobs are unknown";
// Here it is the result that is lost, not the analysis that failed as in kAnalysisFailed.
inline constexpr char kRowsLost[] = "the rows of \"{}\" could not be kept: memory ran short";
inline constexpr char kOutOfMemory[] = "memory ran short";
inline constexpr char kOverlayNotWritten[] = "overlay \"{}\" could not be written";
// Nothing could be drawn in this case, while kOverlayNotWritten concerns a finished overlay and
// names its file.
inline constexpr char kOverlayNoAnalysedImage[] = "the overlay of \"{}\" could not be drawn: memory ran short for the run's analysed image";
inline constexpr char kTemporaryDirectory[] = "no temporary directory could be made ({})";
// Failed images first, then all of them. An image without a kept blob was analysed and does not
// belong in the first number; it has a row of its own with blob 0.
inline constexpr char kImagesFailed[] = "{} of {} images could not be analysed";

// ---- vellumor-calibrate and the calibration file ----------------------------
inline constexpr char kCalibrateUsage[] =
    "Usage: vellumor-calibrate [options] --features FILE --rule FILE IMAGE...\n"
    "       vellumor-calibrate [options] --features FILE --rule FILE --list LIST\n"
    "\n"
    "Teaches the inspection from images known to be free of defects: finds the axis\n"
    "along which their pattern repeats, its pitch and the fixed threshold at which no\n"
    "image keeps a blob under the rule. Prints direction=, pitch= and threshold= (and\n"
    "region=, mask=), one per line, then each image's own lowest clean threshold and\n"
    "the blobs it keeps at the threshold, as # lines, then the vellumor-inspect command\n"
    "line that uses them.\n"
    "\n"
    "  --features FILE    feature list file, as for vellumor-inspect\n"
    "  --rule FILE        rule file, as for vellumor-inspect\n"
    "  --list LIST        the images named in LIST (relative names from LIST's folder)\n"
    "  --direction x|y    axis of the pattern (default: of the axes along which every\n"
    "                     image repeats, the one with the shorter pitch, along which\n"
    "                     the pattern repeats more often; x when the pitches agree)\n"
    "  --pitch P          pattern pitch in pixels (default: estimated on each image; the\n"
    "                     images must agree within {} pixel, and their mean is given\n"
    "                     with the fewest decimals, at most {}, that stay within {})\n"
    "  --margin M         grey levels added to the lowest threshold at which no image\n"
    "                     keeps a blob (default: how far apart the images' own lowest\n"
    "                     thresholds lie, outliers left out, at least {})\n"
    "  --region X,Y,W,H   calibrate on this rectangle of every image only\n"
    "  --mask FILE        don't-care mask: pixels that are 0 in FILE are ignored\n"
    "  --keep-outliers    accept images whose lowest clean threshold lies far above\n"
    "                     the others' (otherwise calibration refuses and names them)\n"
    "  --config FILE      also write the settings to FILE, for vellumor-inspect --config\n"
    "  --compare auto     also try the whole-pixel multiple of the pitch, Cubic sampling\n"
    "                     with a cross offset taught from the images and, where they\n"
    "                     repeat along both axes, both axes; keep the comparison with the\n"
    "                     lowest verified threshold (ties: the default one) and print\n"
    "                     each one tried as # lines (default: --compare default)\n"
    "  -h, --help         show this help\n"
    "\n"
    "Every setting printed has been tried: with it, no image keeps a blob.\n"
    "Exit status: 0 calibrated, 1 no setting works or a file was unusable, 2 usage error.\n";
// The same rule as kImageOrList, in the words of vellumor-calibrate.
inline constexpr char kImagesOrList[] = "give IMAGE... or --list LIST, not both";
inline constexpr char kWhatConfig[] = "calibration file";
inline constexpr char kConfigWithNoCompare[] = "--config has no effect with --no-compare";
// For a mask that is no readable image; one that can be read but has another size than the image
// is covered by kAreaDoesNotFit.
inline constexpr char kMaskUnreadable[] = "mask \"{}\" cannot be read as an image";
// The leading # sets the table apart from the direction=, pitch= and threshold= lines printed
// before it. Its value is the common threshold, while the second column holds the lowest one of
// each image by itself.
inline constexpr char kReferenceTableHeading[] = "# image, lowest clean threshold, blobs kept at threshold {}";
// Begins with a blank because it is added to the end of an image's line in the table.
inline constexpr char kReferenceOutlier[] = " (outlier)";
inline constexpr char kPitchSpread[] = "# the images' pitch estimates spread over {} pixels";
// Meant for --compare auto, where each comparison tried gets such a line and the one with the
// lowest verified threshold is kept.
inline constexpr char kComparisonTrial[] = "# comparison pitch {}: threshold {}";
// The options of vellumor-inspect can state one axis and a pitch, but no sampling, cross offset or
// second axis, so the calibration file is the only way to pass such a comparison on.
inline constexpr char kComparisonNeedsConfig[] = "# this comparison is read from a calibration file: add --config FILE";
// Takes the image, its width and its height. Unlike kPitchOutOfRange it gives no bounds, since the
// comparison comes from the file and not from a pitch the user typed.
inline constexpr char kComparisonDoesNotFit[] = "the calibration file's comparison does not fit image \"{}\" ({} x {} pixels)";
inline constexpr char kConfigNotWritten[] = "calibration file \"{}\" could not be written";

// ---- cindrel-train --------------------------------------------------------
inline constexpr char kTrainUsage[] =
    "Usage: cindrel-train [options] PARAMETER_FILE TRAIN_FEATURES TRAIN_LABELS\n"
    "                     [VALID_FEATURES VALID_LABELS]\n"
    "\n"
    "Trains the network that PARAMETER_FILE describes on the feature and label files\n"
    "and writes the trained network back into PARAMETER_FILE. The validation files\n"
    "are needed when the parameter file sets EarlyStopFlag=1.\n"
    "\n"
    "  --seed N           seed of the random start weights (default 1, so runs repeat)\n"
    "  --plot FILE.png    also draw the training and validation error curves\n"
    "                     (needs GenerateMatlabMFile=1)\n"
    "  -h, --help         show this help\n"
    "\n"
    "With GenerateMatlabMFile=1 the curves are written to train.m and train2.m in the\n"
    "current directory.\n"
    "Exit status: 0 trained, 1 training failed or a file was unusable, 2 usage error.\n";
// The five kinds of file in the order of the command line. Training and validation have separate
// names, so that one text such as kNotMultiple can serve for both.
inline constexpr char kWhatParameterFile[] = "parameter file";
inline constexpr char kWhatTrainFeatures[] = "training feature file";
inline constexpr char kWhatTrainLabels[] = "training label file";
inline constexpr char kWhatValidFeatures[] = "validation feature file";
inline constexpr char kWhatValidLabels[] = "validation label file";
// Three arguments or five; with four, the validation features would lack their labels.
inline constexpr char kTrainPositionals[] = "expected PARAMETER_FILE TRAIN_FEATURES TRAIN_LABELS and optionally VALID_FEATURES VALID_LABELS";
// EarlyStopFlag in the parameter file decides whether validation takes place, not the number of
// arguments. This text is for files that are needed and were not given, the next for files given
// without need.
inline constexpr char kValidationNeeded[] = "parameter file \"{}\" sets EarlyStopFlag=1: validation feature and label files are needed";
inline constexpr char kValidationUnused[] = "parameter file \"{}\" sets EarlyStopFlag=0: the validation files are not used";
// The plot is drawn from the error values in the curve files, which are written only with this
// setting.
inline constexpr char kPlotNeedsCurves[] = "--plot needs GenerateMatlabMFile=1 in parameter file \"{}\"";
// Seven values: the file, the three upper limits, then the three sizes found, both groups in the
// order input, hidden, output. Each size must be at least 1, so 0 is refused too.
inline constexpr char kLayerLimits[] = "parameter file \"{}\": NumInput must be 1..{}, NumHidden 1..{} and NumOutput 1..{} (found {}, {}, {})";
// Each sample takes NumInput values: at NumInput=5, 100 values make 20 samples, while 103 leave 3
// over.
inline constexpr char kNotMultiple[] = "{} \"{}\" holds {} values, not a multiple of NumInput={}";
// Zero is a multiple of any NumInput, so an empty file would pass the test behind kNotMultiple and
// needs its own text.
inline constexpr char kEmptySamples[] = "{} \"{}\" holds no sample";
// The number found comes first, the least number needed last.
inline constexpr char kTooFewSamples[] = "{} \"{}\" holds {} samples; training needs at least {}";
// Names the setting as it is spelled in the file, with its present value and the smallest one that
// would do, so the user can correct it directly.
inline constexpr char kCapacityTooSmall[] = "parameter file \"{}\": MaxTrainInputNo={} is too small; this training needs at least {}";
// One label belongs to each sample, not to each value: 100 feature values at NumInput=5 need 20
// labels.
inline constexpr char kLabelCount[] = "{} \"{}\" holds {} labels for {} samples";
// The last value is the highest label, already reduced by one: for a network with 4 outputs pass
// 3, not 4.
inline constexpr char kLabelRange[] = "{} \"{}\" holds the label {}; labels must be 0 to NumOutput-1 = {}";
// The code comes first, then its meaning in words; kTrainUnknownCode can stand in for a code that
// has none.
inline constexpr char kTrainResult[] = "Train returned {}: {}";
// C's number parsing accepts nan and inf, so being a number and being finite are two separate
// tests.
inline constexpr char kSettingsNotFinite[] = "parameter file \"{}\" holds a LearnRate or MSE that is not a finite number";
// Promises that the parameter file is unchanged, so the host may print this only if nothing has
// been written to the file yet. The same holds for the next two texts.
inline constexpr char kTrainNotFinite[] = "training drove the network to values that are not finite numbers (try a smaller LearnRate); \"{}\" was left as it was";
// The cause lies in the feature file here, so a smaller LearnRate, the advice of the text above,
// would not help.
inline constexpr char kTrainBoundsNotFinite[] = "the training features gave an input bound that is not a finite number (a nan or inf value in the feature file); \"{}\" was left as it was";
// Write permission on the parameter file alone is not enough, because the new file is made in the
// folder beside it.
inline constexpr char kTrainNotWritten[] = "the trained network could not be written to \"{}\"; the file was left as it was (it is replaced by a new file made beside it, so its folder must be writable)";
inline constexpr char kTrainUnknownCode[] = "unknown result";
// Three lines from one text, the last without a line end. The error belongs to the last epoch,
// which need not be the one whose network is kept; see kBestEpoch.
inline constexpr char kTrainSummary[] = "samples:      {} training, {} validation\nepochs run:   {}\nfinal error:  {} (mean squared error of the last training epoch)";
inline constexpr char kBestEpoch[] = "best validation error at epoch {}; the network of that epoch was kept";
inline constexpr char kNetworkWritten[] = "network written to \"{}\"";
// The two file names come in the order in which the scripts are to be run.
inline constexpr char kCurvesWritten[] = "error curves: {} and {} in the current directory (open them in MATLAB or GNU Octave: run train, then train2)";
inline constexpr char kPlotWritten[] = "plot written to \"{}\"";
// The curve file was there but held no values to draw; kPlotNeedsCurves covers the case where it
// is not written at all.
inline constexpr char kPlotNoCurve[] = "no training error values found in \"{}\"";

// ---- cindrel-classify -----------------------------------------------------
inline constexpr char kClassifyUsage[] =
    "Usage: cindrel-classify [options] PARAMETER_FILE FEATURES [LABELS]\n"
    "\n"
    "Classifies every feature vector of FEATURES with the trained network of\n"
    "PARAMETER_FILE and writes one class per line to result.txt in the current\n"
    "directory. With LABELS it also prints the recognition rate and a confusion\n"
    "matrix.\n"
    "\n"
    "  --classes a,b,c    names of the classes 0, 1, 2, ... for the printout\n"
    "  --reject LEVEL     answer -1 (unknown) where the network's top output is\n"
    "                     below LEVEL (0 to 1); result.txt then holds -1 there\n"
    "  -h, --help         show this help\n"
    "\n"
    "Exit status: 0 classified, 1 classification failed or a file was unusable,\n"
    "2 usage error.\n";
// Not to be confused with kWhatFeatures: this file holds the numbers of the feature vectors, that
// one the names of features.
inline constexpr char kWhatFeatureFile[] = "feature file";
inline constexpr char kWhatLabelFile[] = "label file";
inline constexpr char kWhatResultFile[] = "result file";
inline constexpr char kClassifyPositionals[] = "expected PARAMETER_FILE FEATURES and optionally LABELS";
// Names go by position, the first to class 0, so the counts must agree: a,b,c for a network with 4
// outputs would leave class 3 without a name.
inline constexpr char kClassNamesCount[] = "--classes names {} classes, but the network has {} outputs";
// The number of weights found comes before the number that the layer sizes call for.
inline constexpr char kUntrained[] = "parameter file \"{}\" holds no trained network (NNWeight has {} of {} values)";
inline constexpr char kBatchFailed[] = "the classification of \"{}\" failed";
// The first value is the result file, the second the feature file whose classes it should have
// held. As for the parameter file, it is the directory that must be writable.
inline constexpr char kResultNotWritten[] = "result file \"{}\" could not be written in the current directory (it is replaced by a new file made beside it, so the directory must be writable); the classes of \"{}\" are lost";
// A network is present here but does not match its layer sizes; kUntrained says that there is
// none.
inline constexpr char kWeightListMismatch[] = "parameter file \"{}\" holds an NNWeight list whose number of values does not fit its layer sizes (cut short, or another network's)";
inline constexpr char kParameterFileUnreadable[] = "parameter file \"{}\" could not be read";
// Comparisons with nan are false, so a network holding one could give no meaningful top output.
inline constexpr char kNetworkNotFinite[] = "parameter file \"{}\" holds a weight, threshold or bound that is not a finite number";
inline constexpr char kClassified[] = "{} vectors classified; classes written to {} in the current directory";
// There is one line per vector, and a rejected vector has its line too, holding -1, so the two
// numbers should be equal.
inline constexpr char kResultShort[] = "result file \"{}\" holds {} classes for {} vectors";
inline constexpr char kPredictedCounts[] = "predicted classes:";
// The rate, the number correct and the total. The text adds no percent sign, so the rate must be
// passed as it should appear.
inline constexpr char kRecognitionRate[] = "recognition rate: {} ({} of {} correct)";
// "Below" is strict: a top output equal to the level is accepted.
inline constexpr char kRejected[] = "rejected: {} of {} vectors (top output below {}), answered -1 (unknown)";
// Counts only the vectors that got a class: of 50 vectors with 10 rejected and 36 correct, it is
// 36 of 40.
inline constexpr char kRateOfAccepted[] = "recognition rate of the accepted vectors: {} ({} of {})";
// The value is the text as typed, so that something that is no number at all can be shown as well.
inline constexpr char kBadRejectLevel[] = "--reject needs a level from 0 to 1, not \"{}\"";
// The word for a rejected answer in printouts; result.txt holds -1 in its place.
inline constexpr char kUnknownClass[] = "unknown";
// With this orientation the correct answers lie on the diagonal, and a row shows what the vectors
// of one true class were taken for.
inline constexpr char kConfusionTitle[] = "confusion matrix (rows: true class, columns: predicted class):";

// ---- vellumor-make-samples ------------------------------------------------
inline constexpr char kMakeSamplesUsage[] =
    "Usage: vellumor-make-samples [options] --out DIR\n"
    "\n"
    "Draws synthetic inspection images of two display panels, each image with one\n"
    "defect (or, with --defects N, 1 to N defects of different classes, apart from\n"
    "each other): 0 particle, 1 scratch, 2 stain, 3 missing-cell.\n"
    "  x16:   pattern pitch 16 pixels along X   (inspect with --direction x --pitch 16)\n"
    "  y12.5: pattern pitch 12.5 pixels along Y (inspect with --direction y --pitch 12.5)\n"
    "Writes DIR/x16/*.png, DIR/y12.5/*.png, the image lists DIR/images-x16.txt and\n"
    "DIR/images-y12.5.txt, and the ground truth DIR/truth.txt (one line per defect:\n"
    "image, class, box x, y, width, height).\n"
    "\n"
    "  --out DIR          output folder (created when missing)\n"
    "  --count N          images per panel (default 100; classes take turns)\n"
    "  --defects N        at most N defects per image, 1..4 (default 1)\n"
    "  --seed N           seed of all random choices (default 2024)\n"
    "  --format png|bmp   image file format (default png)\n"
    "  --references N     also N defect-free images per panel, for vellumor-calibrate:\n"
    "                     DIR/references/x16/*, DIR/references/y12.5/* and the lists\n"
    "                     DIR/references/x16.txt, DIR/references/y12.5.txt (default 0)\n"
    "  --web LINES        instead of the panels, one long web of LINES lines as a line-scan\n"
    "                     camera sees it: DIR/web.tif (8-bit grey TIFF, written a strip at\n"
    "                     a time), pattern pitch 16 along Y (inspect with --stream\n"
    "                     --direction y --pitch 16), defects at random and across the edges\n"
    "                     of 4096-line frames; their boxes in DIR/web-truth.txt\n"
    "  --width W          pixels of a line of the web (default 16384)\n"
    "  -h, --help         show this help\n";
// Five values: the two sizes, the number of defects, the image file and the truth file.
inline constexpr char kWebWritten[] = "web of {} x {} pixels with {} defects written to \"{}\" (truth: {})";
// Counted per panel: with two panels, 20 here means 40 images in all.
inline constexpr char kReferencesWritten[] = "{} defect-free images per panel written to \"{}\"";
// The numbers of images and defects are passed separately, because --defects above 1 lets an image
// hold several.
inline constexpr char kSamplesWritten[] = "{} images with {} defects written to \"{}\" (lists: {}; truth: {})";

// ---- vellumor-to-samples --------------------------------------------------
inline constexpr char kToSamplesUsage[] =
    "Usage: vellumor-to-samples [options] --truth TRUTH --out DIR CSV...\n"
    "\n"
    "Turns the CSV output of vellumor-inspect and the ground truth into the\n"
    "feature and label files of the classifier, split by image into training\n"
    "(60%), validation (20%) and held-out test (20%) sets, per class (of an image's\n"
    "first defect) in name order: every 5th image of a class is a test image, every\n"
    "5th from the 4th on a validation image.\n"
    "\n"
    "From the default CSV (one row per kept blob, with the columns M_BOX_X_MIN,\n"
    "M_BOX_Y_MIN, M_BOX_X_MAX and M_BOX_Y_MAX) each blob is matched to the truth\n"
    "defect whose box it overlaps most. Each found defect gives one sample (its\n"
    "blob that overlaps it most; the box columns are not written as features). A\n"
    "blob that overlaps no defect is a false detection, a defect that no blob\n"
    "overlaps is missed; both are counted and listed in DIR/detections.txt.\n"
    "From a --first-blob CSV (one row per image) each image with a kept blob gives\n"
    "one sample of its first defect's class; images without one are skipped.\n"
    "\n"
    "  --truth TRUTH      ground-truth file: image class [x y width height] per line,\n"
    "                     one line per defect, # comments\n"
    "  --out DIR          folder for train|valid|test _features.txt / _labels.txt /\n"
    "                     _images.txt (created when missing)\n"
    "  -h, --help         show this help\n";
// The kinds of file vellumor-to-samples reads and writes, again for the first place in a message.
inline constexpr char kWhatTruth[] = "truth file";
inline constexpr char kWhatCsv[] = "CSV file";
inline constexpr char kWhatSampleFile[] = "sample file";
inline constexpr char kWhatDetections[] = "detections file";
// Lists the three headers that LayoutOfHeader accepts, so a new layout must be added here as well.
// A settings record may stand before the header, since readers skip it.
inline constexpr char kCsvHeader[] = "CSV file \"{}\" does not begin with the header image,blob,FEATURE..., image,defect,pieces,FEATURE... or image,blobs,FEATURE...";
// Only the matching by box needs these columns. A --first-blob CSV takes the class from the
// image's first defect, which is why the text offers it as a way out.
inline constexpr char kCsvNoBoxes[] = "a CSV with one row per blob needs the columns M_BOX_X_MIN, M_BOX_Y_MIN, M_BOX_X_MAX and M_BOX_Y_MAX to match blobs to the truth (list them in the feature file, or inspect with --first-blob)";
// InspectCsv keeps feature values as text, so a box that is no number shows only when it is
// converted.
inline constexpr char kCsvBlobBox[] = "CSV row of \"{}\", blob {}: the box columns do not hold whole numbers";
// The files are read into one table with a single list of features, so their headers must agree;
// the second name is the file compared with.
inline constexpr char kCsvColumns[] = "CSV file \"{}\" has other columns than \"{}\"";
inline constexpr char kCsvRow[] = "CSV file \"{}\", line {}: {}";
// The class range is written out here and not filled in, so a change of the limit must be made in
// this text too. A box is given with all four numbers or left out.
inline constexpr char kTruthLine[] = "truth file \"{}\", line {}: expected an image name, a class number 0..49 and optionally a box: x y width height";
// A notice about one image, which is left out while the others go on.
inline constexpr char kNoTruth[] = "no ground truth for \"{}\"; skipped";
// Concerns a --first-blob CSV, where an image without a kept blob gives no sample; the number
// skipped comes before the total.
inline constexpr char kSkippedNoBlob[] = "{} of {} images had no kept blob and were skipped";
// Found and missed add up to the defects in the truth: of 100 defects with 93 found, 7 are missed.
// Only images that were analysed count.
inline constexpr char kDefectsFound[] = "defects: {} in the truth of the {} analysed images, {} found, {} missed";
// The same account as kBlobsMatched for a CSV made with --group, where a row is a defect and may
// stand for several blobs.
inline constexpr char kDefectRowsMatched[] = "defect rows: {} (grouped blobs), {} false detections, {} further pieces of found defects (details: {})";
// Further pieces are extra blobs on a defect already found, so they count neither as false nor as
// found. If 93 defects are found with one best blob each, 5 false detections and 12 further pieces
// make 110 kept blobs.
inline constexpr char kBlobsMatched[] = "blobs: {} kept, {} false detections, {} further pieces of found defects (details: {})";
// One line for each set, with its name, its number of samples and its file. The split goes by
// image, so the numbers of samples need not stand exactly at 60, 20 and 20 percent.
inline constexpr char kSplitWritten[] = "{}: {} samples written to \"{}\"";

}  // namespace Messages

#endif
