// The tool's media module (FFmpeg, libwebp, x265): which commands load it,
// as the dynamic loader reports, and what a command that needs it says when
// it cannot be loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <sstream>

#include "tools/CodedSources.h"
#include "tools/ToolRunner.h"

namespace {

struct CommandCase {
    const char* name;
    std::vector<std::string> args; // "OUT/" stands for a fresh output directory
    bool media;                    // needs the media module
};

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
    {"info", {"info", "ANIMATION", "--json"}, false},
    {"png", {"decode", "STILL", "-o", "OUT/x.png"}, false},
    {"ppm", {"decode", "STILL", "-o", "OUT/x.ppm"}, false},
    {"pam", {"decode", "STILL", "-o", "OUT/x.pam"}, false},
    {"jpeg", {"decode", "STILL", "-o", "OUT/x.jpg"}, false},
    {"tiff", {"decode", "STILL", "-o", "OUT/x.tiff"}, false},
    {"frame_files", {"decode", "ANIMATION", "--all", "-o", "OUT/f/"}, false},
    {"help", {"help", "encode"}, false},
    {"webp", {"decode", "STILL", "-o", "OUT/x.webp"}, true},
    {"gif", {"decode", "ANIMATION", "--all", "-o", "OUT/x.gif"}, true},
    {"apng", {"decode", "ANIMATION", "--all", "-o", "OUT/x.apng"}, true},
    {"encode", {"encode", "STILL", "-o", "OUT/x.oskelt"}, true},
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

// Loaded by the module only: the library itself may bring libavcodec,
// libswscale and libwebp (through libavcodec), but never these.
const std::vector<std::string> kModuleOnly = {"oskelt-media.so", "libavformat.so", "libavfilter.so",
                                              "libwebpdemux.so"};

class Command : public ::testing::TestWithParam<CommandCase> {};

// The commands that need the module show that the loader's report names
// what they load, so that its silence for the others means something.
TEST_P(Command, LoadsTheMediaLibrariesOnlyWhenItNeedsThem) {
    const CommandCase& c = GetParam();
    TempDir out;
    const ToolResult r = runProgram(OSKELT_TOOL_PATH, withPaths(c.args, out), {"LD_DEBUG=files"});
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.describe();
    const std::set<std::string> loaded = loadedObjects(r.err);
    ASSERT_GT(loaded.count("libOskeltDec.so.12"), 0u) << r.err;
    if (c.media) {
        EXPECT_GT(loaded.count("oskelt-media.so"), 0u) << r.err;
        EXPECT_TRUE(loadsAny(loaded, {"libavformat.so"})) << r.err;
    } else {
        EXPECT_FALSE(loadsAny(loaded, kModuleOnly)) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, Command, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<CommandCase>& i) {
                             return std::string(i.param.name);
                         });

// A copy of the tool in bin/ of a fresh directory, whose module (at the
// built tool's relative place) is missing or broken.
struct BrokenModule {
    const char* name;
    const char* module; // "" none; else the file put where the module belongs
};

void PrintTo(const BrokenModule& b, std::ostream* os) {
    *os << b.name;
}

class WithoutModule : public ::testing::TestWithParam<BrokenModule> {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        const fs::path built(OSKELT_TOOL_PATH);
        const fs::path relative =
            fs::path(OSKELT_MEDIA_MODULE_PATH).lexically_relative(built.parent_path());
        fs::create_directories(home.file("bin"));
        tool = home.file("bin/oskelt");
        fs::copy_file(built, tool);
        module = (fs::path(home.file("bin")) / relative).lexically_normal().string();
        const std::string source = GetParam().module;
        if (source == "text") {
            fs::create_directories(fs::path(module).parent_path());
            writeBytes(module, {'n', 'o', 't', '\n'});
        } else if (!source.empty()) {
            fs::create_directories(fs::path(module).parent_path());
            fs::copy_file(source, module);
        }
    }

    TempDir home;
    std::string tool;
    std::string module;
};

TEST_P(WithoutModule, MediaCommandsFailWithOneLine) {
    for (const CommandCase& c : kCommands) {
        if (!c.media) {
            continue;
        }
        TempDir out;
        const ToolResult r = runProgram(tool, withPaths(c.args, out));
        EXPECT_TRUE(r.exited && r.exitCode == 1) << c.name << ": " << r.describe();
        EXPECT_EQ(r.err.find("oskelt: cannot load the media module"), 0u)
            << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(module), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": " << r.err;
        EXPECT_TRUE(listDirectory(out.path()).empty()) << c.name;
    }
}

TEST_P(WithoutModule, OtherCommandsStillWork) {
    for (const CommandCase& c : kCommands) {
        if (c.media) {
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
