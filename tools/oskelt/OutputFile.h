// Outputs that appear whole or not at all.
//
// Every regular file the tool writes is first written to a temporary file
// beside its destination and put in place only when it is complete, so a
// failed or interrupted run leaves an existing file as it was and no half
// file behind; the replaced file's mode, owner and hard links are kept
// (see Destination.h). Devices, FIFOs and other special files are written
// through once the new contents are complete. An interrupt (SIGINT, SIGTERM, SIGHUP) removes the
// temporary files that are open at that moment.
#ifndef OSKELT_TOOL_OUTPUT_FILE_H
#define OSKELT_TOOL_OUTPUT_FILE_H

#include <string>

namespace tool {

// Call once, early in main (before any thread): sets up the removal of
// temporary files on interrupt.
void removeTemporariesOnInterrupt();

class OutputFile {
public:
    // Creates the temporary file for `destination`; failure names it.
    explicit OutputFile(const std::string& destination);
    // Removes the temporary file unless commit() ran.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Where to write: an empty file, created with mode 0666 less umask.
    const std::string& temporaryPath() const { return temporary_; }
    const std::string& destination() const { return destination_; }
    // Puts the temporary file in place of the destination.
    void commit();

private:
    std::string destination_;
    std::string target_; // the destination with its links followed
    std::string temporary_;
    int slot_ = -1;
    bool committed_ = false;
};

} // namespace tool

#endif // OSKELT_TOOL_OUTPUT_FILE_H
