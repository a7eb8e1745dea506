/*
 * Test doubles for the share dialogs: two share services whose answers the test releases by index,
 * a map-backed file store that counts writes, and recorders for notifications and copied links.
 * Each service call records its arguments and returns a producer from a `PendingAnswers`. A test
 * can therefore check what was asked, and then answer or fail request n in any order, including
 * after the caller is destroyed. `sharedItem` builds the plain remote file or folder these calls
 * take.
 */
#pragma once

#include "Orvella/Notifications/UserNotificationCenter.hpp"
#include "Orvella/ShareDialogs/ShareDurationNavigator.hpp"
#include "Orvella/Sharing/PrivateShareService.hpp"
#include "Orvella/Sharing/PublicShareService.hpp"
#include "Reactive/Signal.hpp"
#include "Sync/Model/FileWrapperItem.hpp"
#include "Sync/Store/FileStore.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Orvella::Testing {

// Answers of a share service that the test sends when it likes: each
// request opens a pipe that stays open until the test answers it.
template<class V>
struct PendingAnswers {
    // Index n is the n-th call to `next()`, counted from 0. Answered entries stay in the vector,
    // so indices never shift.
    std::vector<Reactive::Observer<V, Reactive::AnyError>> open;
    PendingAnswers() = default;
    // Not copyable: each pipe is ended by its single owner's destructor.
    PendingAnswers(const PendingAnswers&) = delete;
    PendingAnswers& operator=(const PendingAnswers&) = delete;
    // A request never answered ends as interrupted, so its pipe is freed.
    ~PendingAnswers()
    {
        for (const auto& observer : open) {
            // Ends every pipe the test left open, so nothing waiting on one is left hanging.
            observer.sendInterrupted();
        }
    }
    Reactive::SignalProducer<V, Reactive::AnyError> next()
    {
        // The caller gets the signal; the observer is kept to answer it later.
        auto [signal, observer] = Reactive::Signal<V, Reactive::AnyError>::pipe();
        open.push_back(observer);
        // The producer observes this one pipe, so what the test later sends here is the caller's
        // answer.
        return Reactive::SignalProducer<V, Reactive::AnyError>(signal);
    }
    // `at()` throws `out_of_range` for a request not yet made, so a test that answers too early
    // fails loudly.
    void succeed(std::size_t index, V value)
    {
        // A value followed by completion, like a one-shot request.
        open.at(index).send(std::move(value));
        open.at(index).sendCompleted();
    }
    // A failure sends no value at all.
    void fail(std::size_t index, Reactive::AnyError error) { open.at(index).sendFailed(std::move(error)); }
};

class FakePublicShareService final : public PublicShareService {
public:
    // Each entry is the item's name and the lifetime asked for, in call order.
    std::vector<std::pair<std::string, Sync::ShareLifetime>> created;
    std::vector<std::string> permissionsAsked;
    std::vector<std::string> linksAsked;
    PendingAnswers<PublicShare> creations;
    PendingAnswers<Reactive::Unit> permissions;
    PendingAnswers<PublicShare> links;

    Reactive::SignalProducer<Reactive::Unit, Reactive::AnyError> sharePermission(Sync::FileRef item) override
    {
        permissionsAsked.push_back(std::string(item->fileName()));
        return permissions.next();
    }
    Reactive::SignalProducer<PublicShare, Reactive::AnyError> publicShare(Sync::FileRef item) override
    {
        linksAsked.push_back(std::string(item->fileName()));
        return links.next();
    }
    Reactive::SignalProducer<PublicShare, Reactive::AnyError> createPublicShare(Sync::FileRef item, Sync::ShareLifetime lifetime) override
    {
        created.emplace_back(item->fileName(), lifetime);
        return creations.next();
    }
    Reactive::SignalProducer<Reactive::Unit, Reactive::AnyError> deleteShare(const Sync::PublicShareInfo&) override
    {
        // Both deletes complete at once with no value.
        return Reactive::SignalProducer<Reactive::Unit, Reactive::AnyError>::empty();
    }
    Reactive::SignalProducer<Reactive::Unit, Reactive::AnyError> deleteShare(const Sync::PrivateShareInfo&) override
    {
        return Reactive::SignalProducer<Reactive::Unit, Reactive::AnyError>::empty();
    }
};

class FakePrivateShareService final : public PrivateShareService {
public:
    struct Invitation {
        std::string folder;
        std::string message;
        std::vector<std::string> recipients;
    };
    std::vector<Invitation> invitations;
    std::vector<std::string> permissionsAsked;
    PendingAnswers<PrivateShares> creations;
    PendingAnswers<Reactive::Unit> permissions;

    Reactive::SignalProducer<Reactive::Unit, Reactive::AnyError> sharePermission(Sync::FileRef item) override
    {
        permissionsAsked.push_back(std::string(item->fileName()));
        return permissions.next();
    }
    Reactive::SignalProducer<PrivateShares, Reactive::AnyError> privateShares(Sync::FileRef) override
    {
        // Answers at once with an empty list; it opens no pending request.
        return Reactive::SignalProducer<PrivateShares, Reactive::AnyError>::value({});
    }
    Reactive::SignalProducer<PrivateShares, Reactive::AnyError> createPrivateShare(
        Sync::FileRef item, std::string message, std::vector<std::string> recipients) override
    {
        invitations.push_back({ std::string(item->fileName()), std::move(message), std::move(recipients) });
        return creations.next();
    }
    Reactive::SignalProducer<Reactive::Unit, Reactive::AnyError> deleteShare(const Sync::PublicShareInfo&) override
    {
        return Reactive::SignalProducer<Reactive::Unit, Reactive::AnyError>::empty();
    }
    Reactive::SignalProducer<Reactive::Unit, Reactive::AnyError> deleteShare(const Sync::PrivateShareInfo&) override
    {
        return Reactive::SignalProducer<Reactive::Unit, Reactive::AnyError>::empty();
    }
};

// The records a share dialog touches, with their share details, in memory.
class ShareRecordStore final : public Sync::FileStore {
public:
    struct Record {
        Sync::FileRef file;
        PublicShare publicShare;
        PrivateShares privateShares;
    };
    // Keyed by remote ID; `records[id]` creates an empty record on first use.
    std::map<std::int64_t, Record> records;
    // Counts only `modifyOrCreate` calls; `add` and `setFile` leave it alone. Tests use it to
    // assert that no share details were written.
    int writes = 0;

    Sync::StoreResult<> clean() override
    {
        records.clear();
        return {};
    }
    Sync::StoreResult<> add(const Sync::File& file) override
    {
        // A new `FileWrapperItem` built from `file` is stored under its remote ID.
        records[*file.syncFileID().remoteID()].file = std::make_shared<Sync::FileWrapperItem>(file);
        return {};
    }
    Sync::FileRef file(const Sync::SyncFileID& id) const override
    {
        // An ID without a remote part finds nothing, as does an unknown one; both give nullptr.
        auto found = id.remoteID() ? records.find(*id.remoteID()) : records.end();
        return found == records.end() ? nullptr : found->second.file;
    }
    Sync::StoreResult<> setFile(const Sync::SyncFileID& id, const Sync::FileRef& file) override
    {
        records[*id.remoteID()].file = file;
        return {};
    }
    Sync::FileRef fileAtPath(const std::string&) const override { return nullptr; }
    Sync::StoreResult<std::vector<Sync::FileRef>> loadFiles() const override { return std::vector<Sync::FileRef>(); }
    Sync::StoreResult<> modifyOrCreate(const Sync::SyncFileID& id, const ModifyOrCreate& apply) override
    {
        ++writes;
        auto& record = records[*id.remoteID()];
        // `apply` gets references into the map's record, so its changes stay in place. A missing
        // record has just been made empty by `records[...]`.
        apply(record.file, record.publicShare, record.privateShares);
        return {};
    }
    Reactive::SignalProducer<std::vector<Sync::FileRef>, Reactive::NoError> filesProducer() const override
    {
        // Sends no value and never ends.
        return Reactive::SignalProducer<std::vector<Sync::FileRef>, Reactive::NoError>::never();
    }
};

// Records every notification as "title | text"; delivers nothing while off.
class RecordingNotificationCenter final : public UserNotificationCenter {
public:
    std::vector<std::string> delivered;
    // While false, notifications are dropped, not queued, like notifications turned off by the
    // user.
    bool enabled = true;
    using UserNotificationCenter::deliver;
    void deliver(const std::string& title, const std::string& text, const std::optional<std::string>&) override
    {
        if (enabled) {
            // Tests compare against this "title | text" form.
            delivered.push_back(title + " | " + text);
        }
    }
    void removeDeliveredNotifications(const std::string&) override {}
};

class RecordingShareDurationNavigator final : public ShareDurationNavigator {
public:
    std::vector<std::string> copied;
    void copyPublicLink(const Platform::URL& url) override { copied.push_back(url.absoluteString()); }
};

// For example, sharedItem(7, "Bericht.pdf") gives remote ID 7, path "/Bericht.pdf" and a
// text/plain file type. With `folder` true the type is a folder instead.
[[nodiscard]] inline Sync::FileRef sharedItem(std::int64_t id, std::string name, bool folder = false)
{
    return std::make_shared<Sync::FileWrapperItem>(Sync::FileWrapperItem::Fields {
        .syncFileID = Sync::SyncFileID::remote(id),
        .path = "/" + name,
        .fileName = name,
        .type = folder ? Sync::FileType::folder() : Sync::FileType::file("text/plain"),
    });
}

} // namespace Orvella::Testing
