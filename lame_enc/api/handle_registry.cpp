/*
 * One mutex guards both the map and the counter, and is held just for the lookup or change itself;
 * callers work on the returned shared pointer after it is released.
 */
#include "handle_registry.h"

namespace lame_enc {

// The counter wraps from 4294967295 to 0, which is skipped like any handle still open.
std::uint32_t HandleRegistry::Add(std::shared_ptr<ApiStream> stream) {
    std::lock_guard lock(mutex_);
    while (next_ == 0 || streams_.count(next_)) ++next_;
    const std::uint32_t h = next_++;
    streams_.emplace(h, std::move(stream));
    return h;
}

std::shared_ptr<ApiStream> HandleRegistry::Find(std::uint32_t handle) const {
    std::lock_guard lock(mutex_);
    const auto it = streams_.find(handle);
    return it == streams_.end() ? nullptr : it->second;
}

bool HandleRegistry::Remove(std::uint32_t handle) {
    std::lock_guard lock(mutex_);
    return streams_.erase(handle) != 0;
}

HandleRegistry &HandleRegistry::Instance() {
    static HandleRegistry registry;
    return registry;
}

}  // namespace lame_enc
