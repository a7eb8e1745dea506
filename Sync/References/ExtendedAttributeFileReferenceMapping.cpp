/*
 * Binds items below a cloud folder to remote file ids through an extended attribute, and reads
 * those bindings back with the QV attribute functions. Each read passes two callbacks, `vouching`
 * and `heldByOtherName`, which consult the file store when the attribute's bookmark alone cannot
 * settle a binding. `addReference` and `placed` teach the memo the change stamp an item has right
 * after its binding was written or renamed, so the next scan skips that read. `readAhead` fills
 * the memo on several threads, and `boundRemoteID` then answers from it item by item.
 */
#include "Sync/References/ExtendedAttributeFileReferenceMapping.hpp"

#include "Platform/FileSystem/FileIdentity.hpp"
#include "Platform/FileSystem/ItemStat.hpp"
#include "Platform/FileSystem/PathResolver.hpp"
#include "Sync/References/ExtendedAttributes.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

namespace Sync {

namespace {

    // The item's file URL below the cloud folder, through the path resolver.
    std::optional<Platform::URL> itemURL(std::string_view path, const Platform::URL& cloudFolder)
    {
        // A cloud folder that is not a file URL, or a path the resolver refuses, gives no URL, and
        // the callers then bind or find nothing.
        if (!cloudFolder.isFileURL())
            return std::nullopt;
        auto resolved = Platform::PathResolver(cloudFolder).resolve(path);
        if (!resolved)
            return std::nullopt;
        return Platform::URL::fileURL(*resolved);
    }

} // namespace

// A null attributes pointer falls back to the system's attributes, so `m_attributes` is never
// null.
ExtendedAttributeFileReferenceMapping::ExtendedAttributeFileReferenceMapping(std::shared_ptr<FileStore> fileStore,
    std::shared_ptr<const Platform::ExtendedAttributes> attributes, std::shared_ptr<Platform::OwnChangeRegistry> ownChanges,
    BindingMemo::Options memoOptions)
    : m_fileStore(std::move(fileStore))
    , m_attributes(attributes ? std::move(attributes) : Platform::ExtendedAttributes::system())
    , m_ownChanges(std::move(ownChanges))
    , m_memo(memoOptions)
{
}

bool ExtendedAttributeFileReferenceMapping::vouches(std::string_view path, const Platform::URL& cloudFolder,
    std::int64_t remoteID, const Platform::Data& writtenFor) const
{
    // Without a stored record of the id, nothing can vouch for the binding.
    auto record = m_fileStore->file(SyncFileID::remote(remoteID));
    if (!record)
        return false;
    // The hash compares paths as the binding does: in NFC, without a folder's "/".
    const auto recorded = pathHash(record->path());
    if (recorded == pathHash(path))
        return true;
    // Past this point the record must still sit at the path the binding was written for; a record
    // anywhere else refuses.
    if (recorded != writtenFor || !cloudFolder.isFileURL())
        return false;
    auto place = Platform::PathResolver(cloudFolder).resolve(record->path());
    // A resolution failure vouches only when it failed because nothing is there; any other error
    // refuses.
    if (!place)
        return place.error().code == Platform::FileSystemErrorCode::notFound;
    auto there = Platform::ItemStat::of(*place);
    // Vouches only when the item is gone from the record's path. An item still there, such as the
    // original of a copy, or a look that fails some other way, refuses.
    return !there && there.error().code == Platform::FileSystemErrorCode::notFound;
}

RemountedBindingCheck ExtendedAttributeFileReferenceMapping::vouching(const std::string_view& path,
    const Platform::URL& cloudFolder) const
{
    // Two pointers, kept inside the function object: asked on every read, it allocates nothing.
    return [this, asked = std::pair(&path, &cloudFolder)](std::int64_t remoteID, const Platform::Data& writtenFor) {
        // The pointers are dereferenced on each call, so the caller's `path` and `cloudFolder`
        // must outlive every use of the check; `file` and `readBinding` pass their own parameters
        // and use the check only within the call.
        return vouches(*asked.first, *asked.second, remoteID, writtenFor);
    };
}

bool ExtendedAttributeFileReferenceMapping::heldByOtherName(std::string_view path, const std::string& diskPath,
    const Platform::URL& cloudFolder, std::int64_t remoteID) const
{
    auto record = m_fileStore->file(SyncFileID::remote(remoteID));
    // A record at this same path makes `path` the bound name itself, not a second one.
    if (!record || pathHash(record->path()) == pathHash(path) || !cloudFolder.isFileURL())
        return false;
    auto place = Platform::PathResolver(cloudFolder).resolve(record->path());
    if (!place)
        return false;
    auto there = Platform::FileIdentity::of(*place);
    auto here = Platform::FileIdentity::of(diskPath);
    // If either identity cannot be read, the answer is false and the binding is not withheld.
    return there && here && *there == *here;
}

FileRef ExtendedAttributeFileReferenceMapping::file(std::string_view path, const Platform::URL& cloudFolder)
{
    auto url = itemURL(path, cloudFolder);
    if (!url)
        return nullptr;
    // The second-name check uses the resolved URL's path as the item's disk path; the lambda
    // captures `url` by reference and runs only inside this call.
    auto binding = QVExtendedAttributeValueForKey(path, extendedAttributeName(), *url, *m_attributes,
        m_ownChanges.get(), vouching(path, cloudFolder),
        [&](std::int64_t remoteID) { return heldByOtherName(path, url->path(), cloudFolder, remoteID); });
    // Ids below 1 count as no binding. A bound id with no stored file also gives null, through the
    // store lookup.
    if (!binding || binding->remoteFileId < 1)
        return nullptr;
    return m_fileStore->file(SyncFileID::remote(binding->remoteFileId));
}

void ExtendedAttributeFileReferenceMapping::addReference(const File& file, const Platform::URL& cloudFolder)
{
    // Only a file that already has a remote id can be bound; a file known only locally is skipped.
    auto remoteID = file.syncFileID().remoteID();
    if (!remoteID)
        return;
    auto url = itemURL(file.path(), cloudFolder);
    if (!url)
        return;
    // The binding carries only path and id; the bookmark and path hash are added when it is
    // written.
    auto binding = QVCloudExtendedAttributes::attributesWithFilePath(file.path(), *remoteID);
    // A refused write teaches the memo nothing, so the next scan reads the item again.
    if (!QVSetExtendedAttributeValue(&binding, extendedAttributeName(), *url, *m_attributes, m_ownChanges.get()))
        return;
    // The next scan need not read back what was just written (a download's
    // binding would otherwise be read again by the run after it).
    if (auto status = Platform::ItemStat::of(url->path()))
        m_memo.learn(withoutTrailingSlash(file.path()), Platform::ChangeStamp::from(*status), *remoteID);
}

bool ExtendedAttributeFileReferenceMapping::bind(const File& file, const std::string& diskPath) const
{
    // Without a remote id, nothing is written and the answer is false.
    auto remoteID = file.syncFileID().remoteID();
    if (!remoteID)
        return false;
    // At the path as given: a file URL made of it would only be taken apart again.
    return QVSetExtendedAttributeValueAtPath(file.path(), *remoteID, extendedAttributeName(), diskPath, *m_attributes,
        m_ownChanges.get());
}

void ExtendedAttributeFileReferenceMapping::placed(const File& file, const std::string& diskPath) const
{
    auto remoteID = file.syncFileID().remoteID();
    if (!remoteID)
        return;
    // Looked at after the rename, which gave the item a new change time.
    if (auto status = Platform::ItemStat::of(diskPath))
        m_memo.learn(withoutTrailingSlash(file.path()), Platform::ChangeStamp::from(*status), *remoteID);
}

std::optional<std::int64_t> ExtendedAttributeFileReferenceMapping::boundRemoteID(std::string_view path,
    const std::string& diskPath, const Platform::URL& cloudFolder, const Platform::ChangeStamp* stamp)
{
    // A memo answer is taken only for a matching stamp. Without a stamp, the memo is neither asked
    // nor taught.
    if (stamp)
        if (auto kept = m_memo.find(path, *stamp))
            return *kept;
    // The time is taken before the read and kept with the answer.
    const auto readStart = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    auto bound = readBinding(path, diskPath, cloudFolder);
    // An empty answer is kept as well, so an unchanged item with no binding is not read again.
    if (stamp)
        m_memo.keep(path, *stamp, bound, readStart);
    return bound;
}

std::optional<std::int64_t> ExtendedAttributeFileReferenceMapping::readBinding(std::string_view path,
    const std::string& diskPath, const Platform::URL& cloudFolder) const
{
    auto binding = QVExtendedAttributeValueAtPath(path, extendedAttributeName(), diskPath, *m_attributes,
        m_ownChanges.get(), vouching(path, cloudFolder),
        [&](std::int64_t remoteID) { return heldByOtherName(path, diskPath, cloudFolder, remoteID); });
    // The same rule as `file`: an id below 1 is no binding.
    if (binding && binding->remoteFileId >= 1)
        return binding->remoteFileId;
    return std::nullopt;
}

void ExtendedAttributeFileReferenceMapping::readAhead(std::span<const FileRef> files,
    std::span<const Platform::ChangeStamp> stamps, const std::string& root, const Platform::URL& cloudFolder)
{
    // A few unknown items are not worth the threads.
    constexpr std::size_t fewItems = 512;
    constexpr std::size_t itemsPerTurn = 64;
    constexpr unsigned maximumThreads = 8;
    // Mismatched spans or an oversized list read nothing ahead; `boundRemoteID` then reads each
    // item on its own.
    if (files.size() != stamps.size() || files.size() > std::numeric_limits<std::uint32_t>::max())
        return;
    m_memo.reserve(files.size());
    // `unknown` holds indices into `files` of the items whose path and stamp the memo has no
    // answer for.
    const auto unknown = m_memo.unknown(files.size(), [&](std::size_t index) {
        return std::pair(withoutTrailingSlash(files[index]->path()), stamps[index]);
    });
    // With, say, 300 unknown items, nothing is read here and the scan reads them one by one.
    if (unknown.size() < fewItems)
        return;
    std::atomic<std::size_t> next { 0 };
    // A turn's answers are kept together: the memo's lock, taken for every
    // item by every thread, put the threads to sleep on it about one item
    // in seven. The memo held none of these items a moment ago, so it is not
    // asked again.
    auto work = [&] {
        std::string diskPath;
        std::vector<BindingMemo::Answer> answers;
        answers.reserve(itemsPerTurn);
        // Each `fetch_add` claims 64 positions. With 600 unknown items, turns begin at 0, 64 and
        // so on up to 576; the turn at 576 reads 24 items, the next claim returns 640 and that
        // thread stops.
        for (auto begin = next.fetch_add(itemsPerTurn); begin < unknown.size(); begin = next.fetch_add(itemsPerTurn)) {
            for (auto position = begin; position < std::min(begin + itemsPerTurn, unknown.size()); ++position) {
                auto index = unknown[position];
                auto path = withoutTrailingSlash(files[index]->path());
                // The root and the relative path are joined as they stand, with no separator
                // added.
                diskPath.assign(root).append(path);
                const auto readStart
                    = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
                answers.push_back({ path, stamps[index], readBinding(path, diskPath, cloudFolder), readStart });
            }
            // One call per turn hands over up to 64 answers under a single lock.
            m_memo.keep(answers);
            answers.clear();
        }
    };
    // `hardware_concurrency` may answer 0; the clamp makes that 1, so only this thread works. The
    // count never exceeds 8.
    const auto threads = std::clamp(std::thread::hardware_concurrency(), 1u, maximumThreads);
    std::vector<std::jthread> helpers;
    // One fewer than the thread count, since the calling thread is the last worker.
    helpers.reserve(threads - 1);
    try {
        for (unsigned helper = 1; helper < threads; ++helper)
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // No thread to spare now: the ones there are, this one included, read it all.
    }
    // The helpers are `jthread`s and join when `helpers` is destroyed, so this function returns
    // only after every turn is kept. The locals captured by reference stay alive until then.
    work();
}

void ExtendedAttributeFileReferenceMapping::removeReference(std::string_view path, const Platform::URL& cloudFolder)
{
    // The removal's result is ignored; an unresolvable path removes nothing.
    if (auto url = itemURL(path, cloudFolder))
        (void)QVSetExtendedAttributeValue(nullptr, extendedAttributeName(), *url, *m_attributes, m_ownChanges.get());
}

} // namespace Sync
