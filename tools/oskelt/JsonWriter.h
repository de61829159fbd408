// A small JSON writer for the tool's reports and manifests.
#ifndef OSKELT_TOOL_JSON_WRITER_H
#define OSKELT_TOOL_JSON_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// Writes one JSON document, two-space indented. Arrays begun with
// `compact` keep their elements on one line.
class JsonWriter {
public:
    JsonWriter& key(const std::string& name);
    JsonWriter& value(const std::string& text);
    JsonWriter& value(const char* text) { return value(std::string(text)); }
    JsonWriter& value(int64_t number);
    JsonWriter& value(int32_t number) { return value(int64_t(number)); }
    JsonWriter& value(bool truth);
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray(bool compact = false);
    JsonWriter& endArray();

    // The document with a final newline.
    std::string str() const { return out_ + "\n"; }

private:
    struct Level {
        bool compact = false;
        bool empty = true;
    };
    void beforeValue();
    void newline();

    std::string out_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};

std::string jsonQuote(const std::string& text);

} // namespace tool

#endif // OSKELT_TOOL_JSON_WRITER_H
