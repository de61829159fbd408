/*
 * Turns one Oskelt file into a single picture, a directory of numbered PNGs with a manifest, or an
 * animation. decodeFile opens the image and chooses the route; decodeToAnimation passes an image
 * with just one frame on to decodeOne, so that case is written as a still is. The open image is
 * the state the steps share: its size and frame count shape the output, its frames are decoded in
 * index order, and the single-picture routes read its metadata before they release its decoder.
 * Each route ends with a report line, which comes only after its output has been written.
 */
#include "oskelt/DecodeFile.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "oskelt/AnimationExport.h"
#include "oskelt/FileIo.h"
#include "oskelt/JsonWriter.h"
#include "oskelt/OskeltImage.h"
#include "oskelt/PngOutput.h"
#include "oskelt/PreviousManifest.h"
#include "oskelt/Progress.h"
#include "oskelt/ToolError.h"
#include "oskelt/ToolOutput.h"

namespace tool {

namespace {

// The two fields must agree: the decoder fills pixels according to `format`, while the writers
// work from `channels`, the bytes per pixel.
struct FrameLayout {
    PixelFormat format;
    int channels;
};

// Alpha is kept only when both the image has it and the output can hold it, so an image with alpha
// written as JPEG is decoded as RGB24 with 3 channels. `premultiplied` has no effect without
// alpha.
FrameLayout layoutFor(const OskeltImage& image, OutputFormat format, bool premultiplied) {
    if (!image.hasAlpha() || !holdsAlpha(format)) {
        return FrameLayout{RGB24, 3};
    }
    return FrameLayout{premultiplied ? RGBAPremultiplied : RGBA, 4};
}

// Callers run this first, so their later code can count on at least one frame.
void requireFrames(const OskeltImage& image) {
    if (image.frameLimit() <= 0) {
        failure(image.path() + ": the image offers no frames to decode");
    }
}

std::string sizeText(const Size& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// 1234567 us becomes "1.23 s". Even the largest int64_t gives fewer than 20 characters, so the
// buffer is big enough.
std::string secondsText(int64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", double(us) / 1e6);
    return text;
}

// A still asked for as an animation format writes a one-frame file.
void writeOneFrameAnimation(OskeltImage& image, const DecodeTarget& t, const DecodeRequest& q,
                            const Size& size) {
    std::vector<uint8_t> pixels;
    // RGBA is requested even for an image without alpha, because addFrame takes only that layout;
    // hasAlpha tells the exporter whether the fourth channel matters.
    const int32_t delay = image.decodeFrame(q.frame, RGBA, size.width, size.height, pixels);
    const ImageMetadata metadata = q.settings.strip ? ImageMetadata() : image.metadata();
    const bool animated = image.animated();
    const bool hasAlpha = image.hasAlpha();
    // The decoder is released before the exporter opens, so the two do not hold their memory at
    // the same time. What the output needs from the image has been copied into locals by then.
    image.releaseDecoder();
    AnimationExport out(t.path, t.format, size.width, size.height, hasAlpha, q.settings);
    out.setMetadata(metadata);
    // An image that is not animated has no delay worth converting, so its frame gets a duration of
    // 0.
    out.addFrame(pixels.data(), animated ? q.delayUnit.toMicroseconds(delay) : 0);
    out.finish();
}

// Checks the request against the image, then writes in one of three ways: through the animation
// exporter for GIF and APNG, row by row while decoding where the format allows it, or from a
// complete pixel buffer.
void decodeOne(OskeltImage& image, const DecodeTarget& t, const DecodeRequest& q) {
    requireFrames(image);
    // Without this, a WebP made from an animation would quietly lose all frames but one. Formats
    // that cannot hold an animation just take the default frame.
    if (image.animated() && !q.frameGiven && holdsAnimation(t.format)) {
        usageError("decode: " + image.path() +
                   " is an animation; add --all to write every frame"
                   " to " +
                   t.path + ", or --frame N for one");
    }
    if (q.premultiplied && (t.format == OutputFormat::Webp || t.format == OutputFormat::Gif ||
                            t.format == OutputFormat::Apng || t.format == OutputFormat::Jpeg ||
                            t.format == OutputFormat::Ppm)) {
        usageError("decode: --premultiplied applies to PNG, PAM and TIFF output");
    }
    const Size size = resolveSize(q.size, image.info().width, image.info().height);
    const std::string where = t.path == "-" ? std::string("standard output") : t.path;
    if (t.format == OutputFormat::Gif || t.format == OutputFormat::Apng) {
        writeOneFrameAnimation(image, t, q, size);
    } else if (writesRowByRow(t.format)) {
        const FrameLayout layout = layoutFor(image, t.format, q.premultiplied);
        // The metadata is read before the decode takes the decoder.
        image.checkRequest(q.frame, layout.format, size.width, size.height);
        const ImageMetadata metadata = q.settings.strip ? ImageMetadata() : image.metadata();
        std::unique_ptr<DecodedRows> rows =
            image.decodeRows(q.frame, layout.format, size.width, size.height);
        try {
            writeStillRows(t.path, t.format, *rows, size.width, size.height, layout.channels,
                           q.settings, metadata);
        } catch (const ToolError&) {
            // Rows that ran out are the decode's failure, not the writer's.
            const int32_t status = rows->status();
            // A decode that stops early shows up as a writer error, so the row source is asked
            // first. If its status is fine, the failure was the writer's, such as a full disk, and
            // the exception goes on unchanged.
            if (status != STATUS_OK) {
                image.decodeFailed(q.frame, status);
            }
            throw;
        }
        // The rows are dropped before the decoder they draw on is released.
        rows.reset();
        image.releaseDecoder();
    } else {
        const FrameLayout layout = layoutFor(image, t.format, q.premultiplied);
        std::vector<uint8_t> pixels;
        image.decodeFrame(q.frame, layout.format, size.width, size.height, pixels);
        const ImageMetadata metadata = q.settings.strip ? ImageMetadata() : image.metadata();
        // The pixels are complete at this point, so the decoder can go before the encoder needs
        // memory. The buffer is then moved into the writer instead of copied.
        image.releaseDecoder();
        writeStill(t.path, t.format, std::move(pixels), size.width, size.height, layout.channels,
                   q.settings, metadata);
    }
    report("wrote " + where + ": frame " + std::to_string(q.frame) + " of " + image.path() + ", " +
           sizeText(size) + " " + formatName(t.format) +
           (image.hasAlpha() && holdsAlpha(t.format) ? " with alpha" : ""));
}

// Removes the frame files an earlier run listed in its manifest and this
// run did not write again (it had more frames). Files the tool did not
// write stay, whatever their names.
int removeStaleFrames(const std::string& dir, const std::set<std::string>& listed,
                      const std::set<std::string>& written) {
    int removed = 0;
    for (const std::string& name : listed) {
        // A listed file that is already gone makes unlink fail; it is then just not counted.
        if (written.count(name) == 0 && unlink(joinPath(dir, name).c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

// The order of steps protects an earlier run's output: its manifest is read before it is replaced,
// the new manifest is written only after all frames, and stale frames are removed last. If a frame
// fails, the old manifest stays and no file has been removed.
void decodeToDirectory(OskeltImage& image, const DecodeTarget& t, const DecodeRequest& q,
                       bool frameProgress) {
    requireFrames(image);
    makeDirectories(t.path);
    const std::set<std::string> listed = previousFrameFiles(t.path);
    std::set<std::string> written;
    const FrameLayout layout = layoutFor(image, OutputFormat::Png, q.premultiplied);
    const Size size = resolveSize(q.size, image.info().width, image.info().height);
    const int32_t frames = image.frameLimit();
    JsonWriter manifest;
    manifest.beginObject();
    manifest.key("source").value(image.path());
    manifest.key("width").value(size.width);
    manifest.key("height").value(size.height);
    manifest.key("hasAlpha").value(image.hasAlpha());
    // Matches layoutFor, which ignores the request when there is no alpha, so the manifest
    // describes the pixels really written.
    manifest.key("premultiplied").value(q.premultiplied && image.hasAlpha());
    manifest.key("frameCount").value(frames);
    manifest.key("delayUnit").value(q.delayUnit.name);
    manifest.key("frames").beginArray();
    Progress progress("decoding", frameProgress ? frames : 0);
    std::vector<uint8_t> pixels;
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t delay = image.decodeFrame(i, layout.format, size.width, size.height, pixels);
        char name[32];
        // Pads to five digits so that names sort in frame order: frame 7 is frame_00007.png. A
        // longer number is not cut, and the buffer holds the longest int.
        std::snprintf(name, sizeof name, "frame_%05d.png", int(i));
        writePng(joinPath(t.path, name), pixels.data(), size.width, size.height, layout.channels,
                 q.settings.pngLevel);
        written.insert(name);
        manifest.beginObject();
        manifest.key("index").value(i);
        manifest.key("file").value(name);
        // The stored delay is kept beside the converted one: with milliseconds as the unit, a
        // delay of 40 gives a durationUs of 40000.
        manifest.key("delay").value(delay);
        manifest.key("durationUs").value(q.delayUnit.toMicroseconds(delay));
        manifest.endObject();
        if (frameProgress) {
            progress.update(i + 1);
        }
    }
    progress.finish();
    manifest.endArray();
    manifest.endObject();
    const std::string text = manifest.str();
    writeWholeFile(joinPath(t.path, "manifest.json"),
                   std::vector<uint8_t>(text.begin(), text.end()));
    const int stale = removeStaleFrames(t.path, listed, written);
    report("wrote " + std::to_string(frames) + " frame" + (frames == 1 ? "" : "s") + " of " +
           image.path() + " (" + sizeText(size) + " PNG) and manifest.json to " + t.path +
           (stale > 0 ? "; removed " + std::to_string(stale) + " older frame file" +
                            (stale == 1 ? "" : "s")
                      : std::string()));
}

void decodeToAnimation(OskeltImage& image, const DecodeTarget& t, const DecodeRequest& q,
                       bool frameProgress) {
    if (q.premultiplied) {
        usageError("decode: --premultiplied applies to PNG, PAM and TIFF output");
    }
    requireFrames(image);
    const Size size = resolveSize(q.size, image.info().width, image.info().height);
    if (!image.animated() || image.frameLimit() == 1) {
        // One frame: a still WebP (which every reader takes), a one-frame
        // GIF or APNG.
        DecodeRequest one = q;
        // Acts as if "--frame 0" had been given. Without frameGiven, decodeOne would refuse an
        // animated image with one frame and ask for --all, which the user already gave.
        one.all = false;
        one.frameGiven = true;
        one.frame = 0;
        decodeOne(image, t, one);
        return;
    }
    const int32_t frames = image.frameLimit();
    // Created before the loop, with metadata set before the first frame as the exporter requires.
    // If a frame fails, finish() is not reached and the destination stays as it was.
    AnimationExport out(t.path, t.format, size.width, size.height, image.hasAlpha(), q.settings);
    if (!q.settings.strip) {
        out.setMetadata(image.metadata());
    }
    Progress progress("exporting", frameProgress ? frames : 0);
    std::vector<uint8_t> pixels;
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t delay = image.decodeFrame(i, RGBA, size.width, size.height, pixels);
        out.addFrame(pixels.data(), q.delayUnit.toMicroseconds(delay));
        if (frameProgress) {
            progress.update(i + 1);
        }
    }
    progress.finish();
    const AnimationSummary s = out.finish();
    // With 100 frames in and 60 written, the warning says that 40 of 100 were left out.
    if (s.framesWritten < s.framesIn) {
        warn(t.path +
             ": GIF cannot show a frame for less than 20 ms (players stretch such"
             " frames to about 100 ms): " +
             std::to_string(s.framesIn - s.framesWritten) + " of " + std::to_string(s.framesIn) +
             " frames were left out and the frames before them shown longer, keeping the total"
             " time of " +
             secondsText(s.durationUs));
    }
    report("wrote " + t.path + ": " + std::to_string(s.framesWritten) + " frame" +
           (s.framesWritten == 1 ? "" : "s") + " of " + image.path() + ", " + sizeText(size) + " " +
           formatName(t.format) + ", " + secondsText(s.durationUs));
}

} // namespace

// The image is local to the call, so workers decoding several files each have their own.
// frameDirectory is tested first because such a target comes with --all too and would otherwise be
// taken for an animation file.
void decodeFile(const std::string& input, const DecodeTarget& target, const DecodeRequest& request,
                bool frameProgress) {
    OskeltImage image(input, request.threads);
    if (target.frameDirectory) {
        decodeToDirectory(image, target, request, frameProgress);
    } else if (request.all) {
        decodeToAnimation(image, target, request, frameProgress);
    } else {
        decodeOne(image, target, request);
    }
}

} // namespace tool
