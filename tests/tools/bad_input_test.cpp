// Bad files and bad arguments: a message on standard error and a non-zero
// exit code, never a crash or a hang.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "tools/TestImages.h"
#include "tools/ToolRunner.h"

namespace {

// The tool's two failing exit codes: 2 when the command line is at fault, 1 when the command is
// well formed but the work fails.
constexpr int kUsage = 2;
constexpr int kFailure = 1;
constexpr int kNoCrash = -1; // either outcome is sound; only crashes are wrong

// One run of the tool and what it must answer. The same test body serves argument mistakes and
// damaged files.
struct BadCase {
    // Becomes part of the test's name through caseName, so it must be unique within its table and
    // made of letters, digits and underscores.
    const char* name;
    std::vector<std::string> args; // "@" starts a file name in the fixture's directory
    int exitCode;
    // Left empty in the kNoCrash cases, where the test returns before looking at it.
    const char* message; // part of what standard error must say
};

// Named in test output; the default printer would dump padding bytes.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

// Files shared by every case, made once.
class BadInputFiles {
public:
    // The files are made on the first call and kept until the program exits, when the directory is
    // removed. Cases must not write over the shared inputs; their outputs use other names. If the
    // constructor throws, the next call tries again.
    static const TempDir& dir() {
        static BadInputFiles files;
        return files.dir_;
    }

private:
    BadInputFiles() {
        // The undamaged sources: one picture without alpha, one with. Both are 32x24, the size
        // that the expected messages and the pixel limit test count on.
        writePngFile(dir_.file("s.png"), syntheticPicture(32, 24, false));
        writePngFile(dir_.file("sa.png"), syntheticPicture(32, 24, true));
        // The good files come from the tool itself, and the damaged ones are derived from them, so
        // the encoder has to work before these tests can say anything about decoding.
        const ToolResult r =
            runTool({"encode", dir_.file("s.png"), "-o", dir_.file("good.oskelt")});
        const ToolResult ra =
            runTool({"encode", dir_.file("sa.png"), "-o", dir_.file("alpha.oskelt")});
        writeApngFile(dir_.file("anim.apng"),
                      {syntheticPicture(32, 24, false, 0), syntheticPicture(32, 24, false, 1)},
                      {40, 40});
        const ToolResult rn =
            runTool({"encode", dir_.file("anim.apng"), "-o", dir_.file("anim.oskelt")});
        // exitCode starts at -1 and is set just for a normal exit, so this one comparison also
        // catches an encoder that crashed or ran out of time.
        if (r.exitCode != 0 || ra.exitCode != 0 || rn.exitCode != 0) {
            throw std::runtime_error("could not make the good files: " + r.describe() +
                                     ra.describe() + rn.describe());
        }
        const std::vector<unsigned char> good = readBytes(dir_.file("good.oskelt"));
        const std::vector<unsigned char> alpha = readBytes(dir_.file("alpha.oskelt"));
        // Used in two roles: as an input file with nothing in it, and as the data of an extension,
        // which must hold at least one byte.
        writeBytes(dir_.file("empty.oskelt"), {});
        writeBytes(dir_.file("text.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
        writeBytes(dir_.file("magic.oskelt"), {'O', 'S', 'K', 'E', 'L', 'T'});
        // Cut exactly where the header ends: the header can be read in full, but the frame it
        // announces is not there. The next file is cut at half its length instead.
        writeBytes(dir_.file("header_only.oskelt"), slice(good, 0, 21));
        writeBytes(dir_.file("cut.oskelt"), slice(good, 0, good.size() / 2));
        // Still header: width at 14, height at 17, version at 20, signature
        // at 11; the frame block starts at 21 (payload length at 24).
        writeBytes(dir_.file("huge.oskelt"),
                   patched(good, 14, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
        // The sides are stored in three bytes each, low byte first: 200, 0, 0 is 200 and 150, 0, 0
        // is 150, while the coded picture still has 32x24 pixels. The next file claims 7x5, so the
        // mismatch is tried in both directions.
        writeBytes(dir_.file("larger_than_pictures.oskelt"),
                   patched(good, 14, {200, 0, 0, 150, 0, 0}));
        writeBytes(dir_.file("smaller_than_pictures.oskelt"),
                   patched(good, 14, {7, 0, 0, 5, 0, 0}));
        // An unknown version and a wrong signature must be told apart: info reports this file as
        // STATUS_UNSUPPORTED and the next as STATUS_BAD_FORMAT.
        writeBytes(dir_.file("version2.oskelt"), patched(good, 20, {2}));
        writeBytes(dir_.file("signature.oskelt"), patched(good, 11, {0xA5, 0x80, 0x47}));
        // The length field now says 4294967295 bytes, far more than follow it. The decoder must
        // compare it with the data at hand, and answers STATUS_TRUNCATED.
        writeBytes(dir_.file("payload_huge.oskelt"), patched(good, 24, {0xFF, 0xFF, 0xFF, 0xFF}));
        writeBytes(dir_.file("no_frames.oskelt"), patched(good, 8, {0x00}));
        // An extension block (tag 1) of length 0 in front of the frame block.
        std::vector<unsigned char> zeroExt = good;
        // Two bytes of tag and two of length, both low byte first; a length of 0 leaves no data to
        // follow.
        const unsigned char emptyExtension[] = {0x01, 0x00, 0x00, 0x00};
        // Inserted where the header ends, which moves the frame block from 21 to 25. The frame
        // itself is intact, so the refusal can be due to nothing but the empty extension.
        zeroExt.insert(zeroExt.begin() + 21, std::begin(emptyExtension), std::end(emptyExtension));
        writeBytes(dir_.file("zero_extension.oskelt"), zeroExt);
        // The payload's bytes behind the parameter sets overwritten.
        std::vector<unsigned char> noise = good;
        for (size_t i = good.size() / 2; i < good.size(); ++i) {
            // A fixed formula rather than random bytes, so that a failure repeats on the next run.
            // The cast keeps the low eight bits: for i = 100 the sum is 3711, stored as 127.
            noise[i] = static_cast<unsigned char>(i * 37 + 11);
        }
        writeBytes(dir_.file("noise.oskelt"), noise);
        // An alpha image whose alpha block is missing.
        writeBytes(dir_.file("alpha_missing.oskelt"), patched(good, 8, {0x21}));
        // Three bytes short at the very end, so the damage falls in the last block and the decoder
        // meets it after the earlier data.
        writeBytes(dir_.file("alpha_cut.oskelt"), slice(alpha, 0, alpha.size() - 3));
        // The frame block's coded picture twice over: the library hands out
        // the first picture's rows, then fails the frame on the second.
        const size_t payload = size_t(good.at(24)) | size_t(good.at(25)) << 8 |
                               size_t(good.at(26)) << 16 | size_t(good.at(27)) << 24;
        // The payload starts at 28, behind the four length bytes at 24. Copying up to 28 + payload
        // keeps the header and the frame block and drops anything after them.
        std::vector<unsigned char> twice = slice(good, 0, 28 + payload);
        twice.insert(twice.end(), good.begin() + 28, good.begin() + long(28 + payload));
        // The length field must cover both copies, or the second would be read as the start of
        // another block. With a payload of 700 bytes the field becomes 1400, written low byte
        // first as 0x78, 0x05, 0, 0.
        const size_t doubled = 2 * payload;
        writeBytes(
            dir_.file("two_pictures.oskelt"),
            patched(twice, 24,
                    {static_cast<unsigned char>(doubled), static_cast<unsigned char>(doubled >> 8),
                     static_cast<unsigned char>(doubled >> 16),
                     static_cast<unsigned char>(doubled >> 24)}));
    }

    // The bytes from `from` up to but not including `to`. Both must lie within b, since the
    // iterators are not checked.
    static std::vector<unsigned char> slice(const std::vector<unsigned char>& b, size_t from,
                                            size_t to) {
        return std::vector<unsigned char>(b.begin() + long(from), b.begin() + long(to));
    }
    // Takes the file by value, so each damaged file starts from an untouched original. Bytes are
    // replaced, never added: the length stays the same, and at() throws if a patch would run past
    // the end.
    static std::vector<unsigned char> patched(std::vector<unsigned char> b, size_t at,
                                              std::initializer_list<unsigned char> bytes) {
        for (const unsigned char c : bytes) {
            b.at(at++) = c;
        }
        return b;
    }

    TempDir dir_;
};

// Holds no files of its own: a fixture object is made anew for each case, and encoding the inputs
// each time would be slow.
class BadInput : public ::testing::TestWithParam<BadCase> {};

// Expands the file names, runs the tool once and checks three things in order: that it exited by
// itself, its exit code, and its message.
TEST_P(BadInput, FailsWithAMessage) {
    const BadCase& c = GetParam();
    const TempDir& dir = BadInputFiles::dir();
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
        std::string arg = a;
        // Replaces the sign wherever it stands, not just in front: "0xFFE0=@s.png" turns into
        // "0xFFE0=DIR/s.png", and a lone "@" into the directory itself, which is how info is given
        // a directory to refuse.
        for (size_t at = arg.find('@'); at != std::string::npos; at = arg.find('@', at)) {
            arg.replace(at, 1, dir.path() + "/");
        }
        args.push_back(arg);
    }
    // A hang ends after 60 seconds with timedOut set and is caught by the next line.
    const ToolResult r = runTool(args, 60);
    // Must come before any look at exitCode: after a crash or a timeout that field is still -1,
    // the very value of kNoCrash.
    ASSERT_TRUE(r.exited) << r.describe();
    if (c.exitCode == kNoCrash) {
        // Even here the code must be one the tool gives on purpose. A usage error would mean that
        // the arguments of the case are wrong, not the file.
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == kFailure) << r.describe();
        if (r.exitCode != 0) {
            // A failure still has to be explained, though the wording is left open because it
            // depends on where the decoder gives up.
            EXPECT_NE(r.err.find("oskelt: "), std::string::npos) << r.describe();
        }
        return;
    }
    EXPECT_EQ(r.exitCode, c.exitCode) << r.describe();
    EXPECT_NE(r.err.find(std::string("oskelt: ")), std::string::npos) << r.describe();
    // A part of the message is enough, so the rest of the wording can change without touching the
    // table.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.describe();
}

// Mistakes in the command line, exit code 2. The files named are mostly good ones, so that the
// argument alone is at fault. Numbers sit just outside their range where there is one: 17 threads
// of at most 16, quality 101 of at most 100, PNG level 10 of at most 9. Some mistakes show only
// once the input is known, such as an animation decoded without --all, and still count as usage
// errors.
const BadCase kArgumentCases[] = {
    {"no_command", {}, kUsage, "a COMMAND is missing"},
    {"unknown_command", {"explode"}, kUsage, "no command 'explode'"},
    {"info_without_file", {"info"}, kUsage, "FILE is missing"},
    {"info_unknown_option", {"info", "@good.oskelt", "--xml"}, kUsage, "unknown option --xml"},
    {"decode_without_output", {"decode", "@good.oskelt"}, kUsage, "-o OUT is missing"},
    {"decode_output_without_value", {"decode", "@good.oskelt", "-o"}, kUsage, "needs a value"},
    {"decode_negative_frame",
     {"decode", "@good.oskelt", "--frame", "-1", "-o", "@o.png"},
     kUsage,
     "--frame must lie between"},
    {"decode_frame_not_a_number",
     {"decode", "@good.oskelt", "--frame", "2x", "-o", "@o.png"},
     kUsage,
     "whole number"},
    {"decode_size_zero",
     {"decode", "@good.oskelt", "--size", "0x10", "-o", "@o.png"},
     kUsage,
     "--size width"},
    {"decode_size_without_x",
     {"decode", "@good.oskelt", "--size", "10", "-o", "@o.png"},
     kUsage,
     "WIDTHxHEIGHT"},
    {"decode_all_to_unknown_format",
     {"decode", "@good.oskelt", "--all", "-o", "@x.bmp"},
     kUsage,
     "with --all"},
    {"decode_all_to_stdout",
     {"decode", "@good.oskelt", "--all", "-o", "-"},
     kUsage,
     "not standard output"},
    {"decode_animation_without_all",
     {"decode", "@anim.oskelt", "-o", "@x.gif"},
     kUsage,
     "anim.oskelt is an animation; add --all"},
    {"decode_unknown_extension",
     {"decode", "@good.oskelt", "-o", "@x.bmp"},
     kUsage,
     "known extensions: .png, .jpg, .jpeg, .webp, .ppm, .pam, .tif, .tiff, .gif, .apng"},
    {"decode_all_to_still_format",
     {"decode", "@anim.oskelt", "--all", "-o", "@x.jpg"},
     kUsage,
     "holds one picture"},
    {"decode_output_twice",
     {"decode", "@good.oskelt", "-o", "@a.png", "-o", "@b.png"},
     kUsage,
     "-o given twice"},
    {"encode_output_twice",
     {"encode", "@s.png", "-o", "@a.oskelt", "--output", "@b.oskelt"},
     kUsage,
     "-o given twice"},
    {"decode_several_files_to_a_file",
     {"decode", "@good.oskelt", "@alpha.oskelt", "-o", "@x.png"},
     kUsage,
     "takes a directory"},
    {"decode_size_and_fit",
     {"decode", "@good.oskelt", "--size", "10x", "--fit", "10x10", "-o", "@o.png"},
     kUsage,
     "one of --size and --fit"},
    {"decode_fit_one_side",
     {"decode", "@good.oskelt", "--fit", "10x", "-o", "@o.png"},
     kUsage,
     "needs both sides"},
    {"decode_unknown_format_name",
     {"decode", "@good.oskelt", "--format", "bmp", "-o", "@d/"},
     kUsage,
     "--format must name one of"},
    {"decode_png_level_too_high",
     {"decode", "@good.oskelt", "--png-level", "10", "-o", "@o.png"},
     kUsage,
     "--png-level must lie between 0 and 9"},
    {"decode_threads_too_many",
     {"decode", "@good.oskelt", "--threads", "17", "-o", "@o.png"},
     kUsage,
     "--threads must lie between 0 and 16"},
    {"decode_threads_negative",
     {"decode", "@good.oskelt", "--threads", "-1", "-o", "@o.png"},
     kUsage,
     "--threads must lie between 0 and 16"},
    {"encode_fps_and_delay",
     {"encode", "@s.png", "--fps", "10", "--delay", "50", "-o", "@e.oskelt"},
     kUsage,
     "exclude each other"},
    {"encode_fps_not_a_rate",
     {"encode", "@s.png", "--fps", "fast", "-o", "@e.oskelt"},
     kUsage,
     "--fps must be"},
    {"encode_keyint_one",
     {"encode", "@s.png", "--keyint", "1", "-o", "@e.oskelt"},
     kUsage,
     "--keyint must lie between 2"},
    {"help_two_commands", {"help", "info", "decode"}, kUsage, "help takes one COMMAND"},
    {"help_unknown_command", {"help", "explode"}, kUsage, "no command 'explode'"},
    {"version_with_argument", {"version", "now"}, kUsage, "takes no arguments"},
    {"decode_frame_with_all",
     {"decode", "@good.oskelt", "--all", "--frame", "0", "-o", "@d/"},
     kUsage,
     "exclude each other"},
    {"decode_bad_delay_unit",
     {"decode", "@good.oskelt", "--all", "--delay-unit", "parsec", "-o", "@d/"},
     kUsage,
     "--delay-unit"},
    {"decode_flag_with_value",
     {"decode", "@good.oskelt", "--premultiplied=yes", "-o", "@o.png"},
     kUsage,
     "takes no value"},
    {"encode_without_output", {"encode", "@s.png"}, kUsage, "-o OUT.oskelt is missing"},
    {"encode_quality_above_100",
     {"encode", "@s.png", "--quality", "101", "-o", "@e.oskelt"},
     kUsage,
     "--quality must lie between 0 and 100"},
    {"encode_unknown_preset",
     {"encode", "@s.png", "--preset", "warp", "-o", "@e.oskelt"},
     kUsage,
     "unknown x265 preset"},
    {"encode_extension_without_file",
     {"encode", "@s.png", "--ext", "0x10", "-o", "@e.oskelt"},
     kUsage,
     "TAG=FILE"},
    {"encode_extension_frame_tag",
     {"encode", "@s.png", "--ext", "0xFFE0=@s.png", "-o", "@e.oskelt"},
     kUsage,
     "0xFFE0"},
    {"encode_extension_tag_too_big",
     {"encode", "@s.png", "--ext", "0x10000=@s.png", "-o", "@e.oskelt"},
     kUsage,
     "16-bit"},
    {"encode_to_stdout", {"encode", "@s.png", "-o", "-"}, kUsage, "needs a file path"},
};

// Well-formed commands that fail on their files, exit code 1. Frame 1 is a valid number, but the
// still holds frame 0 alone. The two size cases meet different limits: a width of 70000 gives a
// height of 70000 * 24 / 32 = 52500 and exceeds the side limit, while 20000 gives 20000x15000,
// whose sides are allowed but whose 300000000 pixels exceed 268435456.
const BadCase kFileCases[] = {
    {"info_missing_file", {"info", "@absent.oskelt"}, kFailure, "cannot open"},
    {"info_directory", {"info", "@"}, kFailure, "is a directory"},
    {"info_text_file", {"info", "@text.txt"}, kFailure, "is not an Oskelt file"},
    {"info_empty_file", {"info", "@empty.oskelt"}, kFailure, "is empty"},
    {"info_magic_only", {"info", "@magic.oskelt"}, kFailure, "header refused"},
    {"info_version_2", {"info", "@version2.oskelt"}, kFailure, "STATUS_UNSUPPORTED"},
    {"info_bad_signature", {"info", "@signature.oskelt"}, kFailure, "STATUS_BAD_FORMAT"},
    {"decode_text_file",
     {"decode", "@text.txt", "-o", "@o.png"},
     kFailure,
     "is not an Oskelt file"},
    {"decode_header_only",
     {"decode", "@header_only.oskelt", "-o", "@o.png"},
     kFailure,
     "could not be decoded"},
    {"decode_cut_file",
     {"decode", "@cut.oskelt", "-o", "@o.png"},
     kFailure,
     "could not be decoded"},
    {"decode_frame_past_end",
     {"decode", "@good.oskelt", "--frame", "1", "-o", "@o.png"},
     kFailure,
     "frame 1 does not exist"},
    {"decode_no_frames_offered",
     {"decode", "@no_frames.oskelt", "-o", "@o.png"},
     kFailure,
     "offers no frames"},
    {"decode_huge_header",
     {"decode", "@huge.oskelt", "-o", "@o.png"},
     kFailure,
     "is too large: frames are decoded with sides up to 65534"},
    {"decode_size_past_the_sides",
     {"decode", "@good.oskelt", "--size", "70000x", "-o", "@o.png"},
     kFailure,
     "the size 70000x52500 is too large"},
    {"decode_size_past_the_pixel_limit",
     {"decode", "@good.oskelt", "--size", "20000x", "-o", "@o.png"},
     kFailure,
     "more than the limit of 268435456 pixels (OSKELT_MAX_PIXELS raises it)"},
    {"decode_payload_past_end",
     {"decode", "@payload_huge.oskelt", "-o", "@o.png"},
     kFailure,
     "STATUS_TRUNCATED"},
    {"decode_zero_length_extension",
     {"decode", "@zero_extension.oskelt", "-o", "@o.png"},
     kFailure,
     "STATUS_BAD_FORMAT"},
    {"decode_alpha_block_cut",
     {"decode", "@alpha_cut.oskelt", "-o", "@o.png"},
     kFailure,
     "STATUS_TRUNCATED"},
    {"decode_alpha_block_missing",
     {"decode", "@alpha_missing.oskelt", "-o", "@o.png"},
     kFailure,
     "STATUS_TRUNCATED"},
    {"decode_into_missing_directory",
     {"decode", "@good.oskelt", "-o", "@no/such/dir/o.png"},
     kFailure,
     "cannot create"},
    {"encode_missing_source",
     {"encode", "@absent.png", "-o", "@e.oskelt"},
     kFailure,
     "cannot open"},
    {"encode_text_source", {"encode", "@text.txt", "-o", "@e.oskelt"}, kFailure, "cannot"},
    {"encode_empty_extension",
     {"encode", "@s.png", "--ext", "5=@empty.oskelt", "-o", "@e.oskelt"},
     kFailure,
     "1 to 65535"},
    {"encode_missing_extension",
     {"encode", "@s.png", "--ext", "5=@absent.bin", "-o", "@e.oskelt"},
     kFailure,
     "cannot open"},
    // Pictures that disagree with the header, or coded data that is noise:
    // decoding may fail, but must not crash.
    {"decode_header_larger_than_pictures",
     {"decode", "@larger_than_pictures.oskelt", "-o", "@o.png"},
     kNoCrash,
     ""},
    {"decode_header_smaller_than_pictures",
     {"decode", "@smaller_than_pictures.oskelt", "-o", "@o.png"},
     kNoCrash,
     ""},
    {"decode_noise_payload", {"decode", "@noise.oskelt", "-o", "@o.png"}, kNoCrash, ""},
    {"decode_noise_to_gif", {"decode", "@noise.oskelt", "--all", "-o", "@o.gif"}, kNoCrash, ""},
    {"info_noise_payload", {"info", "@noise.oskelt", "--json"}, kNoCrash, ""},
};

// Without this, the cases would be numbered, and adding a row would rename those after it.
std::string caseName(const ::testing::TestParamInfo<BadCase>& i) {
    return i.param.name;
}

INSTANTIATE_TEST_SUITE_P(Arguments, BadInput, ::testing::ValuesIn(kArgumentCases), caseName);
INSTANTIATE_TEST_SUITE_P(Files, BadInput, ::testing::ValuesIn(kFileCases), caseName);

// Formats written row by row take the rows while the library decodes: a
// frame that fails after its first rows reached the writer is reported as
// the decode's failure, and no file is put in place.
TEST(RowByRowOutput, AFrameThatFailsAfterItsFirstRowsLeavesNoFile) {
    const TempDir& dir = BadInputFiles::dir();
    // A directory of its own for the outputs: the shared one is full of input files, and the check
    // for emptiness at the end would mean nothing there.
    TempDir out;
    for (const char* name : {"o.png", "o.ppm", "o.pam", "o.jpg", "o.tif"}) {
        const ToolResult r =
            runTool({"decode", dir.file("two_pictures.oskelt"), "-o", out.file(name)});
        EXPECT_EQ(r.exitCode, kFailure) << name << ": " << r.describe();
        // The message must name the frame, so a complaint from the format's writer about missing
        // rows does not pass for the decoder's failure.
        EXPECT_NE(r.err.find("frame 0 could not be decoded"), std::string::npos) << r.describe();
        EXPECT_FALSE(std::ifstream(out.file(name)).good()) << name << " was left behind";
    }
    // The loop looks just for the final names; this also finds a partial file left under another
    // name.
    EXPECT_TRUE(std::filesystem::is_empty(out.path())) << "no temporary file stays either";
}

// OSKELT_MAX_PIXELS moves the limit: the image's own pixel count passes,
// one fewer is refused.
TEST(PixelLimit, TheEnvironmentSetsTheLimit) {
    const TempDir& dir = BadInputFiles::dir();
    TempDir out;
    // The good picture has 32 * 24 = 768 pixels. The limit 768 must let it through and 767 must
    // not, which pins the comparison to "more than".
    for (const int limit : {32 * 24, 32 * 24 - 1}) {
        // Set in the test's own environment, which runTool copies for the child.
        setenv("OSKELT_MAX_PIXELS", std::to_string(limit).c_str(), 1);
        const ToolResult r = runTool({"decode", dir.file("good.oskelt"), "-o", out.file("o.png")});
        // Taken back before the result is checked, so that later tests in this process run with
        // the default limit.
        unsetenv("OSKELT_MAX_PIXELS");
        EXPECT_EQ(r.exitCode, limit == 32 * 24 ? 0 : kFailure) << r.describe();
    }
}

} // namespace
