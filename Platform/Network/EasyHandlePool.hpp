#pragma once

// Internal to Platform/Network: the libcurl easy handles of a session's ended
// transfers, kept for the next ones. Transport thread only.

#include <curl/curl.h>

#include <cstddef>
#include <vector>

namespace Platform {

class EasyHandlePool {
public:
    // Keeps at most `capacity` idle handles; a handle given back beyond that is destroyed.
    explicit EasyHandlePool(std::size_t capacity);
    ~EasyHandlePool();
    EasyHandlePool(const EasyHandlePool&) = delete;
    EasyHandlePool& operator=(const EasyHandlePool&) = delete;

    // An idle handle with every option at libcurl's default, or a new one;
    // null when libcurl cannot make one. The caller owns it until `give`.
    [[nodiscard]] CURL* take();
    // Takes back a handle that is in no multi handle, whatever its transfer's
    // end (done, failed, cancelled, never started). Every option goes back to
    // libcurl's default at once, so nothing of the transfer it ran (callbacks
    // and their data, header list, body, method, upload size, time-outs, error
    // buffer) outlives it in the handle. What stays is the share: the
    // session's cookie jar, which every transfer of the session uses anyway.
    void give(CURL* handle);
    // Destroys the idle handles: before the share they use is cleaned up,
    // which refuses while a handle still uses it.
    void clear();

private:
    const std::size_t m_capacity;
    std::vector<CURL*> m_idle;
};

} // namespace Platform
