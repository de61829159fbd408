// Reads single fields out of the tool's JSON output: enough to check a
// report without a JSON library. Keys are matched as "key": anywhere in the
// text, so tests ask only for keys that occur once.
#ifndef OSKELT_TESTS_TOOLS_JSON_FIELDS_H
#define OSKELT_TESTS_TOOLS_JSON_FIELDS_H

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

inline size_t jsonValueAt(const std::string& json, const std::string& key) {
    const std::string quoted = "\"" + key + "\":";
    const size_t at = json.find(quoted);
    if (at == std::string::npos || json.find(quoted, at + 1) != std::string::npos) {
        throw std::runtime_error("key " + key + " missing or not unique");
    }
    size_t v = at + quoted.size();
    while (v < json.size() && json[v] == ' ') {
        ++v;
    }
    return v;
}

inline int64_t jsonInt(const std::string& json, const std::string& key) {
    const size_t v = jsonValueAt(json, key);
    char* end = nullptr;
    const long long n = std::strtoll(json.c_str() + v, &end, 10);
    if (end == json.c_str() + v) {
        throw std::runtime_error("key " + key + " holds no number");
    }
    return n;
}

inline bool jsonBool(const std::string& json, const std::string& key) {
    const size_t v = jsonValueAt(json, key);
    if (json.compare(v, 4, "true") == 0) {
        return true;
    }
    if (json.compare(v, 5, "false") == 0) {
        return false;
    }
    throw std::runtime_error("key " + key + " holds no truth value");
}

inline std::string jsonString(const std::string& json, const std::string& key) {
    const size_t v = jsonValueAt(json, key);
    if (json[v] != '"') {
        throw std::runtime_error("key " + key + " holds no string");
    }
    const size_t end = json.find('"', v + 1);
    return json.substr(v + 1, end - v - 1);
}

// The numbers of an array of numbers.
inline std::vector<int64_t> jsonIntArray(const std::string& json, const std::string& key) {
    size_t v = jsonValueAt(json, key);
    if (json[v] != '[') {
        throw std::runtime_error("key " + key + " holds no array");
    }
    std::vector<int64_t> out;
    ++v;
    for (;;) {
        while (v < json.size() && (json[v] == ' ' || json[v] == ',' || json[v] == '\n')) {
            ++v;
        }
        if (v >= json.size() || json[v] == ']') {
            return out;
        }
        char* end = nullptr;
        out.push_back(std::strtoll(json.c_str() + v, &end, 10));
        if (end == json.c_str() + v) {
            throw std::runtime_error("array " + key + " holds a non-number");
        }
        v = size_t(end - json.c_str());
    }
}

// Every value of `key` in order (for keys repeated inside array elements).
inline std::vector<int64_t> jsonIntsOfKey(const std::string& json, const std::string& key) {
    const std::string quoted = "\"" + key + "\":";
    std::vector<int64_t> out;
    for (size_t at = json.find(quoted); at != std::string::npos; at = json.find(quoted, at + 1)) {
        out.push_back(std::strtoll(json.c_str() + at + quoted.size(), nullptr, 10));
    }
    return out;
}

#endif // OSKELT_TESTS_TOOLS_JSON_FIELDS_H
