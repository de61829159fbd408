// oskelt decode: frames to PNG, JPEG, WebP, PPM/PAM or TIFF, or every frame
// to a directory of PNGs or an animation; several files in one run.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "oskelt/CommandLine.h"
#include "oskelt/Commands.h"
#include "oskelt/DecodeFile.h"
#include "oskelt/FileIo.h"
#include "oskelt/OskeltImage.h"
#include "oskelt/OutputFormat.h"
#include "oskelt/Progress.h"
#include "oskelt/ToolError.h"
#include "oskelt/ToolOutput.h"

namespace tool {

// The ranges and defaults quoted here are plain text that nothing ties to the code, so a limit
// changed in parseOptions has to be changed here as well.
const char* const kDecodeHelp =
    "usage: oskelt decode FILE -o OUT [--frame N] [--size S | --fit WxH] [options]\n"
    "       oskelt decode FILE --all -o DIR/|OUT.gif|OUT.apng|OUT.webp [options]\n"
    "       oskelt decode FILE... -o DIR/ [--format F] [--all] [-j N] [options]\n"
    "\n"
    "Decodes one frame (default frame 0) into the format OUT's extension names:\n"
    ".png, .jpg/.jpeg, .webp, .ppm, .pam, .tif/.tiff, or .gif/.apng (a one-frame\n"
    "file). Alpha is kept where the format holds it (not in JPEG or PPM).\n"
    "FILE '-' reads the Oskelt file from standard input.\n"
    "'-o -' writes PNG to standard output, or the still format of --format;\n"
    "--format also names the format of an OUT without an extension (a FIFO, a\n"
    "device, which get PNG without it). A frame of an animation written to\n"
    ".gif, .apng or .webp needs --frame N or --all.\n"
    "\n"
    "With --all, writes every frame: into a directory as frame_00000.png, ... plus\n"
    "manifest.json (each frame's file and delay; frame files that the earlier\n"
    "manifest.json there lists and this run does not write are removed, no\n"
    "others), or as one animated GIF, APNG or WebP with the\n"
    "frames' timing. GIF keeps alpha as on/off transparency and times frames in\n"
    "1/100 s: start times are rounded, so the total stays right, and frames\n"
    "that would be shown for less than 2/100 s (which players stretch) are left\n"
    "out, with a warning. WebP is lossy at --quality unless --lossless.\n"
    "\n"
    "With several FILEs (or one FILE and -o DIR/), each is written into DIR as\n"
    "NAME.png (or the format of --format; with --all, NAME/ or NAME.gif ...).\n"
    "\n"
    "Files are written whole or not at all: a failed or interrupted run leaves\n"
    "existing files as they were. A replaced file keeps its mode (and, run as\n"
    "root, its owner); one with several hard links is rewritten in place once\n"
    "the new contents are complete, so every link sees them. A symbolic link is\n"
    "followed; a device, a FIFO or a socket is written through.\n"
    "\n"
    "  -o, --output PATH   where to write (required, once)\n"
    "  --frame N           the frame to decode (0 is the first)\n"
    "  --all               every frame\n"
    "  --size S            output size: WxH, or Wx / xH keeping the aspect ratio\n"
    "  --fit WxH           the largest size within WxH keeping the aspect ratio\n"
    "                      (never enlarged)\n"
    "  --format F          png, jpg, webp, ppm, pam, tiff, gif or apng: the format\n"
    "                      of the files written into DIR/ (default png), of '-o -'\n"
    "                      or of OUT, whatever its name\n"
    "  -q, --quality Q     quality 0 to 100, each step counting up to 100: JPEG\n"
    "                      (libjpeg's scale, as cjpeg; default 90; full-resolution\n"
    "                      colour from 90 up), lossy WebP (default 75, as cwebp)\n"
    "  --lossless          WebP: keep the decoded pixels exactly\n"
    "  --png-level L       PNG compression, 0 (fastest) to 9 (smallest), default 1\n"
    "  --loop N            animations: play N times, 0 for ever (default)\n"
    "  --premultiplied     colour premultiplied by alpha (PNG, PAM, TIFF)\n"
    "  --strip             leave out the image's EXIF, ICC profile and XMP, which\n"
    "                      are otherwise written to PNG, APNG, JPEG, WebP and TIFF\n"
    "                      (GIF, PPM and PAM hold none)\n"
    "  --delay-unit U      what one delay step lasts: [N]us, [N]ms, [N]cs or [N]s,\n"
    "                      e.g. ms (the default), cs, 10us; the file stores delays\n"
    "                      without a unit, and milliseconds is the tool's\n"
    "                      convention\n"
    "  -j, --jobs N        decode N files at once (default: one per processor)\n"
    "  --threads N         threads decoding each file, 0 for one per processor (at\n"
    "                      most 16): the default is 0 for one file of a megapixel\n"
    "                      or more, else 1 (several files: -j decodes them at\n"
    "                      once); the pictures are the same\n"
    "  --quiet             print nothing but errors and warnings\n";

namespace {

// The command line after parsing. `request` is what decodeFile needs for each input; the other
// fields serve only to plan and run the jobs. The two "given" flags exist because the value alone
// cannot tell: Png is both the default and a valid choice, and 0 is a valid --threads. `jobs`
// needs no flag, since -j starts at 1 and 0 can stand for "not given".
struct DecodeOptions {
    std::vector<std::string> inputs;
    std::string output;
    bool formatGiven = false;
    OutputFormat format = OutputFormat::Png;
    int jobs = 0;
    bool threadsGiven = false;
    DecodeRequest request;
};

// Puts a dot before the name and looks it up as an extension, so --format accepts the same
// spellings as output names do: "jpg" is looked up as ".jpg".
OutputFormat parseFormat(const std::string& name) {
    OutputFormat f = OutputFormat::Png;
    if (!outputFormatOf("." + name, f)) {
        usageError("--format must name one of " + knownExtensions() + " (without the dot), not '" +
                   name + "'");
    }
    return f;
}

// Reads the arguments from left to right, so files and options may be mixed in any order. A
// repeated option replaces its earlier value, except that -o and --size/--fit are refused the
// second time. Checks that need the whole command line, such as --frame against --all, wait until
// the loop has ended.
DecodeOptions parseOptions(const std::vector<std::string>& args) {
    ArgCursor cursor(args);
    DecodeOptions o;
    DecodeRequest& q = o.request;
    bool sizeGiven = false;
    while (!cursor.done()) {
        const std::string arg = cursor.take();
        if (arg == "-o" || arg == "--output") {
            const std::string v = cursor.value(arg);
            // An empty path is refused below, so a non-empty output can only mean that -o was seen
            // before. That refusal also protects namesDirectory, which reads the last character of
            // the path.
            if (!o.output.empty()) {
                usageError("decode: -o given twice ('" + o.output + "' and '" + v + "')");
            }
            if (v.empty()) {
                usageError("decode: " + arg + " needs a path");
            }
            o.output = v;
        } else if (arg == "--frame") {
            // The upper bound keeps the cast to int32_t exact. frameGiven tells an explicit
            // "--frame 0" from the default frame 0, which decodeOne treats differently for
            // animations.
            q.frame = int32_t(parseInteger(cursor.value(arg), 0, 65535, "--frame"));
            q.frameGiven = true;
        } else if (arg == "--size" || arg == "--fit") {
            if (sizeGiven) {
                usageError("decode: give one of --size and --fit, once");
            }
            sizeGiven = true;
            // Both options share this call: the option's name selects the fit behaviour and also
            // goes into the error message.
            q.size = parseSizeRequest(cursor.value(arg), arg == "--fit", 0xFFFFFF, arg);
        } else if (arg == "--strip") {
            cursor.noValue(arg);
            q.settings.strip = true;
        } else if (arg == "--premultiplied") {
            cursor.noValue(arg);
            q.premultiplied = true;
        } else if (arg == "--all") {
            cursor.noValue(arg);
            q.all = true;
        } else if (arg == "--delay-unit") {
            q.delayUnit = parseDelayUnit(cursor.value(arg));
        } else if (arg == "--format") {
            o.format = parseFormat(cursor.value(arg));
            o.formatGiven = true;
        } else if (arg == "-q" || arg == "--quality") {
            q.settings.quality = int(parseInteger(cursor.value(arg), 0, 100, "--quality"));
        } else if (arg == "--lossless") {
            cursor.noValue(arg);
            q.settings.lossless = true;
        } else if (arg == "--png-level") {
            q.settings.pngLevel = int(parseInteger(cursor.value(arg), 0, 9, "--png-level"));
        } else if (arg == "--loop") {
            q.settings.plays = int(parseInteger(cursor.value(arg), 0, 65535, "--loop"));
        } else if (arg == "-j" || arg == "--jobs") {
            o.jobs = int(parseInteger(cursor.value(arg), 1, 1024, "--jobs"));
        } else if (arg == "--threads") {
            q.threads = int32_t(parseInteger(cursor.value(arg), 0, 16, "--threads"));
            o.threadsGiven = true;
        } else if (arg == "--quiet") {
            // Quiet mode is set for the whole process at once and is not part of the returned
            // options.
            cursor.noValue(arg);
            setQuiet(true);
        } else if (ArgCursor::isOption(arg)) {
            // Tested after the known options, so what still looks like an option here is unknown.
            // A lone "-" is not an option and falls through to the inputs as standard input.
            usageError("decode: unknown option " + arg);
        } else {
            o.inputs.push_back(arg);
        }
    }
    if (o.inputs.empty()) {
        usageError("decode: FILE is missing");
    }
    if (o.output.empty()) {
        usageError("decode: -o OUT is missing");
    }
    if (q.all && q.frameGiven) {
        usageError("decode: --frame and --all exclude each other");
    }
    return o;
}

// A trailing slash is enough even when the directory does not exist yet; without one, the path
// must already be a directory. The path must not be empty, because back() on an empty string is
// undefined.
bool namesDirectory(const std::string& path) {
    return path.back() == '/' || isDirectory(path);
}

// The file name without its directory and last extension: "in/photo.v2.osk" gives "photo.v2". A
// dot in first place is kept, so ".osk" stays ".osk" instead of becoming empty, and "-" stays "-".
std::string stemOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    return name;
}

// One file to decode and where its output goes.
struct Job {
    std::string input;
    DecodeTarget target;
};

// `given`: the format of --format, else null (the name's extension decides).
DecodeTarget targetFor(const std::string& output, const DecodeRequest& q,
                       const OutputFormat* given) {
    // The cases run from the most explicit to the least: standard output, then --format, then the
    // extension, then a frame directory, then a device or FIFO. What none of them settles is a
    // usage error.
    DecodeTarget t;
    t.path = output;
    if (output == "-") {
        if (q.all) {
            usageError("decode: --all writes a directory or an animation file, not standard "
                       "output");
        }
        t.format = given != nullptr ? *given : OutputFormat::Png;
        // WebP passes this test because --all was refused above, so it can only be a still here.
        if (t.format == OutputFormat::Gif || t.format == OutputFormat::Apng) {
            usageError("decode: standard output takes the still formats (png, jpg, webp, ppm, "
                       "pam, tiff), not " +
                       std::string(formatName(t.format)));
        }
        return t;
    }
    if (given != nullptr) {
        // A name without an extension: a device, a FIFO, /proc/self/fd/N.
        t.format = *given;
        // Directories do not get here: planJobs sends a directory given together with --format
        // down its own path, which passes null for `given`.
        if (q.all && !holdsAnimation(t.format)) {
            usageError("decode: with --all, -o takes DIR/ or a .gif, .apng or .webp file");
        }
        return t;
    }
    const bool known = outputFormatOf(output, t.format);
    // With --all, an output without a known extension has to be a directory for numbered frames.
    // planJobs relies on this branch by passing paths such as "out/clip/", where the slash is
    // enough although the directory may not exist yet.
    if (q.all && !known) {
        if (!namesDirectory(output)) {
            usageError("decode: with --all, -o takes DIR/ (ending in '/') or a .gif, .apng or "
                       ".webp file, not '" +
                       output + "'");
        }
        t.frameDirectory = true;
        return t;
    }
    struct stat st {};
    // stat() follows symbolic links, so a link to a device counts as the device. A missing path or
    // a regular file without a known extension goes on to the error below.
    if (!known && !q.all && stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISDIR(st.st_mode)) {
        // A device or a FIFO named without an extension: PNG, as for '-o -'.
        t.format = OutputFormat::Png;
        return t;
    }
    if (!known) {
        usageError("decode: cannot tell the format of '" + output +
                   "'; known extensions: " + knownExtensions() + " (or give --format)");
    }
    if (q.all && !holdsAnimation(t.format)) {
        usageError("decode: " + output +
                   " holds one picture; with --all, -o takes DIR/ or a "
                   ".gif, .apng or .webp file");
    }
    return t;
}

// Makes one job for each input. Every target is worked out before anything is decoded, so a usage
// error about the last file stops the run before the first one is written.
std::vector<Job> planJobs(const DecodeOptions& o) {
    const DecodeRequest& q = o.request;
    std::vector<Job> jobs;
    OutputFormat named = OutputFormat::Png;
    // A known extension is refused with several files, since "-o out.png" would otherwise become a
    // directory of that name. `named` only receives the lookup's result and is not used further.
    if (o.inputs.size() > 1 && (o.output == "-" || outputFormatOf(o.output, named))) {
        usageError("decode: with several FILEs, -o takes a directory (DIR/), not '" + o.output +
                   "'");
    }
    // Several files always go into a directory, made when missing.
    const bool intoDirectory =
        o.inputs.size() > 1 ||
        (o.output != "-" && namesDirectory(o.output) && (!q.all || o.formatGiven));
    // One file with --all and a directory but no --format also comes here, and its frames go
    // straight into that directory. "a.osk --all -o out/" writes out/frame_00000.png, whereas
    // adding "--format png" makes it out/a/frame_00000.png.
    if (!intoDirectory) {
        jobs.push_back(
            Job{o.inputs[0], targetFor(o.output, q, o.formatGiven ? &o.format : nullptr)});
        return jobs;
    }
    std::vector<std::string> taken;
    for (const std::string& input : o.inputs) {
        const std::string stem = stemOf(input);
        // With --all, a still format cannot hold the frames in one file, so each input gets a
        // directory of its own, marked by the trailing slash that targetFor looks for.
        const bool frames = q.all && !holdsAnimation(o.format);
        const std::string path =
            joinPath(o.output, stem + (frames ? std::string("/") : extensionFor(o.format)));
        // Inputs from different directories can share a stem: x/a.osk and y/a.osk would both
        // become out/a.png. Refusing this keeps one result from replacing the other and two
        // workers from writing the same path.
        for (const std::string& t : taken) {
            if (t == path) {
                usageError("decode: two FILEs would both write " + path);
            }
        }
        taken.push_back(path);
        // Null is passed for the format because the path just built already carries it, as an
        // extension or as a trailing slash.
        jobs.push_back(Job{input, targetFor(path, q, nullptr)});
    }
    return jobs;
}

// hardware_concurrency() may return 0 when the count is not known; one job is used then.
int defaultJobs() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(n);
}

} // namespace

// Parses and plans first, then takes one of two routes. With a single job, an error leaves this
// function as an exception. With several, each worker reports its own errors and carries on with
// the next file, and the exit code tells whether one of them failed.
int runDecode(const std::vector<std::string>& args) {
    const DecodeOptions o = parseOptions(args);
    const std::vector<Job> jobs = planJobs(o);
    // planJobs lets "-" through for a single input only, so this concerns the one-job route. The
    // terminal is checked before decoding, so a refused run has done no work.
    if (o.output == "-") {
        if (toolOutIsTerminal()) {
            usageError("decode: refusing to write image data to a terminal; redirect it or use -o "
                       "FILE");
        }
        setStdoutCarriesData();
    }
    if (jobs.size() == 1) {
        // One file: a user waits for it, so every processor works on it
        // when it is large enough to gain from them.
        DecodeRequest request = o.request;
        // An explicit --threads wins, including 0; only without it does the picture's size decide.
        if (!o.threadsGiven) {
            request.threads = kThreadsForSize;
        }
        decodeFile(jobs[0].input, jobs[0].target, request, true);
        return 0;
    }
    // Made once before the workers start, so they all find it in place.
    makeDirectories(o.output);
    // There are no more workers than files: 3 files on 8 processors use 3 threads, and -j 2 makes
    // it 2.
    const int threads =
        int(std::min<size_t>(size_t(o.jobs > 0 ? o.jobs : defaultJobs()), jobs.size()));
    // The workers share these counters without a lock. Each next++ hands out a different index, so
    // no file is decoded twice, and a worker stops when its index is past the end: with 3 jobs, 0,
    // 1 and 2 are work and 3 ends the loop.
    std::atomic<size_t> next{0};
    std::atomic<int64_t> done{0};
    std::atomic<int> failed{0};
    Progress progress("decoding files", int64_t(jobs.size()));
    std::mutex errorMutex;
    // Exceptions are caught inside the loop because one that escaped a std::thread function would
    // end the process through std::terminate, and because a bad file must not stop the others.
    auto work = [&]() {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            try {
                decodeFile(jobs[i].input, jobs[i].target, o.request, false);
            } catch (const ToolError& e) {
                // The lock keeps ending the progress display and printing the message together
                // when two workers fail at the same time.
                std::lock_guard<std::mutex> lock(errorMutex);
                progress.finish();
                std::fprintf(stderr, "oskelt: %s\n", e.what());
                ++failed;
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(errorMutex);
                progress.finish();
                // Unlike the handler above, this one adds the input's name, because a standard
                // exception such as bad_alloc does not say which file it concerns.
                std::fprintf(stderr, "oskelt: %s: %s\n", jobs[i].input.c_str(), e.what());
                ++failed;
            }
            // Failed files count as done too, so the display still reaches the total.
            progress.update(++done);
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread is a worker as well: 4 threads means 3 in the pool
    // and this one.
    for (int t = 1; t < threads; ++t) {
        pool.emplace_back(work);
    }
    work();
    // The workers use this function's locals by reference, so they must all have ended before it
    // returns. Only after the joins is the failure count final.
    for (std::thread& t : pool) {
        t.join();
    }
    progress.finish();
    // With 5 files and 2 failures this reports 3 of 5 and returns kExitFailure.
    const int bad = failed.load();
    report("decoded " + std::to_string(jobs.size() - size_t(bad)) + " of " +
           std::to_string(jobs.size()) + " files into " + o.output);
    return bad == 0 ? 0 : kExitFailure;
}

} // namespace tool
