/* The library's own decode through its C interface, for the Python tests to
 * compare against: every frame of FILE in pixel format FORMAT (the
 * PixelFormat code) at WIDTH x HEIGHT (0 0 for the image's size), written
 * one after another to standard output.
 *
 *   reference_decode FILE FORMAT WIDTH HEIGHT
 *
 * Exit status 0 when every frame decoded, 1 otherwise (the status on
 * standard error). */
#include <OskeltDec/OskeltDec.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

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

static size_t frame_bytes(int32_t format, int32_t w, int32_t h) {
    const size_t ew = ((size_t)w + 1) / 2 * 2, eh = ((size_t)h + 1) / 2 * 2;
    switch (format) {
    case I420: return ew * eh * 3 / 2;
    case RGB24:
    case BGR24: return (size_t)w * (size_t)h * 3;
    default: return (size_t)w * (size_t)h * 4;
    }
}

int main(int argc, char** argv) {
    long length = 0;
    uint8_t* data;
    uint8_t* pixels;
    ImageInfo info;
    ImageDecoder* decoder;
    int32_t format, width, height, frames, i, status;
    size_t bytes;
    int failed = 0;

    if (argc != 5) {
        fprintf(stderr, "usage: %s FILE FORMAT WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    data = read_file(argv[1], &length);
    if (data == NULL) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    status = oskeltParseHeader(data, (int32_t)length, &info);
    if (status != STATUS_OK) {
        fprintf(stderr, "header: status %d\n", (int)status);
        free(data);
        return 1;
    }
    format = atoi(argv[2]);
    width = atoi(argv[3]) > 0 ? atoi(argv[3]) : info.width;
    height = atoi(argv[4]) > 0 ? atoi(argv[4]) : info.height;
    frames = (info.imageType == IMAGE_TYPE_ANIMATED || info.imageType == IMAGE_TYPE_ANIMATED_ALPHA)
                 ? info.frameCount
                 : info.stillFrameBound;
    bytes = frame_bytes(format, width, height);
    decoder = oskeltDecCreate(info);
    pixels = malloc(bytes);
    if (decoder == NULL || pixels == NULL) {
        fprintf(stderr, "cannot make a decoder\n");
        failed = 1;
        frames = 0;
    }
    for (i = 0; i < frames; ++i) {
        OutputImage out = {pixels, 0, width, height, format, 0};
        status = oskeltDecodeImage(decoder, data, (int32_t)length, i, &out);
        if (status != STATUS_OK) {
            fprintf(stderr, "frame %d: status %d\n", (int)i, (int)status);
            failed = 1;
            break;
        }
        if (fwrite(pixels, 1, bytes, stdout) != bytes) {
            failed = 1;
            break;
        }
    }
    oskeltDecDestroy(decoder);
    free(pixels);
    free(data);
    return failed;
}
