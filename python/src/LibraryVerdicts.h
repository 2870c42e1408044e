// The library's verdicts on the files a Python user hands over, in the words
// Python raises them with: the checks of feature lists and rule files, and why
// an image file is not analysed.
#ifndef VELLUMOR_PYTHON_LIBRARY_VERDICTS_H
#define VELLUMOR_PYTHON_LIBRARY_VERDICTS_H

#include <string>

#include "vellumor/ImageFileCheck.h"
#include "vellumor/TextChecks.h"

namespace binding {

/* Which check a text went through. */
enum class TextKind { FeatureList, RuleFile };

/* Raises ValueError naming the file and the offending token (MemoryError when the check ran out of
   memory) unless the check found the text valid. */
void RequireValidText(TextKind kind, const std::string& file, const vellumor::TextCheck& check);

/* Why a file of that status is not analysed ("it is damaged or cut short ..."); empty for Readable. */
std::string ImageFileReason(vellumor::ImageFileStatus status);

/* Raises ValueError naming the file and the reason unless status is Readable. */
void RequireReadableImage(const std::string& file, vellumor::ImageFileStatus status);

}  // namespace binding

#endif
