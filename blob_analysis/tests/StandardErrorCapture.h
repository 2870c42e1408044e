// Captures what the process writes to standard error, for the tests that
// check that the imaging layer prints nothing.
#ifndef VELLUMOR_TESTS_STANDARD_ERROR_CAPTURE_H
#define VELLUMOR_TESTS_STANDARD_ERROR_CAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

/* Captures what the process writes to standard error (descriptor 2) while it lives. */
class StandardErrorCapture {
public:
    StandardErrorCapture() : saved_(dup(2)) {
        std::fflush(stderr);
        FILE* file = std::tmpfile();
        capture_ = dup(fileno(file));
        std::fclose(file);
        dup2(capture_, 2);
    }
    ~StandardErrorCapture() { Restore(); }
    /* Everything written so far; standard error is its own again afterwards. */
    std::string Text() {
        Restore();
        std::string text;
        char chunk[4096];
        lseek(capture_, 0, SEEK_SET);
        for (ssize_t n; (n = read(capture_, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
        return text;
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        std::cerr.flush();
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    int saved_;
    int capture_;
};

#endif
