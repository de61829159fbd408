/* Decodes every frame of each Oskelt file named on the command line in every
 * output layout, at the image's size and scaled to half of it, and prints
 * one line per request: file, layout, size, frame, status, delay and an
 * FNV-1a hash of the bytes written. Builds of the library for different
 * systems must print the same lines (scripts/test-windows.sh compares the
 * Windows build under Wine with the Linux one).
 *
 *   frame_hashes FILE...
 *
 * A host program written against the public C header only. */
#include <OskeltDec/OskeltDec.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A header may promise far more frames than a file holds: after this many
 * failures in a row the rest of the frames are left out. */
#define MAX_FAILURES_IN_A_ROW 8

/* Larger requests are reported, not decoded: the same on every build. */
#define MAX_OUTPUT_BYTES ((size_t)64 << 20)

static uint8_t* read_file(const char* path, long* length) {
    FILE* f = fopen(path, "rb");
    uint8_t* data = NULL;
    if (f == NULL) {
        return NULL;
    }
    if (fseek(f, 0, SEEK_END) == 0 && (*length = ftell(f)) > 0 && *length < INT32_MAX &&
        fseek(f, 0, SEEK_SET) == 0) {
        data = malloc((size_t)*length);
        if (data != NULL && fread(data, 1, (size_t)*length, f) != (size_t)*length) {
            free(data);
            data = NULL;
        }
    }
    fclose(f);
    return data;
}

static uint64_t fnv1a64(const uint8_t* p, size_t n) {
    uint64_t h = 14695981039346656037u;
    size_t i;
    for (i = 0; i < n; ++i) {
        h = (h ^ p[i]) * 1099511628211u;
    }
    return h;
}

static size_t output_bytes(PixelFormat format, int32_t w, int32_t h) {
    const size_t w2 = ((size_t)w + 1) / 2 * 2;
    const size_t h2 = ((size_t)h + 1) / 2 * 2;
    switch (format) {
    case I420:
        return w2 * h2 * 3 / 2;
    case RGB24:
    case BGR24:
        return (size_t)w * (size_t)h * 3;
    default:
        return (size_t)w * (size_t)h * 4;
    }
}

static const struct {
    PixelFormat format;
    const char* name;
} layouts[] = {{I420, "I420"}, {RGB24, "RGB24"}, {BGR24, "BGR24"},
               {RGBA, "RGBA"}, {BGRA, "BGRA"},   {RGBAPremultiplied, "RGBAPremultiplied"}};

/* All frames of one layout and size, in order, through one decoder. */
static void hash_frames(const char* path, const uint8_t* data, long length, const ImageInfo* info,
                        int32_t frames, int layout, int32_t w, int32_t h) {
    const size_t bytes = output_bytes(layouts[layout].format, w, h);
    ImageDecoder* decoder;
    uint8_t* pixels;
    int32_t i;
    if (bytes > MAX_OUTPUT_BYTES) {
        printf("%s %s %dx%d: not decoded (%llu bytes)\n", path, layouts[layout].name, (int)w,
               (int)h, (unsigned long long)bytes);
        return;
    }
    decoder = oskeltDecCreate(*info);
    pixels = malloc(bytes > 0 ? bytes : 1);
    if (decoder == NULL || pixels == NULL) {
        printf("%s %s %dx%d: no decoder\n", path, layouts[layout].name, (int)w, (int)h);
    } else {
        int32_t failures = 0;
        for (i = 0; i < frames && failures < MAX_FAILURES_IN_A_ROW; ++i) {
            OutputImage out;
            int32_t status;
            memset(pixels, 0xA5, bytes); /* bytes left unwritten show too */
            out.buffer = pixels;
            out.reserved = 0;
            out.width = w;
            out.height = h;
            out.format = layouts[layout].format;
            out.delay = -1;
            status = oskeltDecodeImage(decoder, data, (int32_t)length, i, &out);
            printf("%s %s %dx%d frame %d: status %d delay %d hash %016llx\n", path,
                   layouts[layout].name, (int)w, (int)h, (int)i, (int)status, (int)out.delay,
                   (unsigned long long)fnv1a64(pixels, bytes));
            failures = status == STATUS_OK ? 0 : failures + 1;
        }
    }
    oskeltDecDestroy(decoder);
    free(pixels);
}

static void hash_file(const char* path) {
    long length = 0;
    uint8_t* data = read_file(path, &length);
    ImageInfo info;
    int32_t status, frames;
    int layout;
    if (data == NULL) {
        printf("%s: unreadable\n", path);
        return;
    }
    memset(&info, 0, sizeof info);
    status = oskeltParseHeader(data, (int32_t)length, &info);
    printf("%s: header status %d, %dx%d, type %d, %d frame(s)\n", path, (int)status,
           (int)info.width, (int)info.height, (int)info.imageType, (int)info.frameCount);
    if (status == STATUS_OK) {
        frames =
            (info.imageType == IMAGE_TYPE_ANIMATED || info.imageType == IMAGE_TYPE_ANIMATED_ALPHA)
                ? info.frameCount
                : info.stillFrameBound;
        for (layout = 0; layout < (int)(sizeof layouts / sizeof layouts[0]); ++layout) {
            hash_frames(path, data, length, &info, frames, layout, info.width, info.height);
            hash_frames(path, data, length, &info, frames, layout, (info.width + 1) / 2,
                        (info.height + 1) / 2);
        }
    }
    free(data);
}

int main(int argc, char** argv) {
    int i;
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    for (i = 1; i < argc; ++i) {
        hash_file(argv[i]);
    }
    return 0;
}
