#pragma once

#include "Sync/Changes/FileOperation.hpp"
#include "Sync/Execution/ChangeEvents.hpp"
#include "Sync/Execution/ExchangeAhead.hpp"
#include "Sync/Execution/SyncCollaborators.hpp"
#include "Platform/FileSystem/ContentHashKey.hpp"

#include <memory>
#include <optional>

namespace Sync {

// Carries out a change on the server (a `Change::remote`): upload, re-upload,
// create folder, delete, rename or move through the SyncAPIClient, and when
// the server answers brings the disk, the stored state, the statuses and the
// references in line with its answer:
// - create: the disk item moves to where the answer places it (a file also
//   takes the answer's date), the answer is stored, marked up to date and
//   referenced;
// - update of a file: the disk item takes the answer's date, the answer is stored;
// - delete: on completion (with or without a value) the stored record and the
//   status row go;
// - move: a rename when both parents have the same remote id (two local ids
//   count as the same), a move otherwise; the status row of the source goes,
//   the destination is marked up to date and the answer is stored;
// - update of a folder, metadata: nothing at all (no events).
// An uploaded file takes the answer's date only while it is as it was just
// before the client read it: an edit made since keeps its own date, so that
// the next run sends it instead of taking it for damaged content.
// A disk step that fails makes the change an error event and skips the steps
// after it; a failed server call changes nothing.
//
// Threading: the producer may be started on any thread (the manager starts it
// on its queue); reactions run on `answersOn` (the manager's queue), or where
// the SyncAPIClient delivers when none is given, or, to an answer that came in
// before the change's turn, on the thread that starts the change. Keeps no
// state between changes.
class RemoteChangeExecutor {
public:
    explicit RemoteChangeExecutor(std::shared_ptr<const SyncCollaborators> collaborators,
        Reactive::SchedulerPtr answersOn = nullptr);

    // Events of one change, every one carrying Change::remote(operation).
    // Never fails; nothing happens until started. `started`, from
    // startTransfer for the same operation, stands for the upload's exchange
    // with the server, which then is not sent again.
    [[nodiscard]] SyncEventProducer performRemoteOperation(const FileOperation& operation,
        std::shared_ptr<ExchangeAhead> started = nullptr) const;

    // The upload of a content transfer (carriesContent), sent now, before
    // the change's turn: nothing but the exchange with the server happens
    // until performRemoteOperation takes it over. nullptr for other changes.
    [[nodiscard]] std::shared_ptr<ExchangeAhead> startTransfer(const FileOperation& operation) const;

    // The server's answer to an upload, beside the status the file had on disk
    // just before the client read it to send it (none when it was not there).
    struct Sent {
        FileRef file;
        std::optional<Platform::ContentHashKey> before;
    };

private:
    [[nodiscard]] SyncAPIClient::Producer<Sent> upload(const FileOperation& operation) const;
    [[nodiscard]] SyncAPIClient::Producer<Sent> upload(const FileOperation& operation,
        const std::shared_ptr<ExchangeAhead>& started) const;
    [[nodiscard]] SyncEventProducer create(const Change& change, const FileRef& file,
        const SyncAPIClient::Producer<Sent>& call) const;
    [[nodiscard]] SyncEventProducer update(const Change& change, const FileRef& file,
        const SyncAPIClient::Producer<Sent>& call) const;
    [[nodiscard]] SyncEventProducer remove(const Change& change, const FileRef& file) const;
    [[nodiscard]] SyncEventProducer move(const Change& change, const FileRef& from, const FileRef& to) const;

    // A server's answer is taken where what it changes is otherwise changed:
    // the answering thread (the transport's, for small answers) moves on.
    template<class T>
    [[nodiscard]] SyncAPIClient::Producer<T> answered(SyncAPIClient::Producer<T> call) const
    {
        return answeredOn(m_answersOn, std::move(call), m_collaborators->cloudFolder());
    }

    std::shared_ptr<const SyncCollaborators> m_collaborators;
    Reactive::SchedulerPtr m_answersOn;
};

// Whether a move keeps its parent (and is sent as a rename): the remote ids
// of both parents are equal, a local id counting as none.
[[nodiscard]] bool isRename(const File& from, const File& to);

} // namespace Sync
