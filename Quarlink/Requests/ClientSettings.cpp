/*
 * Keeps the request filter and the session refresher in the client's user info, each under its own
 * key, as type-erased shared pointers. The getters give back the stored pointer, or null when
 * there is none. Setting null removes the entry.
 */
#include "Quarlink/Requests/RequestFilter.hpp"
#include "Quarlink/Requests/SessionRefresher.hpp"

namespace Quarlink {

namespace {

// std::any_cast matches the exact stored type, so an entry stored as a different shared_ptr type
// reads back as null.
template<class T>
std::shared_ptr<T> userInfoObject(const APIClient& client, std::string_view key)
{
    std::shared_ptr<T> object;
    // The callback may get null for a missing key. The copy is taken inside it, while the stored
    // value is in reach.
    client.readUserInfo(std::string(key), [&object](const std::any* value) {
        if (const auto* held = value ? std::any_cast<std::shared_ptr<T>>(value) : nullptr)
            object = *held;
    });
    return object;
}

template<class T>
void setUserInfoObject(APIClient& client, std::string_view key, std::shared_ptr<T> object)
{
    // An empty value removes the entry.
    client.setUserInfo(std::string(key), object ? std::any(std::move(object)) : std::any());
}

} // namespace

std::shared_ptr<RequestFilter> requestFilter(const APIClient& client)
{
    return userInfoObject<RequestFilter>(client, requestFilterKey);
}

void setRequestFilter(APIClient& client, std::shared_ptr<RequestFilter> filter)
{
    setUserInfoObject(client, requestFilterKey, std::move(filter));
}

std::shared_ptr<SessionRefresher> sessionRefresher(const APIClient& client)
{
    return userInfoObject<SessionRefresher>(client, sessionRefresherKey);
}

void setSessionRefresher(APIClient& client, std::shared_ptr<SessionRefresher> refresher)
{
    setUserInfoObject(client, sessionRefresherKey, std::move(refresher));
}

} // namespace Quarlink
