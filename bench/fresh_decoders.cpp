// What a fresh decoder per image costs against a kept one, measured where
// nothing else has shaped the process's heap: each side runs in a child
// process of its own that decodes the same still again and again (parse,
// create, decode to RGBA, destroy; or one decoder kept), and reports the
// least and median CPU time of a decode and the minor page faults per
// decode (pages the system mapped and zeroed). The sides take turns for a
// few rounds. In the Google Benchmark programs the fresh rows share a heap
// that earlier rows grew, where the allocator may keep freed memory mapped
// and a fresh decoder looks as cheap as a kept one for that reason alone.
//
//   bench_fresh_decoders [FILE [DECODES [ROUNDS]]]
//   (default: the 4000x3000 test still, 30 decodes, 3 rounds)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <OskeltDec/OskeltDec.h>

namespace {

struct Side {
    double least = 0;
    double median = 0;
    double faults = 0;
};

double cpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Decodes `decodes` times (after one decode that warms up the code, the
// pool and the heap) and returns the side's figures; empty on a failure.
bool measure(const std::vector<uint8_t>& file, int decodes, bool fresh, Side* side) {
    ImageInfo info{};
    if (oskeltParseHeader(file.data(), int32_t(file.size()), &info) != STATUS_OK)
        return false;
    std::vector<uint8_t> pixels(size_t(info.width) * size_t(info.height) * 4);
    ImageDecoder* kept = fresh ? nullptr : oskeltDecCreate(info);
    std::vector<double> times;
    long faults = 0;
    for (int i = 0; i <= decodes; ++i) {
        const long faultsBefore = minorFaults();
        const double before = cpuMilliseconds();
        ImageDecoder* decoder = kept;
        if (fresh) {
            ImageInfo own{};
            oskeltParseHeader(file.data(), int32_t(file.size()), &own);
            decoder = oskeltDecCreate(own);
        }
        OutputImage out{pixels.data(), 0, int32_t(info.width), int32_t(info.height), RGBA, 0};
        const bool decoded =
            decoder != nullptr &&
            oskeltDecodeImage(decoder, file.data(), int32_t(file.size()), 0, &out) == STATUS_OK;
        if (fresh)
            oskeltDecDestroy(decoder);
        if (!decoded)
            return false;
        if (i > 0) {
            times.push_back(cpuMilliseconds() - before);
            faults += minorFaults() - faultsBefore;
        }
    }
    oskeltDecDestroy(kept);
    std::sort(times.begin(), times.end());
    *side = Side{times.front(), times[times.size() / 2], double(faults) / decodes};
    return true;
}

// Runs one side in a child process; false if it failed.
bool measureInChild(const std::vector<uint8_t>& file, int decodes, bool fresh, Side* side) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        Side measured;
        const bool ok = measure(file, decodes, fresh, &measured);
        const ssize_t written = ok ? write(pipeEnds[1], &measured, sizeof measured) : 0;
        _exit(written == ssize_t(sizeof measured) ? 0 : 1);
    }
    close(pipeEnds[1]);
    const bool read = child > 0 && ::read(pipeEnds[0], side, sizeof *side) == ssize_t(sizeof *side);
    close(pipeEnds[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string path =
        argc > 1 ? argv[1]
                 : std::string(OSKELT_FIXTURE_DIR) + "/../python/fixtures/still_4000x3000.oskelt";
    const int decodes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    std::printf("%s, %d decodes a side, CPU ms a decode (least, median), minor faults a decode\n",
                path.c_str(), decodes);
    for (int round = 0; round < rounds; ++round) {
        Side kept;
        Side fresh;
        if (!measureInChild(file, decodes, false, &kept) ||
            !measureInChild(file, decodes, true, &fresh)) {
            std::fprintf(stderr, "decoding %s failed\n", path.c_str());
            return 1;
        }
        std::printf("kept %7.2f %7.2f %7.0f | fresh %7.2f %7.2f %7.0f | fresh / kept %.3f (least) "
                    "%.3f (median)\n",
                    kept.least, kept.median, kept.faults, fresh.least, fresh.median, fresh.faults,
                    fresh.least / kept.least, fresh.median / kept.median);
    }
    return 0;
}
