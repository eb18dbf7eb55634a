// A private Xvfb for a test that runs the game's window, on a display number of
// its own (`base` plus the process id, so parallel tests do not meet), and
// the window's screenshot after a few frames on it.
#pragma once

#include "support/test_game.h"

#include <stb/stb_image.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rl::test {

// What the window showed: RGB rows, top row first.
struct Screenshot {
    bool ran = false; // the game exited with 0 and the picture loaded
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    // The pixel at canvas point (x, y), y up; the window is the 1280 x 720 canvas itself.
    std::array<int, 3> at(int x, int y) const {
        const unsigned char* p = rgb.data() + (static_cast<size_t>(h - 1 - y) * w + x) * 3;
        return {p[0], p[1], p[2]};
    }
};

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
    // Runs the game's window on this display with `args` (say "--scene X") on a
    // fresh store for 10 frames and reads its screenshot.
    Screenshot shoot(const std::string& args = "") const {
        Screenshot out;
        TempDir d;
        const fs::path shot = d.path / "shot.png";
        // The X, D-Bus and GL driver libraries keep allocations past exit; those are not ours to find.
        const std::string cmd = "DISPLAY=" + name + " ASAN_OPTIONS=detect_leaks=0 " + RL_RIDGELINE_EXE + " " + args +
                                " --data-dir '" + d.path.string() + "' --screenshot '" + shot.string() +
                                "' --frames 10 > /dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return out;
        int n = 0;
        unsigned char* px = stbi_load(shot.string().c_str(), &out.w, &out.h, &n, 3);
        if (!px) return out;
        out.rgb.assign(px, px + static_cast<size_t>(out.w) * out.h * 3);
        stbi_image_free(px);
        out.ran = true;
        return out;
    }

    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
};

} // namespace rl::test
