#include "Quarlink/Envelope/QuotaAnnouncement.hpp"

#include "Quarlink/Notifications/NotificationSignals.hpp"

namespace Quarlink {

void announceQuota(const void* client, const Quota& quota)
{
    // Every transfer's answer announces one: the posting thread keeps its
    // notification, whose name and user-info entry are made once, and only
    // sender and quota change. An observer that announces again while it is
    // delivered gets one of its own, so the one being delivered never changes.
    thread_local Platform::Notification kept { std::string(quotaNotificationName), nullptr,
        { { std::string(quotaKey), Quota {} } } };
    thread_local bool delivering = false;
    if (delivering) {
        Platform::NotificationCenter::defaultCenter().post(std::string(quotaNotificationName), client, { { std::string(quotaKey), quota } });
        return;
    }
    kept.sender = client;
    *std::any_cast<Quota>(&kept.userInfo.begin()->second) = quota;
    delivering = true;
    struct Done {
        ~Done() { delivering = false; }
    } done;
    Platform::NotificationCenter::defaultCenter().post(kept);
}

Reactive::SignalProducer<Quota, Reactive::NoError> receivedQuota(const void* client)
{
    return notificationValues<Quota>(Platform::NotificationCenter::defaultCenter(), std::string(quotaNotificationName), client, quotaKey);
}

} // namespace Quarlink
