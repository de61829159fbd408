// A one-line progress display on standard error.
#ifndef OSKELT_TOOL_PROGRESS_H
#define OSKELT_TOOL_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>

namespace tool {

// Shown only when standard error is a terminal, the tool is not quiet and
// the work has taken more than a second; redrawn at most ten times a second
// and erased at the end. Safe to update from several threads.
class Progress {
public:
    // `total` 0 means unknown.
    Progress(std::string what, int64_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(int64_t done);
    void setTotal(int64_t total);
    // Redraws the line (with the time so far) from a thread of its own
    // until finish(), for work that makes no steps to count.
    void tickWhileBusy();
    // Erases the line, if one was drawn.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    void draw(int64_t done, Clock::time_point now);
    void stopTicking();
    std::string what_;
    int64_t total_;
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    int64_t done_ = 0;
    std::mutex mutex_;
    std::thread ticker_;
    std::condition_variable stop_;
    bool stopping_ = false;
};

} // namespace tool

#endif // OSKELT_TOOL_PROGRESS_H
