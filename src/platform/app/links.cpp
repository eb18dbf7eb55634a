// Links: only http and https addresses, handed to the desktop's opener as an
// argument vector (never a shell); a headless run only records them.
#include "platform/app/engine.h"

#include "platform/core/log.h"

#include <cstring>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace rl::app {

namespace {

// Longer than any real store or policy page; past it the address is refused
// rather than handed on (an argument past 128 KB cannot even be passed).
constexpr size_t kMaxLinkBytes = 8192;

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The characters an address may hold (RFC 3986: letters, digits, -._~ and
// the delimiters). The opener is often a shell script itself, so quotes,
// backticks, braces, backslashes, spaces, control bytes and non-ASCII bytes
// are refused rather than trusted to its quoting.
bool isAddressChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != '\0' && std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// "" for an address the opener may have, else why not.
std::string whyRefused(const std::string& url) {
    auto starts = [&](const char* p) { return url.rfind(p, 0) == 0; };
    size_t hostStart;
    if (starts("https://"))
        hostStart = 8;
    else if (starts("http://"))
        hostStart = 7;
    else
        return "is not an http or https address";
    if (url.size() > kMaxLinkBytes) return "is longer than " + std::to_string(kMaxLinkBytes) + " bytes";
    if (url.size() <= hostStart || url[hostStart] == '/') return "has no host";
    for (size_t i = 0; i < url.size(); ++i) {
        if (!isAddressChar(url[i])) return "holds a character an address may not hold";
        if (url[i] == '%' && (i + 2 >= url.size() || !isHex(url[i + 1]) || !isHex(url[i + 2])))
            return "holds a '%' that is not followed by two hex digits";
    }
    return "";
}

// The address as an error line may show it: one line, bounded, bytes escaped.
std::string shown(const std::string& url) {
    constexpr size_t kShown = 120;
    std::string out;
    for (size_t i = 0; i < url.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (c < 0x20 || c >= 0x7f || c == '\\') {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (url.size() > kShown) out += "...";
    return out;
}

} // namespace

bool isWebAddress(const std::string& url) { return whyRefused(url).empty(); }

bool openLink(const std::string& url) {
    if (std::string why = whyRefused(url); !why.empty()) {
        core::log::error("link refused: '" + shown(url) + "' " + why);
        return false;
    }
    core::log::trace("link", {{"url", url}});
    if (!Engine::current() || Engine::current()->options().headless) return true;
    // An argument vector, never a shell: the address cannot become a command.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    // The opener, and the browser it may leave running, get none of the
    // game's open files (its trace, its log): only the three standard ones.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    pid_t pid;
    const int rc = posix_spawnp(&pid, "xdg-open", &files, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) {
        core::log::error(std::string("could not start xdg-open for a link: ") + std::strerror(rc));
        return false;
    }
    // Reap it in the background so it leaves no zombie.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

} // namespace rl::app
