// Runs the built oskelt program and captures what it prints.
#ifndef OSKELT_TESTS_TOOLS_TOOL_RUNNER_H
#define OSKELT_TESTS_TOOLS_TOOL_RUNNER_H

#include <string>
#include <vector>

struct ToolResult {
    bool exited = false; // ended by exit(), not by a signal or the timeout
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false;
    std::string out;
    std::string err;

    // For assertion messages.
    std::string describe() const;
};

// Runs oskelt with `args`, standard input from /dev/null, and kills it
// after `timeoutSeconds`.
ToolResult runTool(const std::vector<std::string>& args, int timeoutSeconds = 120);

// Runs oskelt with standard input read from the file `input`.
ToolResult runToolWithInput(const std::vector<std::string>& args, const std::string& input);

// Runs oskelt and sends it SIGINT after `afterMilliseconds` (if it is
// still running), as Ctrl-C would.
ToolResult runToolInterrupted(const std::vector<std::string>& args, int afterMilliseconds);

// Runs `program` (oskelt, or a copy of it elsewhere) with `args` and the
// "NAME=value" entries of `environment` added to the test's own.
ToolResult runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {});

// The names in a directory, without "." and "..", sorted.
std::vector<std::string> listDirectory(const std::string& path);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<unsigned char> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);

#endif // OSKELT_TESTS_TOOLS_TOOL_RUNNER_H
