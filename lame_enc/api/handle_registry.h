// The library's only shared state: the open streams by handle. Handles are 32-bit, never 0, and
// not reused while the stream is open; a stream stays alive while a call is still using it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "api_stream.h"

namespace lame_enc {

class HandleRegistry {
public:
    std::uint32_t Add(std::shared_ptr<ApiStream> stream);
    std::shared_ptr<ApiStream> Find(std::uint32_t handle) const;
    bool Remove(std::uint32_t handle);

    static HandleRegistry &Instance();

private:
    mutable std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<ApiStream>> streams_;
    std::uint32_t next_ = 1;
};

}  // namespace lame_enc
