// Decodes the hostile files that make_hostile_files.py wrote, through the
// public image API only, and checks each request's status against the
// table. For the memory script it also reports, per case, how far the
// process's peak resident size rose above what it held before decoding.
//
//     hostile_decode [--threads=N] DIR [CASE]
//
// Exit status 0 when every case (or CASE alone) gave an expected status.
// With --threads the decoders decode with N threads each: the statuses
// must be the same.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <OskeltDec/OskeltDec.h>

namespace {

struct Case {
    std::string name;
    int32_t frame = 0;
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t repeat = 1;
    std::set<int32_t> statuses;
    uint64_t bound = 0;
};

std::vector<Case> readCases(const std::string& path) {
    std::vector<Case> cases;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Case c;
        std::string statuses;
        fields >> c.name >> c.frame >> c.format >> c.width >> c.height >> c.repeat >> statuses >>
            c.bound;
        std::istringstream list(statuses);
        std::string status;
        while (std::getline(list, status, ','))
            c.statuses.insert(std::stoi(status));
        cases.push_back(c);
    }
    return cases;
}

uint64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4096;
}

uint64_t peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return uint64_t(usage.ru_maxrss) * 1024;
}

size_t outputBytes(int32_t format, int32_t w, int32_t h) {
    if (format == I420)
        return size_t(w + 1) / 2 * 2 * (size_t(h + 1) / 2 * 2) * 3 / 2;
    return size_t(w) * size_t(h) * 4;
}

// The status of the case's last request; -1 when the file has no header.
// The output buffer starts filled with `fill`; *output is what it holds
// after the last request.
int32_t run(const std::string& dir, const Case& c, int32_t threads, uint8_t fill,
            uint64_t* fileBytes, std::vector<uint8_t>* output, uint64_t* before) {
    std::ifstream in(dir + "/" + c.name + ".oskelt", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    *fileBytes = file.size();
    std::vector<uint8_t>& buffer = *output;
    buffer.assign(outputBytes(c.format, c.width, c.height), fill);
    // The file and the output buffer are the caller's; the library's share
    // starts here.
    *before = residentBytes();
    ImageInfo info{};
    if (oskeltParseHeader(file.data(), int32_t(file.size()), &info) != STATUS_OK)
        return -1;
    ImageDecoder* decoder = oskeltDecCreateWithThreads(info, threads);
    if (decoder == nullptr)
        return -1;
    int32_t status = STATUS_OK;
    // Each pass walks every frame up to the requested one, as a viewer
    // looping an animation does.
    for (int32_t pass = 0; pass < c.repeat; ++pass) {
        for (int32_t frame = c.repeat > 1 ? 0 : c.frame; frame <= c.frame; ++frame) {
            OutputImage out{buffer.data(), 0, c.width, c.height, c.format, -1};
            status = oskeltDecodeImage(decoder, file.data(), int32_t(file.size()), frame, &out);
        }
    }
    oskeltDecDestroy(decoder);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    int32_t threads = 1;
    if (argc > 1 && std::strncmp(argv[1], "--threads=", 10) == 0) {
        threads = std::atoi(argv[1] + 10);
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: hostile_decode [--threads=N] DIR [CASE]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string only = argc > 2 ? argv[2] : "";
    int failures = 0;
    for (const Case& c : readCases(dir + "/cases.tsv")) {
        if (!only.empty() && c.name != only)
            continue;
        uint64_t before = 0;
        uint64_t fileBytes = 0;
        std::vector<uint8_t> first;
        const auto start = std::chrono::steady_clock::now();
        const int32_t status = run(dir, c, threads, 0x5A, &fileBytes, &first, &before);
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        const uint64_t rise = peakResidentBytes() > before ? peakResidentBytes() - before : 0;
        bool expected = c.statuses.count(status) != 0;
        if (status == STATUS_OK && c.format != PIXEL_FORMAT_NONE) {
            // Success means every byte was written: the same decode into a
            // buffer of another fill must give the same bytes.
            std::vector<uint8_t> second;
            uint64_t ignored = 0;
            run(dir, c, threads, 0xA5, &fileBytes, &second, &ignored);
            if (first != second) {
                std::printf("%s: STATUS_OK left bytes unwritten\n", c.name.c_str());
                expected = false;
            }
        }
        failures += expected ? 0 : 1;
        // name, status, expected?, peak rise, picture bound, file size, time
        std::printf("%-36s status %d %s rise %llu picture %llu file %llu us %lld\n", c.name.c_str(),
                    status, expected ? "ok" : "UNEXPECTED", (unsigned long long)rise,
                    (unsigned long long)c.bound, (unsigned long long)fileBytes,
                    (long long)elapsed.count());
    }
    return failures == 0 ? 0 : 1;
}
