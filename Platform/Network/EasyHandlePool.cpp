#include "Platform/Network/EasyHandlePool.hpp"

namespace Platform {

EasyHandlePool::EasyHandlePool(std::size_t capacity)
    : m_capacity(capacity)
{
    m_idle.reserve(capacity);
}

EasyHandlePool::~EasyHandlePool()
{
    clear();
}

void EasyHandlePool::clear()
{
    for (CURL* handle : m_idle)
        curl_easy_cleanup(handle);
    m_idle.clear();
}

CURL* EasyHandlePool::take()
{
    if (m_idle.empty())
        return curl_easy_init();
    CURL* handle = m_idle.back();
    m_idle.pop_back();
    return handle;
}

void EasyHandlePool::give(CURL* handle)
{
    if (!handle)
        return;
    if (m_idle.size() >= m_capacity) {
        curl_easy_cleanup(handle);
        return;
    }
    // The reset of this libcurl drops the handle's list of cookie files
    // without freeing it; emptied first, it is freed. A jar in a share stays.
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
    // Reset here rather than when taken: an idle handle then points at no
    // transfer that is gone, its body or its header list.
    curl_easy_reset(handle);
    m_idle.push_back(handle);
}

} // namespace Platform
