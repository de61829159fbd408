#include "oskelt/PreviousManifest.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "oskelt/FileIo.h"

namespace tool {

namespace {

// Exactly frame_ + five digits + .png: a manifest edited by hand (or not
// ours) can name nothing else, and no path outside the folder.
bool isFrameFileName(const std::string& name) {
    return name.size() == 15 && name.compare(0, 6, "frame_") == 0 &&
           name.compare(11, 4, ".png") == 0 && name.find_first_not_of("0123456789", 6) == 11;
}

} // namespace

std::set<std::string> previousFrameFiles(const std::string& dir) {
    std::set<std::string> names;
    std::ifstream in(joinPath(dir, "manifest.json"), std::ios::binary);
    if (!in) {
        return names;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const nlohmann::json manifest = nlohmann::json::parse(text, nullptr, false);
    if (!manifest.is_object() || !manifest.contains("frames") || !manifest["frames"].is_array()) {
        return names;
    }
    for (const nlohmann::json& frame : manifest["frames"]) {
        if (frame.is_object() && frame.contains("file") && frame["file"].is_string()) {
            const std::string name = frame["file"].get<std::string>();
            if (isFrameFileName(name)) {
                names.insert(name);
            }
        }
    }
    return names;
}

} // namespace tool
