/*
 * Adapts the notification centre to streams. The cold producer hands the shared observing helper a
 * callback that forwards each notification whole. The hot signal registers one observer at once,
 * for all its subscribers.
 */
#include "Quarlink/Notifications/NotificationSignals.hpp"

namespace Quarlink {

using Reactive::NoError;
using Platform::Notification;

Reactive::SignalProducer<Notification, NoError> notifications(Platform::NotificationCenter& center, std::string name,
    const void* sender)
{
    return Detail::observingNotifications<Notification>(center, std::move(name), sender,
        [](const Reactive::Observer<Notification, NoError>& observer, const Notification& notification) { observer.send(notification); });
}

Reactive::Signal<Notification, NoError> notificationSignal(Platform::NotificationCenter& center, std::string name,
    const void* sender, Reactive::Lifetime lifetime)
{
    auto [signal, input] = Reactive::Signal<Notification, NoError>::pipe();
    // The registration is kept in a shared pointer so that the lifetime's end action can remove it
    // later.
    auto registration = std::make_shared<Platform::NotificationCenter::Registration>(
        center.addObserver(std::move(name), sender, [input](const Notification& notification) { input.send(notification); }));
    lifetime.onEnded([registration, input] {
        // Removing first keeps notifications from reaching the input after the signal has
        // completed.
        registration->remove();
        input.sendCompleted();
    });
    return signal;
}

} // namespace Quarlink
