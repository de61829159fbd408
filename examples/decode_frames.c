/* Decodes every frame of an Oskelt file and prints one line per frame: its
 * index, delay and a checksum of its RGBA pixels. With a second argument,
 * also writes each frame as a PPM file (PREFIX_0000.ppm, ...).
 *
 *   decode_frames FILE [PREFIX]
 *
 * A host program of the OskeltDec library, written against its public
 * C header only. */
#include <OskeltDec/OskeltDec.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* Loads the whole file into memory, parses its header once, then asks one decoder for each frame
   in ascending order. One RGBA buffer sized from the header serves all frames, so each frame is
   checksummed and optionally written before the next decode overwrites it. The first frame that
   fails ends the loop, but the shared cleanup still runs and the exit code becomes 1. */
static uint8_t* read_file(const char* path, long* length) {
    FILE* f = fopen(path, "rb");
    uint8_t* data = NULL;
    if (f == NULL) {
        return NULL;
    }
    /* An empty file and ftell's -1 both fail the > 0 test; the upper limit lets main cast the
       length to int32_t without loss. */
    if (fseek(f, 0, SEEK_END) == 0 && (*length = ftell(f)) > 0 && *length < INT32_MAX &&
        fseek(f, 0, SEEK_SET) == 0) {
        data = malloc((size_t)*length);
        /* A short read counts as failure, so the caller gets either the complete file, which it
           must free, or NULL. */
        if (data != NULL && fread(data, 1, (size_t)*length, f) != (size_t)*length) {
            free(data);
            data = NULL;
        }
    }
    fclose(f);
    return data;
}

/* FNV-1a over the frame's bytes. */
static uint32_t checksum(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    size_t i;
    for (i = 0; i < n; ++i) {
        /* XOR comes before the multiply, as FNV-1a requires; the unsigned product wraps modulo
           2^32. */
        h = (h ^ p[i]) * 16777619u;
    }
    return h;
}

static int write_ppm(const char* prefix, int32_t index, const uint8_t* rgba, int32_t w, int32_t h) {
    char name[1024];
    FILE* f;
    size_t i;
    snprintf(name, sizeof name, "%s_%04d.ppm", prefix, (int)index);
    f = fopen(name, "wb");
    if (f == NULL) {
        return 0;
    }
    fprintf(f, "P6\n%d %d\n255\n", (int)w, (int)h);
    for (i = 0; i < (size_t)w * (size_t)h; ++i) {
        /* Pixels are 4 bytes apart but 3 are written: pixel 2 starts at byte 8, and byte 11, its
           alpha, is skipped. */
        fwrite(rgba + 4 * i, 1, 3, f); /* PPM has no alpha */
    }
    return fclose(f) == 0;
}

int main(int argc, char** argv) {
    long length = 0;
    uint8_t* data;
    ImageInfo info;
    ImageDecoder* decoder;
    uint8_t* pixels;
    int32_t frames, i, status;
    size_t bytes;
    int failed = 0;

    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE [PREFIX]\n", argv[0]);
        return 2;
    }
    data = read_file(argv[1], &length);
    if (data == NULL) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    status = oskeltParseHeader(data, (int32_t)length, &info);
    if (status != STATUS_OK) {
        fprintf(stderr, "%s: header refused (status %d)\n", argv[1], (int)status);
        free(data);
        return 1;
    }
    /* A still image takes its count from stillFrameBound; a bound of 0 skips the loop and exits
       with 0. */
    frames = (info.imageType == IMAGE_TYPE_ANIMATED || info.imageType == IMAGE_TYPE_ANIMATED_ALPHA)
                 ? info.frameCount
                 : info.stillFrameBound;
    printf("%s: %dx%d, image type %d, %d frame(s)\n", argv[1], (int)info.width, (int)info.height,
           (int)info.imageType, (int)frames);

    bytes = (size_t)info.width * (size_t)info.height * 4;
    decoder = oskeltDecCreate(info);
    /* An empty image or one above 1 GiB leaves pixels NULL and joins the error path below;
       16384x16384 gives exactly 2^30 bytes and still passes. */
    pixels = bytes > 0 && bytes <= ((size_t)1 << 30) ? malloc(bytes) : NULL;
    if (decoder == NULL || pixels == NULL) {
        fprintf(stderr, "%s: cannot make a decoder for this image\n", argv[1]);
        oskeltDecDestroy(decoder);
        free(pixels);
        free(data);
        return 1;
    }
    for (i = 0; i < frames; ++i) {
        OutputImage out;
        out.buffer = pixels;
        out.reserved = 0;
        out.width = info.width;
        out.height = info.height;
        out.format = RGBA;
        out.delay = 0;
        status = oskeltDecodeImage(decoder, data, (int32_t)length, i, &out);
        if (status != STATUS_OK) {
            fprintf(stderr, "frame %d: status %d\n", (int)i, (int)status);
            failed = 1;
            break;
        }
        printf("frame %d delay %d checksum %08x\n", (int)i, (int)out.delay,
               (unsigned)checksum(pixels, bytes));
        if (argc > 2 && !write_ppm(argv[2], i, pixels, info.width, info.height)) {
            fprintf(stderr, "cannot write frame %d\n", (int)i);
            failed = 1;
            break;
        }
    }
    oskeltDecDestroy(decoder);
    free(pixels);
    free(data);
    return failed;
}
