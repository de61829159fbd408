// Writes Oskelt files from coded HEVC pictures, and cuts an HEVC byte stream
// into the per-picture payloads that frame and alpha blocks carry.
//
// The library itself only reads Oskelt files; this writer serves the tests,
// the fixture generator and the `oskelt encode` tool.
//
// What the writer produces:
// - "OSKELT", then the header block at offset 6: tag 0x0015, flags (first
//   byte: bits 0-3 still-frame bound, bit 5 alpha, bit 6 animated, ORed with
//   `extraFlags`; second and third byte from `flagsHigh`), signature
//   A5 80 46, width and height (24 bit each), version 1 and, when animated,
//   frame count, colour count and the colour map.
// - Per frame, a frame block (tag 0xFFE0, header length H, payload length P,
//   the delay when animated, zero fill up to H, payload) and, when the image
//   has alpha, the alpha block right behind it. Readers never look at an
//   alpha block's first two bytes; the writer puts `alphaTag` there, 0xFFE0
//   unless asked otherwise, so that a tool that walks blocks without knowing
//   the alpha flag still sees the alpha block as a frame-shaped block and
//   steps over it by H + P. An alpha block carries no delay, so its minimal
//   header length is 7 in every image type.
// - Extension blocks (tag, 16-bit length L, data) wherever `beforeFrame`
//   puts them, in the order they stand in `extensions` for one position.
//   They never split a frame block from its alpha block.
#ifndef OSKELT_TOOLS_WRITER_OSKELT_WRITER_H
#define OSKELT_TOOLS_WRITER_OSKELT_WRITER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oskelt {

struct WriterFrame {
    std::vector<uint8_t> colour; // one coded picture, Annex-B (start codes)
    std::vector<uint8_t> alpha;  // the alpha picture, Annex-B; images with alpha only
    uint16_t delay = 0;          // animated images only; must stay 0 otherwise
};

struct WriterExtension {
    uint16_t tag;              // any value but 0xFFE0
    std::vector<uint8_t> data; // 1 to 65535 bytes
    // Placed in front of frame `beforeFrame`'s block; frames.size() puts it
    // behind the last frame (behind the header when there is no frame).
    size_t beforeFrame;
};

struct WriterImage {
    uint32_t width = 0, height = 0; // stored as 24-bit values
    bool hasAlpha = false;
    bool animated = false;
    uint8_t stillFrameBound = 1; // flags bits 0-3 (0-15)
    // Further bits of the first flags byte: bit 4 and bit 7 only; bits 0-3, 5
    // and 6 are set through the fields above.
    uint8_t extraFlags = 0;
    std::vector<uint8_t> colorMap; // 3 * n bytes (n <= 65535), animated only
    std::vector<WriterFrame> frames;
    std::vector<WriterExtension> extensions;
    // Header length H of every frame block; 0 gives the minimal 7 (9 when
    // animated). A larger value leaves zero bytes between the fixed fields and
    // the payload.
    uint8_t frameHeaderLength = 0;

    // Additions beyond the basic layout, for files that probe readers.
    uint8_t alphaHeaderLength = 0; // H of alpha blocks; 0 gives 7
    uint16_t alphaTag = 0xFFE0;    // first two bytes of every alpha block
    uint16_t flagsHigh = 0;        // second (low 8 bits) and third flags byte
    uint8_t version = 1;           // format version byte
    // Frame count written into an animated header instead of frames.size().
    std::optional<uint16_t> headerFrameCount;
};

// Builds the file. On success returns true and replaces *out with the file's
// bytes; on a value the format cannot hold (a width or height above
// 2^24 - 1, more than 65535 frames in an animation, a payload above
// 2^32 - 1 bytes, extension data empty or above 65535 bytes, ...) or an
// inconsistent request (an alpha payload missing or present against
// `hasAlpha`, a delay or colour map in a non-animated image, an extension
// with tag 0xFFE0 or behind the last frame + 1, a header length below the
// fixed fields) returns false, leaves *out empty and, when `error` is not
// null, says why in *error.
bool writeOskelt(const WriterImage& image, std::vector<uint8_t>* out, std::string* error);

// Convenience form: the file's bytes, or an empty vector on refusal.
std::vector<uint8_t> writeOskelt(const WriterImage& image);

// Cuts an HEVC Annex-B byte stream into one payload per coded picture, in
// stream order. A picture starts at a VCL NAL unit (types 0-31) whose
// first_slice_segment_in_pic_flag is 1; parameter sets, prefix SEI, access
// unit delimiters and other non-VCL units go with the picture that follows
// them, while suffix SEI, filler data and end-of-sequence/bitstream units go
// with the picture they follow. Each payload is the stream's bytes from the
// start code of its first NAL unit (a four-byte start code kept whole) up to
// the next payload's first start code. Bytes ahead of the first picture's
// leading units (also slices of a picture whose start is missing) are
// dropped; units after the last picture's slices are appended to it. A
// stream without any picture start gives an empty result.
std::vector<std::vector<uint8_t>> splitAccessUnits(const uint8_t* stream, size_t length);

} // namespace oskelt

#endif // OSKELT_TOOLS_WRITER_OSKELT_WRITER_H
