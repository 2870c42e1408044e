// A private folder under the system's temporary directory, removed with its
// contents when the object goes.
#ifndef EXAMPLES_TEMPORARY_FOLDER_H
#define EXAMPLES_TEMPORARY_FOLDER_H

#include <string>

class TemporaryFolder {
public:
    /* Makes the folder; path() is empty when that failed. */
    explicit TemporaryFolder(const std::string& prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

#endif
