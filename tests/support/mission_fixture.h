// A fixture that plays one mission of the "GamePlay" scene from its first frame.
#pragma once

#include "mission/game_manager.h"
#include "support/test_game.h"

#include "platform/store/settings_store.h"

#include <gtest/gtest.h>

#include <memory>

namespace rl::test {

struct MissionFixture : ::testing::Test {
    std::unique_ptr<TestGame> game;
    game::GameManager* gm = nullptr;
    // A fresh game with `mission` stored, GamePlay loaded and one frame run.
    void start(int mission) {
        game.reset();
        game = std::make_unique<TestGame>();
        store::settings().setInt("_Level", mission);
        ASSERT_TRUE(game->engine->scenes().loadNow("GamePlay"));
        gm = game::GameManager::instance.get();
        ASSERT_NE(gm, nullptr);
        game->frames(1);
    }
};

} // namespace rl::test
