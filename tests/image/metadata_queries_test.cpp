// The colour map, delay and extension block queries on hand-made files.
// They read only fields fixed at creation, so a bare decoder record stands
// in for a created one here; the end-to-end tests use the public API.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/FileBuilder.h"
#include "image/ColorMapRecord.h"
#include "image/MetadataQueries.h"

using namespace oskelt; // the library's internal names

namespace {

// Checks getColorMap, getDelayTime and getAdditionalInfo against small files put together byte by
// byte. A test fills the data with a header and then blocks; decoderFor parses that header into
// the info field and copies what the queries need into an ImageDecoder. The queries take the file
// bytes again on each call, so one decoder can be run against damaged or shortened copies of its
// file. Besides the status, the tests pin down what a failing call does to its out-parameters:
// some failures leave them alone, others store -1 or null.
struct Image {
    Bytes data;
    ImageInfo info{};
};

// Animated file: header with `colors` entries, then the frames' blocks as
// the caller adds them.
Image animated(uint32_t frames, uint32_t colors, bool alpha = false) {
    Image img;
    img.data = magic();
    // The flag byte lands at offset 8 of the file. 0x61 is 0x41 plus the bit 0x20 for alpha; a
    // still image in these tests uses 0x01.
    putHeader(img.data, alpha ? 0x61 : 0x41, 64, 48, 1, frames, colors);
    return img;
}

// Also fills img.info as a side effect, which tests later use for firstBlockOffset. The header
// must therefore be in img.data before the call, while bytes may be cut off afterwards because the
// record keeps no length here.
ImageDecoder decoderFor(Image& img) {
    // EXPECT rather than ASSERT, since a gtest ASSERT can only be used in a function returning
    // void.
    EXPECT_EQ(oskeltParseHeader(img.data.data(), int32_t(img.data.size()), &img.info), 0);
    ImageDecoder d;
    d.imageType = img.info.imageType;
    d.hasAlpha = d.imageType == 1 || d.imageType == 2 || d.imageType == 4;
    d.frameCount = img.info.frameCount;
    d.stillFrameBound = img.info.stillFrameBound;
    d.firstFrameOffset = img.info.firstBlockOffset;
    d.nextOffset = img.info.firstBlockOffset;
    return d;
}

int32_t len(const Bytes& b) {
    return int32_t(b.size());
}

// The three delays differ, so a wrong frame shows up by its value. With alpha a frame takes two
// blocks and the colour block of frame i is block 2i: a walk that counted blocks as frames would
// answer 999 for frame 1 instead of 20.
Image threeFramesWithDelays(bool alpha) {
    Image img = animated(3, 2, alpha);
    const uint32_t delays[] = {10, 20, 30};
    for (uint32_t delay : delays) {
        putFrame(img.data, 5, true, delay);
        if (alpha) {
            putFrame(img.data, 4, true, 999); // an alpha block's own "delay" is never read
        }
    }
    return img;
}

TEST(ColorMapQuery, CopiesTheStoredEntriesAndReplacesTheRecord) {
    Image img = threeFramesWithDelays(false);
    ImageDecoder d = decoderFor(img);
    ColorMap* first = nullptr;
    ASSERT_EQ(toStatus(getColorMap(&d, img.data.data(), len(img.data), &first)), STATUS_OK);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->entryCount, 2);
    EXPECT_EQ(first->depth, 8);
    EXPECT_EQ(first->flag, 0);
    ASSERT_NE(first->entries, nullptr);
    // The map starts at offset 25 and takes three bytes per entry, so two entries are the 6 bytes
    // compared here.
    EXPECT_EQ(std::memcmp(first->entries, img.data.data() + 25, 6), 0);

    // The decoder owns the record, and a second success sets it again. From here on the test reads
    // only the second pointer, as the first may no longer point to a live record.
    ColorMap* second = nullptr;
    ASSERT_EQ(toStatus(getColorMap(&d, img.data.data(), len(img.data), &second)), STATUS_OK);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(d.colorMap.get(), second);
    EXPECT_EQ(std::memcmp(second->entries, img.data.data() + 25, 6), 0);
}

TEST(ColorMapQuery, FailuresKeepTheEarlierRecord) {
    Image img = threeFramesWithDelays(false);
    ImageDecoder d = decoderFor(img);
    ColorMap* kept = nullptr;
    ASSERT_EQ(toStatus(getColorMap(&d, img.data.data(), len(img.data), &kept)), STATUS_OK);

    struct Case {
        std::string name;
        Bytes data;
        int32_t status;
        bool writesNull;
    };
    // The count is the two bytes at 23 and 24. With both zero the query succeeds, writes null to
    // the caller and still leaves the decoder's earlier record in place.
    Bytes noColors = img.data;
    noColors[23] = 0;
    noColors[24] = 0;
    Bytes badMagic = img.data;
    badMagic[1] = 'Q';
    Bytes badSignature = img.data;
    badSignature[12] = 0;
    Bytes still = img.data;
    // Turns the flag byte from 0x41 into the still image's 0x01 and leaves the rest, so the
    // refusal comes from the image type alone.
    still[8] = 0x01;
    // Keeps 30 bytes: the 25 in front of the map and 5 of its 6 bytes.
    Bytes oneShort(img.data.begin(), img.data.begin() + 25 + 6 - 1);
    Bytes version2 = img.data;
    version2[20] = 2;
    Bytes header24(img.data.begin(), img.data.begin() + 24);
    // Puts a four-byte block between magic and header, so the header starts at offset 10. The
    // query reads fixed offsets and does not search for the header.
    Bytes extensionFirst = magic();
    putU16(extensionFirst, 0x0001); // ahead of the header: L from the tag
    putU16(extensionFirst, 4);
    extensionFirst.insert(extensionFirst.end(), img.data.begin() + 6, img.data.end());
    const Case cases[] = {
        {"NoColours", noColors, STATUS_OK, true},
        {"WrongMagic", badMagic, STATUS_BAD_FORMAT, false},
        {"WrongSignature", badSignature, STATUS_BAD_FORMAT, false},
        {"StillImage", still, STATUS_UNSUPPORTED, false},
        {"OneByteShortOfTheMap", oneShort, STATUS_TRUNCATED, false},
        {"ShorterThan25", header24, STATUS_TRUNCATED, false},
        {"HeaderNotAtOffsetSix", extensionFirst, STATUS_BAD_FORMAT, false},
    };
    for (const Case& c : cases) {
        // The address 1 is only compared, never dereferenced. It tells an out-pointer left alone
        // apart from one set to null, which a null start value could not do.
        ColorMap* out = reinterpret_cast<ColorMap*>(uintptr_t(1));
        EXPECT_EQ(toStatus(getColorMap(&d, c.data.data(), len(c.data), &out)), c.status) << c.name;
        if (c.writesNull) {
            EXPECT_EQ(out, nullptr) << c.name;
        } else {
            EXPECT_EQ(out, reinterpret_cast<ColorMap*>(uintptr_t(1))) << c.name;
        }
        // Runs after each case on the same decoder, so a failure that dropped or overwrote the
        // record would also show in the cases that follow.
        EXPECT_EQ(d.colorMap.get(), kept) << c.name;
        EXPECT_EQ(std::memcmp(kept->entries, img.data.data() + 25, 6), 0) << c.name;
    }
    // The version byte is not the colour map query's business.
    ColorMap* out = nullptr;
    // This call succeeds and sets the decoder's record again, so the earlier pointer must not be
    // read below this point.
    EXPECT_EQ(toStatus(getColorMap(&d, version2.data(), len(version2), &out)), STATUS_OK);
    EXPECT_EQ(toStatus(getColorMap(&d, img.data.data(), len(img.data), nullptr)),
              STATUS_INVALID_REQUEST);
    EXPECT_EQ(toStatus(getColorMap(nullptr, img.data.data(), len(img.data), &out)),
              STATUS_INVALID_REQUEST);
    // Null data counts as data that is too short, whatever length is given, while a null decoder
    // or out-pointer is an invalid request.
    EXPECT_EQ(toStatus(getColorMap(&d, nullptr, 100, &out)), STATUS_TRUNCATED);
}

TEST(DelayQuery, ReadsEachFramesDelay) {
    // The same expectations hold for both layouts: with alpha the walk has to step over two blocks
    // per frame.
    for (bool alpha : {false, true}) {
        Image img = threeFramesWithDelays(alpha);
        ImageDecoder d = decoderFor(img);
        const int32_t expected[] = {10, 20, 30};
        for (int32_t i = 0; i < 3; ++i) {
            int32_t delay = 0;
            EXPECT_EQ(toStatus(getDelayTime(&d, img.data.data(), len(img.data), i, &delay)),
                      STATUS_OK);
            EXPECT_EQ(delay, expected[i]) << "alpha " << alpha << " frame " << i;
        }
        struct Refusal {
            int32_t index;
            int32_t status;
        };
        // Index 3 equals the frame count and is the first one out of range. INT32_MIN guards
        // against index arithmetic that overflows before the range check.
        for (Refusal r : {Refusal{3, STATUS_INVALID_REQUEST}, Refusal{-1, STATUS_INVALID_REQUEST},
                          Refusal{INT32_MIN, STATUS_INVALID_REQUEST}}) {
            int32_t delay = 0;
            EXPECT_EQ(toStatus(getDelayTime(&d, img.data.data(), len(img.data), r.index, &delay)),
                      r.status);
            // A refused index stores -1; the variable starts at 0 so that the write is visible.
            EXPECT_EQ(delay, -1);
        }
    }
}

TEST(DelayQuery, ExtensionBlocksAndTruncation) {
    // The header announces three frames but only two are written. Index 2 thus passes the range
    // check and fails in the walk instead.
    Image img = animated(3, 0);
    putFrame(img.data, 5, true, 10);
    putExtension(img.data, 0x0100, 3);
    putFrame(img.data, 5, true, 20);
    ImageDecoder d = decoderFor(img);
    int32_t delay = 0;
    EXPECT_EQ(toStatus(getDelayTime(&d, img.data.data(), len(img.data), 1, &delay)), STATUS_OK);
    EXPECT_EQ(delay, 20);
    // Frame 2 is missing: the walk runs into the end of the data.
    EXPECT_EQ(toStatus(getDelayTime(&d, img.data.data(), len(img.data), 2, &delay)),
              STATUS_TRUNCATED);
    EXPECT_EQ(delay, -1);

    Bytes zeroLength = img.data;
    // A frame block here is 9 bytes plus its payload of 5, so this is where the extension block
    // begins. Its length follows the two-byte tag, low byte first, and clearing that byte turns 3
    // into 0.
    const size_t ext = img.info.firstBlockOffset + 9 + 5;
    zeroLength[ext + 2] = 0;
    delay = 77;
    // The decoder has already found frame 1 in the intact file. The answer must still come from
    // the bytes passed now, and a malformed block leaves the delay alone where a truncated file
    // sets it to -1.
    EXPECT_EQ(toStatus(getDelayTime(&d, zeroLength.data(), len(zeroLength), 1, &delay)),
              STATUS_BAD_FORMAT);
    EXPECT_EQ(delay, 77);
    // Frame 0 lies in front of the malformed block, so the walk never reaches it.
    EXPECT_EQ(toStatus(getDelayTime(&d, zeroLength.data(), len(zeroLength), 0, &delay)), STATUS_OK);
    EXPECT_EQ(delay, 10);

    // Leaves 8 of the 9 bytes in front of the first frame's payload.
    Bytes cut(img.data.begin(), img.data.begin() + img.info.firstBlockOffset + 8);
    EXPECT_EQ(toStatus(getDelayTime(&d, cut.data(), len(cut), 0, &delay)), STATUS_TRUNCATED);
    EXPECT_EQ(delay, -1);
}

TEST(DelayQuery, AlphaBlockCutShort) {
    Image img = threeFramesWithDelays(true);
    ImageDecoder d = decoderFor(img);
    img.data.pop_back(); // ends inside the alpha block of frame 2
    int32_t delay = 0;
    // The colour block of frame 2, which holds the delay 30, is complete. The query fails all the
    // same, because a frame counts as present only with its whole alpha block.
    EXPECT_EQ(toStatus(getDelayTime(&d, img.data.data(), len(img.data), 2, &delay)),
              STATUS_TRUNCATED);
    EXPECT_EQ(delay, -1);
    EXPECT_EQ(toStatus(getDelayTime(&d, img.data.data(), len(img.data), 1, &delay)), STATUS_OK);
    EXPECT_EQ(delay, 20);
}

TEST(DelayQuery, StillImageHasNoDelays) {
    Image img;
    img.data = magic();
    putHeader(img.data, 0x01, 8, 8);
    putFrame(img.data, 5);
    ImageDecoder d = decoderFor(img);
    int32_t delay = 0;
    // Index 0 is refused too: a still image has no delay to query, not a delay of 0.
    EXPECT_EQ(toStatus(getDelayTime(&d, img.data.data(), len(img.data), 0, &delay)),
              STATUS_INVALID_REQUEST);
    EXPECT_EQ(delay, -1);
    EXPECT_EQ(toStatus(getDelayTime(&d, img.data.data(), len(img.data), 0, nullptr)),
              STATUS_INVALID_REQUEST);
}

TEST(ExtensionQuery, FindsTheFirstBlockWithTheTag) {
    Image img = animated(2, 0, true);
    putFrame(img.data, 5, true, 10);
    // Frame blocks can contain the searched value without being a match; the walk must step over
    // this one and go on to the real extension block.
    putFrame(img.data, 6, false, 0, 7, 0x0100); // alpha block carrying the tag looked for
    const size_t ext = img.data.size();
    // The two blocks share a tag but differ in length, so a result of 5 proves that the first one
    // was returned.
    putExtension(img.data, 0x0100, 5);
    putExtension(img.data, 0x0100, 2);
    putExtension(img.data, 0x0200, 0 + 1);
    ImageDecoder d = decoderFor(img);

    const uint8_t* block = nullptr;
    int32_t blockLength = 0;
    ASSERT_EQ(toStatus(getAdditionalInfo(&d, img.data.data(), len(img.data), 0x0100, &block,
                                         &blockLength)),
              STATUS_OK);
    // The pointer leads into the caller's file, behind the two-byte tag and the two-byte length.
    // It is valid only as long as those bytes are.
    EXPECT_EQ(block, img.data.data() + ext + 4);
    EXPECT_EQ(blockLength, 5);

    struct Case {
        int32_t tag;
        int32_t status;
    };
    // 0x10100 has 0x0100 as its low 16 bits, a tag this file does contain. It must be refused, not
    // cut down to a match.
    for (Case c : {Case{0x0300, STATUS_INVALID_REQUEST}, Case{0x10000, STATUS_INVALID_REQUEST},
                   Case{-1, STATUS_INVALID_REQUEST}, Case{0x10100, STATUS_INVALID_REQUEST},
                   Case{0x0200, STATUS_OK}}) {
        block = nullptr;
        EXPECT_EQ(toStatus(getAdditionalInfo(&d, img.data.data(), len(img.data), c.tag, &block,
                                             &blockLength)),
                  c.status)
            << c.tag;
    }
}

TEST(ExtensionQuery, ZeroLengthBlocks) {
    Image img = animated(1, 0);
    putFrame(img.data, 5, true, 10);
    const size_t zero = img.data.size();
    putU16(img.data, 0x0700);
    putU16(img.data, 0);
    putExtension(img.data, 0x0800, 4);
    ImageDecoder d = decoderFor(img);
    const uint8_t* block = nullptr;
    int32_t blockLength = -1;
    // The block looked for is found even with L = 0 ...
    ASSERT_EQ(toStatus(getAdditionalInfo(&d, img.data.data(), len(img.data), 0x0700, &block,
                                         &blockLength)),
              STATUS_OK);
    // With no payload, the pointer is also where the next block begins; only the length 0 tells
    // the caller that nothing belongs to it.
    EXPECT_EQ(block, img.data.data() + zero + 4);
    EXPECT_EQ(blockLength, 0);
    // ... but one in front of the block looked for is malformed.
    EXPECT_EQ(toStatus(getAdditionalInfo(&d, img.data.data(), len(img.data), 0x0800, &block,
                                         &blockLength)),
              STATUS_BAD_FORMAT);
}

TEST(ExtensionQuery, TruncationAndNullArguments) {
    Image img = animated(1, 0);
    putFrame(img.data, 5, true, 10);
    putExtension(img.data, 0x0100, 8);
    ImageDecoder d = decoderFor(img);
    const uint8_t* block = reinterpret_cast<const uint8_t*>(uintptr_t(1));
    int32_t blockLength = 0;
    Bytes cut(img.data.begin(), img.data.end() - 1);
    // The matching tag is reached but its 8 payload bytes are one short. A block is handed out
    // whole or not at all, and the pointer keeps its old value.
    EXPECT_EQ(toStatus(getAdditionalInfo(&d, cut.data(), len(cut), 0x0100, &block, &blockLength)),
              STATUS_TRUNCATED);
    EXPECT_EQ(block, reinterpret_cast<const uint8_t*>(uintptr_t(1)));
    Bytes tiny(img.data.begin(), img.data.begin() + img.info.firstBlockOffset + 6);
    // Here the data ends within the first frame block, before a match is possible. This truncation
    // does set the pointer to null, unlike the one above.
    EXPECT_EQ(toStatus(getAdditionalInfo(&d, tiny.data(), len(tiny), 0x0100, &block, &blockLength)),
              STATUS_TRUNCATED);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(
        toStatus(getAdditionalInfo(&d, img.data.data(), len(img.data), 1, nullptr, &blockLength)),
        STATUS_INVALID_REQUEST);
    EXPECT_EQ(toStatus(getAdditionalInfo(&d, img.data.data(), len(img.data), 1, &block, nullptr)),
              STATUS_INVALID_REQUEST);
    EXPECT_EQ(toStatus(getAdditionalInfo(nullptr, img.data.data(), len(img.data), 1, &block,
                                         &blockLength)),
              STATUS_INVALID_REQUEST);
}

// The frame tag names no extension block: a search for it walks every frame
// block (whatever its H and P would mean as an extension's L) and finds
// nothing, with and without alpha and extension blocks behind.
TEST(ExtensionQuery, FrameTagMatchesNoBlock) {
    struct Case {
        const char* name;
        bool alpha;
        uint32_t payload; // read as an extension block, H and P give L = payload * 256 + H
        bool extensionBehind;
    };
    // Payload 5 gives L = 1280 + H, far beyond this small file. Payload 0 gives L = H, at most
    // 255, which a 300-byte extension behind the frames is long enough to contain.
    for (Case c :
         {Case{"L past the end", false, 5, false}, Case{"L inside the file", false, 0, true},
          Case{"alpha, L inside the file", true, 0, true},
          Case{"alpha, L past the end", true, 40, false}}) {
        SCOPED_TRACE(c.name);
        Image img = animated(2, 0, c.alpha);
        for (int frame = 0; frame < 2; ++frame) {
            putFrame(img.data, c.payload, true, 10);
            if (c.alpha) {
                putFrame(img.data, c.payload, true, 0);
            }
        }
        if (c.extensionBehind) {
            putExtension(img.data, 0x0100, 300);
        }
        ImageDecoder d = decoderFor(img);
        const uint8_t* block = reinterpret_cast<const uint8_t*>(uintptr_t(1));
        int32_t blockLength = 77;
        // The tag fits in 16 bits and does occur in the file, yet the answer is that of an absent
        // tag, with both out-parameters untouched.
        EXPECT_EQ(toStatus(getAdditionalInfo(&d, img.data.data(), len(img.data), 0xFFE0, &block,
                                             &blockLength)),
                  STATUS_INVALID_REQUEST);
        EXPECT_EQ(block, reinterpret_cast<const uint8_t*>(uintptr_t(1)));
        EXPECT_EQ(blockLength, 77);
    }
}

// Frame blocks that do not advance must not hold a tag search in place.
TEST(ExtensionQuery, EndsOnBlocksThatDoNotAdvance) {
    Image img = animated(1, 0);
    // A frame block with H and P both zero, so a step computed from them is zero bytes long. The
    // 20 zero bytes behind it keep the search from ending merely because the data is too short for
    // a block.
    putU16(img.data, 0xFFE0);
    img.data.push_back(0);
    putU32(img.data, 0);
    img.data.resize(img.data.size() + 20, 0);
    ImageDecoder d = decoderFor(img);
    const uint8_t* block = nullptr;
    int32_t blockLength = 0;
    EXPECT_EQ(toStatus(getAdditionalInfo(&d, img.data.data(), len(img.data), 0x1234, &block,
                                         &blockLength)),
              STATUS_BAD_FORMAT);
}

} // namespace
