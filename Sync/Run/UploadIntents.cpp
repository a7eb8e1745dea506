#include "Sync/Run/UploadIntents.hpp"

#include "Platform/FileSystem/PathResolver.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Unicode.hpp"
#include "Sync/Disk/SwapNote.hpp"
#include "Sync/Changes/FileOperation.hpp"
#include "Sync/Model/FileWrapperItem.hpp"
#include "Sync/Store/StoredChange.hpp"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <sys/stat.h>

namespace Sync {

namespace {

std::optional<UploadIntent> uploadIntentOf(const Change& change)
{
    const auto& operation = *change.fileOperation();
    if (!change.isRemote() || !carriesContent(operation)) {
        return std::nullopt;
    }
    const auto& file = *operation.file();
    const auto hash = file.fileHash();
    if (hash.empty() || hash == FileWrapperItem::missingFileHashKey) {
        return std::nullopt;
    }
    UploadIntent intent;
    intent.fileHash = std::string(hash);
    if (operation.kind() == FileOperation::Kind::Create) {
        auto parent = file.syncParentID().remoteID();
        if (!parent) {
            return std::nullopt;
        }
        intent.parentID = *parent;
        intent.name = Platform::precomposed(file.fileName());
        return intent;
    }
    intent.fileID = file.syncFileID().remoteID();
    if (!intent.fileID) {
        return std::nullopt;
    }
    return intent;
}

// The stored records, by remote id and by path (NFC).
struct Recorded {
    std::unordered_map<std::int64_t, FileRef> byID;
    std::unordered_set<std::string> paths;

    explicit Recorded(std::vector<FileRef>&& records)
    {
        for (auto& record : records) {
            paths.insert(Platform::precomposed(withoutTrailingSlash(record->path())));
            if (auto id = record->syncFileID().remoteID()) {
                byID.emplace(*id, std::move(record));
            }
        }
    }
};

// The server's items, by remote id and by parent and name (NFC).
struct Listed {
    std::unordered_map<std::int64_t, FileRef> byID;
    std::map<std::pair<std::int64_t, std::string>, FileRef> byPlace;

    explicit Listed(const std::vector<FileRef>& listing)
    {
        for (const auto& file : listing) {
            auto id = file->syncFileID().remoteID();
            auto parent = file->syncParentID().remoteID();
            if (!id || !parent) {
                continue;
            }
            byID.emplace(*id, file);
            byPlace.emplace(std::pair(*parent, Platform::precomposed(file->fileName())), file);
        }
    }
};

// An update that reached the server: its record takes the content it sent,
// so that the server's copy is not taken for someone else's edit.
StoreResult<> adoptUpdate(const SyncCollaborators& collaborators, const UploadIntent& intent, const Recorded& recorded,
    const Listed& listed)
{
    auto server = listed.byID.find(*intent.fileID);
    auto record = recorded.byID.find(*intent.fileID);
    if (server == listed.byID.end() || record == recorded.byID.end() || isFolder(*server->second)
        || server->second->fileHash() != intent.fileHash || record->second->fileHash() == intent.fileHash) {
        return {};
    }
    auto adopted = std::make_shared<FileWrapperItem>(*record->second);
    adopted->setFileHash(server->second->fileHash());
    adopted->setLastModifiedDate(server->second->lastModifiedDate());
    adopted->setSyncEtag(server->second->syncEtag());
    return collaborators.record(StoredChange::storing(adopted));
}

bool isFileHere(const Platform::PathResolver& resolver, std::string_view path)
{
    auto here = resolver.resolve(path);
    struct stat status {};
    return here && ::lstat(here->c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The server's item `listed` as it lies here: at the server's path, or below
// its parent's recorded place. The upload may have gone into a folder
// another client had moved, the move not yet made here when the run ended:
// the file is then still where the folder was, and would otherwise meet the
// server's copy at the new place as a stranger after the move (after a cut
// that took its bytes, an empty file going up beside). Null where neither
// holds a file, or where a record holds the place here.
FileRef placeHere(const FileRef& listed, const UploadIntent& intent, const Recorded& recorded,
    const Platform::URL& cloudFolder)
{
    const Platform::PathResolver resolver(cloudFolder);
    if (isFileHere(resolver, listed->path())) {
        return listed;
    }
    auto parent = recorded.byID.find(intent.parentID);
    if (parent == recorded.byID.end()) {
        return nullptr;
    }
    auto path = joinedPath(withoutTrailingSlash(parent->second->path()), listed->fileName());
    if (path == listed->path() || recorded.paths.contains(Platform::precomposed(path)) || !isFileHere(resolver, path)) {
        return nullptr;
    }
    auto here = std::make_shared<FileWrapperItem>(*listed);
    here->setPath(std::move(path));
    return here;
}

// A new item that reached the server: recorded as the upload's answer would
// have been, where nothing else is recorded, so that the file here compares
// with it instead of going up beside it.
StoreResult<> adoptCreate(const SyncCollaborators& collaborators, const UploadIntent& intent, Recorded& recorded,
    const Listed& listed, const Platform::URL& cloudFolder)
{
    auto server = listed.byPlace.find(std::pair(intent.parentID, intent.name));
    if (server == listed.byPlace.end()) {
        return {};
    }
    const auto& file = server->second;
    const auto id = *file->syncFileID().remoteID();
    // Its parent is recorded, or is the cloud folder, which no listing holds.
    const bool parentKnown = recorded.byID.contains(intent.parentID) || !listed.byID.contains(intent.parentID);
    if (isFolder(*file) || file->fileHash() != intent.fileHash || recorded.byID.contains(id) || !parentKnown
        || recorded.paths.contains(Platform::precomposed(file->path()))) {
        return {};
    }
    // Its entry here may be one a program never synced: bound and made
    // durable before the record, as an answered upload is, or a cut could
    // leave a record without its file, which the next run would delete on the
    // server. A file no longer here is left to the usual comparison.
    auto here = placeHere(file, intent, recorded, cloudFolder);
    if (!here || !collaborators.fileSystemStore.bindInPlace(*here, cloudFolder, *collaborators.fileReferenceMapping)) {
        return {};
    }
    auto stored = StoredChange::storing(here);
    if (auto written = collaborators.record(stored.markUpToDate(*here, cloudFolder)); !written) {
        return written;
    }
    Platform::Log::line("Recorded an upload an earlier run sent and did not record: " + here->path());
    recorded.byID.emplace(id, here);
    recorded.paths.insert(Platform::precomposed(here->path()));
    return {};
}

} // namespace

void forEachUploadIntent(const std::vector<Change>& changes, const std::function<void(const UploadIntent&)>& each)
{
    for (const auto& change : changes) {
        if (auto intent = uploadIntentOf(change)) {
            each(*intent);
        }
    }
}

StoreResult<> adoptUploads(const SyncCollaborators& collaborators, const std::vector<UploadIntent>& intents,
    const std::vector<FileRef>& listing)
{
    auto loaded = collaborators.fileStore->loadFiles();
    if (!loaded) {
        return std::unexpected(std::move(loaded.error()));
    }
    Recorded recorded(std::move(*loaded));
    const Listed listed(listing);
    const auto cloudFolder = collaborators.cloudFolder();
    for (const auto& intent : intents) {
        auto adopted = intent.fileID ? adoptUpdate(collaborators, intent, recorded, listed)
                                     : adoptCreate(collaborators, intent, recorded, listed, cloudFolder);
        if (!adopted) {
            return adopted;
        }
    }
    return collaborators.fileStore->clearUploadIntents();
}

void adoptUnrecordedUploads(const std::shared_ptr<const SyncCollaborators>& collaborators, RunWork& work,
    std::function<void(Adoption)> done)
{
    auto intents = collaborators->fileStore->uploadIntents();
    if (intents.empty()) {
        done({});
        return;
    }
    work.awaitFirst(collaborators->apiClient->syncRemoteFiles(),
        [running = work.shared_from_this(), collaborators, intents = std::move(intents), done = std::move(done)](
            Reactive::Event<std::vector<FileRef>, Reactive::AnyError>&& answer) {
            if (!answer.isValue()) {
                auto failure = answer.isFailed() ? std::optional(std::move(answer).error()) : std::nullopt;
                done({ Adoption::Outcome::unlisted, std::move(failure), std::nullopt });
                return;
            }
            if (running->isStopped()) {
                return;
            }
            if (auto adopted = adoptUploads(*collaborators, intents, answer.value()); !adopted) {
                done({ Adoption::Outcome::storeFailed, std::nullopt, std::move(adopted.error()) });
                return;
            }
            done({});
        });
}

ListIntents::ListIntents(std::shared_ptr<FileStore> store)
    : m_store(std::move(store))
{
}

StoreResult<> ListIntents::listStarts(const std::vector<Change>& changes)
{
    m_listHasIntents = false;
    // Most lists upload nothing: those never reach the store.
    const bool uploads = std::ranges::any_of(changes, [](const Change& change) {
        return change.isRemote() && carriesContent(*change.fileOperation());
    });
    if (!uploads) {
        return {};
    }
    // Until the store says it kept none: a write that failed may still have taken.
    m_listHasIntents = true;
    auto kept = m_store->setUploadIntents(
        [&](const std::function<void(const UploadIntent&)>& each) { forEachUploadIntent(changes, each); });
    if (!kept) {
        return std::unexpected(std::move(kept.error()));
    }
    m_listHasIntents = *kept;
    return {};
}

StoreResult<> ListIntents::listRan()
{
    if (!std::exchange(m_listHasIntents, false)) {
        return {};
    }
    return m_store->clearUploadIntents();
}

} // namespace Sync
