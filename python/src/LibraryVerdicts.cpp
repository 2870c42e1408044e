/*
 * Turns the status codes of the library's file checks into Python exceptions whose text says what
 * is wrong with the file. For feature lists and rule files, the status picks a sentence that is
 * filled with the token, key or count the check recorded; for images, the status alone gives the
 * reason. A good status returns without effect, so callers can pass on each result
 * unconditionally. The limits quoted in the messages are taken from the library rather than
 * written out here.
 */
#include "LibraryVerdicts.h"

#include <pybind11/pybind11.h>

#include "BindingSupport.h"
#include "vellumor/Limits.h"
#include "vellumor/PixelLimit.h"

namespace binding {

namespace {

using vellumor::TextStatus;

// Adds the quotes only and leaves the bytes as they are; RequireValidText passes the finished
// message through Readable as a whole.
std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

/* "Operation=, Feature=, Condition=, CondLow=, CondHigh=". */
std::string RuleEntries() {
    std::string entries;
    // RuleKeyName ends the list with a null pointer, which stops the loop, so the message follows
    // the library's own keys and their order.
    for (int i = 0; const char* key = vellumor::RuleKeyName(i); ++i) {
        entries += (i == 0 ? "" : ", ") + std::string(key) + "=";
    }
    return entries;
}

// Which fields of check are used depends on the status: entries for the counts, token for a name
// or entry that was refused, key for a rule entry that is absent or has an unknown value.
std::string TextMessage(TextKind kind, const std::string& file, const vellumor::TextCheck& check) {
    const std::string named = (kind == TextKind::FeatureList ? "feature list file " : "rule file ") + Quoted(file);
    const std::string count = std::to_string(check.entries);
    switch (check.status) {
    case TextStatus::NoEntry: return named + " names no feature";
    case TextStatus::TooManyEntries:
        return named + " names " + count + " features; at most " + std::to_string(vellumor::kMaxFeatures) + " are allowed";
    case TextStatus::NameTooLong:
        return named + ": name " + Quoted(check.token) + " is longer than " +
               std::to_string(vellumor::kMaxFeatureNameLength) + " characters";
    case TextStatus::UnknownFeature:
        return named + ": " + Quoted(check.token) +
               " is not a known feature name (names are case-sensitive; vellumor.FEATURES lists them)";
    case TextStatus::NotFiveEntries:
        return named + " must hold the " + std::to_string(vellumor::kRuleEntries) + " entries " + RuleEntries() +
               " without blanks (found " + count + " entries)";
    case TextStatus::EntryTooLong:
        return named + ": entry " + Quoted(check.token) + " is longer than " +
               std::to_string(vellumor::kMaxRuleEntryLength) + " characters";
    case TextStatus::MissingKey: return named + " has no " + check.key + "= entry";
    case TextStatus::UnknownValue:
        return named + ": " + Quoted(check.token) + " is not a known value for " + check.key +
               " (names are case-sensitive, e.g. M_INCLUDE, M_AREA, M_GREATER)";
    // RequireValidText deals with these two before it asks for a message, so the empty text below
    // is not raised. They are listed, without a default, so that compiler warnings can point out a
    // status added later.
    case TextStatus::Valid:
    case TextStatus::OutOfMemory: break;
    }
    return "";
}

}  // namespace

void RequireValidText(TextKind kind, const std::string& file, const vellumor::TextCheck& check) {
    if (check.status == TextStatus::Valid) return;
    // Running out of memory says nothing about the text, so it must not be reported as a
    // ValueError blaming the file.
    if (check.status == TextStatus::OutOfMemory) Raise(PyExc_MemoryError, "no memory to check " + QuotedPath(file));
    // The token and the name may hold any bytes.
    throw pybind11::value_error(Readable(TextMessage(kind, file, check)));
}

// Each reason is a clause without the file name or a full stop, so that it can follow a colon, as
// in RequireReadableImage, or stand alone.
std::string ImageFileReason(vellumor::ImageFileStatus status) {
    using vellumor::ImageFileStatus;
    switch (status) {
    case ImageFileStatus::Readable: return "";
    case ImageFileStatus::Unreadable: return "it cannot be opened or read";
    case ImageFileStatus::UnknownFormat: return "it is not a BMP, PNG, TIFF, PGM/PPM/PBM or JPEG file";
    case ImageFileStatus::BeyondPixelLimit:
        // The limit is asked for when the message is built, so the number is the one in force at
        // that moment.
        return "its header claims more than " + std::to_string(vellumor::MaxImagePixels()) +
               " pixels, the largest image the library takes on";
    case ImageFileStatus::Damaged: return "it is damaged or cut short: data its header promises are missing or corrupt";
    case ImageFileStatus::NotEightBit:
        return "it holds 16-bit or floating-point samples; only 8-bit images (grey or colour) are analysed";
    case ImageFileStatus::BeyondMemory: return "its analysis would need more memory than is available";
    }
    // Reached only for a value outside the cases above; it keeps such a status from yielding an
    // empty reason, which stands for Readable.
    return "it cannot be decoded";
}

// Raises the same exception type for every bad status, including BeyondMemory, so callers tell the
// causes apart by the text alone.
void RequireReadableImage(const std::string& file, vellumor::ImageFileStatus status) {
    if (status == vellumor::ImageFileStatus::Readable) return;
    throw pybind11::value_error("image file " + QuotedPath(file) + " cannot be read as an image: " +
                                ImageFileReason(status));
}

}  // namespace binding
