/* A host program that defines create, release, createX and releaseX of its
 * own, names the decoder-object interface also exports. The library's own
 * calls must still reach the library's functions: this program decodes an
 * image and fails when any of its own four functions ran or the decode did
 * not succeed. */
#include <stdio.h>
#include <stdlib.h>

#include <OskeltDec/OskeltDec.h>

static int hostCalls;

/* The host's own functions happen to share the library's names. Their
 * signatures are the host's business; these take one pointer as the
 * library's do, so that a call from the library would not crash before it
 * is counted. */
void create(void** out) {
    ++hostCalls;
    if (out != NULL)
        *out = NULL;
}
void createX(void** out) {
    ++hostCalls;
    if (out != NULL)
        *out = NULL;
}
void release(void* object) {
    (void)object;
    ++hostCalls;
}
void releaseX(void* object) {
    (void)object;
    ++hostCalls;
}

static unsigned char* readFile(const char* path, long* length) {
    FILE* file = fopen(path, "rb");
    unsigned char* bytes = NULL;
    if (file == NULL)
        return NULL;
    if (fseek(file, 0, SEEK_END) == 0 && (*length = ftell(file)) > 0 &&
        fseek(file, 0, SEEK_SET) == 0) {
        bytes = malloc((size_t)*length);
        if (bytes != NULL && fread(bytes, 1, (size_t)*length, file) != (size_t)*length) {
            free(bytes);
            bytes = NULL;
        }
    }
    fclose(file);
    return bytes;
}

int main(int argc, char** argv) {
    long length = 0;
    unsigned char* file = argc == 2 ? readFile(argv[1], &length) : NULL;
    ImageInfo info;
    ImageDecoder* decoder;
    OutputImage out;
    unsigned char* pixels;
    int32_t status;
    if (file == NULL) {
        fprintf(stderr, "usage: interposing_host FILE.oskelt (a readable image)\n");
        return 2;
    }
    if (oskeltParseHeader(file, (int32_t)length, &info) != STATUS_OK) {
        fprintf(stderr, "header refused\n");
        return 1;
    }
    decoder = oskeltDecCreate(info);
    if (decoder == NULL) {
        fprintf(stderr, "oskeltDecCreate returned null (host calls: %d)\n", hostCalls);
        return 1;
    }
    pixels = malloc((size_t)info.width * (size_t)info.height * 4);
    out.buffer = pixels;
    out.reserved = 0;
    out.width = info.width;
    out.height = info.height;
    out.format = RGBA;
    out.delay = 0;
    status = oskeltDecodeImage(decoder, file, (int32_t)length, 0, &out);
    oskeltDecDestroy(decoder);
    free(pixels);
    free(file);
    if (status != STATUS_OK || hostCalls != 0) {
        fprintf(stderr, "decode status %d, host functions called %d times\n", (int)status,
                hostCalls);
        return 1;
    }
    return 0;
}
