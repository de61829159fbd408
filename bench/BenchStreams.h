// HEVC streams the benchmarks make when they start, so that no large
// fixture needs committing: FFmpeg codes a lavfi source with libx265.
#ifndef OSKELT_BENCH_STREAMS_H
#define OSKELT_BENCH_STREAMS_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace oskelt_bench {

// The elementary stream of `frames` pictures of `source` (a lavfi source
// such as "testsrc2=size=1920x1080:rate=25") coded with `x265Params`.
inline std::vector<uint8_t> x265Stream(const std::string& source, int frames,
                                       const std::string& x265Params) {
    char dir[] = "/tmp/oskelt-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    const std::string hevc = std::string(dir) + "/stream.hevc";
    const std::string make = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i " +
                             source + " -frames:v " + std::to_string(frames) +
                             " -pix_fmt yuv420p -c:v libx265 -x265-params " + x265Params +
                             " -f hevc " + hevc;
    if (std::system(make.c_str()) != 0) {
        throw std::runtime_error("could not make the stream: " + make);
    }
    std::ifstream in(hevc, std::ios::binary);
    std::vector<uint8_t> stream{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
    std::remove(hevc.c_str());
    std::remove(dir);
    return stream;
}

} // namespace oskelt_bench

#endif // OSKELT_BENCH_STREAMS_H
