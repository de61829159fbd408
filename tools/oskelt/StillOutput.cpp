/*
 * Writes one picture to a named file or to standard output in the chosen format. writeStill
 * encodes WebP whole in memory, adds the metadata and writes the bytes; it wraps a frame for the
 * other still formats as a row source and passes it to writeStillRows. There PNG goes to its own
 * writer, while the JPEG, PPM, PAM and TIFF encoders run as callbacks inside writeEncoded. That
 * helper picks the destination, and commits a named file only after the callback and the close
 * have succeeded.
 */
#include "oskelt/StillOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "oskelt/JpegOutput.h"
#include "oskelt/NetpbmOutput.h"
#include "oskelt/OutputFile.h"
#include "oskelt/TiffOutput.h"
#include "oskelt/ToolError.h"
#include "oskelt/ToolOutput.h"
#include "oskelt/WebpOutput.h"

namespace tool {

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f != nullptr) {
            std::fclose(f);
        }
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Writes with `encode` into `path` (whole or not at all) or, for "-", into
// standard output. `encode` returns false with its reason in the string.
// Formats that seek back into what they wrote (TIFF) ask for a seekable
// file: standard output then gets a copy of a temporary one.
void writeEncoded(const std::string& path, bool seeks,
                  const std::function<bool(FILE*, std::string&)>& encode) {
    const std::string what = path == "-" ? std::string("standard output") : path;
    auto fail = [&](const std::string& reason) { failure("cannot write " + what + ": " + reason); };
    std::string reason;
    if (path == "-" && !seeks) {
        // The flush runs only after a successful encode and brings out errors of bytes still
        // buffered. When the encoder leaves no reason, errno supplies the text.
        if (!encode(toolOut(), reason) || std::fflush(toolOut()) != 0) {
            fail(reason.empty() ? std::strerror(errno) : reason);
        }
        return;
    }
    if (path == "-") {
        File temporary(std::tmpfile());
        if (!temporary || !encode(temporary.get(), reason) || std::fflush(temporary.get()) != 0) {
            fail(reason.empty() ? std::strerror(errno) : reason);
        }
        // The encoder leaves the position wherever it wrote last; without going back to the start,
        // the copy would miss what lies before it.
        std::rewind(temporary.get());
        char chunk[1 << 16];
        // A file of 150000 bytes goes out as 65536, 65536 and 18928. fread gives 0 at the end and
        // on an error alike, so ferror below tells them apart.
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, temporary.get())) > 0;) {
            if (std::fwrite(chunk, 1, n, toolOut()) != n) {
                fail(std::strerror(errno));
            }
        }
        if (std::ferror(temporary.get()) || std::fflush(toolOut()) != 0) {
            fail(std::strerror(errno));
        }
        return;
    }
    OutputFile output(path);
    File file(std::fopen(output.temporaryPath().c_str(), "wb"));
    if (!file) {
        failure("cannot create " + path + ": " + std::strerror(errno));
    }
    if (!encode(file.get(), reason)) {
        fail(reason.empty() ? std::strerror(errno) : reason);
    }
    // release() keeps the deleter from closing the file a second time. Closing writes out the last
    // buffered bytes, so its result must be known before commit().
    if (std::fclose(file.release()) != 0) {
        fail(std::strerror(errno));
    }
    output.commit();
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeEncoded(path, false, [&](FILE* f, std::string&) {
        return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    });
}

// The writer's own check passed; the rows must have been the whole picture
// too before the file is put in place.
bool rowsComplete(RowSource& rows, std::string& reason) {
    if (rows.complete()) {
        return true;
    }
    reason = "the decoded rows ran out";
    return false;
}

} // namespace

// Must agree with the cases in writeStillRows: a format accepted here without a case there gets
// past writeStill's check and ends in the internal failure.
bool writesRowByRow(OutputFormat format) {
    switch (format) {
    case OutputFormat::Png:
    case OutputFormat::Jpeg:
    case OutputFormat::Ppm:
    case OutputFormat::Pam:
    case OutputFormat::Tiff:
        return true;
    default:
        return false;
    }
}

void writeStillRows(const std::string& path, OutputFormat format, RowSource& rows, int32_t width,
                    int32_t height, int channels, const OutputSettings& settings,
                    const ImageMetadata& metadata) {
    const std::string what = path == "-" ? std::string("standard output") : path;
    switch (format) {
    case OutputFormat::Png:
        writePng(path, rows, width, height, channels, settings.pngLevel, &metadata);
        return;
    case OutputFormat::Jpeg: {
        // -1 becomes 90, while 0 is a real setting and stays 0.
        const int quality = settings.quality >= 0 ? settings.quality : kDefaultJpegQuality;
        writeEncoded(path, false, [&](FILE* f, std::string& reason) {
            return writeJpeg(f, rows, width, height, channels, quality, metadata, reason) &&
                   !std::ferror(f) && rowsComplete(rows, reason);
        });
        return;
    }
    case OutputFormat::Ppm:
    case OutputFormat::Pam: {
        const bool pam = format == OutputFormat::Pam;
        if (!pam && channels != 3) {
            failure("internal: PPM takes RGB");
        }
        writeEncoded(path, false, [&](FILE* f, std::string& reason) {
            return writeNetpbm(f, pam, rows, width, height, channels) && rowsComplete(rows, reason);
        });
        return;
    }
    case OutputFormat::Tiff:
        writeEncoded(path, true, [&](FILE* f, std::string& reason) {
            // writeTiff works on the bare descriptor, so whatever stdio still buffers has to go
            // out before libtiff writes.
            return std::fflush(f) == 0 &&
                   writeTiff(fileno(f), what, rows, width, height, channels, metadata, reason) &&
                   rowsComplete(rows, reason);
        });
        return;
    default:
        break;
    }
    failure("internal: " + what + " is not written row by row");
}

void writeStill(const std::string& path, OutputFormat format, std::vector<uint8_t> frame,
                int32_t width, int32_t height, int channels, const OutputSettings& settings,
                const ImageMetadata& metadata) {
    const std::string what = path == "-" ? std::string("standard output") : path;
    if (format == OutputFormat::Webp) {
        WebpSettings w;
        w.lossless = settings.lossless;
        w.quality = settings.quality >= 0 ? settings.quality : kDefaultWebpQuality;
        writeBytes(path, withWebpMetadata(
                             encodeWebpStill(std::move(frame), width, height, channels, w, what),
                             metadata, what));
        return;
    }
    if (!writesRowByRow(format)) {
        failure("internal: " + what + " is not a still format");
    }
    // The rows point into `frame`, which this function owns until writeStillRows returns. Widening
    // before the product keeps it out of 32-bit range: 600000000 pixels of 4 channels make
    // 2400000000 bytes a row, beyond int32_t.
    FrameRows rows(frame.data(), size_t(width) * size_t(channels));
    writeStillRows(path, format, rows, width, height, channels, settings, metadata);
}

} // namespace tool
