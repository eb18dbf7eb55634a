#include "bot/bot.h"

#include "frontend/gun_selection.h"
#include "frontend/main_menu.h"
#include "mission/game_manager.h"
#include "mission/progress_watchdog.h"
#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/shooter/shooter.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace rl::bot {

using input::TouchInput;

namespace {

// A menu press waits this long after the scene came or after the last press, as a thumb would.
constexpr double kMenuPause = 0.5;
// The shop's sniper rifle: one round drops a soldier, from beyond his sight.
constexpr int kSniperIndex = 2;

} // namespace

const char* outcomeName(Outcome o) {
    switch (o) {
    case Outcome::Playing:
        return "playing";
    case Outcome::Won:
        return "won";
    case Outcome::Failed:
        return "failed";
    case Outcome::TimedOut:
        return "timeout";
    case Outcome::SoftLock:
        return "softlock";
    }
    return "?";
}

int exitCode(Outcome o) {
    switch (o) {
    case Outcome::Won:
        return 0;
    case Outcome::Failed:
        return kExitFailed;
    case Outcome::SoftLock:
        return kExitSoftLock;
    case Outcome::Playing:
    case Outcome::TimedOut:
        return kExitTimedOut;
    }
    return kExitTimedOut;
}

std::string summaryLine(const Summary& s) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "bot: mission %d %s game %.1f s wall %.1f s health %.0f shots %d hits %d", s.mission,
                  outcomeName(s.outcome), s.gameSeconds, s.wallSeconds, static_cast<double>(s.health), s.shots, s.hits);
    std::string line = buf;
    if (!s.reason.empty()) line += " (" + s.reason + ")";
    return line;
}

Bot::Bot(app::Engine& engine, Config config) : engine_(engine), config_(config) {
    config_.mission = std::clamp(config_.mission, 1, kMissionCount);
    // What a player has after winning every mission before this one: each win's Next adds one.
    // A soak plays them all, as a player who has won every one.
    engine_.settings().setInt("_LevelUnlock", config_.soak ? kMissionCount - 1 : config_.mission - 1);
    engine_.world().addSystem(this);
}

Bot::~Bot() {
    engine_.world().removeSystem(this);
    releaseAll();
}

void Bot::timeOut() {
    if (outcome_ == Outcome::Playing)
        end(Outcome::TimedOut, "no end within " + core::formatGeneral(config_.timeLimit) + " s");
}

Summary Bot::summary() const {
    Summary s;
    s.mission = config_.mission;
    s.outcome = outcome_ == Outcome::Playing ? Outcome::TimedOut : outcome_;
    s.gameSeconds = round_.gameSeconds_;
    s.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clockStart_).count();
    s.health = round_.health_;
    s.shots = round_.shots_;
    s.hits = round_.hits_;
    s.reason = reason_;
    return s;
}

void Bot::end(Outcome o, std::string reason) {
    if (outcome_ != Outcome::Playing) return;
    if (config_.soak && (o == Outcome::Won || o == Outcome::Failed)) {
        if (leaving_) return;
        // One line a mission, then the end panel's menu button and the next.
        Summary s = summary();
        s.outcome = o;
        s.reason = std::move(reason);
        core::log::line(summaryLine(s));
        ++(o == Outcome::Won ? wins_ : losses_);
        leaving_ = true;
        releaseAll();
        return;
    }
    outcome_ = o;
    reason_ = std::move(reason);
    releaseAll();
    engine_.requestQuit();
}

bool Bot::click(const std::string& text) {
    ui::Button* b = ui::findButton(engine_.world(), text);
    if (!b) return false;
    lastClick_ = engine_.world().time().unscaledTime;
    return b->press();
}

void Bot::menu(const std::string& scene, double since) {
    const double now = engine_.world().time().unscaledTime;
    if (since < kMenuPause || now - lastClick_ < kMenuPause) return;
    if (scene == "Consent") {
        click("Accept and continue");
    } else if (scene == "MainMenu") {
        // The first mode's card opens the mission list; then the mission's own button.
        if (menuStep_ == 0) {
            if (click("Mode1")) menuStep_ = 1;
        } else if (!click("Mission" + std::to_string(config_.mission))) {
            // The list opens on the page of the furthest mission unlocked: turn to the mission's page once.
            const auto* pages = engine_.world().findComponent<game::MissionPages>();
            if (menuStep_ == 1 && pages && pages->perPage > 0 &&
                click("Page" + std::to_string((config_.mission - 1) / pages->perPage) + "Tab")) {
                menuStep_ = 2;
                return;
            }
            end(Outcome::SoftLock, "the button of mission " + std::to_string(config_.mission) + " cannot be pressed");
        }
    } else if (scene == "Gun_Selection") {
        // The shop begins a frame after it arrives and sets the time scale back to 1.
        if (engine_.world().timeScale() != 1) return;
        auto* shop = engine_.world().findComponent<game::Gun_Selection>();
        if (!shop) return;
        if (!game::Gun_Selection::owned(kSniperIndex) && menuStep_ < 6) {
            // Browse to the rifle and buy it: a visit's cash covers it.
            ++menuStep_;
            click(shop->gun_index == kSniperIndex ? "Buy" : "Right");
            return;
        }
        if (click("NoCashOk")) return;
        // Next opens only on an owned weapon: come back to one if the buy did not go through.
        ui::Button* next = shop->nextBtn.get();
        if (next && !next->interactable) {
            click("Right");
            return;
        }
        click("Next");
    }
}

void Bot::lateTick(core::World& world) {
    if (finished()) return;
    const core::Time& t = world.time();
    const std::string& scene = engine_.scenes().activeName();
    if (scene != scene_) {
        scene_ = scene;
        arrived_ = t.unscaledTime;
        if (scene != "MainMenu") menuStep_ = 0;
        releaseAll();
        if (scene == "GamePlay") {
            round_.missionStart_ = t.time;
            round_.stallsAtStart_ = game::ProgressWatchdog::stalls();
        } else if (leaving_) {
            leaving_ = false;
            round_ = Round{};
            config_.mission = config_.mission % kMissionCount + 1;
        } else if (round_.missionStart_ >= 0) {
            // The mission scene went away before the run ended (a restart or the menu): no way back.
            end(Outcome::SoftLock, "left the mission for " + scene);
            return;
        }
    }
    if (leaving_) {
        if (t.unscaledTime - arrived_ >= kMenuPause && t.unscaledTime - lastClick_ >= kMenuPause) click("MainMenu");
        return;
    }
    if (t.unscaledTime >= config_.timeLimit) {
        timeOut();
        return;
    }
    if (scene == "GamePlay")
        play(world);
    else
        menu(scene, t.unscaledTime - arrived_);
}

void Bot::releaseAll() {
    for (const char* axis : {"Horizontal", "Vertical"})
        TouchInput::setAxis(axis, 0);
    for (const char* b : {"Fire", "Aim", "Sprint", "Jump", "Crouch", "Reload", "Use", "Handbrake"})
        TouchInput::setButton(b, false);
    round_.aiming_ = false;
}

} // namespace rl::bot
