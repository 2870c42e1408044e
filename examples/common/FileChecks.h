// Checks of the files a host hands to the libraries. The libraries report
// nothing about a file they cannot use, so the hosts look first and say what
// is wrong, naming the file.
#ifndef EXAMPLES_FILE_CHECKS_H
#define EXAMPLES_FILE_CHECKS_H

#include <string>

/* Empty when path names a regular file that can be opened for reading; otherwise the reason. */
std::string ReadableFileProblem(const std::string& path);
/* Empty when path names a file that can be read; otherwise the reason with the file named:
   "WHAT "PATH" REASON". */
std::string UnreadableFileProblem(const char* what, const std::string& path);
/* Empty when path is a directory that exists or could be created; otherwise the reason. */
std::string OutputDirectoryProblem(const std::string& path);

#endif
