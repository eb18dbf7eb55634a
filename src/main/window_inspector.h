// main/window_inspector: the development build's object inspector (F1).
#pragma once

#include "platform/app/engine.h"
#include "platform/core/object.h"

namespace rl::core {
class SceneObject;
}

namespace rl::main {

// The F1 window of development builds: the object tree and the fields of
// the selected object's components, read-only.
class Inspector {
public:
    // Whether it shows, and the F1 switch.
    bool visible() const { return visible_; }
    void toggle() { visible_ = !visible_; }
    // Draws the window inside the current ImGui frame; `framesPerSecond` goes in its title line.
    void draw(app::Engine& engine, float framesPerSecond);

private:
    void node(core::SceneObject& o);
    void details(core::SceneObject& o);

    bool visible_ = false;
    core::Ref<core::SceneObject> selected_;
};

} // namespace rl::main
