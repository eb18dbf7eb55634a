/*
 * Sends log lines, errors and trace events to their outputs from one shared State, whose mutex
 * each entry point takes first. line and error write to their stream, then to the trace, then to
 * the listeners. Trace events pass through writeTrace, which encodes the fields, and then
 * writeEncoded, which serves the tap and the file; traceEncoded enters at that second step because
 * its fields are already text.
 */
#include "platform/core/log.h"

#include "platform/core/format.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace rl::core::log {

namespace {

struct State {
    std::recursive_mutex mutex; // listeners may log from inside a callback
    // Ordered by id, and ids only grow, so listeners are called in the order they were added.
    std::map<int, Listener> listeners;
    int nextId = 1;
    bool toStdout = false;
    bool toStderr = true;
    FILE* trace = nullptr;
    uint64_t frame = 0;
    double time = 0;
    std::string tapEvent;
    TraceTap tap;
};

State& state() {
    static State s;
    return s;
}

// Appends one value as JSON text. RawJson goes in unquoted, so it must already be valid JSON; the
// last branch takes the three string types, and a const char* there must not be null.
void appendValue(std::string& out, const TraceValue& v) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) {
                out += x ? "true" : "false";
            } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, int>) {
                out += std::to_string(x);
            } else if constexpr (std::is_same_v<T, double>) {
                out += formatGeneral(x);
            } else if constexpr (std::is_same_v<T, RawJson>) {
                out += x.text;
            } else {
                out += jsonQuote(std::string_view(x));
            }
        },
        v);
}

// Expects fields to be empty or to start with a comma, since it is pasted straight after the event
// name: frame 3, time 0.5, event "log" and ,"text":"hi" give
// {"frame":3,"t":0.5,"event":"log","text":"hi"}.
void writeEncoded(State& s, std::string_view event, std::string_view fields) {
    // Comes before the file check, so a tap works with no trace open.
    if (s.tap && event == s.tapEvent) s.tap(event, fields);
    if (!s.trace) return;
    std::string out =
        "{\"frame\":" + std::to_string(s.frame) + ",\"t\":" + formatGeneral(s.time) + ",\"event\":" + jsonQuote(event);
    out += fields;
    out += "}\n";
    std::fwrite(out.data(), 1, out.size(), s.trace);
    // Flushed after each event, so events already written are not left in the process's buffer if
    // the run dies.
    std::fflush(s.trace);
}

void writeTrace(State& s, std::string_view event, std::initializer_list<TraceField> fields) {
    // Skips the encoding work when nobody would receive it.
    if (!s.trace && !s.tap) return;
    std::string out;
    for (const auto& f : fields) {
        out += ',';
        out += jsonQuote(f.key);
        out += ':';
        appendValue(out, f.value);
    }
    writeEncoded(s, event, out);
}

} // namespace

std::string jsonQuote(std::string_view text) {
    std::string out = "\"";
    // Unsigned, so that bytes of 0x80 and above do not turn negative and get caught by the
    // control-character test; UTF-8 text passes through unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

void line(std::string_view text) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.toStdout) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    writeTrace(s, "log", {{"text", text}});
    for (auto& [id, listener] : s.listeners)
        listener(text, false);
}

void error(std::string_view text) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.toStderr) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputc('\n', stderr);
    }
    writeTrace(s, "error", {{"text", text}});
    for (auto& [id, listener] : s.listeners)
        listener(text, true);
}

void trace(std::string_view event, std::initializer_list<TraceField> fields) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    writeTrace(s, event, fields);
}

void setTraceTap(std::string_view event, TraceTap tap) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.tapEvent = event;
    s.tap = std::move(tap);
}

void traceEncoded(std::string_view event, std::string_view fields) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    writeEncoded(s, event, fields);
}

int addListener(Listener listener) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    int id = s.nextId++;
    s.listeners.emplace(id, std::move(listener));
    return id;
}

void removeListener(int id) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.listeners.erase(id);
}

void setStdout(bool enabled) {
    std::lock_guard lock(state().mutex);
    state().toStdout = enabled;
}

void setStderr(bool enabled) {
    std::lock_guard lock(state().mutex);
    state().toStderr = enabled;
}

bool openTrace(const std::string& path) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // An earlier trace is closed even if the new file then fails to open, in which case tracing
    // stays off. Mode "w" empties an existing file.
    if (s.trace) std::fclose(s.trace);
    s.trace = std::fopen(path.c_str(), "w");
    return s.trace != nullptr;
}

void closeFiles() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.trace) std::fclose(s.trace);
    // Cleared so that later events skip the file and a second call does nothing.
    s.trace = nullptr;
}

void setClock(uint64_t frame, double unscaledTime) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.frame = frame;
    s.time = unscaledTime;
}

} // namespace rl::core::log
