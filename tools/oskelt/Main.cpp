// oskelt: inspect, decode and make Oskelt images.
#include <OskeltDec/OskeltDec.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "oskelt/Commands.h"
#include "oskelt/ToolError.h"
#include "oskelt/ToolOutput.h"

namespace {

const char* const kMainHelp =
    "usage: oskelt COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  info FILE [--json]                 size, type, frames, delays, extension blocks\n"
    "  decode FILE -o OUT.png [...]       one frame to PNG ('-o -' for standard output)\n"
    "  decode FILE --all -o DIR/|OUT.gif|OUT.apng|OUT.webp\n"
    "                                     every frame, with timing\n"
    "  encode IN -o OUT.oskelt [...]      code an image, animation or video\n"
    "  help COMMAND                       the options of one command\n"
    "  version                            the tool's and the library's version\n"
    "\n"
    "Exit status: 0 success, 1 the input could not be read, decoded or written,\n"
    "2 the command line is wrong.\n";

void printHelp(const char* text) {
    std::fputs(text, tool::toolOut());
}

int help(const std::string& command) {
    if (command == "info") {
        printHelp(tool::kInfoHelp);
    } else if (command == "decode") {
        printHelp(tool::kDecodeHelp);
    } else if (command == "encode") {
        printHelp(tool::kEncodeHelp);
    } else if (command.empty()) {
        printHelp(kMainHelp);
    } else {
        tool::usageError("no command '" + command + "'");
    }
    return 0;
}

bool asksForHelp(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "-h" || a == "--help") {
            return true;
        }
    }
    return false;
}

int run(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kMainHelp, stderr);
        tool::usageError("a COMMAND is missing");
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "-h" || command == "--help" || command == "help") {
        return help(args.empty() ? std::string() : args[0]);
    }
    if (command == "version" || command == "--version") {
        std::fprintf(tool::toolOut(), "oskelt 1.0 (OskeltDec version %d)\n",
                     int(oskeltDecGetVersion()));
        return 0;
    }
    if (asksForHelp(args)) {
        return help(command);
    }
    if (command == "info") {
        return tool::runInfo(args);
    }
    if (command == "decode") {
        return tool::runDecode(args);
    }
    if (command == "encode") {
        return tool::runEncode(args);
    }
    tool::usageError("no command '" + command + "'");
}

} // namespace

int main(int argc, char** argv) {
    tool::separateToolOutput();
    av_log_set_level(AV_LOG_ERROR);
    int code = 0;
    try {
        code = run(argc, argv);
    } catch (const tool::ToolError& e) {
        std::fprintf(stderr, "oskelt: %s\n", e.what());
        if (e.exitCode() == tool::kExitUsage) {
            std::fprintf(stderr, "Try 'oskelt help' or 'oskelt COMMAND --help'.\n");
        }
        code = e.exitCode();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "oskelt: out of memory\n");
        code = tool::kExitFailure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "oskelt: %s\n", e.what());
        code = tool::kExitFailure;
    }
    if (std::fflush(tool::toolOut()) != 0 && code == 0) {
        std::fprintf(stderr, "oskelt: cannot write standard output\n");
        code = tool::kExitFailure;
    }
    return code;
}
