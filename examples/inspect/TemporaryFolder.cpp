#include "TemporaryFolder.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

/* The folders that exist now, for the signal thread to remove. */
struct LiveFolders {
    std::mutex mutex;
    std::vector<std::string> paths;
};

LiveFolders& Live() {
    static LiveFolders* live = new LiveFolders; // never destroyed: the signal thread may outlive main
    return *live;
}

sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

/* Removes a folder that other threads may still be writing into: a file made while the removal
   went through the folder makes it fail, so it is tried again until the folder is gone. */
void RemoveWhileInUse(const std::string& path) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        if (!std::filesystem::exists(path, error) && !error) return;
    }
}

/* Waits for an ending signal, removes the live folders, and ends the process by that signal. */
void RemoveOnSignal() {
    const sigset_t set = EndingSignals();
    int signal = 0;
    if (sigwait(&set, &signal) != 0) return;
    {
        std::lock_guard<std::mutex> lock(Live().mutex);
        for (const std::string& path : Live().paths) RemoveWhileInUse(path);
        Live().paths.clear();
    }
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
}

void WatchEndingSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        const sigset_t set = EndingSignals();
        if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
        try {
            std::thread(RemoveOnSignal).detach();
        } catch (const std::system_error&) {
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr); // no watcher: the signals end the process as before
        }
    });
}

} // namespace

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return;
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    WatchEndingSignals();
    std::lock_guard<std::mutex> lock(Live().mutex);
    if (mkdtemp(buffer.data()) == nullptr) return;
    path_ = buffer.data();
    Live().paths.push_back(path_);
}

TemporaryFolder::~TemporaryFolder() {
    if (path_.empty()) return;
    std::lock_guard<std::mutex> lock(Live().mutex);
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    std::vector<std::string>& paths = Live().paths;
    paths.erase(std::remove(paths.begin(), paths.end(), path_), paths.end());
}
