// Readers for the plain text files that the hosts look into themselves:
// white-space separated tokens and numbers, always in the "C" locale.
#ifndef EXAMPLES_TEXT_FILES_H
#define EXAMPLES_TEXT_FILES_H

#include <cstddef>
#include <string>
#include <vector>

/* Largest text file the hosts read themselves (configuration, ground truth, CSV, lists): 256 MiB.
   Only regular files are read. */
inline constexpr std::size_t kMaxHostTextBytes = std::size_t{256} << 20;

/* The white-space separated tokens of a file; false when it cannot be opened, is not a regular file
   or is larger than kMaxHostTextBytes. */
bool ReadTokens(const std::string& path, std::vector<std::string>& tokens);

/* The whole content of a file, byte for byte; false when it cannot be opened or read, is not a
   regular file or is larger than kMaxHostTextBytes. */
bool ReadWholeFile(const std::string& path, std::string& text);

/* The whole content of a file the host reads itself, what naming it in the message: empty when it
   was read, else the problem ("WHAT "PATH" REASON": missing, not a regular file, too large ...). */
std::string ReadHostTextFile(const char* what, const std::string& path, std::string& text);

/* The numbers of a file of white-space separated reals. On a token that is not a
   number, returns false and puts that token into badToken (empty when the file
   cannot be opened). */
bool ReadReals(const std::string& path, std::vector<double>& values, std::string& badToken);

/* The same for whole numbers. */
bool ReadWholeNumbers(const std::string& path, std::vector<long>& values, std::string& badToken);

/* Writes text as the whole file (replacing it); false unless every byte reached the file,
   which a full disk or a device like /dev/full refuses. */
bool WriteTextFile(const std::string& path, const std::string& text);

#endif
