// A private Xvfb for a test that runs the game's window, on a display number of
// its own (`base` plus the process id, so parallel tests do not meet).
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace rl::test {

struct VirtualDisplay {
    pid_t pid = -1;   // the server; -1 when Xvfb is not installed
    std::string name; // ":N", for DISPLAY

    explicit VirtualDisplay(int base) {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int n = base + static_cast<int>(getpid() % 500);
        name = ":" + std::to_string(n);
        pid = fork();
        if (pid == 0) {
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
        for (int i = 0; i < 100 && access(sock.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~VirtualDisplay() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
};

} // namespace rl::test
