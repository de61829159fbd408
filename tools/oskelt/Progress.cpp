/*
 * Draws a single status line on standard error and rewrites it in place until the work ends.
 * Counts arrive through update, which redraws at a limited rate, while tickWhileBusy starts a
 * thread that redraws the last count on a timer. Both go through draw, which expects its caller to
 * hold mutex_, and finish stops the thread before it erases the line.
 */
#include "oskelt/Progress.h"

#include <unistd.h>

#include <cstdio>

#include "oskelt/ToolOutput.h"

namespace tool {

namespace {
constexpr auto kDelayBeforeShowing = std::chrono::seconds(1);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
} // namespace

Progress::Progress(std::string what, int64_t total)
    : what_(std::move(what)), total_(total), enabled_(isatty(STDERR_FILENO) != 0 && !quiet()),
      start_(Clock::now()), lastDraw_(start_) {}

Progress::~Progress() {
    finish();
}

void Progress::setTotal(int64_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    total_ = total;
}

void Progress::update(int64_t done) {
    if (!enabled_) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before the rate check, so the ticker shows the newest count even when this call draws
    // nothing.
    done_ = done;
    const Clock::time_point now = Clock::now();
    if (now - start_ < kDelayBeforeShowing || (drawn_ && now - lastDraw_ < kRedrawInterval)) {
        return;
    }
    draw(done, now);
}

void Progress::draw(int64_t done, Clock::time_point now) {
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (done == 0) {
        // Nothing counted yet (a still being coded): the time alone.
        std::fprintf(stderr, "\r%s: %.1fs\033[K", what_.c_str(), seconds);
    } else if (total_ > 0) {
        // 3 of 12 shows as 3/12 (25%); the closing escape clears what a longer earlier line left
        // behind.
        std::fprintf(stderr, "\r%s: %lld/%lld (%d%%) %.1fs\033[K", what_.c_str(),
                     static_cast<long long>(done), static_cast<long long>(total_),
                     int(done * 100 / total_), seconds);
    } else {
        std::fprintf(stderr, "\r%s: %lld %.1fs\033[K", what_.c_str(), static_cast<long long>(done),
                     seconds);
    }
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::tickWhileBusy() {
    if (!enabled_ || ticker_.joinable()) {
        return;
    }
    ticker_ = std::thread([this]() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The wait releases mutex_ while it sleeps, so update can get in between redraws.
        while (!stop_.wait_for(lock, kRedrawInterval, [this]() { return stopping_; })) {
            const Clock::time_point now = Clock::now();
            if (now - start_ >= kDelayBeforeShowing) {
                draw(done_, now);
            }
        }
    });
}

void Progress::stopTicking() {
    if (ticker_.joinable()) {
        {
            // The lock ends before join: the ticker needs mutex_ to wake and see stopping_, so
            // joining while holding it would deadlock.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        stop_.notify_all();
        ticker_.join();
    }
}

void Progress::finish() {
    stopTicking();
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        drawn_ = false;
    }
}

} // namespace tool
