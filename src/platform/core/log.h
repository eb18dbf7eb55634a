// core/log: the debug log, the error channel and the run trace.
//
// Debug log lines are the game's own fixed texts, written as they are; they
// go to standard output (when enabled), to every listener and to the trace.
// Errors (scene-data faults, bad scripts) go to standard error and the trace,
// never to the debug log. The trace is one JSON object per line with the
// frame number and unscaled time of the frame that emitted it.
//
// Thread-safe: any thread may write; lines keep their order of arrival.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace rl::core::log {

// One debug log line, exactly `text`.
void line(std::string_view text);
// One error line: to standard error and the trace as an "error" event.
void error(std::string_view text);

// Already-encoded JSON, written into a trace event as it is.
struct RawJson {
    std::string text;
};
// A value in a trace event.
using TraceValue = std::variant<std::string, std::string_view, const char*, int64_t, int, double, bool, RawJson>;
struct TraceField {
    std::string_view key;
    TraceValue value;
};
// Writes {"frame":F,"t":T,"event":EVENT, fields...} to the trace, if one is open.
void trace(std::string_view event, std::initializer_list<TraceField> fields);

// A tap on the trace events named `event`: it gets each one's fields as they
// are written (",\"key\":value..." after the event's name), on the writing
// thread under the log's lock, so it must not write to the log itself. One tap
// at a time; an empty function removes it. (A record keeps the bot's notes.)
using TraceTap = std::function<void(std::string_view event, std::string_view fields)>;
void setTraceTap(std::string_view event, TraceTap tap);
// Writes a trace event with fields already encoded as a tap got them.
void traceEncoded(std::string_view event, std::string_view fields);

// Listeners get every debug log line (isError false) and error (isError true).
using Listener = std::function<void(std::string_view text, bool isError)>;
// Adds `listener`, called on the writing thread under the log's lock (so it must
// not write to the log itself); returns its id.
int addListener(Listener listener);
// Removes the listener `id`; unknown ids are ignored. No call to it follows the return.
void removeListener(int id);

// Output switches, set by the executable.
void setStdout(bool enabled);            // debug lines to standard output (default off)
void setStderr(bool enabled);            // errors to standard error (default on)
bool openTrace(const std::string& path); // false if the file cannot be written
// Flushes and closes the trace. (The executable keeps its log file through a listener.)
void closeFiles();
// The frame and unscaled time stamped on trace events (set by the frame loop).
void setClock(uint64_t frame, double unscaledTime);

// Escapes `text` as a JSON string literal, quotes included.
std::string jsonQuote(std::string_view text);

} // namespace rl::core::log
