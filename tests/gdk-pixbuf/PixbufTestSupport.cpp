/*
 * Compares two routes to the same pixels: files are written to a private temporary directory for
 * gdk-pixbuf to open, while the same bytes are decoded directly through the library. Both results
 * end up as tightly packed rows, so a test can compare them as plain byte vectors. File and
 * directory errors throw, whereas a failed decode is reported in the returned result.
 */
#include "PixbufTestSupport.h"

#include <OskeltDec/OskeltDec.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace oskelt_pixbuf_test {

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TempFile::TempFile(const Bytes& bytes, const std::string& name) {
    std::string pattern = (fs::temp_directory_path() / "oskelt-pixbuf-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so the directory's real name is known only
    // after this call.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    path_ = dir_ + "/" + name;
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path_);
}

TempFile::~TempFile() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    fs::remove_all(dir_, ignored);
}

// Each early return keeps what was learned so far, so callers check headerOk or frames first. With
// maxFrames 0 only the header facts and allFramesPresent are filled in.
LibraryDecode libraryDecode(const Bytes& file, int width, int height, int maxFrames) {
    LibraryDecode result;
    ImageInfo info{};
    const int32_t length = static_cast<int32_t>(file.size());
    if (oskeltParseHeader(file.data(), length, &info) != STATUS_OK || info.width <= 0 ||
        info.height <= 0)
        return result;
    result.headerOk = true;
    result.width = info.width;
    result.height = info.height;
    result.outWidth = width > 0 ? width : info.width;
    result.outHeight = height > 0 ? height : info.height;
    result.hasAlpha = info.imageType == IMAGE_TYPE_STILL_ALPHA ||
                      info.imageType == IMAGE_TYPE_STILL_ALPHA_LEGACY ||
                      info.imageType == IMAGE_TYPE_ANIMATED_ALPHA;
    result.animated =
        info.imageType == IMAGE_TYPE_ANIMATED || info.imageType == IMAGE_TYPE_ANIMATED_ALPHA;
    result.frameCount = result.animated ? info.frameCount : 1;
    ImageDecoder* decoder = oskeltDecCreate(info);
    if (decoder == nullptr)
        return result;
    // Asks about the last index whatever maxFrames is: 3 frames ask for index 2. The count test
    // keeps index -1 from being passed.
    result.allFramesPresent =
        result.frameCount > 0 &&
        oskeltCanDecode(decoder, file.data(), length, result.frameCount - 1) == STATUS_OK;
    const int bpp = result.hasAlpha ? 4 : 3;
    for (int i = 0; i < std::min(result.frameCount, maxFrames); ++i) {
        LibraryFrame frame;
        frame.pixels.resize(static_cast<size_t>(result.outWidth) * result.outHeight * bpp);
        OutputImage out{frame.pixels.data(),
                        0,
                        result.outWidth,
                        result.outHeight,
                        result.hasAlpha ? RGBA : RGB24,
                        0};
        // Stopping here keeps frames contiguous, so frames.size() is the index of the first
        // failure.
        if (oskeltDecodeImage(decoder, file.data(), length, i, &out) != STATUS_OK)
            break;
        frame.delay = out.delay;
        result.frames.push_back(std::move(frame));
    }
    oskeltDecDestroy(decoder);
    return result;
}

Bytes packedPixels(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const size_t row = static_cast<size_t>(width) * gdk_pixbuf_get_n_channels(pixbuf);
    const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    Bytes packed(row * height);
    for (int r = 0; r < height; ++r)
        std::memcpy(packed.data() + r * row, pixels + r * stride, row);
    return packed;
}

std::vector<std::string> filesIn(const std::string& dir, const std::string& extension) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == extension)
            files.push_back(entry.path().string());
    // Directory iteration has no specified order; sorting keeps the parameterized tests in a
    // stable order.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace oskelt_pixbuf_test
