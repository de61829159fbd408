// Support for the gdk-pixbuf loader tests: files on disk without the
// extension (so gdk-pixbuf must find the format by content), the library's
// own decode through its public interface as the oracle, and pixbuf rows
// read back without their padding.
#ifndef OSKELT_TEST_PIXBUF_SUPPORT_H
#define OSKELT_TEST_PIXBUF_SUPPORT_H

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace oskelt_pixbuf_test {

using Bytes = std::vector<uint8_t>;

Bytes readBytes(const std::string& path);

// A file in a fresh temporary directory, named without an extension;
// removed with its directory when the object goes.
class TempFile {
public:
    explicit TempFile(const Bytes& bytes, const std::string& name = "image");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }
    std::string sibling(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
    std::string path_;
};

// One frame as the library decodes it: packed rows, RGBA for images with
// alpha, RGB otherwise.
struct LibraryFrame {
    Bytes pixels;
    int delay = 0;
};

// What the library makes of a whole file at a given size (0 = the image's).
struct LibraryDecode {
    bool headerOk = false;
    int width = 0, height = 0;       // the image's size from the header
    int outWidth = 0, outHeight = 0; // the size decoded to
    bool hasAlpha = false;
    bool animated = false;
    int frameCount = 0;               // frames a viewer shows
    bool allFramesPresent = false;    // oskeltCanDecode of the last frame
    std::vector<LibraryFrame> frames; // frames 0.. up to the first that fails
};

// Decodes frames in order until one fails or `maxFrames` are done.
LibraryDecode libraryDecode(const Bytes& file, int width = 0, int height = 0,
                            int maxFrames = 1 << 30);

// The pixbuf's pixels, rows packed without the row padding.
Bytes packedPixels(GdkPixbuf* pixbuf);

// Files of the directory with the extension, sorted.
std::vector<std::string> filesIn(const std::string& dir, const std::string& extension);

} // namespace oskelt_pixbuf_test

#endif
