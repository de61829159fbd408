// Every line of text the library writes, with where it goes. The texts and
// their default destinations are fixed: hosts and their logs may match on
// them. A host may take the lines for the standard streams itself.
// Kept in base, the one layer every other layer may use, so that the image
// decoder and the engine adapter write through the same table.
#ifndef OSKELT_BASE_DIAGNOSTICS_H
#define OSKELT_BASE_DIAGNOSTICS_H

namespace oskelt {

enum class Message {
    kNullDataOrBuffer,       // image decoder: a call without file bytes or output buffer
    kCodecNotOpen,           // image decoder: its decoder object was never opened
    kDecodeError,            // image decoder: the decoder object refused a coded picture
    kEngineError,            // engine adapter: a unit failed to decode
    kVpsHrdUnsupported,      // engine adapter: a VPS with HRD parameters was refused
    kChromaFormatUnsupported // engine adapter: an SPS other than 4:2:0 was refused
};

enum class Destination {
    kStandardOutput,
    kStandardError,
    kEngineLog // the decoding engine's own logger, with its usual prefix
};

struct MessageEntry {
    Destination destination;
    const char* text;
};

const MessageEntry& messageEntry(Message message);

// Writes through the engine's logger; only the engine adapter, which owns
// the engine, can supply one.
using EngineLogWriter = void (*)(void* context, const char* text);

// Writes the message to its destination. kEngineLog messages need the
// engine's writer and context; without them they are dropped.
void emit(Message message, EngineLogWriter engineLog = nullptr, void* engineContext = nullptr);

// The host's logger: lines for the standard streams go to callback(cookie,
// text) instead while one is set; a null callback brings back the streams.
// Lines for the engine's logger stay with it.
using HostLineCallback = void (*)(void* cookie, const char* line);
void setHostLogger(HostLineCallback callback, void* cookie);

// Tests only: send every message to sink instead of its destination; null
// restores the real destinations.
using DiagnosticSink = void (*)(Message message, const char* text);
void setDiagnosticSink(DiagnosticSink sink);

} // namespace oskelt

#endif // OSKELT_BASE_DIAGNOSTICS_H
