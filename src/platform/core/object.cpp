/*
 * Gives each new object the next id, counting from 1, and a life flag that its destructor clears.
 */
#include "platform/core/object.h"

#include <atomic>

namespace rl::core {

namespace {
std::atomic<uint64_t> g_nextId{1};
}

Object::Object() : id_(g_nextId.fetch_add(1, std::memory_order_relaxed)), life_(std::make_shared<bool>(true)) {}

Object::~Object() { *life_ = false; }

} // namespace rl::core
