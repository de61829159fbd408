#include "base/Diagnostics.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace oskelt {
namespace {

// Indexed by Message.
constexpr MessageEntry kMessages[] = {
    {Destination::kStandardOutput, "pData or pOutBuf is null\n"},
    {Destination::kStandardOutput, "dec codec init unsuccessful\n"},
    {Destination::kStandardOutput, "decode error\n"},
    {Destination::kStandardError, "Error while decoding frame \n"},
    // No line end, on purpose: the refusal always fails the unit, so the
    // "Error while decoding frame \n" above follows at once and ends the
    // line, as the two have always appeared.
    {Destination::kEngineLog, "support for vps_num_hrd_parameters != 0"},
    {Destination::kEngineLog, "chroma_format_idc != 1\n"},
};

std::atomic<DiagnosticSink> gSink{nullptr};

struct HostLogger {
    HostLineCallback callback = nullptr;
    void* cookie = nullptr;
};
// Callback and cookie change together; the lock is never held while the
// host's callback runs.
std::mutex gHostLoggerMutex;
HostLogger gHostLogger;

HostLogger currentHostLogger() {
    std::lock_guard<std::mutex> lock(gHostLoggerMutex);
    return gHostLogger;
}

} // namespace

const MessageEntry& messageEntry(Message message) {
    return kMessages[static_cast<int>(message)];
}

void emit(Message message, EngineLogWriter engineLog, void* engineContext) {
    const MessageEntry& entry = messageEntry(message);
    if (DiagnosticSink sink = gSink.load(std::memory_order_acquire)) {
        sink(message, entry.text);
        return;
    }
    if (entry.destination != Destination::kEngineLog) {
        const HostLogger host = currentHostLogger();
        if (host.callback != nullptr) {
            host.callback(host.cookie, entry.text);
            return;
        }
    }
    switch (entry.destination) {
    case Destination::kStandardOutput:
        std::fputs(entry.text, stdout);
        break;
    case Destination::kStandardError:
        std::fputs(entry.text, stderr);
        break;
    case Destination::kEngineLog:
        if (engineLog != nullptr)
            engineLog(engineContext, entry.text);
        break;
    }
}

void setHostLogger(HostLineCallback callback, void* cookie) {
    std::lock_guard<std::mutex> lock(gHostLoggerMutex);
    gHostLogger = HostLogger{callback, callback != nullptr ? cookie : nullptr};
}

void setDiagnosticSink(DiagnosticSink sink) {
    gSink.store(sink, std::memory_order_release);
}

} // namespace oskelt
