// Standard error kept from what the libraries under libsndfile print there:
// libmpg123 writes lines of its own on some inputs, where the host reports
// every problem in one line of its own. While a QuietStandardError lives,
// the process's standard error (descriptor 2) is /dev/null.
//
// One lives at a time, holding a lock for its life: threads that open
// files at once (render --jobs) take turns, which also keeps libsndfile's
// report of a failed open, one for the process, to the thread that failed.
// A host line that another thread may print meanwhile (the progress bar)
// takes the same lock through holdStandardError(), and so reaches the real
// standard error.

#pragma once

#include <mutex>

namespace tul::host {

class QuietStandardError {
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
    int saved_ = -1; // the real standard error; -1 when it could not be kept
};

// Standard error as the host's own, until the lock is let go.
std::unique_lock<std::mutex> holdStandardError();

} // namespace tul::host
