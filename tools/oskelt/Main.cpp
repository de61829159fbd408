// oskelt: inspect, decode and make Oskelt images.
#include <OskeltDec/OskeltDec.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "oskelt/AvError.h"
#include "oskelt/Commands.h"
#include "oskelt/ManPage.h"
#include "oskelt/OutputFile.h"
#include "oskelt/ToolError.h"
#include "oskelt/ToolOutput.h"

namespace {

// Serves three uses: the answer to 'oskelt help', the synopsis of the manual page, and the
// reminder on standard error when no command is given.
const char* const kMainHelp =
    "usage: oskelt COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  info FILE... [--json]              size, type, frames, delays, extension blocks\n"
    "  decode FILE -o OUT [...]           one frame to PNG, JPEG, WebP, PPM/PAM or TIFF\n"
    "  decode FILE --all -o DIR/|OUT.gif|OUT.apng|OUT.webp\n"
    "                                     every frame, with timing\n"
    "  decode FILE... -o DIR/ [-j N]      several files at once\n"
    "  encode IN -o OUT.oskelt [...]      code an image, animation, video or Oskelt file\n"
    "  help [COMMAND]                     this text, or the options of one command\n"
    "  version                            the tool's and the library's version\n"
    "\n"
    "Delays: the format stores them without a unit; the tool reads and writes\n"
    "them as milliseconds.\n"
    "\n"
    "Exit status: 0 success, 1 the input could not be read, decoded or written\n"
    "(for info: the file has problems), 2 the command line is wrong.\n";

const char* const kHelpHelp =
    "usage: oskelt help [COMMAND | --man]\n"
    "\n"
    "Without COMMAND, lists the commands; with one (info, decode, encode, help,\n"
    "version), shows its options. 'oskelt COMMAND --help' does the same.\n"
    "With --man, prints all of it as the oskelt(1) manual page (troff).\n";

const char* const kVersionHelp =
    "usage: oskelt version\n"
    "\n"
    "Prints the tool's version and the version number of the OskeltDec library\n"
    "it runs with.\n";

void printHelp(const char* text) {
    std::fputs(text, tool::toolOut());
}

// An empty name stands for the list of commands. An unknown name is a usage error, not a fallback
// to that list, so a mistyped command also fails when --help follows it.
int help(const std::string& command) {
    if (command == "info") {
        printHelp(tool::kInfoHelp);
    } else if (command == "decode") {
        printHelp(tool::kDecodeHelp);
    } else if (command == "encode") {
        printHelp(tool::kEncodeHelp);
    } else if (command == "help") {
        printHelp(kHelpHelp);
    } else if (command == "version") {
        printHelp(kVersionHelp);
    } else if (command.empty()) {
        printHelp(kMainHelp);
    } else {
        tool::usageError("no command '" + command + "'");
    }
    return 0;
}

// Looks at every argument, wherever it stands: 'decode a.oskelt --help' shows the options and
// decodes nothing.
bool asksForHelp(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "-h" || a == "--help") {
            return true;
        }
    }
    return false;
}

// Picks the command and returns its exit status. Failures leave as exceptions for main to report;
// usageError does not come back, which is why the last line needs no return behind it.
int run(int argc, char** argv) {
    if (argc < 2) {
        // Nobody asked for this text, so it goes to standard error and leaves standard output
        // empty for a script that reads it.
        std::fputs(kMainHelp, stderr);
        tool::usageError("a COMMAND is missing");
    }
    const std::string command = argv[1];
    // The check above makes argv + 2 valid: with a command alone it equals argv + argc, and the
    // list is empty.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "-h" || command == "--help" || command == "help") {
        if (args.size() > 1) {
            tool::usageError("help takes one COMMAND, not '" + args[1] + "'");
        }
        const std::string topic = args.empty() ? std::string() : args[0];
        if (topic == "--man") {
            // Built from the same strings that help prints, so the page and the help texts agree.
            // Their order here is the order of the page's sections.
            const std::string page = tool::manPage(kMainHelp, {{"info", tool::kInfoHelp},
                                                               {"decode", tool::kDecodeHelp},
                                                               {"encode", tool::kEncodeHelp},
                                                               {"help", kHelpHelp},
                                                               {"version", kVersionHelp}});
            std::fputs(page.c_str(), tool::toolOut());
            return 0;
        }
        // 'oskelt help --help' describes help itself. Without a topic the empty string goes
        // through and gives the list of commands, as 'oskelt --help' does.
        return help(topic == "-h" || topic == "--help" ? "help" : topic);
    }
    if (command == "version" || command == "--version") {
        // Tested before the check for surplus arguments, which would otherwise reject 'version
        // --help'.
        if (asksForHelp(args)) {
            return help("version");
        }
        if (!args.empty()) {
            tool::usageError("version takes no arguments, not '" + args[0] + "'");
        }
        std::fprintf(tool::toolOut(), "oskelt 1.0 (OskeltDec version %d)\n",
                     int(oskeltDecGetVersion()));
        return 0;
    }
    // Comes before the commands are told apart, so none of them has to handle the help options
    // itself.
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

// Makes the three set-up calls before any command runs, then turns each exception caught here into
// one message on standard error and an exit status.
int main(int argc, char** argv) {
    tool::sendLibraryLinesToStandardError();
    tool::removeTemporariesOnInterrupt();
    tool::captureAvLog(false);
    int code = 0;
    try {
        code = run(argc, argv);
    } catch (const tool::ToolError& e) {
        std::fprintf(stderr, "oskelt: %s\n", e.what());
        // The hint helps only when the command line was wrong, not when a file was.
        if (e.exitCode() == tool::kExitUsage) {
            std::fprintf(stderr, "Try 'oskelt help' or 'oskelt COMMAND --help'.\n");
        }
        code = e.exitCode();
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, which would otherwise take it and print
        // the library's own wording.
        std::fprintf(stderr, "oskelt: out of memory\n");
        code = tool::kExitFailure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "oskelt: %s\n", e.what());
        code = tool::kExitFailure;
    }
    // Output is buffered, so a full disk may show only at this flush; without the check the tool
    // would report success for lost output. An earlier failure keeps its own status and message.
    if (std::fflush(tool::toolOut()) != 0 && code == 0) {
        std::fprintf(stderr, "oskelt: cannot write standard output\n");
        code = tool::kExitFailure;
    }
    return code;
}
