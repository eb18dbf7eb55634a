#include "main/window_client.h"

#include "main/runner.h"
#include "main/touch_controls.h"
#include "main/window_adverts.h"
#include "main/window_canvas.h"
#include "main/window_debug_overlay.h"
#include "main/window_inspector.h"
#include "mission/game_manager.h"
#include "platform/app/app.h"
#include "platform/core/log.h"
#include "platform/render/render.h"
#include "progress/game_settings.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rl::main {

namespace {

constexpr uint64_t kScreenshotFrames = 120; // when neither --frames nor --seconds is given
constexpr double kMaxFrameSeconds = 0.1;    // a stall (drag, breakpoint) must not become one huge step
constexpr int kFrameCap = 60;               // frames per second at most
constexpr int kBatteryFrameCap = 30;        // in battery mode
const char* const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// SDL falls back to drivers that open no visible window; they count only
// when asked for by name (SDL_VIDEODRIVER), e.g. for screenshots on a server.
bool invisibleDriver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return true;
    const std::string name(driver);
    if (name != "offscreen" && name != "dummy" && name != "evdev") return false;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return !(asked && name == asked);
}

// The trace records a quit only through app::quit.
void endRun(app::Engine& engine) {
    app::quit();
    if (!engine.quitRequested()) engine.requestQuit();
}

// Reads the back buffer of the frame just drawn (before the swap) into a PNG.
bool writeScreenshot(const std::string& path, int width, int height) {
    if (width <= 0 || height <= 0) {
        core::log::error("window: no frame to save as " + path);
        return false;
    }
    const size_t row = static_cast<size_t>(width) * 3;
    std::vector<unsigned char> pixels(row * static_cast<size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // GL rows run bottom-up, PNG rows top-down.
    std::vector<unsigned char> flipped(pixels.size());
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels.data() + row * static_cast<size_t>(height - 1 - y), row,
                    flipped.data() + row * static_cast<size_t>(y));
    if (!stbi_write_png(path.c_str(), width, height, 3, flipped.data(), static_cast<int>(row))) {
        core::log::error("window: cannot write the screenshot " + path);
        return false;
    }
    return true;
}

// Holds the window to its frame cap. Where the display's refresh (or a whole
// fraction of it) lands on the cap, vsync alone paces, and the swap waits;
// otherwise a deadline does: each frame is due one period after the last was,
// the wait sleeps most of the time left and yields through the last
// millisecond, and a frame that ran late moves the deadline to now instead of
// hurrying the next ones. Vsync is trusted only while it is seen holding: a
// driver that accepts a swap interval and does not wait (Xvfb, a hidden window)
// is paced by the clock.
class FramePacer {
public:
    FramePacer(SDL_Window* window, double frequency) : window_(window), frequency_(frequency) {
        SDL_DisplayMode mode{};
        const int display = SDL_GetWindowDisplayIndex(window);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) refresh_ = mode.refresh_rate;
    }

    // The cap for the coming frames; a change re-decides how they are paced.
    void setCap(int fps, uint64_t now) {
        if (fps == cap_) return;
        cap_ = fps;
        period_ = frequency_ / fps;
        due_ = now;
        interval_ = 0;
        // The refresh's whole fraction nearest the cap, if it holds the cap within 3 %.
        if (refresh_ > 0 && !vsyncFailed_) {
            const int n = std::max(1, static_cast<int>(std::lround(static_cast<double>(refresh_) / fps)));
            const double rate = static_cast<double>(refresh_) / n;
            if (rate <= fps * 1.03 && rate >= fps * 0.97 && SDL_GL_SetSwapInterval(n) == 0) interval_ = n;
        }
        // Paced by the clock, vsync still keeps the picture from tearing where the driver has it.
        if (!interval_) SDL_GL_SetSwapInterval(1);
        seen_.fill(0);
        seenCount_ = 0;
    }
    int cap() const { return cap_; }
    // How the frames are held, for the log.
    const char* mode() const { return interval_ ? "vsync" : "paced"; }

    // After the swap: waits until the next frame is due. `frameStart` is when this frame began.
    void wait(uint64_t frameStart) {
        const bool minimised = SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED;
        uint64_t now = SDL_GetPerformanceCounter();
        if (interval_ && !minimised) {
            watchVsync(static_cast<double>(now - frameStart));
            due_ = now;
            return;
        }
        due_ += static_cast<uint64_t>(period_);
        if (now >= due_) {
            due_ = now; // late: start again from here
            return;
        }
        const double ms = static_cast<double>(due_ - now) * 1000.0 / frequency_;
        if (ms > 2.0) SDL_Delay(static_cast<uint32_t>(ms - 1.0));
        while (SDL_GetPerformanceCounter() < due_)
            std::this_thread::yield();
    }

private:
    // A vsync that lets frames through faster than its interval is not holding the cap.
    void watchVsync(double ticks) {
        seen_[seenCount_++ % seen_.size()] = ticks;
        if (seenCount_ < seen_.size()) return;
        std::array<double, 60> sorted = seen_;
        std::nth_element(sorted.begin(), sorted.begin() + 30, sorted.end());
        if (sorted[30] >= period_ * 0.85) return;
        core::log::line("window: vsync does not hold the frame rate here; pacing by the clock");
        vsyncFailed_ = true;
        interval_ = 0;
        SDL_GL_SetSwapInterval(1);
        due_ = SDL_GetPerformanceCounter();
    }

    SDL_Window* window_;
    double frequency_;
    int refresh_ = 0; // Hz; 0 when the display does not say
    int cap_ = 0;
    double period_ = 0; // counter ticks per frame at the cap
    int interval_ = 0;  // the swap interval pacing alone, or 0: the clock paces
    bool vsyncFailed_ = false;
    uint64_t due_ = 0;
    std::array<double, 60> seen_{};
    size_t seenCount_ = 0;
};

// The run's frame times in 0.1 ms steps up to a quarter second, for the
// closing line's percentiles: constant memory however long the run.
class FrameTimes {
public:
    void add(double seconds) {
        const auto bin = static_cast<size_t>(std::clamp(seconds * 10000.0, 0.0, static_cast<double>(kBins - 1)));
        ++bins_[bin];
        ++count_;
        sum_ += seconds;
    }
    // Frames per second over the frames added.
    double rate() const { return sum_ > 0 ? static_cast<double>(count_) / sum_ : 0.0; }
    // Milliseconds below which `fraction` of the frames took.
    double percentile(double fraction) const {
        if (!count_) return 0;
        const auto want = static_cast<uint64_t>(std::ceil(fraction * static_cast<double>(count_)));
        uint64_t seen = 0;
        for (size_t i = 0; i < kBins; ++i)
            if ((seen += bins_[i]) >= std::max<uint64_t>(want, 1)) return (static_cast<double>(i) + 0.5) / 10.0;
        return kBins / 10.0;
    }

private:
    static constexpr size_t kBins = 2500;
    std::array<uint64_t, kBins> bins_{};
    uint64_t count_ = 0;
    double sum_ = 0;
};

std::string formatted(const char* format, double a, double b = 0, double c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// One frame of the game's screen: the letterboxed game area, the canvases
// and the adverts, in one full-window ImGui window without decoration.
AdActions paintGame(app::Engine& engine, CanvasPainter& painter, const FontSet& fonts, TouchControls& touch,
                    bool live) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin("##ridgeline-screen", nullptr, flags);
    ImDrawList& list = *ImGui::GetWindowDrawList();

    const ScreenMap map = ScreenMap::fit(display, math::Vec2(1280.0f, 720.0f));
    auto [min, max] = map.toScreen(ui::Rect{0, 0, 1280.0f, 720.0f});
    // With a camera the 3D world shows here instead.
    if (!render::mainCamera(engine.world())) list.AddRectFilled(min, max, IM_COL32(28, 32, 38, 255));

    // Adverts lie on top, so their controls are submitted first (ImGui gives
    // the pointer to the first item under it) but drawn into the upper channel.
    const adnetwork::AdScreen ads = engine.ads().screen();
    list.ChannelsSplit(2);
    list.ChannelsSetCurrent(1);
    const AdActions actions = paintAdverts(list, fonts, ads, display);
    list.ChannelsSetCurrent(0);
    // Over the canvases with a negative sortOrder (the scope), under the rest: UI buttons sit on
    // top and take presses first. An open layout editor lifts them over all but its own canvas.
    const int under = touch.underSortOrder();
    painter.paint(engine.world(), list, live && ads.fullScreen == 0, [&] { touch.draw(list, fonts); }, under);
    list.ChannelsMerge();

    ImGui::End();
    ImGui::PopStyleVar(3);
    return actions;
}

} // namespace

bool displayAvailable() {
    if (!envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY")) return false;
    if (SDL_WasInit(SDL_INIT_VIDEO)) return !invisibleDriver();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    const bool visible = !invisibleDriver();
    SDL_Quit();
    return visible;
}

int runWindow(app::Engine& engine, const Options& options, const Script* script) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        core::log::error(std::string("window: SDL could not start: ") + SDL_GetError());
        return 1;
    }
    // Game controllers are optional: without them the keyboard, mouse and touch still play.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        core::log::error(std::string("window: no game controller support: ") + SDL_GetError());
    if (invisibleDriver()) {
        core::log::error(std::string("window: no display to open a window on (SDL found only its '") +
                         SDL_GetCurrentVideoDriver() + "' driver)");
        SDL_Quit();
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window =
        SDL_CreateWindow("Ridgeline", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.windowWidth,
                         options.windowHeight,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        core::log::error(std::string("window: cannot open a window: ") + SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl) {
        core::log::error(std::string("window: cannot create an OpenGL 3.3 core context: ") + SDL_GetError());
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 1;
    }
    SDL_GL_MakeCurrent(window, gl);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    const bool sdlBackend = ImGui_ImplSDL2_InitForOpenGL(window, gl);
    const bool glBackend = sdlBackend && ImGui_ImplOpenGL3_Init("#version 330 core");
    if (!glBackend) {
        core::log::error("window: the ImGui backends could not start");
        if (sdlBackend) ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        SDL_GL_DeleteContext(gl);
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 1;
    }
    // The backend would upload the font atlas as RGBA: its device objects are
    // made now and its font texture dropped; the font set uploads one channel.
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    FontSet fonts;
    fonts.load(io, kFontFile);
    fonts.updateAtlas();

    int rc = 0;
    {
        SpriteCache sprites(engine.options().dataRoot / "ui");
        CanvasPainter painter(fonts, sprites);
        render::Renderer renderer; // lives inside the GL context
        TouchControls touch(engine, window);
        Inspector inspector;
        DebugOverlay overlay;
        const bool devBuild = engine.options().devBuild;
        if (options.overlay && devBuild) overlay.toggle();
        const bool screenshot = !options.screenshot.empty();
        std::optional<uint64_t> frameLimit = options.frames;
        if (screenshot && !frameLimit && !options.seconds) frameLimit = kScreenshotFrames;
        const uint32_t windowId = SDL_GetWindowID(window);
        const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
        uint64_t last = SDL_GetPerformanceCounter();
        const uint64_t started = last;
        FramePacer pacer(window, frequency);
        FrameTimes frameTimes, busyTimes; // the whole frame; the part spent working, before the wait
        int worldPercent = 100, areaWidth = 0, areaHeight = 0;
        uint64_t frames = 0;
        float fps = 0;
        bool shotTaken = false;
        // A script plays here as in a headless run, between frames (window times).
        ScriptPlayer player(engine, script, options.script, 0.001);
        int scriptCode = kExitOk;
        // A record is written or played here too; a replay takes no live input.
        FrameDriver* driver = frameDriver();
        const bool replaying = driver && driver->replaying();
        auto tell = [&](const nlohmann::json& action) {
            if (driver && !replaying) driver->onWindowAction(action);
        };

        while (true) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (replaying || touch.onEvent(e)) ImGui_ImplSDL2_ProcessEvent(&e);
                if (e.type == SDL_QUIT) {
                    endRun(engine);
                } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
                           e.window.windowID == windowId) {
                    endRun(engine);
                } else if (e.type == SDL_WINDOWEVENT && e.window.windowID == windowId &&
                           (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                            e.window.event == SDL_WINDOWEVENT_MINIMIZED)) {
                    // As a phone game going to the background: the mission pauses and waits for Resume.
                    if (game::GameManager* gm = game::GameManager::instance.get(); gm && !replaying) {
                        tell(nlohmann::json::array({"background"}));
                        gm->PauseInBackground();
                    }
                } else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F1 && !e.key.repeat && devBuild) {
                    inspector.toggle();
                } else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F2 && !e.key.repeat && devBuild) {
                    overlay.toggle();
                }
            }
            if (engine.quitRequested()) break;

            const uint64_t now = SDL_GetPerformanceCounter();
            const double real = static_cast<double>(now - last) / frequency;
            // The first frame loads what the scene draws: the figures count from the second one.
            if (frames > 1) frameTimes.add(real);
            const double dt = std::clamp(real, 0.0, kMaxFrameSeconds);
            last = now;
            // Options apply at once: read every frame.
            pacer.setCap(game::setting(game::Setting::BatteryMode) ? kBatteryFrameCap : kFrameCap, now);
            worldPercent = game::setting(game::Setting::ResolutionScale);
            renderer.setShadows(game::setting(game::Setting::Shadows) != 0);
            if (dt > 0) fps = fps == 0 ? static_cast<float>(1.0 / dt) : fps * 0.95f + static_cast<float>(0.05 / dt);
            if (!replaying) touch.padFrame(static_cast<float>(dt));
            if (scriptCode == kExitOk && (scriptCode = player.beforeFrame()) != kExitOk) endRun(engine);
            double stepDt = static_cast<float>(dt);
            if (driver && scriptCode == kExitOk && (scriptCode = driver->beforeStep(stepDt)) != kExitOk) endRun(engine);
            engine.step(stepDt);
            if (driver) driver->afterStep();
            ++frames;
            bool lastFrame = engine.quitRequested() || (frameLimit && frames >= *frameLimit) ||
                             (options.seconds && engine.world().time().unscaledTime >= *options.seconds) ||
                             (replaying && driver->done());

            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplSDL2_NewFrame();
            touch.filterImGuiMouse(io);
            ImGui::NewFrame();
            int width = 0, height = 0;
            SDL_GL_GetDrawableSize(window, &width, &height);
            // The 3D world fills the letterboxed game area, under the UI.
            const ScreenMap area =
                ScreenMap::fit(ImVec2(static_cast<float>(width), static_cast<float>(height)), math::Vec2(1280.0f, 720.0f));
            const AdActions ads = paintGame(engine, painter, fonts, touch, !replaying);
            if (devBuild) overlay.draw(engine, area);
            if (devBuild && inspector.visible()) inspector.draw(engine, fps);
            ImGui::Render();

            glViewport(0, 0, width, height);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            areaWidth = static_cast<int>(std::lround(1280.0f * area.scale));
            areaHeight = static_cast<int>(std::lround(720.0f * area.scale));
            renderer.draw(engine.world(), static_cast<int>(std::lround(area.originX)),
                          static_cast<int>(std::lround(area.originY)), areaWidth, areaHeight,
                          static_cast<float>(worldPercent) / 100.0f);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            fonts.updateAtlas(); // sizes first asked for this frame, from the next one on

            // Presses run after the pass: they may destroy what was just drawn.
            painter.pressPending(); // a recorder hears of these from the buttons themselves
            adnetwork::AdNetwork& sdk = engine.ads();
            if (!replaying) {
                if (ads.clickBanner) {
                    tell(nlohmann::json::array({"ad", "banner"}));
                    sdk.clickBanner();
                }
                if (ads.clickFullScreen) {
                    tell(nlohmann::json::array({"ad", "full"}));
                    sdk.clickFullScreen();
                }
                if (ads.closeFullScreen) {
                    tell(nlohmann::json::array({"ad", "close"}));
                    sdk.closeFullScreen();
                }
            }
            lastFrame = lastFrame || engine.quitRequested(); // a Quit button: keep the frame it was pressed on

            if (lastFrame && screenshot) {
                if (!writeScreenshot(options.screenshot, width, height)) rc = 2;
                shotTaken = true;
            }
            SDL_GL_SwapWindow(window);
            if (lastFrame) {
                endRun(engine);
                break;
            }
            if (frames > 1) busyTimes.add(static_cast<double>(SDL_GetPerformanceCounter() - now) / frequency);
            pacer.wait(now);
        }
        // What the run achieved, for docs/graphics.md's figures and a player's bug report.
        const double seconds = static_cast<double>(SDL_GetPerformanceCounter() - started) / frequency;
        std::string world = "world at " + std::to_string(worldPercent) + "% of " + std::to_string(areaWidth) + "x" +
                            std::to_string(areaHeight);
        if (const render::Renderer::Stats& st = renderer.stats();
            st.width > 0 && (st.width != areaWidth || st.height != areaHeight))
            world += " (" + std::to_string(st.width) + "x" + std::to_string(st.height) + ")";
        core::log::line("window: " + std::to_string(frames) + " frames in " + formatted("%.1f", seconds) + " s, " +
                        formatted("%.1f", frameTimes.rate()) + " fps (cap " + std::to_string(pacer.cap()) + ", " +
                        pacer.mode() + "), frame p50 " +
                        formatted("%.1f ms, p99 %.1f ms", frameTimes.percentile(0.5), frameTimes.percentile(0.99)) +
                        formatted(", busy p50 %.1f ms", busyTimes.percentile(0.5)) + ", " + world);
        if (screenshot && !shotTaken)
            core::log::error("window: closed after " + std::to_string(frames) + " frames, before the screenshot");
        if (scriptCode != kExitOk) rc = scriptCode;
        sprites.clear();
    }

    fonts.releaseTexture();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return rc;
}

} // namespace rl::main
