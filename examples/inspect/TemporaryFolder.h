// A private folder under the system's temporary directory, removed with its
// contents when the object goes, and also when SIGINT, SIGTERM or SIGHUP ends
// the process first: the first folder made blocks those signals in the thread
// that makes it (threads started later inherit that) and starts a thread that
// waits for them, removes every folder still there and then lets the signal
// end the process as it would have.
#ifndef EXAMPLES_TEMPORARY_FOLDER_H
#define EXAMPLES_TEMPORARY_FOLDER_H

#include <string>

class TemporaryFolder {
public:
    /* Makes the folder; path() is empty when that failed. Make it before starting threads, so that
       they inherit the blocked signals. */
    explicit TemporaryFolder(const std::string& prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

#endif
