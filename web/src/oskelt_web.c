/* Flat entry points for the JavaScript interface (oskelt-api.js).
 *
 * JavaScript sees only integers and heap addresses: the ImageInfo and
 * OutputImage records stay on this side, so their layout is the compiler's
 * business and not repeated in JavaScript. Written against the public header
 * only, like any other host of the library. */
#include <OskeltDec/OskeltDec.h>

#include <emscripten/emscripten.h>
#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>

/* The library's own lines reach the interface's log of the current call
 * (oskelt-api.js sets Module.oskeltLine), not the console. */
EM_JS(void, webLibraryLine, (const char* line), {
    const text = UTF8ToString(line);
    /* Without its line end; no backslash here: emscripten 3.1.6 cannot
     * carry one through an EM_JS body. */
    const end = text.endsWith(String.fromCharCode(10)) ? text.length - 1 : text.length;
    if (Module["oskeltLine"])
        Module["oskeltLine"](text.slice(0, end));
});

static void forwardLine(void* cookie, const char* line) {
    (void)cookie;
    webLibraryLine(line);
}

__attribute__((constructor)) static void routeLibraryLines(void) {
    static const OskeltLogger logger = {NULL, forwardLine};
    oskeltSetLogger(&logger);
}

/* One open image: its header, its decoder and the file bytes, which every
 * call on the decoder must pass again. */
typedef struct WebImage {
    ImageInfo info;
    ImageDecoder* decoder;
    uint8_t* data;
    int32_t length;
} WebImage;

/* Header fields JavaScript asks for by number. */
enum {
    FIELD_WIDTH = 0,
    FIELD_HEIGHT = 1,
    FIELD_TYPE = 2,
    FIELD_FRAMES = 3,
    FIELD_COLORS = 4,
    FIELD_STILL_FRAME_BOUND = 5
};

/* Parses the header and creates the decoder. Takes ownership of data (from
 * malloc) whatever the outcome. Writes the status to *status and returns the
 * image, or null on failure. */
EMSCRIPTEN_KEEPALIVE WebImage* webImageOpen(uint8_t* data, int32_t length, int32_t* status) {
    WebImage* image = calloc(1, sizeof *image);
    int32_t parsed;
    if (image == NULL) {
        free(data);
        *status = STATUS_CODEC_FAILED;
        return NULL;
    }
    parsed = oskeltParseHeader(data, length, &image->info);
    if (parsed != STATUS_OK) {
        free(data);
        free(image);
        *status = parsed;
        return NULL;
    }
    image->decoder = oskeltDecCreate(image->info);
    if (image->decoder == NULL) {
        free(data);
        free(image);
        *status = STATUS_CODEC_FAILED;
        return NULL;
    }
    image->data = data;
    image->length = length;
    *status = STATUS_OK;
    return image;
}

EMSCRIPTEN_KEEPALIVE int32_t webImageField(const WebImage* image, int32_t field) {
    switch (field) {
    case FIELD_WIDTH:
        return image->info.width;
    case FIELD_HEIGHT:
        return image->info.height;
    case FIELD_TYPE:
        return image->info.imageType;
    case FIELD_FRAMES:
        return image->info.frameCount;
    case FIELD_COLORS:
        return image->info.colorCount;
    case FIELD_STILL_FRAME_BOUND:
        return image->info.stillFrameBound;
    default:
        return -1;
    }
}

EMSCRIPTEN_KEEPALIVE int32_t webImageDelay(WebImage* image, int32_t frame, int32_t* delay) {
    return oskeltGetDelayTime(image->decoder, image->data, image->length, frame, delay);
}

EMSCRIPTEN_KEEPALIVE int32_t webImageExtension(WebImage* image, int32_t tag,
                                               const uint8_t** blockData, int32_t* blockLength) {
    return oskeltGetAdditionalInfo(image->decoder, image->data, image->length, tag, blockData,
                                   blockLength);
}

/* Decodes one frame as RGBA at width x height into rgba (width * height * 4
 * bytes). The frame's delay is written to *delay on success. */
EMSCRIPTEN_KEEPALIVE int32_t webImageDecode(WebImage* image, int32_t frame, uint8_t* rgba,
                                            int32_t width, int32_t height, int32_t* delay) {
    OutputImage output = {rgba, 0, width, height, RGBA, 0};
    const int32_t status =
        oskeltDecodeImage(image->decoder, image->data, image->length, frame, &output);
    if (status == STATUS_OK) {
        *delay = output.delay;
    }
    return status;
}

EMSCRIPTEN_KEEPALIVE void webImageClose(WebImage* image) {
    if (image == NULL) {
        return;
    }
    oskeltDecDestroy(image->decoder);
    free(image->data);
    free(image);
}

/* Bytes of the heap in use, for the memory tests: after a closed image it
 * must be back where it was. */
EMSCRIPTEN_KEEPALIVE uint32_t webHeapInUse(void) {
    return (uint32_t)mallinfo().uordblks;
}
