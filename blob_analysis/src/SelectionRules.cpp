// Reading the feature list file and the blob selection rule file, their look-ups,
// and the blob selection step of a run.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "BlobFilter.h"
#include "ImagingLibrary.h"
#include "TextBuffer.h"
#include "TextFormats.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Limits.h"

namespace IL = ImagingLibrary;

namespace {

/* Entries of the rule file. */
constexpr std::size_t kRuleLines = vellumor::kRuleEntries;
/* The rule value that stands for a bound of 0. */
constexpr std::string_view kNullBound = "M_NULL";

struct NamedCode {
    const char* name;
    std::int32_t code;
};

const NamedCode kOperations[] = {
    {"M_INCLUDE", IL::kBlobInclude},
    {"M_EXCLUDE", IL::kBlobExclude},
    {"M_DELETE", IL::kBlobDelete},
    {"M_INCLUDE_ONLY", IL::kBlobIncludeOnly},
    {"M_EXCLUDE_ONLY", IL::kBlobExcludeOnly},
};

const NamedCode kConditions[] = {
    {"M_IN_RANGE", IL::kCondInRange},
    {"M_OUT_RANGE", IL::kCondOutRange},
    {"M_EQUAL", IL::kCondEqual},
    {"M_NOT_EQUAL", IL::kCondNotEqual},
    {"M_GREATER", IL::kCondGreater},
    {"M_LESS", IL::kCondLess},
    {"M_GREATER_OR_EQUAL", IL::kCondGreaterOrEqual},
    {"M_LESS_OR_EQUAL", IL::kCondLessOrEqual},
};

template <std::size_t N>
std::int32_t LookUp(const NamedCode (&table)[N], const char* name) {
    if (name == nullptr) {
        return 0;
    }
    for (const NamedCode& entry : table) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.code;
        }
    }
    return 0;
}

/* The decimal whole number at the start of text: leading white space skipped, an optional
   sign, then the digits up to the first other character; 0 without digits. Values beyond
   the 32-bit range saturate at its ends. */
std::int32_t LeadingWholeNumber(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && TextFormats::IsBlank(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // The magnitude stops growing just past the 32-bit range, so it cannot overflow.
    constexpr std::int64_t kCap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        magnitude = std::min(magnitude * 10 + (text[pos] - '0'), kCap);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

/* The rule look-ups BlobSelectLUT applies to a value, one per rule key. */
enum class RuleKey { Operation, Feature, Condition, CondLow, CondHigh, Unknown };

RuleKey ParseRuleKey(std::string_view key) {
    if (key == "Operation") return RuleKey::Operation;
    if (key == "Feature") return RuleKey::Feature;
    if (key == "Condition") return RuleKey::Condition;
    if (key == "CondLow") return RuleKey::CondLow;
    if (key == "CondHigh") return RuleKey::CondHigh;
    return RuleKey::Unknown;
}

} // namespace

void BlobAnalysis::SelectFeature(const char* featureFile) {
    featureCount = 0;
    std::string text;
    if (TextFormats::ReadTextFile(featureFile, text)) {
        TextFormats::ParseFeatureList(*this, text);
    }
}

void BlobAnalysis::Select(const char* ruleFile) {
    std::string text;
    if (TextFormats::ReadTextFile(ruleFile, text)) {
        TextFormats::ParseRuleFile(*this, text);
    }
}

int BlobAnalysis::OperationLUT(const char* operationName) {
    return LookUp(kOperations, operationName);
}

int BlobAnalysis::ConditionLUT(const char* conditionName) {
    return LookUp(kConditions, conditionName);
}

std::int32_t BlobAnalysis::CondValue(const char* valueText) {
    const std::string_view text = TextBuffer::View(valueText);
    return text == kNullBound ? 0 : LeadingWholeNumber(text);
}

int BlobAnalysis::BlobSelectLUT(const char* ruleKey) {
    const RuleKey kind = ParseRuleKey(TextBuffer::View(ruleKey));
    if (kind == RuleKey::Unknown) {
        return 0;
    }
    int result = 0;
    for (std::size_t line = 0; line < kRuleLines; ++line) {
        if (ruleKeys[line] == nullptr || std::strcmp(ruleKeys[line], ruleKey) != 0) {
            continue;
        }
        const char* value = ruleValues[line];
        switch (kind) {
        case RuleKey::Operation: result = OperationLUT(value); break;
        case RuleKey::Feature: result = FeatureLUT(value); break;
        case RuleKey::Condition: result = ConditionLUT(value); break;
        case RuleKey::CondLow:
        case RuleKey::CondHigh: result = CondValue(value); break;
        case RuleKey::Unknown: break;
        }
    }
    return result;
}

ImagingId FilterBlobs(BlobAnalysis& ba) {
    ImagingId list = 0;
    ImagingId result = 0;
    IL::AllocBlobFeatureList(ba.milSystem, &list);
    IL::SelectBlobFeature(list, ba.BlobSelectLUT("Feature"));
    IL::AllocBlobResult(ba.milSystem, &result);
    // Binarize sets the pixels at or above the threshold to 0: those are the blobs.
    IL::BlobControl(result, IL::kBlobControlForeground, IL::kBlobForegroundZeroPixels);
    IL::CalculateBlobs(ba.binaryImage, ba.srcImage, list, result);
    IL::SelectBlobs(result, ba.BlobSelectLUT("Operation"), ba.BlobSelectLUT("Feature"), ba.BlobSelectLUT("Condition"),
                    static_cast<double>(ba.BlobSelectLUT("CondLow")),
                    static_cast<double>(ba.BlobSelectLUT("CondHigh")));
    IL::FillBlobs(result, ba.analysedImage, IL::kFillKeptBlobs, 255);
    if (list != 0) {
        IL::FreeBlobObject(list);
    }
    if (ba.binaryImage != 0) {
        IL::FreeImage(ba.binaryImage);
    }
    return result;
}

void BlobAnalysis::BlobsFilter() {
    const ImagingId result = FilterBlobs(*this);
    if (result != 0) {
        IL::FreeBlobObject(result);
    }
}
