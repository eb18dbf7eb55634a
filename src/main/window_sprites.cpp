/*
 * Turns image files under one root folder into GL textures on first request and keeps the outcome,
 * good or bad, in a map keyed by name. A lookup tries the map, then the path check, the decode and
 * the upload; whichever step fails, an entry with texture 0 is stored in its place. A first lookup
 * may create a texture and clear() deletes them, so both need the GL context current.
 */
#include "main/window_sprites.h"

#include "platform/core/log.h"

#include <SDL2/SDL_opengl.h>
#include <stb/stb_image.h>

namespace rl::main {

namespace {

// Judges the path's text alone, without touching the disk. "icons/a.png" passes, while "/a.png",
// "../a.png" and even "a/../b.png" are refused.
bool insideFolder(const std::string& name) {
    if (name.empty()) return false;
    std::filesystem::path p(name);
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}

} // namespace

// ---- Sprites -------------------------------------------------------------------------

SpriteCache::~SpriteCache() { clear(); }

void SpriteCache::clear() {
    for (auto& [name, s] : sprites_)
        if (s.texture) glDeleteTextures(1, &s.texture);
    // Failed entries go too, so a name that failed before is tried and logged again.
    sprites_.clear();
}

const SpriteCache::Sprite* SpriteCache::get(const std::string& name) {
    // A stored failure has texture 0 and gives null here, with no second read or log line.
    if (auto it = sprites_.find(name); it != sprites_.end()) return it->second.texture ? &it->second : nullptr;
    Sprite s;
    if (!insideFolder(name)) {
        core::log::error("ui sprite '" + name + "' is not a file name inside " + root_.string());
    } else {
        const std::filesystem::path path = root_ / name;
        int w = 0, h = 0, channels = 0;
        // The final 4 makes stb_image deliver RGBA whatever the file holds, which the upload
        // format below relies on.
        unsigned char* pixels = stbi_load(path.string().c_str(), &w, &h, &channels, 4);
        if (!pixels) {
            const char* why = stbi_failure_reason();
            core::log::error("ui sprite '" + name + "': cannot load " + path.string() + " (" +
                             (why ? why : "unknown reason") + ")");
        } else {
            // Drops errors left by earlier GL calls, so that err speaks for this upload.
            while (glGetError() != GL_NO_ERROR) {}
            GLuint tex = 0;
            glGenTextures(1, &tex);
            glBindTexture(GL_TEXTURE_2D, tex);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
            const GLenum err = glGetError();
            glBindTexture(GL_TEXTURE_2D, 0);
            stbi_image_free(pixels);
            if (err != GL_NO_ERROR) {
                glDeleteTextures(1, &tex);
                core::log::error("ui sprite '" + name + "': the GPU refused its " + std::to_string(w) + "x" +
                                 std::to_string(h) + " texture");
            } else {
                s = Sprite{tex, w, h};
            }
        }
    }
    // Map nodes stay put when others are added, so pointers handed out earlier remain valid.
    auto [it, inserted] = sprites_.emplace(name, s);
    return it->second.texture ? &it->second : nullptr;
}

} // namespace rl::main
