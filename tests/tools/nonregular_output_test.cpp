// Destinations that are not plain new files: FIFOs, device nodes, symbolic
// links, directories, files with a mode of their own, another owner or
// several hard links. What is read back is compared with what the same
// command writes to a new regular file, and checked with libpng or
// libavformat.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <ostream>
#include <thread>

#include "tools/CodedSources.h"
#include "tools/TestImages.h"
#include "tools/ToolRunner.h"

namespace {

struct StatOf {
    bool exists = false;
    struct stat st {};
};

StatOf lstatOf(const std::string& path) {
    StatOf s;
    s.exists = lstat(path.c_str(), &s.st) == 0;
    return s;
}

// Makes a character device of major 1 and the given minor at `path` and
// checks it can be opened for writing: "" when it can, else why not.
std::string makeCharacterDevice(const std::string& path, unsigned minor) {
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0)
        return "mknod needs privileges";
    const int probe = open(path.c_str(), O_WRONLY);
    if (probe < 0)
        return "the temporary directory is mounted nodev";
    close(probe);
    return "";
}

// Reads everything written into a FIFO by one writer.
class FifoReader {
public:
    explicit FifoReader(const std::string& path) : path_(path) {
        thread_ = std::thread([this] {
            const int fd = open(path_.c_str(), O_RDONLY);
            if (fd < 0) {
                done_ = true;
                return;
            }
            unsigned char chunk[65536];
            for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
                bytes_.insert(bytes_.end(), chunk, chunk + n);
            }
            close(fd);
            done_ = true;
        });
    }
    // After the writer ended: if it never opened the FIFO, opening it here
    // releases the reader.
    std::vector<unsigned char> finish() {
        if (!done_) {
            const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                close(fd);
            }
        }
        thread_.join();
        return bytes_;
    }
    ~FifoReader() {
        if (thread_.joinable()) {
            finish();
        }
    }

private:
    std::string path_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::vector<unsigned char> bytes_;
};

struct ThroughCase {
    const char* name;
    bool animation;
    std::vector<std::string> extra; // after -o PATH
    const char* plainName;          // the same output to a new regular file
};

void PrintTo(const ThroughCase& c, std::ostream* os) {
    *os << c.name;
}

class WrittenThrough : public ::testing::TestWithParam<ThroughCase> {
protected:
    ToolResult decodeTo(const std::string& path) {
        const ThroughCase& c = GetParam();
        std::vector<std::string> args = {
            "decode", c.animation ? Coded::get().animation() : Coded::get().still(), "-o", path};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        return runTool(args);
    }
    TempDir dir;
};

// A FIFO gets the very bytes a regular file gets, and stays a FIFO.
TEST_P(WrittenThrough, FifoGetsTheFileBytes) {
    const ThroughCase& c = GetParam();
    const ToolResult plain = decodeTo(dir.file(c.plainName));
    ASSERT_EQ(plain.exitCode, 0) << plain.describe();
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    FifoReader reader(fifo);
    const ToolResult r = decodeTo(fifo);
    const std::vector<unsigned char> got = reader.finish();
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(got, readBytes(dir.file(c.plainName)));
    EXPECT_TRUE(S_ISFIFO(lstatOf(fifo).st.st_mode));
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{c.plainName, "pipe"}));
}

// A device node made here (the null device's numbers) stays that node.
TEST_P(WrittenThrough, DeviceNodeStaysADevice) {
    const std::string node = dir.file("null");
    const std::string unusable = makeCharacterDevice(node, 3);
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    const ToolResult r = decodeTo(node);
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    const StatOf after = lstatOf(node);
    EXPECT_TRUE(S_ISCHR(after.st.st_mode));
    EXPECT_EQ(after.st.st_rdev, makedev(1, 3));
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"null"}));
}

// A device that refuses the bytes (the full device's numbers, made here):
// the failure is reported and the node stays.
TEST_P(WrittenThrough, FullDeviceFailsAndStays) {
    const std::string node = dir.file("full");
    const std::string unusable = makeCharacterDevice(node, 7);
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    const ToolResult r = decodeTo(node);
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_NE(r.err.find("cannot write " + node + ": No space left on device"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    const StatOf after = lstatOf(node);
    EXPECT_TRUE(S_ISCHR(after.st.st_mode));
    EXPECT_EQ(after.st.st_rdev, makedev(1, 7));
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"full"}));
}

// Without an extension or --format, a device gets PNG, as '-o -' does.
TEST(WrittenThroughEncode, DeviceWithoutAFormatGetsPng) {
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    FifoReader reader(fifo);
    const ToolResult r = runTool({"decode", Coded::get().still(), "-o", fifo});
    const std::vector<unsigned char> got = reader.finish();
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(readPngBytes(std::vector<uint8_t>(got.begin(), got.end())).width, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WrittenThrough,
    ::testing::Values(ThroughCase{"png", false, {"--format", "png"}, "p.png"},
                      ThroughCase{"jpeg", false, {"--format", "jpg"}, "p.jpg"},
                      ThroughCase{"pam", false, {"--format", "pam"}, "p.pam"},
                      ThroughCase{"webp", false, {"--format", "webp"}, "p.webp"},
                      ThroughCase{"gif_all", true, {"--all", "--format", "gif"}, "p.gif"},
                      ThroughCase{"apng_all", true, {"--all", "--format", "apng"}, "p.apng"},
                      ThroughCase{"webp_all", true, {"--all", "--format", "webp"}, "p.webp"}),
    [](const ::testing::TestParamInfo<ThroughCase>& i) { return std::string(i.param.name); });

// Encoding into a FIFO: what comes out is a whole Oskelt file.
TEST(WrittenThroughEncode, FifoGetsTheFile) {
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    writePngFile(dir.file("in.png"), syntheticPicture(64, 48, false));
    FifoReader reader(fifo);
    const ToolResult r = runTool({"encode", dir.file("in.png"), "-o", fifo});
    const std::vector<unsigned char> got = reader.finish();
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    writeBytes(dir.file("back.oskelt"), got);
    const ToolResult back = runTool({"decode", dir.file("back.oskelt"), "-o", dir.file("b.png")});
    ASSERT_EQ(back.exitCode, 0) << back.describe();
    EXPECT_EQ(readPngFile(dir.file("b.png")).width, 64);
    EXPECT_TRUE(S_ISFIFO(lstatOf(fifo).st.st_mode));
}

// A link to a FIFO (as /proc/self/fd/N of a pipe is) writes into the FIFO;
// the link and the FIFO stay.
TEST(WrittenThroughEncode, LinkToAFifo) {
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(symlink("pipe", dir.file("out").c_str()), 0);
    FifoReader reader(fifo);
    const ToolResult r =
        runTool({"decode", Coded::get().still(), "--format", "png", "-o", dir.file("out")});
    const std::vector<unsigned char> got = reader.finish();
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    const Picture p = readPngBytes(std::vector<uint8_t>(got.begin(), got.end()));
    EXPECT_EQ(p.width, 200);
    EXPECT_EQ(p.channels, 4);
    EXPECT_TRUE(S_ISLNK(lstatOf(dir.file("out")).st.st_mode));
    EXPECT_TRUE(S_ISFIFO(lstatOf(fifo).st.st_mode));
}

// A symbolic link (relative, through a second link, or to a name not yet
// taken) is followed; the links stay links and the target gets the file.
TEST(Links, SymbolicLinksAreFollowed) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    writeBytes(dir.file("real/old.png"), {'o', 'l', 'd'});
    ASSERT_EQ(symlink("real/old.png", dir.file("first.png").c_str()), 0);
    ASSERT_EQ(symlink("first.png", dir.file("second.png").c_str()), 0);
    ASSERT_EQ(symlink("real/new.png", dir.file("dangling.png").c_str()), 0);
    for (const char* link : {"second.png", "dangling.png"}) {
        const ToolResult r = runTool({"decode", Coded::get().still(), "-o", dir.file(link)});
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        EXPECT_TRUE(S_ISLNK(lstatOf(dir.file(link)).st.st_mode)) << link;
    }
    EXPECT_TRUE(S_ISLNK(lstatOf(dir.file("first.png")).st.st_mode));
    EXPECT_EQ(readPngFile(dir.file("real/old.png")).width, 200);
    EXPECT_EQ(readPngFile(dir.file("real/new.png")).width, 200);
    EXPECT_EQ(listDirectory(dir.file("real")), (std::vector<std::string>{"new.png", "old.png"}));
}

// A destination that is a directory (even behind a link) is refused: here
// the file that -o DIR/ names for the input.
TEST(Links, DirectoryIsRefused) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("into").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("into/still.png").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("other").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("other/d").c_str(), 0755), 0);
    ASSERT_EQ(symlink("d", dir.file("other/still.png").c_str()), 0);
    for (const char* into : {"into/", "other/"}) {
        const ToolResult r = runTool({"decode", Coded::get().still(), "-o", dir.file(into)});
        EXPECT_EQ(r.exitCode, 1) << r.describe();
        EXPECT_NE(r.err.find("is a directory"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(listDirectory(dir.file("into/still.png")).empty());
    EXPECT_TRUE(listDirectory(dir.file("other/d")).empty());
}

struct ReplacedCase {
    const char* name;
    std::vector<std::string> args; // "@" is the destination
};

void PrintTo(const ReplacedCase& c, std::ostream* os) {
    *os << c.name;
}

class Replaced : public ::testing::TestWithParam<ReplacedCase> {
protected:
    ToolResult write() {
        std::vector<std::string> args = GetParam().args;
        for (std::string& a : args) {
            if (a == "@still") {
                a = Coded::get().still();
            } else if (a == "@anim") {
                a = Coded::get().animation();
            } else if (a == "@") {
                a = destination();
            }
        }
        return runTool(args);
    }
    std::string destination() const { return dir.file(std::string("out.") + GetParam().name); }
    TempDir dir;
};

// A replaced file keeps its mode, and (as root) its owner and group.
TEST_P(Replaced, KeepsModeAndOwner) {
    writeBytes(destination(), {'o', 'l', 'd'});
    ASSERT_EQ(chmod(destination().c_str(), 0600), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(destination().c_str(), 12345, 23456), 0);
    }
    const ToolResult r = write();
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    const StatOf after = lstatOf(destination());
    EXPECT_EQ(after.st.st_mode & 07777, 0600u);
    EXPECT_GT(after.st.st_size, 3);
    if (root) {
        EXPECT_EQ(after.st.st_uid, 12345u);
        EXPECT_EQ(after.st.st_gid, 23456u);
    }
}

// A file with another hard link is rewritten in place: both names show the
// new contents, the inode stays.
TEST_P(Replaced, HardLinksSeeTheNewContents) {
    writeBytes(destination(), {'o', 'l', 'd'});
    const std::string other = dir.file("other_name");
    ASSERT_EQ(link(destination().c_str(), other.c_str()), 0);
    const ino_t inode = lstatOf(destination()).st.st_ino;
    const ToolResult r = write();
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    const StatOf after = lstatOf(destination());
    EXPECT_EQ(after.st.st_ino, inode);
    EXPECT_EQ(after.st.st_nlink, 2u);
    EXPECT_GT(after.st.st_size, 3);
    EXPECT_EQ(readBytes(other), readBytes(destination()));
    EXPECT_EQ(listDirectory(dir.path()).size(), 2u); // no temporary file left
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, Replaced,
    ::testing::Values(ReplacedCase{"png", {"decode", "@still", "-o", "@"}},
                      ReplacedCase{"jpg", {"decode", "@still", "-o", "@"}},
                      ReplacedCase{"gif", {"decode", "@anim", "--all", "-o", "@"}},
                      ReplacedCase{"webp", {"decode", "@anim", "--all", "-o", "@"}},
                      ReplacedCase{"oskelt", {"encode", "@still", "-o", "@"}}),
    [](const ::testing::TestParamInfo<ReplacedCase>& i) { return std::string(i.param.name); });

} // namespace

namespace {

// "-" as the input: what comes from standard input gives the output the
// same file named on the command line gives.
TEST(StandardInput, DashReadsStandardInput) {
    TempDir dir;
    const std::string still = Coded::get().still();
    writePngFile(dir.file("in.png"), syntheticPicture(64, 48, true));
    struct Run {
        std::vector<std::string> fromFile, fromInput;
        std::string input;
    };
    const std::vector<Run> runs = {
        {{"decode", still, "-o", dir.file("a.png")},
         {"decode", "-", "-o", dir.file("b.png")},
         still},
        {{"decode", still, "--format", "tiff", "-o", dir.file("a.tif")},
         {"decode", "-", "--format", "tiff", "-o", dir.file("b.tif")},
         still},
        {{"encode", dir.file("in.png"), "-o", dir.file("a.oskelt")},
         {"encode", "-", "-o", dir.file("b.oskelt")},
         dir.file("in.png")},
    };
    for (const Run& run : runs) {
        ASSERT_EQ(runTool(run.fromFile).exitCode, 0);
        const ToolResult r = runToolWithInput(run.fromInput, run.input);
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        EXPECT_EQ(readBytes(run.fromInput.back()), readBytes(run.fromFile.back()))
            << run.fromInput.back();
    }
    const ToolResult info = runToolWithInput({"info", "-", "--json"}, still);
    ASSERT_EQ(info.exitCode, 0) << info.describe();
    EXPECT_NE(info.out.find("\"width\": 200"), std::string::npos) << info.out;
}

} // namespace
