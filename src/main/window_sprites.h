// main/window_sprites: the UI's sprite images as GL textures.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace rl::main {

// UI sprites as GL textures, each file read once.
class SpriteCache {
public:
    struct Sprite {
        unsigned int texture = 0; // GL name; 0 when the file could not be used
        int width = 0, height = 0;
    };

    explicit SpriteCache(std::filesystem::path uiRoot) : root_(std::move(uiRoot)) {}
    ~SpriteCache();
    SpriteCache(const SpriteCache&) = delete;
    SpriteCache& operator=(const SpriteCache&) = delete;

    // The texture of `name` under the UI folder, or null (logged once per
    // name) when it is missing, unreadable or points outside the folder. The
    // pointer lives until clear() or destruction.
    const Sprite* get(const std::string& name);
    // Deletes every texture; needs the GL context that made them.
    void clear();

private:
    std::filesystem::path root_;
    std::map<std::string, Sprite, std::less<>> sprites_;
};

} // namespace rl::main
