// The tool's modules (media: FFmpeg, libwebp, x265; TIFF: libtiff): which
// commands load which, as the dynamic loader reports, and what a command
// that needs one says when it cannot be loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "tools/CodedSources.h"
#include "tools/ToolRunner.h"

namespace {

struct CommandCase {
    const char* name;
    std::vector<std::string> args; // "OUT/" stands for a fresh output directory
    const char* module;            // the module it needs, "" for none
};

const char kMedia[] = "oskelt-media.so";
const char kTiff[] = "oskelt-tiff.so";

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::string> withPaths(std::vector<std::string> args, const TempDir& out) {
    for (std::string& a : args) {
        if (a == "STILL") {
            a = Coded::get().still();
        } else if (a == "ANIMATION") {
            a = Coded::get().animation();
        } else if (a.compare(0, 4, "OUT/") == 0) {
            a = out.file(a.substr(4));
        }
    }
    return args;
}

const CommandCase kCommands[] = {
    {"info", {"info", "ANIMATION", "--json"}, ""},
    {"png", {"decode", "STILL", "-o", "OUT/x.png"}, ""},
    {"ppm", {"decode", "STILL", "-o", "OUT/x.ppm"}, ""},
    {"pam", {"decode", "STILL", "-o", "OUT/x.pam"}, ""},
    {"jpeg", {"decode", "STILL", "-o", "OUT/x.jpg"}, ""},
    {"frame_files", {"decode", "ANIMATION", "--all", "-o", "OUT/f/"}, ""},
    {"help", {"help", "encode"}, ""},
    {"tiff", {"decode", "STILL", "-o", "OUT/x.tiff"}, kTiff},
    {"webp", {"decode", "STILL", "-o", "OUT/x.webp"}, kMedia},
    {"gif", {"decode", "ANIMATION", "--all", "-o", "OUT/x.gif"}, kMedia},
    {"apng", {"decode", "ANIMATION", "--all", "-o", "OUT/x.apng"}, kMedia},
    {"encode", {"encode", "STILL", "-o", "OUT/x.oskelt"}, kMedia},
};

// The objects the dynamic loader brought in, by the names it was asked for,
// from its LD_DEBUG=files report.
std::set<std::string> loadedObjects(const std::string& report) {
    std::set<std::string> names;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("file=");
        if (at != std::string::npos) {
            const size_t end = line.find(' ', at);
            const std::string name = line.substr(at + 5, end - at - 5);
            names.insert(std::filesystem::path(name).filename().string());
        }
    }
    return names;
}

bool loadsAny(const std::set<std::string>& loaded, const std::vector<std::string>& prefixes) {
    for (const std::string& name : loaded) {
        for (const std::string& p : prefixes) {
            if (name.compare(0, p.size(), p) == 0) {
                return true;
            }
        }
    }
    return false;
}

// What each module alone brings: the library itself may bring libavcodec,
// libswscale and libwebp (through libavcodec), but never these.
const std::vector<std::string> kMediaOnly = {kMedia, "libavformat.so", "libavfilter.so",
                                             "libwebpdemux.so"};
const std::vector<std::string> kTiffOnly = {kTiff, "libtiff.so"};

class Command : public ::testing::TestWithParam<CommandCase> {};

// The commands that need a module show that the loader's report names what
// they load, so that its silence for the others means something.
TEST_P(Command, LoadsTheLibrariesOfAModuleOnlyWhenItNeedsThem) {
    const CommandCase& c = GetParam();
    const std::string module = c.module;
    TempDir out;
    const ToolResult r = runProgram(OSKELT_TOOL_PATH, withPaths(c.args, out), {"LD_DEBUG=files"});
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.describe();
    const std::set<std::string> loaded = loadedObjects(r.err);
    ASSERT_GT(loaded.count("libOskeltDec.so.12"), 0u) << r.err;
    EXPECT_EQ(loadsAny(loaded, kMediaOnly), module == kMedia) << r.err;
    EXPECT_EQ(loadsAny(loaded, {"libavformat.so"}), module == kMedia) << r.err;
    EXPECT_EQ(loadsAny(loaded, kTiffOnly), module == kTiff) << r.err;
    EXPECT_EQ(loadsAny(loaded, {"libtiff.so"}), module == kTiff) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Commands, Command, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<CommandCase>& i) {
                             return std::string(i.param.name);
                         });

// A copy of the tool in bin/ of a fresh directory, whose modules (at the
// built tool's relative places) are missing or broken.
struct BrokenModule {
    const char* name;
    const char* module; // "" none; else the file put where each module belongs
};

void PrintTo(const BrokenModule& b, std::ostream* os) {
    *os << b.name;
}

class WithoutModule : public ::testing::TestWithParam<BrokenModule> {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        const fs::path built(OSKELT_TOOL_PATH);
        fs::create_directories(home.file("bin"));
        tool = home.file("bin/oskelt");
        fs::copy_file(built, tool);
        for (const char* m : {OSKELT_MEDIA_MODULE_PATH, OSKELT_TIFF_MODULE_PATH}) {
            const fs::path relative = fs::path(m).lexically_relative(built.parent_path());
            const fs::path place = (fs::path(home.file("bin")) / relative).lexically_normal();
            modules[place.filename().string()] = place.string();
            const std::string source = GetParam().module;
            if (source == "text") {
                fs::create_directories(place.parent_path());
                writeBytes(place.string(), {'n', 'o', 't', '\n'});
            } else if (!source.empty()) {
                fs::create_directories(place.parent_path());
                fs::copy_file(source, place);
            }
        }
    }

    TempDir home;
    std::string tool;
    std::map<std::string, std::string> modules; // file name: where the copy looks for it
};

TEST_P(WithoutModule, CommandsThatNeedOneFailWithOneLine) {
    for (const CommandCase& c : kCommands) {
        const std::string module = c.module;
        if (module.empty()) {
            continue;
        }
        TempDir out;
        const ToolResult r = runProgram(tool, withPaths(c.args, out));
        EXPECT_TRUE(r.exited && r.exitCode == 1) << c.name << ": " << r.describe();
        const std::string start = std::string("oskelt: cannot load the ") +
                                  (module == kMedia ? "media" : "TIFF") + " module";
        EXPECT_EQ(r.err.find(start), 0u) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(modules[module]), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": " << r.err;
        EXPECT_TRUE(listDirectory(out.path()).empty()) << c.name;
    }
}

TEST_P(WithoutModule, OtherCommandsStillWork) {
    for (const CommandCase& c : kCommands) {
        if (*c.module != '\0') {
            continue;
        }
        TempDir out;
        const ToolResult r = runProgram(tool, withPaths(c.args, out));
        EXPECT_TRUE(r.exited && r.exitCode == 0) << c.name << ": " << r.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, WithoutModule,
                         ::testing::Values(BrokenModule{"missing", ""},
                                           BrokenModule{"not_a_shared_object", "text"},
                                           BrokenModule{"no_entry", OSKELT_LIBRARY_PATH}),
                         [](const ::testing::TestParamInfo<BrokenModule>& i) {
                             return std::string(i.param.name);
                         });

} // namespace
