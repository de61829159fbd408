// A one-line progress display on standard error.
#ifndef OSKELT_TOOL_PROGRESS_H
#define OSKELT_TOOL_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace tool {

// Shown only when standard error is a terminal and the work has taken more
// than a second; redrawn at most ten times a second and erased at the end.
class Progress {
public:
    // `total` 0 means unknown.
    Progress(std::string what, int64_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(int64_t done);
    void setTotal(int64_t total) { total_ = total; }
    // Erases the line, if one was drawn.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    std::string what_;
    int64_t total_;
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

} // namespace tool

#endif // OSKELT_TOOL_PROGRESS_H
