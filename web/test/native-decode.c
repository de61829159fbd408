/* The native side of the WebAssembly comparisons: decodes an Oskelt file with
 * the native shared library and writes what a host sees.
 *
 *   native-decode FILE WIDTH HEIGHT FRAMES OUTDIR
 *
 * WIDTH and HEIGHT of 0 mean the image's size. Decodes frames 0 to FRAMES-1
 * in order (fewer when the image has fewer) as RGBA into OUTDIR/frame-N.rgba
 * and writes OUTDIR/result.json: the open status, the header fields, the delay
 * query of every frame and each decode's status and delay. (Not standard
 * output: the library writes its diagnostics there.) */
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
    if (fseek(f, 0, SEEK_END) == 0 && (*length = ftell(f)) >= 0 && *length < INT32_MAX &&
        fseek(f, 0, SEEK_SET) == 0) {
        data = malloc((size_t)*length + 1);
        if (data != NULL && fread(data, 1, (size_t)*length, f) != (size_t)*length) {
            free(data);
            data = NULL;
        }
    }
    fclose(f);
    return data;
}

static int write_frame(const char* dir, int32_t index, const uint8_t* rgba, size_t size) {
    char name[4096];
    FILE* f;
    int ok;
    snprintf(name, sizeof name, "%s/frame-%d.rgba", dir, (int)index);
    f = fopen(name, "wb");
    if (f == NULL) {
        return 0;
    }
    ok = fwrite(rgba, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
    long length = 0;
    uint8_t* data;
    ImageInfo info;
    ImageDecoder* decoder;
    int32_t status, width, height, frames, i;
    uint8_t* rgba;
    size_t size;
    char name[4096];
    FILE* json;
    if (argc != 6) {
        fprintf(stderr, "usage: native-decode FILE WIDTH HEIGHT FRAMES OUTDIR\n");
        return 2;
    }
    data = read_file(argv[1], &length);
    if (data == NULL) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    snprintf(name, sizeof name, "%s/result.json", argv[5]);
    json = fopen(name, "w");
    if (json == NULL) {
        fprintf(stderr, "cannot write %s\n", name);
        return 2;
    }
    status = oskeltParseHeader(data, (int32_t)length, &info);
    if (status != STATUS_OK) {
        fprintf(json, "{\"open\": %d}\n", (int)status);
        return fclose(json) == 0 ? 0 : 2;
    }
    decoder = oskeltDecCreate(info);
    if (decoder == NULL) {
        fprintf(json, "{\"open\": %d}\n", STATUS_CODEC_FAILED);
        return fclose(json) == 0 ? 0 : 2;
    }
    width = atoi(argv[2]) > 0 ? atoi(argv[2]) : info.width;
    height = atoi(argv[3]) > 0 ? atoi(argv[3]) : info.height;
    frames = atoi(argv[4]) < info.frameCount ? atoi(argv[4]) : info.frameCount;
    fprintf(json,
            "{\"open\": 0, \"width\": %d, \"height\": %d, \"imageType\": %d, \"frameCount\": %d,"
            " \"delays\": [",
            (int)info.width, (int)info.height, (int)info.imageType, (int)info.frameCount);
    for (i = 0; i < frames; ++i) {
        int32_t delay = -1;
        const int32_t s = oskeltGetDelayTime(decoder, data, (int32_t)length, i, &delay);
        fprintf(json, "%s[%d, %d]", i ? ", " : "", (int)s, (int)delay);
    }
    fprintf(json, "], \"frames\": [");
    size = (size_t)width * (size_t)height * 4;
    rgba = malloc(size);
    for (i = 0; i < frames && rgba != NULL; ++i) {
        OutputImage out = {rgba, 0, width, height, RGBA, 0};
        status = oskeltDecodeImage(decoder, data, (int32_t)length, i, &out);
        if (status == STATUS_OK && !write_frame(argv[5], i, rgba, size)) {
            fprintf(stderr, "cannot write frame %d\n", (int)i);
            return 2;
        }
        fprintf(json, "%s[%d, %d]", i ? ", " : "", (int)status,
                (int)(status == STATUS_OK ? out.delay : -1));
    }
    fprintf(json, "]%s}\n", rgba == NULL ? ", \"noMemory\": true" : "");
    free(rgba);
    oskeltDecDestroy(decoder);
    free(data);
    return fclose(json) == 0 ? 0 : 2;
}
