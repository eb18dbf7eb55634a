#include "platform/app/engine.h"

#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/scene/scene_json.h"
#include "platform/tween/tween.h"

#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace rl::app {

namespace {

using nlohmann::json;

struct ConfigReader {
    std::string file;
    std::vector<std::string>& errors;

    void fail(const std::string& path, const std::string& what) { errors.push_back(file + ": " + path + ": " + what); }

    void text(const json& j, const std::string& path, std::string& out, bool required) {
        if (!j.contains(path.substr(path.rfind('.') + 1))) {
            if (required) fail(path, "missing");
            return;
        }
        const json& v = j[path.substr(path.rfind('.') + 1)];
        if (!v.is_string())
            fail(path, "expects a text");
        else
            out = v.get<std::string>();
    }

    void number(const json& j, const char* key, const std::string& path, double& out, double lo, double hi) {
        if (!j.contains(key)) return;
        const json& v = j[key];
        if (!v.is_number() || v.get<double>() < lo || v.get<double>() > hi)
            fail(path + "." + key, "expects a number from " + std::to_string(lo) + " to " + std::to_string(hi));
        else
            out = v.get<double>();
    }

    void adType(const json& j, const std::string& path, adnetwork::AdTypeConfig& t) {
        if (!j.is_object()) {
            fail(path, "expects {loadDelay, fillRate, retryDelay, showSeconds, expireSeconds}");
            return;
        }
        for (auto it = j.begin(); it != j.end(); ++it)
            if (it.key() != "loadDelay" && it.key() != "fillRate" && it.key() != "retryDelay" &&
                it.key() != "showSeconds" && it.key() != "expireSeconds")
                fail(path + "." + it.key(), "unknown key");
        number(j, "loadDelay", path, t.loadDelay, 0.001, 1e6);
        number(j, "fillRate", path, t.fillRate, 0, 1);
        number(j, "retryDelay", path, t.retryDelay, 0, 1e6);
        number(j, "showSeconds", path, t.showSeconds, 0, 1e6);
        number(j, "expireSeconds", path, t.expireSeconds, 0, 1e9);
    }
};

bool isAppKey(const std::string& k) {
    if (k.size() != 48) return false;
    for (char c : k)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

} // namespace

bool loadConfig(const std::filesystem::path& file, Config& out, std::vector<std::string>& errors) {
    size_t before = errors.size();
    ConfigReader r{file.string(), errors};
    std::ifstream in(file);
    if (!in) {
        r.fail("$", "cannot read the configuration file");
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    json j = json::parse(ss.str(), nullptr, false, true);
    if (j.is_discarded() || !j.is_object()) {
        r.fail("$", "is not a JSON object");
        return false;
    }
    static const char* known[] = {"buildOrder", "links", "ads", "layers", "sceneLoad"};
    for (auto it = j.begin(); it != j.end(); ++it)
        if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return it.key() == k; }) ==
            std::end(known))
            r.fail("$." + it.key(), "unknown key");

    if (!j.contains("buildOrder") || !j["buildOrder"].is_array() || j["buildOrder"].empty()) {
        r.fail("$.buildOrder", "expects a non-empty array of scene names");
    } else {
        for (size_t i = 0; i < j["buildOrder"].size(); ++i) {
            const json& n = j["buildOrder"][i];
            if (!n.is_string() || n.get<std::string>().empty())
                r.fail("$.buildOrder[" + std::to_string(i) + "]", "expects a scene name");
            else if (std::find(out.buildOrder.begin(), out.buildOrder.end(), n.get<std::string>()) !=
                     out.buildOrder.end())
                r.fail("$.buildOrder[" + std::to_string(i) + "]",
                       "scene '" + n.get<std::string>() + "' is listed twice");
            else
                out.buildOrder.push_back(n.get<std::string>());
        }
    }

    if (j.contains("links")) {
        const json& l = j["links"];
        if (!l.is_object()) {
            r.fail("$.links", "expects an object");
        } else {
            r.text(l, "$.links.privacyPolicy", out.privacyPolicyUrl, true);
            r.text(l, "$.links.storePage", out.storePageUrl, true);
            r.text(l, "$.links.makerStorePage", out.makerStorePageUrl, true);
            for (auto* u : {&out.privacyPolicyUrl, &out.storePageUrl, &out.makerStorePageUrl})
                if (!u->empty() && !isWebAddress(*u)) r.fail("$.links", "'" + *u + "' is not an http or https address");
        }
    }

    if (j.contains("ads")) {
        const json& a = j["ads"];
        if (!a.is_object()) {
            r.fail("$.ads", "expects an object");
        } else {
            for (auto it = a.begin(); it != a.end(); ++it) {
                const std::string& k = it.key();
                std::string p = "$.ads." + k;
                if (k == "appKey") {
                    if (!it->is_string() || !isAppKey(it->get<std::string>()))
                        r.fail(p, "expects 48 lowercase hexadecimal characters");
                    else
                        out.adAppKey = it->get<std::string>();
                } else if (k == "testAds") {
                    if (!it->is_boolean())
                        r.fail(p, "expects true or false");
                    else
                        out.testAds = it->get<bool>();
                } else if (k == "banner")
                    r.adType(*it, p, out.adNetwork.banner);
                else if (k == "interstitial")
                    r.adType(*it, p, out.adNetwork.interstitial);
                else if (k == "video")
                    r.adType(*it, p, out.adNetwork.video);
                else if (k == "videoIsNonSkippable") {
                    if (!it->is_boolean())
                        r.fail(p, "expects true or false");
                    else
                        out.adNetwork.videoIsNonSkippable = it->get<bool>();
                } else if (k == "rewardAmount") {
                    if (!it->is_number())
                        r.fail(p, "expects a number");
                    else
                        out.adNetwork.rewardAmount = it->get<double>();
                } else if (k == "rewardName") {
                    if (!it->is_string())
                        r.fail(p, "expects a text");
                    else
                        out.adNetwork.rewardName = it->get<std::string>();
                } else if (k == "seed") {
                    if (!it->is_number_unsigned() && !it->is_number_integer())
                        r.fail(p, "expects an integer");
                    else
                        out.adNetwork.seed = it->get<uint64_t>();
                } else {
                    r.fail(p, "unknown key");
                }
            }
        }
    }
    if (const char* env = std::getenv("RIDGELINE_AD_APP_KEY"); env && *env) {
        if (!isAppKey(env))
            r.fail("$.ads.appKey", "RIDGELINE_AD_APP_KEY is not 48 lowercase hexadecimal characters");
        else
            out.adAppKey = env;
    }

    if (j.contains("layers")) {
        const json& l = j["layers"];
        if (!l.is_array() || l.size() > 32) {
            r.fail("$.layers", "expects an array of at most 32 layer names");
        } else {
            for (size_t i = 0; i < l.size(); ++i) {
                if (!l[i].is_string())
                    r.fail("$.layers[" + std::to_string(i) + "]", "expects a text");
                else
                    out.layerNames[i] = l[i].get<std::string>();
            }
        }
    }
    if (j.contains("sceneLoad")) {
        const json& s = j["sceneLoad"];
        if (!s.is_object())
            r.fail("$.sceneLoad", "expects an object");
        else
            r.number(s, "minimumSeconds", "$.sceneLoad", out.minimumLoadSeconds, 0, 600);
    }
    return errors.size() == before;
}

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

// ---- Engine ------------------------------------------------------------------------

Engine::Engine(EngineOptions options) : options_(std::move(options)) {
    core::random().seed(options_.seed);
    loadConfig(options_.dataRoot / "config" / "game.json", config_, errors_);
    world_ = std::make_unique<core::World>();
    if (options_.storeDir.empty()) {
        store_ = store::SettingsStore::inMemory();
    } else {
        store_ = store::SettingsStore::open(options_.storeDir / "settings.db",
                                            [](const std::string& m) { core::log::error(m); });
    }
    auto clock = options_.headless ? adnetwork::Clock::Stepped : adnetwork::Clock::Free;
    try {
        ads_ = std::make_unique<adnetwork::AdNetwork>(config_.adNetwork, clock);
    } catch (const std::exception& e) {
        errors_.push_back(std::string("data/config/game.json: $.ads: ") + e.what());
        ads_ = std::make_unique<adnetwork::AdNetwork>(adnetwork::AdNetworkConfig{}, clock);
    }
    scenes_ = std::make_unique<scene::SceneManager>(*world_, options_.dataRoot, config_.buildOrder, options_.headless);
    scenes_->setMinimumLoadSeconds(config_.minimumLoadSeconds);
    systems_.push_back(std::make_unique<input::TouchInput>(*world_));
    systems_.push_back(std::make_unique<tween::FillTween>(*world_));
    systems_.push_back(std::make_unique<physics::PhysicsWorld>(*world_));
    systems_.push_back(std::make_unique<audio::AudioSystem>(*world_, options_.dataRoot / "audio", !options_.headless));
}

Engine::~Engine() {
    // Objects go first: their destructors may still reach the SDK or the store.
    scenes_.reset();
    systems_.clear();
    world_.reset();
    ads_.reset();
    store_.reset();
}

void Engine::step(double unscaledDelta) {
    world_->step(unscaledDelta);
    // A hair past the frame time, so a delay of exactly 2 s lands on frame 120, not 121.
    if (options_.headless) ads_->step(world_->time().unscaledTime + 1e-9);
}

const Config& config() { return Engine::current()->config(); }

void quit() {
    if (!Engine::current() || Engine::current()->quitRequested()) return;
    Engine::current()->requestQuit();
    core::log::trace("quit", {});
}

bool quitRequested() { return Engine::current() && Engine::current()->quitRequested(); }

bool isDevelopmentBuild() { return Engine::current() && Engine::current()->options().devBuild; }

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

namespace rl::store {
SettingsStore& settings() { return rl::app::Engine::current()->settings(); }
} // namespace rl::store

namespace rl::adnetwork {
AdNetwork& sdk() { return rl::app::Engine::current()->ads(); }
} // namespace rl::adnetwork
