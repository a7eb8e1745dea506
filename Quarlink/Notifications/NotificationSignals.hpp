#pragma once

// Quarlink/Notifications: the in-process notifications of the client library
// as reactive streams. The notification centre lives in Platform/Foundation,
// which knows nothing of streams; this adapter joins the two.

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Reactive/Lifetime.hpp"
#include "Reactive/NoError.hpp"
#include "Reactive/Signal.hpp"
#include "Reactive/SignalProducer.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace Quarlink {

namespace Detail {

// Each start adds its own observer, which hands every matching notification
// with the start's observer to `deliver`; removed when the start ends.
template<class Value, class Deliver>
[[nodiscard]] Reactive::SignalProducer<Value, Reactive::NoError> observingNotifications(Platform::NotificationCenter& center,
    std::string name, const void* sender, Deliver deliver)
{
    return Reactive::SignalProducer<Value, Reactive::NoError>(
        [&center, name = std::move(name), sender, deliver = std::move(deliver)](Reactive::Observer<Value, Reactive::NoError> observer,
            Reactive::Lifetime lifetime) {
            auto registration = std::make_shared<Platform::NotificationCenter::Registration>(center.addObserver(name, sender,
                [observer, deliver](const Platform::Notification& notification) { deliver(observer, notification); }));
            lifetime.onEnded([registration] { registration->remove(); });
        });
}

} // namespace Detail

// Every notification named `name` from `sender` (null: from any sender),
// posted after each start and before the start is disposed. Each start adds
// its own observer, removed when the start ends. Values arrive synchronously
// on the posting thread; never fails or completes by itself. `center` must
// outlive every start.
[[nodiscard]] Reactive::SignalProducer<Platform::Notification, Reactive::NoError> notifications(
    Platform::NotificationCenter& center, std::string name, const void* sender);

// The same, but of each notification only its user-info value under `key`,
// when that holds a `Value`; the others are skipped. The notification itself
// is never copied: an announcement made for every request reaches its
// observers without allocations of its own.
template<class Value>
[[nodiscard]] Reactive::SignalProducer<Value, Reactive::NoError> notificationValues(Platform::NotificationCenter& center,
    std::string name, const void* sender, std::string_view key)
{
    return Detail::observingNotifications<Value>(center, std::move(name), sender,
        [key = std::string(key)](const Reactive::Observer<Value, Reactive::NoError>& observer, const Platform::Notification& notification) {
            if (const auto* value = notification.userInfoValue<Value>(key))
                observer.send(*value);
        });
}

// The same as a hot signal, observing from now on until `lifetime` ends; then
// the observer is removed and the signal completes.
[[nodiscard]] Reactive::Signal<Platform::Notification, Reactive::NoError> notificationSignal(
    Platform::NotificationCenter& center, std::string name, const void* sender, Reactive::Lifetime lifetime);

} // namespace Quarlink
