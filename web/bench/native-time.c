/* Times the native library on one frame, as the WebAssembly timings do:
 * parse, create, decode frame FRAME as RGBA at the image's size, destroy.
 * With FRAME "all", decodes every frame in order and counts per frame.
 * Prints the median of RUNS in milliseconds.
 *
 *   native-time FILE FRAME|all RUNS */
#define _POSIX_C_SOURCE 199309L
#include <OskeltDec/OskeltDec.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int by_value(const void* a, const void* b) {
    const double x = *(const double*)a;
    const double y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    FILE* f;
    long length;
    uint8_t* data;
    int32_t frame, runs, i, every;
    double* times;
    if (argc != 4 || (f = fopen(argv[1], "rb")) == NULL) {
        fprintf(stderr, "usage: native-time FILE FRAME RUNS\n");
        return 2;
    }
    fseek(f, 0, SEEK_END);
    length = ftell(f);
    fseek(f, 0, SEEK_SET);
    data = malloc((size_t)length);
    if (data == NULL || fread(data, 1, (size_t)length, f) != (size_t)length) {
        return 2;
    }
    fclose(f);
    every = strcmp(argv[2], "all") == 0;
    frame = atoi(argv[2]);
    runs = atoi(argv[3]);
    times = calloc((size_t)runs, sizeof *times);
    for (i = 0; i < runs; ++i) {
        ImageInfo info;
        ImageDecoder* decoder;
        uint8_t* rgba;
        OutputImage out;
        const double start = now_ms();
        if (oskeltParseHeader(data, (int32_t)length, &info) != STATUS_OK ||
            (decoder = oskeltDecCreate(info)) == NULL) {
            return 1;
        }
        const int32_t first = every ? 0 : frame;
        const int32_t last = every ? info.frameCount - 1 : frame;
        int32_t f;
        for (f = first; f <= last; ++f) {
            rgba = malloc((size_t)info.width * (size_t)info.height * 4);
            out = (OutputImage){rgba, 0, info.width, info.height, RGBA, 0};
            if (rgba == NULL || oskeltDecodeImage(decoder, data, (int32_t)length, f, &out) != 0) {
                return 1;
            }
            free(rgba);
        }
        oskeltDecDestroy(decoder);
        times[i] = (now_ms() - start) / (double)(last - first + 1);
    }
    qsort(times, (size_t)runs, sizeof *times, by_value);
    printf("%.3f\n", times[runs / 2]);
    free(times);
    free(data);
    return 0;
}
