// Links: only http and https addresses, handed to the desktop's opener as an
// argument vector (never a shell); a headless run only records them.
#include "platform/app/engine.h"

#include "platform/core/log.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace rl::app {

bool isWebAddress(const std::string& url) {
    auto starts = [&](const char* p) { return url.rfind(p, 0) == 0; };
    size_t hostStart;
    if (starts("https://"))
        hostStart = 8;
    else if (starts("http://"))
        hostStart = 7;
    else
        return false;
    if (url.size() <= hostStart || url[hostStart] == '/') return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

bool openLink(const std::string& url) {
    if (!isWebAddress(url)) {
        core::log::error("link refused: '" + url + "' is not an http or https address");
        return false;
    }
    core::log::trace("link", {{"url", url}});
    if (!Engine::current() || Engine::current()->options().headless) return true;
    // An argument vector, never a shell: the address cannot become a command.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        core::log::error("could not start xdg-open for a link");
        return false;
    }
    // Reap it in the background so it leaves no zombie.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

} // namespace rl::app
