// The Oskelt loader module through Debian's gdk-pixbuf: GDK_PIXBUF_MODULE_FILE
// points the process at a loader cache that gdk-pixbuf-query-loaders made
// over the module at build time, XDG_DATA_DIRS at a MIME database made by
// update-mime-database from our type. Files are written without their extension,
// so gdk-pixbuf finds the format by content. Every pixel and delay is
// checked against the library's own decode of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <OskeltDec/OskeltDec.h>
#include <png.h>

#include "PixbufTestSupport.h"
#include "support/ImageFixtures.h"

namespace {

using namespace oskelt_pixbuf_test;

// Before gdk-pixbuf or GIO look: our loader cache, and a MIME database with
// our type in it (gdk-pixbuf picks a loader by GIO's content type).
class PixbufEnvironment : public testing::Environment {
public:
    void SetUp() override {
        g_setenv("GDK_PIXBUF_MODULE_FILE", OSKELT_LOADER_CACHE, TRUE);
        g_setenv("XDG_DATA_HOME", OSKELT_PIXBUF_SHARE, TRUE);
        g_setenv("XDG_DATA_DIRS", OSKELT_PIXBUF_SHARE ":/usr/share", TRUE);
    }
};
const testing::Environment* const pixbufEnvironment =
    testing::AddGlobalTestEnvironment(new PixbufEnvironment);

constexpr int kMinDisplayDelayMs = 20; // the loader's floor for short delays

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, GObjectUnref>;
using AnimationPtr = std::unique_ptr<GdkPixbufAnimation, GObjectUnref>;
using IterPtr = std::unique_ptr<GdkPixbufAnimationIter, GObjectUnref>;

struct ErrorPtr {
    GError* error = nullptr;
    ~ErrorPtr() { g_clear_error(&error); }
};

// The library's sentence for a status and its name, as messages end.
std::string libraryWords(int32_t status) {
    return std::string(oskeltStatusText(status)) + " (" + oskeltStatusName(status) + ")";
}

// gdk-pixbuf puts "Failed to load image “PATH”: " in front of the loader's
// own message.
std::string loaderMessage(const GError* error) {
    const std::string message = error->message;
    const size_t end = message.find("\u201d: ");
    return end == std::string::npos ? message : message.substr(end + std::strlen("\u201d: "));
}

std::vector<std::string> samplePaths() {
    return filesIn(OSKELT_SAMPLES_DIR, ".oskelt");
}

std::string baseName(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void addMs(GTimeVal& t, int ms) {
    const gint64 us = static_cast<gint64>(t.tv_sec) * 1000000 + t.tv_usec + gint64{ms} * 1000;
    t.tv_sec = static_cast<glong>(us / 1000000);
    t.tv_usec = static_cast<glong>(us % 1000000);
}

// Walks an animation's iterator through `loops` rounds of its frames with a
// clock of our own: every frame must be the library's, shown for its delay,
// and the iterator must stop (keeping the last good frame) where the
// library's in-order decode fails.
void expectIteratorFollowsLibrary(GdkPixbufAnimation* animation, const LibraryDecode& lib,
                                  int loops) {
    GTimeVal clock{1000, 0};
    IterPtr iter(gdk_pixbuf_animation_get_iter(animation, &clock));
    ASSERT_TRUE(iter);
    const int n = lib.frameCount;
    for (int step = 0; step < loops * n; ++step) {
        const size_t i = static_cast<size_t>(step % n);
        SCOPED_TRACE("frame " + std::to_string(i) + " of round " + std::to_string(step / n));
        ASSERT_LT(i, lib.frames.size());
        GdkPixbuf* shown = gdk_pixbuf_animation_iter_get_pixbuf(iter.get());
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(packedPixels(shown), lib.frames[i].pixels);
        const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter.get());
        if (n == 1) {
            EXPECT_EQ(delay, -1);
            return;
        }
        ASSERT_EQ(delay, std::max(lib.frames[i].delay, kMinDisplayDelayMs));
        addMs(clock, delay - 1);
        EXPECT_FALSE(gdk_pixbuf_animation_iter_advance(iter.get(), &clock)) << "moved too early";
        addMs(clock, 1);
        const bool moved = gdk_pixbuf_animation_iter_advance(iter.get(), &clock);
        const size_t next = (i + 1) % static_cast<size_t>(n);
        if (next >= lib.frames.size()) {
            EXPECT_FALSE(moved) << "frame " << next << " does not decode";
            EXPECT_EQ(gdk_pixbuf_animation_iter_get_delay_time(iter.get()), -1);
            EXPECT_EQ(packedPixels(gdk_pixbuf_animation_iter_get_pixbuf(iter.get())),
                      lib.frames[i].pixels);
            return;
        }
        ASSERT_TRUE(moved);
    }
}
G_GNUC_END_IGNORE_DEPRECATIONS

void expectPixbufIsFrame0(GdkPixbuf* pixbuf, const LibraryDecode& lib) {
    ASSERT_FALSE(lib.frames.empty());
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), lib.outWidth);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), lib.outHeight);
    EXPECT_EQ(gdk_pixbuf_get_has_alpha(pixbuf), lib.hasAlpha);
    EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf), lib.hasAlpha ? 4 : 3);
    EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(pixbuf), 8);
    EXPECT_EQ(gdk_pixbuf_get_rowstride(pixbuf) % 4, 0);
    EXPECT_EQ(packedPixels(pixbuf), lib.frames[0].pixels);
}

class Sample : public testing::TestWithParam<std::string> {};

TEST_P(Sample, FormatIsFoundByContent) {
    const TempFile file(readBytes(GetParam()));
    int width = 0, height = 0;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file.path().c_str(), &width, &height);
    ASSERT_NE(format, nullptr);
    gchar* name = gdk_pixbuf_format_get_name(format);
    EXPECT_STREQ(name, "oskelt");
    g_free(name);
    gchar** mimeTypes = gdk_pixbuf_format_get_mime_types(format);
    ASSERT_NE(mimeTypes, nullptr);
    EXPECT_STREQ(mimeTypes[0], "image/x-oskelt");
    g_strfreev(mimeTypes);
    const LibraryDecode lib = libraryDecode(readBytes(GetParam()), 0, 0, 0);
    EXPECT_EQ(width, lib.width);
    EXPECT_EQ(height, lib.height);
}

TEST_P(Sample, FullSizeIsTheLibrarysFirstFrame) {
    const Bytes bytes = readBytes(GetParam());
    const TempFile file(bytes);
    ErrorPtr error;
    PixbufPtr pixbuf(gdk_pixbuf_new_from_file(file.path().c_str(), &error.error));
    ASSERT_TRUE(pixbuf) << error.error->message;
    expectPixbufIsFrame0(pixbuf.get(), libraryDecode(bytes, 0, 0, 1));
}

// A large still opened at its own size, as a viewer opens it, is decoded
// with a thread per processor core; the pixels stay those of the library's
// single-threaded decode. At another size (a thumbnail) it keeps to one
// thread, with the same pixels as well.
TEST(LargeStill, ViewerAndThumbnailLoadsGiveTheSingleThreadedPixels) {
    const Bytes bytes = readBytes(std::string(OSKELT_SAMPLES_DIR) +
                                  "/../tests/python/fixtures/still_4000x3000.oskelt");
    const TempFile file(bytes);
    ErrorPtr error;
    PixbufPtr full(gdk_pixbuf_new_from_file(file.path().c_str(), &error.error));
    ASSERT_TRUE(full) << error.error->message;
    expectPixbufIsFrame0(full.get(), libraryDecode(bytes, 0, 0, 1));
    PixbufPtr thumbnail(
        gdk_pixbuf_new_from_file_at_size(file.path().c_str(), 256, 256, &error.error));
    ASSERT_TRUE(thumbnail) << error.error->message;
    expectPixbufIsFrame0(thumbnail.get(), libraryDecode(bytes, 256, 192, 1));
}

// The requested size reaches the decoder: the pixels are the library's own
// decode at that size, not a full-size frame scaled by gdk-pixbuf.
TEST_P(Sample, AtSizeDecodesStraightToTheSize) {
    const Bytes bytes = readBytes(GetParam());
    const TempFile file(bytes);
    const struct { int width, height; } boxes[] = {{40, 40}, {17, 100}, {200, 9}, {1000, 1000}};
    for (const auto& box : boxes) {
        SCOPED_TRACE(std::to_string(box.width) + "x" + std::to_string(box.height));
        ErrorPtr error;
        PixbufPtr pixbuf(gdk_pixbuf_new_from_file_at_size(file.path().c_str(), box.width,
                                                          box.height, &error.error));
        ASSERT_TRUE(pixbuf) << error.error->message;
        const int w = gdk_pixbuf_get_width(pixbuf.get());
        const int h = gdk_pixbuf_get_height(pixbuf.get());
        const LibraryDecode full = libraryDecode(bytes, 0, 0, 0);
        // Fits the box, touches it on one side, keeps the aspect ratio.
        EXPECT_TRUE(w == box.width || h == box.height) << w << "x" << h;
        EXPECT_LE(w, box.width);
        EXPECT_LE(h, box.height);
        EXPECT_LE(std::abs(static_cast<long>(w) * full.height - static_cast<long>(h) * full.width),
                  std::max(full.width, full.height));
        expectPixbufIsFrame0(pixbuf.get(), libraryDecode(bytes, w, h, 1));
    }
}

TEST_P(Sample, AnimationShowsEveryFrameWithItsDelayAndLoops) {
    const Bytes bytes = readBytes(GetParam());
    const TempFile file(bytes);
    ErrorPtr error;
    AnimationPtr animation(gdk_pixbuf_animation_new_from_file(file.path().c_str(), &error.error));
    ASSERT_TRUE(animation) << error.error->message;
    const LibraryDecode lib = libraryDecode(bytes);
    ASSERT_EQ(static_cast<int>(lib.frames.size()), lib.frameCount);
    EXPECT_EQ(gdk_pixbuf_animation_get_width(animation.get()), lib.width);
    EXPECT_EQ(gdk_pixbuf_animation_get_height(animation.get()), lib.height);
    EXPECT_EQ(gdk_pixbuf_animation_is_static_image(animation.get()), lib.frameCount == 1);
    GdkPixbuf* still = gdk_pixbuf_animation_get_static_image(animation.get());
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(packedPixels(still), lib.frames[0].pixels);
    expectIteratorFollowsLibrary(animation.get(), lib, 2);
    // Showing the frames leaves the static image as it was.
    EXPECT_EQ(packedPixels(gdk_pixbuf_animation_get_static_image(animation.get())),
              lib.frames[0].pixels);
}

// A GdkPixbufLoader fed a few bytes at a time, as a viewer reading from the
// network does: the size is asked as soon as the header is in, the image
// appears only once the last byte is, at the size set in between.
struct LoaderEvents {
    size_t written = 0;
    size_t sizeAskedAt = 0; // bytes written when size-prepared came
    int width = 0, height = 0;
    bool preparedBeforeClose = false;
    bool closing = false;
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* events = static_cast<LoaderEvents*>(data);
    events->sizeAskedAt = events->written;
    events->width = width;
    events->height = height;
    gdk_pixbuf_loader_set_size(loader, width / 2, height / 3);
}

void onAreaPrepared(GdkPixbufLoader*, gpointer data) {
    auto* events = static_cast<LoaderEvents*>(data);
    events->preparedBeforeClose = !events->closing;
}

TEST_P(Sample, IncrementalLoadAsksTheSizeEarlyAndDecodesAtTheEnd) {
    const Bytes bytes = readBytes(GetParam());
    const LibraryDecode full = libraryDecode(bytes, 0, 0, 0);
    for (const size_t chunk : {size_t{1}, size_t{7}, size_t{1000}}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        ErrorPtr error;
        GdkPixbufLoader* loader =
            gdk_pixbuf_loader_new_with_mime_type("image/x-oskelt", &error.error);
        ASSERT_NE(loader, nullptr) << error.error->message;
        LoaderEvents events;
        g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &events);
        g_signal_connect(loader, "area-prepared", G_CALLBACK(onAreaPrepared), &events);
        bool written = true;
        for (size_t at = 0; at < bytes.size() && written; at += chunk) {
            const size_t n = std::min(chunk, bytes.size() - at);
            events.written = at + n;
            written = gdk_pixbuf_loader_write(loader, bytes.data() + at, n, &error.error);
        }
        ASSERT_TRUE(written) << error.error->message;
        events.closing = true;
        ASSERT_TRUE(gdk_pixbuf_loader_close(loader, &error.error)) << error.error->message;
        EXPECT_GT(events.sizeAskedAt, 0u);
        // The header parse needs at most the first 40 bytes of these files.
        EXPECT_LE(events.sizeAskedAt, 40 + chunk) << "the size waited for more data";
        EXPECT_EQ(events.width, full.width);
        EXPECT_EQ(events.height, full.height);
        EXPECT_FALSE(events.preparedBeforeClose) << "an image before all bytes were in";
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        ASSERT_NE(pixbuf, nullptr);
        expectPixbufIsFrame0(pixbuf, libraryDecode(bytes, full.width / 2, full.height / 3, 1));
        g_object_unref(loader);
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, Sample, testing::ValuesIn(samplePaths()),
                         [](const auto& info) { return baseName(info.param); });

// Animations made with the fixture writer where the samples have nothing to
// show: delays below the display floor, and a frame that does not decode.
TEST(Animation, ShortDelaysAreShownForTheFloor) {
    oskelt_test::FixtureImageOptions options;
    options.delays = {0, 5, 30};
    const Bytes bytes = oskelt_test::assembleFixtureImage(
        "images/animated.hevc", oskelt_test::ImageKind::Animated, options);
    const TempFile file(bytes);
    ErrorPtr error;
    AnimationPtr animation(gdk_pixbuf_animation_new_from_file(file.path().c_str(), &error.error));
    ASSERT_TRUE(animation) << error.error->message;
    const LibraryDecode lib = libraryDecode(bytes);
    ASSERT_EQ(lib.frames.size(), 3u);
    EXPECT_EQ(lib.frames[0].delay, 0);
    expectIteratorFollowsLibrary(animation.get(), lib, 2);
}

TEST(Animation, StopsOnTheLastGoodFrameWhenALaterOneFails) {
    oskelt_test::FixtureImageOptions options;
    options.delays = {40, 40, 40};
    oskelt::WriterImage image = oskelt_test::fixtureWriterImage(
        "images/animated.hevc", oskelt_test::ImageKind::Animated, options);
    // Frame 2's payload is one NAL unit with the forbidden bit set.
    image.frames[2].colour = {0, 0, 0, 1, 0x80, 0x01};
    image.frames[2].colour.resize(64, 0x5A);
    const Bytes bytes = oskelt_test::writeImage(image);
    const LibraryDecode lib = libraryDecode(bytes);
    ASSERT_EQ(lib.frames.size(), 2u) << "the library should fail on frame 2";
    const TempFile file(bytes);
    ErrorPtr error;
    AnimationPtr animation(gdk_pixbuf_animation_new_from_file(file.path().c_str(), &error.error));
    ASSERT_TRUE(animation) << error.error->message;
    expectIteratorFollowsLibrary(animation.get(), lib, 1);
}

// A still whose picture does not decode: the GError names the library's
// status in the library's words, and the library's lines about it go to
// GLib's log, not to the standard streams of the program that loads it.
TEST(Errors, ComeInTheLibrarysWordsAndNothingIsPrinted) {
    oskelt::WriterImage image =
        oskelt_test::fixtureWriterImage("images/still.hevc", oskelt_test::ImageKind::Still);
    image.frames[0].colour = {0, 0, 0, 1, 0x80, 0x01}; // forbidden bit set
    image.frames[0].colour.resize(64, 0x5A);
    const TempFile file(oskelt_test::writeImage(image));
    ErrorPtr error;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    PixbufPtr pixbuf(gdk_pixbuf_new_from_file(file.path().c_str(), &error.error));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(pixbuf);
    ASSERT_NE(error.error, nullptr);
    EXPECT_EQ(error.error->code, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
    EXPECT_EQ(loaderMessage(error.error),
              "Oskelt image: frame 0 could not be decoded: " + libraryWords(STATUS_DECODE_FAILED));
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

// What a viewer says of a file it cannot show: the words of the oskelt tool
// and the other bindings, the library's sentence for a failed call.
struct WordedFailure {
    const char* name;
    Bytes (*make)(const Bytes& animation);
    std::string (*message)();
};

Bytes flipped(const Bytes& file, size_t offset) {
    Bytes bytes = file;
    bytes[offset] ^= 0xFF;
    return bytes;
}

// The header's width (24 bits at byte 14) changed; the rest as it was.
Bytes withWidth(const Bytes& file, uint32_t width) {
    Bytes bytes = file;
    for (int i = 0; i < 3; ++i)
        bytes[14 + i] = uint8_t(width >> (8 * i));
    return bytes;
}

Bytes cutTo(const Bytes& file, size_t length) {
    return Bytes(file.begin(), file.begin() + long(length));
}

const WordedFailure kWordedFailures[] = {
    {"no_header", [](const Bytes& a) { return flipped(a, 6); },
     [] { return std::string("Oskelt image: no header block found"); }},
    {"bad_signature", [](const Bytes& a) { return flipped(a, 11); },
     [] { return "Oskelt image: header refused: " + libraryWords(STATUS_BAD_FORMAT); }},
    {"unsupported_version", [](const Bytes& a) { return flipped(a, 20); },
     [] { return "Oskelt image: header refused: " + libraryWords(STATUS_UNSUPPORTED); }},
    {"no_pixels", [](const Bytes& a) { return withWidth(a, 0); },
     [] { return std::string("Oskelt image: the image has no pixels (0x64)"); }},
    {"side_too_long", [](const Bytes& a) { return withWidth(a, 70000); },
     [] {
         return std::string("Oskelt image: the size 70000x64 is too large: frames are decoded "
                            "with sides up to 65534");
     }},
    {"cut_header", [](const Bytes& a) { return cutTo(a, 12); },
     [] { return "Oskelt image: header refused: " + libraryWords(STATUS_TRUNCATED); }},
    {"cut_first_frame", [](const Bytes& a) { return cutTo(a, 60); },
     [] {
         return "Oskelt image: frame 0 could not be decoded: " + libraryWords(STATUS_TRUNCATED);
     }},
    {"cut_last_frame", [](const Bytes& a) { return cutTo(a, a.size() - 10); },
     [] { return std::string("Oskelt image: the header promises 3 frames but the file holds 2"); }},
};

class Worded : public testing::TestWithParam<WordedFailure> {};

TEST_P(Worded, AsTheOtherFrontEndsWordIt) {
    const Bytes animation = readBytes(OSKELT_FIXTURE_DIR "/images/animated.oskelt");
    const TempFile file(GetParam().make(animation));
    ErrorPtr error;
    PixbufPtr pixbuf(gdk_pixbuf_new_from_file(file.path().c_str(), &error.error));
    EXPECT_FALSE(pixbuf);
    ASSERT_NE(error.error, nullptr);
    EXPECT_EQ(loaderMessage(error.error), GetParam().message());
}

INSTANTIATE_TEST_SUITE_P(Files, Worded, testing::ValuesIn(kWordedFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A picture libavcodec finds damaged makes the file corrupt; a stream of a
// profile, bit depth or chroma format the decoder doesn't decode makes it
// unsupported; libavcodec's own lines about either stay off standard error.
struct RefusedFile {
    const char* path; // below the fixture directory
    GdkPixbufError code;
    int32_t status; // the library's, whose text the message gives
};

class Refused : public testing::TestWithParam<RefusedFile> {};

TEST_P(Refused, LoaderNamesTheReason) {
    const RefusedFile& c = GetParam();
    const TempFile file(readBytes(std::string(OSKELT_FIXTURE_DIR "/") + c.path));
    ErrorPtr error;
    testing::internal::CaptureStdout(); // the library's "decode error" line
    testing::internal::CaptureStderr();
    PixbufPtr pixbuf(gdk_pixbuf_new_from_file(file.path().c_str(), &error.error));
    const std::string errors = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(pixbuf);
    ASSERT_NE(error.error, nullptr);
    EXPECT_TRUE(g_error_matches(error.error, GDK_PIXBUF_ERROR, c.code)) << error.error->message;
    EXPECT_NE(std::strstr(error.error->message, (": " + libraryWords(c.status)).c_str()), nullptr)
        << error.error->message;
    // The library writes its own refusal of a chroma format in the engine's
    // logger form; nothing else may come from there.
    std::string others = errors;
    const std::string own = "] chroma_format_idc != 1\n";
    for (size_t at; (at = others.find(own)) != std::string::npos;) {
        const size_t start = others.rfind("[hevc @", at);
        others.erase(start, at + own.size() - start);
    }
    EXPECT_EQ(others.find("[hevc @"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Refused,
    testing::Values(RefusedFile{"damaged/still_broken_slice.oskelt", GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                                STATUS_DECODE_FAILED},
                    RefusedFile{"damaged/still_broken_hash.oskelt", GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                                STATUS_DECODE_FAILED},
                    RefusedFile{"unsupported/main10.oskelt", GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION,
                                STATUS_UNSUPPORTED},
                    RefusedFile{"unsupported/main10_animated.oskelt",
                                GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION, STATUS_UNSUPPORTED},
                    RefusedFile{"unsupported/yuv400.oskelt", GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION,
                                STATUS_UNSUPPORTED},
                    RefusedFile{"unsupported/rext420.oskelt",
                                GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION, STATUS_UNSUPPORTED}),
    [](const auto& info) { return baseName(info.param.path) + "_" + std::to_string(info.index); });

// Hostile and truncated files: the loader fails with a GError exactly when
// the library can't give the first frame or the file lacks frames, and
// otherwise gives the library's pixels.
void expectLoaderAgreesWithLibrary(const Bytes& bytes) {
    const LibraryDecode lib = libraryDecode(bytes);
    const bool loadable = lib.headerOk && lib.allFramesPresent && !lib.frames.empty() &&
                          int64_t(lib.width) * lib.height <= int64_t(16384) * 16384;
    const TempFile file(bytes);
    {
        ErrorPtr error;
        PixbufPtr pixbuf(gdk_pixbuf_new_from_file(file.path().c_str(), &error.error));
        if (loadable) {
            ASSERT_TRUE(pixbuf) << error.error->message;
            expectPixbufIsFrame0(pixbuf.get(), lib);
        } else {
            EXPECT_FALSE(pixbuf) << "a broken file loaded";
            ASSERT_NE(error.error, nullptr);
            EXPECT_EQ(error.error->domain, GDK_PIXBUF_ERROR);
            EXPECT_GT(std::strlen(error.error->message), 10u);
        }
    }
    {
        ErrorPtr error;
        AnimationPtr animation(
            gdk_pixbuf_animation_new_from_file(file.path().c_str(), &error.error));
        EXPECT_EQ(static_cast<bool>(animation), loadable);
        EXPECT_EQ(error.error != nullptr, !loadable);
        if (animation && lib.frameCount > 1)
            expectIteratorFollowsLibrary(animation.get(), lib, 1);
    }
}

// Stills and animations whose SPS declares or does reordering (x265's
// defaults): a viewer shows every frame, the first one on the first load.
TEST(Reordered, StillsAndAnimationsLoadWithEveryFrame) {
    const struct {
        const char* stream;
        oskelt_test::ImageKind kind;
    } images[] = {{"streams/reorder_declared_still.hevc", oskelt_test::ImageKind::Still},
                  {"streams/x265_default.hevc", oskelt_test::ImageKind::Animated},
                  {"streams/reordered_alpha.hevc", oskelt_test::ImageKind::AnimatedAlpha}};
    for (const auto& image : images) {
        SCOPED_TRACE(image.stream);
        const Bytes bytes = oskelt_test::assembleFixtureImage(image.stream, image.kind);
        const LibraryDecode lib = libraryDecode(bytes);
        EXPECT_EQ(int(lib.frames.size()), lib.frameCount) << "every frame decodes";
        expectLoaderAgreesWithLibrary(bytes);
    }
}

class Hostile : public testing::TestWithParam<std::string> {};

TEST_P(Hostile, LoaderFailsCleanlyOrGivesTheLibrarysPixels) {
    expectLoaderAgreesWithLibrary(readBytes(GetParam()));
}

std::vector<std::string> hostilePaths() {
    std::vector<std::string> paths = filesIn(OSKELT_FIXTURE_DIR "/regressions", ".oskelt");
    for (const std::string& seed : filesIn(OSKELT_FUZZ_SEEDS_DIR "/header", ".bin"))
        paths.push_back(seed);
    return paths;
}

INSTANTIATE_TEST_SUITE_P(Corpus, Hostile, testing::ValuesIn(hostilePaths()), [](const auto& info) {
    return baseName(info.param) + "_" + std::to_string(info.index);
});

TEST_P(Sample, TruncatedCopiesFailCleanly) {
    const Bytes bytes = readBytes(GetParam());
    std::vector<size_t> cuts = {1, 5, 6, 12, 20, 21, 24, 25, 30};
    for (int eighth = 1; eighth < 8; ++eighth)
        cuts.push_back(bytes.size() * eighth / 8);
    cuts.push_back(bytes.size() - 1);
    for (const size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        expectLoaderAgreesWithLibrary(Bytes(bytes.begin(), bytes.begin() + cut));
    }
}

// gdk-pixbuf-thumbnailer, as file managers run it, writes a PNG of the
// thumbnail size holding the library's decode at that size: the loader
// decoded straight to it and gdk-pixbuf scaled nothing.
struct PngImage {
    int width = 0, height = 0;
    Bytes rgba;
};

PngImage readPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    PngImage result;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return result;
    image.format = PNG_FORMAT_RGBA;
    result.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return result;
    }
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    return result;
}

Bytes toRgba(const Bytes& pixels, bool hasAlpha) {
    if (hasAlpha)
        return pixels;
    Bytes rgba;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3)
        rgba.insert(rgba.end(), {pixels[i], pixels[i + 1], pixels[i + 2], 255});
    return rgba;
}

class Thumbnail : public testing::TestWithParam<std::string> {};

TEST_P(Thumbnail, ThumbnailerWritesThePngOfTheLibrarysScaledDecode) {
    const Bytes bytes = readBytes(GetParam());
    const TempFile file(bytes);
    const std::string out = file.sibling("thumbnail.png");
    gchar* argv[] = {const_cast<gchar*>("gdk-pixbuf-thumbnailer"),
                     const_cast<gchar*>("-s"),
                     const_cast<gchar*>("256"),
                     const_cast<gchar*>(file.path().c_str()),
                     const_cast<gchar*>(out.c_str()),
                     nullptr};
    gchar** env = g_get_environ();
    // A sanitized module needs the sanitizer runtime in the thumbnailer too.
    if (std::strlen(OSKELT_CHILD_PRELOAD) > 0) {
        env = g_environ_setenv(env, "LD_PRELOAD", OSKELT_CHILD_PRELOAD, TRUE);
        env = g_environ_setenv(env, "ASAN_OPTIONS", "detect_leaks=0", TRUE);
    }
    gint status = 0;
    gchar* errors = nullptr;
    GError* spawnError = nullptr;
    const gboolean ran = g_spawn_sync(nullptr, argv, env, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                      nullptr, &errors, &status, &spawnError);
    g_strfreev(env);
    ASSERT_TRUE(ran) << spawnError->message;
    const std::string stderrText = errors ? errors : "";
    g_free(errors);
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << stderrText;

    const PngImage png = readPng(out);
    const LibraryDecode full = libraryDecode(bytes, 0, 0, 0);
    // Smaller images are scaled up: the longer side is always the size asked.
    const double scale = 256.0 / std::max(full.width, full.height);
    EXPECT_EQ(std::max(png.width, png.height), 256);
    EXPECT_NEAR(png.width, full.width * scale, 1.0);
    EXPECT_NEAR(png.height, full.height * scale, 1.0);
    const LibraryDecode lib = libraryDecode(bytes, png.width, png.height, 1);
    ASSERT_FALSE(lib.frames.empty());
    EXPECT_EQ(png.rgba, toRgba(lib.frames[0].pixels, lib.hasAlpha));
}

INSTANTIATE_TEST_SUITE_P(Stills, Thumbnail,
                         testing::Values(OSKELT_SAMPLES_DIR "/still.oskelt",
                                         OSKELT_SAMPLES_DIR "/still_alpha.oskelt",
                                         OSKELT_FIXTURE_DIR "/images/still_1080.oskelt"),
                         [](const auto& info) { return baseName(info.param); });

} // namespace

namespace {

// A sample whose header claims `width` x `height` (24-bit sides at bytes
// 14 to 19); its picture stays what it was.
Bytes withHeaderSize(const std::string& path, uint32_t width, uint32_t height) {
    Bytes bytes = readBytes(path);
    for (int i = 0; i < 3; ++i) {
        bytes[14 + i] = uint8_t(width >> (8 * i));
        bytes[17 + i] = uint8_t(height >> (8 * i));
    }
    return bytes;
}

class PixelLimit : public testing::Test {
protected:
    void TearDown() override { g_unsetenv("OSKELT_MAX_PIXELS"); }
};

// A few bytes of header must not make a gigabyte pixbuf: a full-size load
// above the limit fails with a message that says how to raise it, while a
// thumbnail of the same file (decoded small) still loads.
TEST_F(PixelLimit, FullSizeLoadsAboveTheLimitAreRefused) {
    const TempFile huge(withHeaderSize(OSKELT_SAMPLES_DIR "/still.oskelt", 20000, 20000));
    ErrorPtr error;
    PixbufPtr full(gdk_pixbuf_new_from_file(huge.path().c_str(), &error.error));
    EXPECT_FALSE(full);
    ASSERT_NE(error.error, nullptr);
    EXPECT_NE(std::strstr(error.error->message, "OSKELT_MAX_PIXELS"), nullptr)
        << error.error->message;
    ErrorPtr thumbError;
    PixbufPtr thumb(
        gdk_pixbuf_new_from_file_at_size(huge.path().c_str(), 256, 256, &thumbError.error));
    ASSERT_TRUE(thumb) << thumbError.error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(thumb.get()), 256);
}

// OSKELT_MAX_PIXELS moves the limit: exactly the image's pixels pass, one
// fewer refuses it.
TEST_F(PixelLimit, TheEnvironmentSetsTheLimit) {
    const Bytes bytes = readBytes(OSKELT_SAMPLES_DIR "/still.oskelt");
    const LibraryDecode lib = libraryDecode(bytes, 0, 0, 1);
    const TempFile file(bytes);
    const int64_t pixels = int64_t(lib.width) * lib.height;
    for (const int64_t limit : {pixels, pixels - 1}) {
        g_setenv("OSKELT_MAX_PIXELS", std::to_string(limit).c_str(), TRUE);
        ErrorPtr error;
        PixbufPtr pixbuf(gdk_pixbuf_new_from_file(file.path().c_str(), &error.error));
        EXPECT_EQ(static_cast<bool>(pixbuf), limit == pixels) << limit;
    }
}

} // namespace

namespace {

// A megabyte of small extension blocks ahead of the header, fed in 1 KiB
// chunks: the header is found although it is parsed again only as the data
// grows by half, and the picture is the library's.
TEST(AheadBlocks, IncrementalLoadFindsALateHeader) {
    const Bytes sample = readBytes(OSKELT_SAMPLES_DIR "/still.oskelt");
    Bytes bytes(sample.begin(), sample.begin() + 6);
    for (int i = 0; i < (1 << 20) / 64; ++i) {
        // Ahead of the header a block is passed by L bytes from its tag.
        const uint8_t block[4] = {0x01, 0x01, 64, 0};
        bytes.insert(bytes.end(), block, block + 4);
        bytes.insert(bytes.end(), 60, uint8_t(i));
    }
    bytes.insert(bytes.end(), sample.begin() + 6, sample.end());
    const LibraryDecode lib = libraryDecode(bytes, 0, 0, 1);
    ASSERT_TRUE(lib.headerOk);
    ErrorPtr error;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/x-oskelt", &error.error);
    ASSERT_NE(loader, nullptr) << error.error->message;
    LoaderEvents events;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &events);
    for (size_t at = 0; at < bytes.size(); at += 1024) {
        const size_t n = std::min<size_t>(1024, bytes.size() - at);
        events.written = at + n;
        ASSERT_TRUE(gdk_pixbuf_loader_write(loader, bytes.data() + at, n, &error.error))
            << error.error->message;
    }
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, &error.error)) << error.error->message;
    EXPECT_GT(events.sizeAskedAt, 0u);
    EXPECT_EQ(events.width, lib.width);
    // onSizePrepared asks for half the width and a third of the height.
    expectPixbufIsFrame0(gdk_pixbuf_loader_get_pixbuf(loader),
                         libraryDecode(bytes, lib.width / 2, lib.height / 3, 1));
    g_object_unref(loader);
}

} // namespace
