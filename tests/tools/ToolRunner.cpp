/*
 * Starts a program as a child process, gives it a file as standard input, collects its two output
 * streams through pipes and reports how it ended. The run functions differ just in what they hand
 * to runToolWith, which does the work: build arguments and environment, fork, exec, poll both
 * pipes under one deadline, then reap the child and fill a ToolResult. A child that fails, crashes
 * or hangs is a result for the caller to judge; an exception from a run means that no child was
 * forked. The other helpers give tests scratch directories, directory listings and whole-file
 * reads and writes.
 */
#include "tools/ToolRunner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

std::string ToolResult::describe() const {
    std::string d;
    // The timeout is tested first: a child killed at the deadline also has signal set to SIGKILL
    // and would otherwise read as a crash.
    if (timedOut) {
        d = "timed out";
    } else if (!exited) {
        d = "killed by signal " + std::to_string(signal);
    } else {
        d = "exit code " + std::to_string(exitCode);
    }
    return d + "\n--- stderr:\n" + err + "--- stdout (" + std::to_string(out.size()) +
           " bytes):\n" + out.substr(0, 2000);
}

namespace {

// Declared ahead of the wrappers because its body stands further down; the default arguments live
// here and must not be repeated there. A negative interruptAfterMs means that no SIGINT is sent.
ToolResult runToolWith(const std::vector<std::string>& args, int timeoutSeconds,
                       int interruptAfterMs, const std::string& input = "/dev/null",
                       const std::string& program = OSKELT_TOOL_PATH,
                       const std::vector<std::string>& environment = {});

} // namespace

ToolResult runTool(const std::vector<std::string>& args, int timeoutSeconds) {
    return runToolWith(args, timeoutSeconds, -1);
}

ToolResult runToolWithInput(const std::vector<std::string>& args, const std::string& input) {
    return runToolWith(args, 120, -1, input);
}

ToolResult runToolInterrupted(const std::vector<std::string>& args, int afterMilliseconds) {
    return runToolWith(args, 120, afterMilliseconds);
}

ToolResult runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment) {
    return runToolWith(args, 120, -1, "/dev/null", program, environment);
}

// A directory that cannot be opened gives an empty list. readdir promises no order, so the names
// are sorted to let tests compare them with a fixed list.
std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

ToolResult runToolWith(const std::vector<std::string>& args, int timeoutSeconds,
                       int interruptAfterMs, const std::string& input, const std::string& program,
                       const std::vector<std::string>& environment) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Everything the child needs is made before the fork: a test may run
    // threads of its own (a FIFO's reader), and a lock one of them held at
    // the fork stays locked in the child, so the child allocates nothing
    // before exec.
    // In sanitizer builds, leaks inside x265 are not the tool's; the report
    // of suppressed ones would only clutter standard error.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    std::vector<std::string> settings = environment;
    // The caller's own options stay in front, joined by a colon: "verbosity=1" becomes
    // "verbosity=1:suppressions=...". When the variable is unset or empty, no stray colon is
    // written.
    settings.push_back("LSAN_OPTIONS=" + std::string(lsan != nullptr ? lsan : "") +
                       (lsan != nullptr && *lsan != '\0' ? ":" : "") +
                       "suppressions=" OSKELT_LSAN_SUPPRESSIONS ":print_suppressions=0");
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The "=" belongs to the comparison below, so that a setting "PATHS=x" does not displace
        // the inherited "PATH=/bin". Inherited entries that a setting replaces are left out, since
        // a name listed twice would leave the choice to the child.
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced =
            std::any_of(settings.begin(), settings.end(), [&](const std::string& setting) {
                return setting.compare(0, name.size() + 1, name + "=") == 0;
            });
        if (!replaced) {
            variables.push_back(entry);
        }
    }
    variables.insert(variables.end(), settings.begin(), settings.end());
    std::vector<char*> envp;
    for (std::string& v : variables) {
        // envp points into the strings of variables, as argv does into tool and copies below; none
        // of them may change between here and execve.
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    std::string tool = program;
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    argv.push_back(tool.data());
    for (std::string& a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        const int in = open(input.c_str(), O_RDONLY);
        dup2(in, STDIN_FILENO);
        // dup2 must come before execve, which keeps open descriptors: the new program finds the
        // pipes in place as its standard streams.
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(errPipe[0]);
        execve(tool.c_str(), argv.data(), envp.data());
        // Reached just when execve fails. _exit skips the exit handlers and buffered output the
        // child inherited from the test process; the caller sees exit code 127.
        _exit(127);
    }
    // The parent gives up its write ends; while it held them, read would never report the end of
    // the output and the loop would run into the deadline.
    close(outPipe[1]);
    close(errPipe[1]);
    ToolResult r;
    const auto started = std::chrono::steady_clock::now();
    // True also when no interrupt is wanted, so the loop needs one test for "nothing left to
    // send".
    bool interrupted = interruptAfterMs < 0;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    // Runs until both streams have ended. Both are drained together, because a child blocked on a
    // full standard error pipe would never finish its standard output.
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        int wait = int(left.count());
        if (!interrupted) {
            const auto due = started + std::chrono::milliseconds(interruptAfterMs);
            const auto untilDue = std::chrono::duration_cast<std::chrono::milliseconds>(
                due - std::chrono::steady_clock::now());
            if (untilDue.count() <= 0) {
                kill(pid, SIGINT);
                interrupted = true;
            } else {
                // Sleeps no longer than to the nearer event: with 5000 ms left and the interrupt
                // due in 200 ms, poll waits 200 ms, returns with nothing to read, and the next
                // round sends SIGINT.
                wait = std::min(wait, int(untilDue.count()));
            }
        }
        if (poll(fds, 2, wait) < 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buf[65536];
                const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    close(fds[i].fd);
                    // poll skips negative descriptors, so the ended stream stays in the array
                    // without waking the loop again.
                    fds[i].fd = -1;
                    --open;
                } else {
                    sinks[i]->append(buf, size_t(n));
                }
            }
        }
    }
    // Closes what is still open when the loop was left early; ended streams are already marked -1.
    for (pollfd& f : fds) {
        if (f.fd >= 0) {
            close(f.fd);
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // After a timeout, exited stays false and exitCode stays -1, even if the child managed to exit
    // just before the kill.
    if (!r.timedOut && WIFEXITED(status)) {
        r.exited = true;
        r.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    return r;
}

} // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/oskelt-tool-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    const std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not remove %s\n", path_.c_str());
    }
}

std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take the bytes as they are, whitespace included. A file that cannot
    // be opened reads as empty.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
