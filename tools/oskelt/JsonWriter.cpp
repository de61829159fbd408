/*
 * Builds the document by appending to one string. Keys, values and opening brackets first pass
 * through beforeValue, which adds the comma and line break that are due. The stack of levels has
 * one entry for each open object or array, and its depth sets the indent.
 */
#include "oskelt/JsonWriter.h"

#include <cstdio>

namespace tool {

std::string jsonQuote(const std::string& text) {
    std::string q = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
        // character; as unsigned it is copied unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            q += '\\';
            q += c;
        } else if (c == '\n') {
            q += "\\n";
        } else if (c == '\t') {
            q += "\\t";
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            q += escaped;
        } else {
            q += c;
        }
    }
    return q + "\"";
}

void JsonWriter::newline() {
    out_ += '\n';
    out_.append(2 * levels_.size(), ' ');
}

void JsonWriter::beforeValue() {
    // The comma and indent were already written ahead of the key, so its value just follows on the
    // same line.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) {
        return;
    }
    Level& level = levels_.back();
    if (!level.empty) {
        out_ += level.compact ? ", " : ",";
    }
    if (!level.compact) {
        newline();
    }
    level.empty = false;
}

JsonWriter& JsonWriter::key(const std::string& name) {
    beforeValue();
    out_ += jsonQuote(name) + ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(const std::string& text) {
    beforeValue();
    out_ += jsonQuote(text);
    return *this;
}

JsonWriter& JsonWriter::value(int64_t number) {
    beforeValue();
    out_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(bool truth) {
    beforeValue();
    out_ += truth ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::beginObject() {
    beforeValue();
    out_ += '{';
    levels_.push_back(Level{});
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    // Popped before the line break, so that the brace lines up with the line that opened it. An
    // empty object stays "{}".
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) {
        newline();
    }
    out_ += '}';
    return *this;
}

JsonWriter& JsonWriter::beginArray(bool compact) {
    beforeValue();
    out_ += '[';
    levels_.push_back(Level{compact, true});
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    const Level level = levels_.back();
    levels_.pop_back();
    if (!level.empty && !level.compact) {
        newline();
    }
    out_ += ']';
    return *this;
}

} // namespace tool
