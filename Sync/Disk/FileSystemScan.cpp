// The scan of the cloud folder into files: one walk of the tree, hashing
// what changed since the last scan.

#include "Platform/Foundation/KillPoint.hpp"
#include "Sync/Disk/FileManager.hpp"
#include "Sync/Disk/FileSystemFileStore.hpp"
#include "Sync/Disk/SwapNote.hpp"

#include "Platform/FileSystem/DirectoryEnumerator.hpp"
#include "Platform/FileSystem/FileOperations.hpp"
#include "Platform/FileSystem/ItemStat.hpp"
#include "Platform/FileSystem/PathResolver.hpp"
#include "Platform/Foundation/Digest.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/PathString.hpp"
#include "Platform/Foundation/Unicode.hpp"
#include "Sync/Model/FileWrapperItem.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Sync {

namespace {

    using Platform::DirectoryEntry;
    using Platform::FileSystemErrorCode;

    constexpr std::string_view vanishedItemLine = "Cannot read date from file!";

    // Logs an item the walk could not read and notes it in `unreadable`
    // unless it vanished: what lies below an unreadable folder is unknown,
    // and must not read as deleted. `listedFolder` is the folder the walk
    // returned last: one that vanishes before the walk can enter it (deleted,
    // or moved to where the walk has already been) is in the scan without
    // anything below it, which is unknown too, not empty. An item named by
    // its folder's listing and gone before the walk could look at it goes to
    // `vanished`: renamed, its new name may lie where the walk has been, and
    // taken as deleted it would go from the server with everything below it.
    void noteEnumerationError(const Platform::EnumerationError& error, std::vector<std::string>& unreadable,
        std::vector<std::string>& vanished, std::string_view listedFolder)
    {
        const bool gone = error.error.code == FileSystemErrorCode::notFound
            || error.error.code == FileSystemErrorCode::notADirectory;
        if (gone && (listedFolder.empty() || error.relativePath != listedFolder)) {
            Platform::Log::line(vanishedItemLine);
            if (!error.relativePath.empty())
                vanished.emplace_back(withoutTrailingSlash(error.relativePath));
            return;
        }
        FileManager::logEnumerationError(error);
        std::string path(withoutTrailingSlash(error.relativePath));
        // Items of a folder that can be listed but not entered cannot be
        // looked at one by one: the folder is what cannot be read.
        if (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0
            && error.error.code == FileSystemErrorCode::permissionDenied) {
            auto parent = error.path.substr(0, error.path.size() - (error.relativePath.size() - slash));
            if (::access(parent.c_str(), X_OK) != 0)
                path.resize(slash);
        }
        if (std::ranges::find(unreadable, path) == unreadable.end())
            unreadable.push_back(std::move(path));
    }

    // The cloud folder's identity on disk, to tell whether it stayed the same
    // folder while the scan ran.
    std::optional<std::pair<dev_t, ino_t>> folderIdentity(const std::string& root)
    {
        struct stat status {};
        if (::stat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            return std::nullopt;
        return std::pair(status.st_dev, status.st_ino);
    }

    // The cloud folder's own location with its links resolved: the only
    // place where the scan resolves anything.
    std::optional<std::string> scanRoot(const Platform::URL& folder)
    {
        if (!folder.isFileURL()) {
            Platform::Log::line("❗️ The cloud folder is not a file URL: " + folder.absoluteString());
            return std::nullopt;
        }
        auto canonical = Platform::PathResolver(folder).canonicalFolder();
        if (!canonical) {
            Platform::Log::line("❗️ " + canonical.error().description());
            return std::nullopt;
        }
        return *canonical;
    }

    // Puts a copy of the user's file at `staged`, which a swap took from the
    // place `note` names, beside that place under a conflict name: never
    // over anything, and in the nearest folder still there when the place's
    // folder went meanwhile. Copied, so that it carries none of the file's
    // attributes: the binding would make it pass for the item in place. The
    // name is dated by the note, not by now: a process ended after the copy
    // went beside its place and before the note went finds it again under
    // that name with the same bytes, and takes it rather than making
    // another. None when nothing was put there (logged).
    std::optional<FileSystemFileStore::Scan::KeptAside> keepDisplaced(const std::string& root,
        const std::string& staged, const std::string& notePath, const SwapNote& note,
        Platform::OwnChangeRegistry* ownChanges, const Platform::DiskSync& diskSync)
    {
        const auto [relativeFolder, folder] = nearestFolder(root,
            Platform::deletingLastPathComponent(note.destination));
        const auto name = Platform::lastPathComponent(note.destination);
        const auto swapped = Platform::ItemStat::of(notePath);
        const auto digest = Platform::Digest::ofFile(Platform::Digest::Algorithm::SHA1, staged);
        const auto copy = staged + "-kept";
        bool copied = false;
        for (int number = 1; swapped && digest && number < 1000; ++number) {
            const auto asideName = conflictName(name,
                Platform::Date::fromNanosecondsSince1970(swapped->modificationTime.time_since_epoch().count()), number);
            const auto aside = joinedPath(folder, asideName);
            const FileSystemFileStore::Scan::KeptAside kept { joinedPath(relativeFolder, asideName), note.destination };
            if (auto there = Platform::ItemStat::of(aside)) {
                if (there->isRegularFile() && !holdsOtherThan(aside, Platform::hexString(*digest)))
                    return kept;
                continue;
            }
            if (!copied) {
                std::error_code copyError;
                std::filesystem::copy_file(staged, copy, std::filesystem::copy_options::overwrite_existing, copyError);
                auto status = Platform::ItemStat::of(staged);
                if (copyError || !status || !Platform::setModificationTime(copy, status->modificationTime)
                    || !diskSync.syncFile(copy))
                    break;
                copied = true;
            }
            std::optional<Platform::OwnChangeRegistry::Registration> registration;
            if (ownChanges)
                registration = ownChanges->registerChange(aside, Platform::OwnChangeRegistry::Scope::item);
            auto moved = Platform::moveItem(copy, aside);
            if (!moved && moved.error().code == FileSystemErrorCode::alreadyExists)
                continue;
            // Durable beside its place before the file and its note go.
            if (!moved || !diskSync.syncFolder(folder))
                break;
            Platform::killPoint("displaced-kept");
            Platform::Log::line("Saved here while its download was placed: " + note.destination
                + "; the saved version is kept as " + kept.path);
            return kept;
        }
        static_cast<void>(::unlink(copy.c_str()));
        Platform::Log::failure("A file saved while a download was placed over " + note.destination + " is kept at "
            + staged);
        return std::nullopt;
    }

    // Puts every item a removal took into the staging folder (`folder`, open
    // as `descriptor`) and whose process ended before it was gone back where
    // it lay (see RemovalNote), for the run to decide about it again; then
    // its note goes. An item whose note cannot be read stays, logged.
    void putBackWhatRemovalsTook(const std::string& root, const std::string& folder, int descriptor,
        const std::vector<std::string>& notes, Platform::OwnChangeRegistry* ownChanges,
        const Platform::DiskSync& diskSync)
    {
        for (const auto& name : notes) {
            const auto takenName = RemovalNote::takenNameOf(name);
            struct stat status {};
            if (::fstatat(descriptor, takenName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
                const auto note = RemovalNote::read(folder + "/" + name);
                const auto noted = Platform::ItemStat::of(folder + "/" + name);
                if (!note || !noted) {
                    Platform::Log::failure("An item a delete took is kept at " + folder + "/" + takenName
                        + "; where it lay cannot be read");
                    continue;
                }
                const auto when
                    = Platform::Date::fromNanosecondsSince1970(noted->modificationTime.time_since_epoch().count());
                if (!putBackTaken(root, folder + "/" + takenName, note->place, when, ownChanges, diskSync))
                    continue;
            }
            static_cast<void>(::unlinkat(descriptor, name.c_str(), 0));
        }
    }

    // Removes what downloads left in the staging folder when their process
    // ended: only files of the engine's own naming, only there. A file a
    // swap displaced, which a note names (see SwapNote), goes beside its
    // place instead when the user saved it in that moment; those are
    // answered. The
    // folder is opened without following a link and only when it is this
    // user's real folder, and every name is removed relative to it: nothing
    // outside the cloud folder is ever touched through it.
    std::vector<FileSystemFileStore::Scan::KeptAside> removeLeftoverDownloads(const std::string& root,
        Platform::OwnChangeRegistry* ownChanges, const Platform::DiskSync& diskSync)
    {
        std::vector<FileSystemFileStore::Scan::KeptAside> kept;
        const auto folder = root + "/" + std::string(FileSystemFileStore::stagingFolderName);
        const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            return kept;
        struct stat folderStatus {};
        if (::fstat(descriptor, &folderStatus) != 0 || folderStatus.st_uid != ::geteuid()) {
            ::close(descriptor);
            return kept;
        }
        DIR* directory = ::fdopendir(descriptor);
        if (!directory) {
            ::close(descriptor);
            return kept;
        }
        std::vector<std::string> leftovers;
        std::vector<std::string> notes;
        std::vector<std::string> removalNotes;
        while (const dirent* entry = ::readdir(directory)) {
            if (FileSystemFileStore::isStagedDownloadName(entry->d_name))
                leftovers.emplace_back(entry->d_name);
            else if (!SwapNote::stagedNameOf(entry->d_name).empty())
                notes.emplace_back(entry->d_name);
            else if (!RemovalNote::takenNameOf(entry->d_name).empty())
                removalNotes.emplace_back(entry->d_name);
        }
        putBackWhatRemovalsTook(root, folder, descriptor, removalNotes, ownChanges, diskSync);
        std::vector<std::string> staying;
        for (const auto& name : notes) {
            const auto stagedName = SwapNote::stagedNameOf(name);
            struct stat status {};
            if (::fstatat(descriptor, stagedName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
                continue;
            // Cut short, it was written before the swap: the staged file is the download.
            auto note = SwapNote::read(folder + "/" + name);
            if (!note || status.st_ino == note->download || !note->changedSince(folder + "/" + stagedName))
                continue;
            if (auto aside = keepDisplaced(root, folder + "/" + stagedName, folder + "/" + name, *note, ownChanges,
                    diskSync)) {
                kept.push_back(std::move(*aside));
            } else {
                // Kept here with its note, for the next scan to try again.
                staying.push_back(stagedName);
                staying.push_back(name);
            }
        }
        // Each note after what it names.
        for (const auto* names : { &leftovers, &notes }) {
            for (const auto& name : *names) {
                if (std::ranges::find(staying, name) != staying.end())
                    continue;
                struct stat status {};
                if (::fstatat(descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
                    continue;
                std::optional<Platform::OwnChangeRegistry::Registration> registration;
                if (ownChanges)
                    registration = ownChanges->registerChange(folder + "/" + name, Platform::OwnChangeRegistry::Scope::item);
                static_cast<void>(::unlinkat(descriptor, name.c_str(), 0));
            }
        }
        ::closedir(directory);
        return kept;
    }

    // Whether the scan lists the entry; logs the reason when it does not.
    bool isListed(const DirectoryEntry& entry)
    {
        if (!entry.hasValidName) {
            Platform::Log::line("❗️ Skipping an item whose name is not valid UTF-8: "
                + Platform::percentEncoded(entry.relativePath, "/"));
            return false;
        }
        if (entry.status.isSymbolicLink()) {
            Platform::Log::line("Skipping a symbolic link: " + entry.relativePath);
            return false;
        }
        if (!entry.status.isDirectory() && !entry.status.isRegularFile()) {
            Platform::Log::line("Skipping an item that is neither a file nor a folder: " + entry.relativePath);
            return false;
        }
        return !FileSystemFileStore::isIgnoredName(entry.name);
    }

    using HashResult = std::expected<std::string, Platform::FileSystemError>;

    // The walk looks at folders on this many threads at most: on a large
    // tree most of its time is the kernel's per item, which threads overlap.
    constexpr unsigned maximumWalkingThreads = 4;

    // One whenever a kill point may act: its handler then sees the walk's
    // moments one at a time, each folder listed before it is entered.
    unsigned walkingThreads()
    {
        if (Platform::killPointHandler.load(std::memory_order_relaxed) != nullptr)
            return 1;
        return std::min(maximumWalkingThreads, std::max(1u, std::thread::hardware_concurrency()));
    }

    // Files that must be read are hashed on this many threads at most: reads
    // of small files wait on the disk more than on the processor.
    constexpr unsigned maximumHashingThreads = 8;
    // Below this many files to read, threads cost more than they save.
    constexpr std::size_t filesPerHashingThread = 16;

    // A listed file whose hash the cache did not remember.
    struct PendingHash {
        std::size_t item = 0;
        std::string path;
        Platform::ItemStat status;
        HashResult hash;
    };

    // Hashes every pending file on a bounded pool of threads; stops early when `lifetime` ends.
    void hashInParallel(std::vector<PendingHash>& pending, ContentHashCache& cache, std::uint64_t generation,
        const Reactive::Lifetime& lifetime)
    {
        const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(
            { maximumHashingThreads, std::max(1u, std::thread::hardware_concurrency()),
                pending.size() / filesPerHashingThread }));
        std::atomic<std::size_t> next { 0 };
        auto work = [&] {
            for (std::size_t index; (index = next.fetch_add(1)) < pending.size();) {
                if (lifetime.hasEnded())
                    return;
                auto& file = pending[index];
                file.hash = cache.hash(file.path, file.status, generation);
            }
        };
        if (threads < 2) {
            work();
            return;
        }
        std::vector<std::jthread> pool;
        pool.reserve(threads - 1);
        for (unsigned thread = 1; thread < threads; ++thread)
            pool.emplace_back(work);
        work();
    }

    // The file for one listed entry, its hash still empty.
    std::shared_ptr<FileWrapperItem> makeItem(DirectoryEntry&& entry)
    {
        const bool isDirectory = entry.status.isDirectory();
        auto modified = Platform::Date::fromNanosecondsSince1970(
            entry.status.modificationTime.time_since_epoch().count());
        return std::make_shared<FileWrapperItem>(FileWrapperItem::Fields {
            .syncFileID = SyncFileID(),
            .path = std::move(entry.relativePath),
            .fileName = std::move(entry.name),
            .syncParentID = SyncFileID(),
            .lastModifiedDate = modified,
            // A file's is not read: looked up from its name when asked for.
            .type = FileType::folder(),
            .typeOfName = !isDirectory,
        });
    }

    // Marks in `vanished` every listed folder no longer at its path, and
    // whatever was listed below it, noting each such folder in `paths`.
    void markVanishedFolders(const std::string& root, const FileSystemFileStore::Files& files,
        std::vector<bool>& vanished, std::vector<std::string>& paths)
    {
        const auto first = paths.size();
        std::string diskPath;
        for (const auto& file : files) {
            if (!isFolder(*file))
                continue;
            const auto path = withoutTrailingSlash(file->path());
            diskPath.assign(root).append(path);
            struct stat status {};
            if (::lstat(diskPath.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
                Platform::Log::line(vanishedItemLine);
                paths.emplace_back(path);
            }
        }
        if (paths.size() == first)
            return;
        // With several walking threads the items below a folder need not follow it.
        for (std::size_t index = 0; index < files.size(); ++index) {
            const auto path = withoutTrailingSlash(files[index]->path());
            for (auto gone = paths.begin() + static_cast<std::ptrdiff_t>(first); gone != paths.end(); ++gone) {
                if (path.starts_with(*gone) && (path.size() == gone->size() || path[gone->size()] == '/')) {
                    vanished[index] = true;
                    break;
                }
            }
        }
    }

} // namespace

bool FileSystemFileStore::isIgnoredName(std::string_view name)
{
    return std::ranges::find(ignoredNames, name) != ignoredNames.end();
}

const std::string* FileSystemFileStore::Scan::unreadableAbove(std::string_view path) const
{
    if (unreadable.empty() && vanished.empty())
        return nullptr;
    const auto item = Platform::precomposed(withoutTrailingSlash(path));
    // "" (the whole cloud folder) needs no case of its own: the run ends at
    // it before it asks, and every relative path begins with "/".
    for (const auto* list : { &unreadable, &vanished }) {
        for (const auto& folder : *list) {
            const auto key = Platform::precomposed(folder);
            if (item == key || (item.starts_with(key) && item.size() > key.size() && item[key.size()] == '/'))
                return &folder;
        }
    }
    return nullptr;
}

void FileSystemFileStore::scan(const State& state, const Reactive::Observer<Scan, Reactive::NoError>& observer,
    const Reactive::Lifetime& lifetime)
{
    Files files;
    std::vector<Platform::ChangeStamp> stamps;
    std::vector<std::string> unreadable;
    std::vector<std::string> vanishedPaths;
    std::vector<Scan::KeptAside> keptAside;
    std::size_t folders = 0;
    std::size_t nonASCIIFiles = 0;
    auto root = scanRoot(state.configuration->folderURL().value());
    auto identity = root ? folderIdentity(*root) : std::nullopt;
    if (!root || !identity || ::access(root->c_str(), R_OK | X_OK) != 0) {
        if (root)
            Platform::Log::line("❗️ The cloud folder cannot be read: " + *root);
        unreadable.emplace_back();
    } else {
        // Before the walk, so that a file put beside its place is listed with it.
        keptAside = removeLeftoverDownloads(*root, state.ownChanges.get(), *state.diskSync);
        std::string listedFolder;
        auto enumerator = Platform::DirectoryEnumerator::open(*root,
            [&unreadable, &vanishedPaths, &listedFolder](const Platform::EnumerationError& error) {
                noteEnumerationError(error, unreadable, vanishedPaths, listedFolder);
            },
            { .threads = walkingThreads(), .descend = {} });
        if (!enumerator) {
            FileManager::logEnumerationError({ *root, "", enumerator.error() });
            unreadable.emplace_back();
        } else {
            auto& cache = *state.hashCache;
            auto generation = cache.beginScan();
            // The walk first, answering what the cache remembers; then the
            // files to read, in parallel. Items keep the walk's order.
            std::vector<PendingHash> pending;
            const auto expected = state.listedBefore.load(std::memory_order_relaxed);
            files.reserve(expected + expected / 32);
            stamps.reserve(expected + expected / 32);
            while (auto entry = enumerator->next()) {
                if (lifetime.hasEnded())
                    return;
                if (entry->depth == 1 && FileSystemFileStore::isStagingName(entry->name)) {
                    if (entry->status.isDirectory())
                        enumerator->skipDescendants();
                    continue;
                }
                const bool isFile = !entry->status.isDirectory();
                // Unlisted folders count too: what lies below them is listed.
                folders += isFile ? 0 : 1;
                if (!isListed(*entry))
                    continue;
                std::optional<ContentHashCache::HexHash> remembered;
                nonASCIIFiles += isFile && !Platform::isASCII(entry->relativePath) ? 1 : 0;
                if (isFile) {
                    listedFolder.clear();
                } else {
                    listedFolder = entry->relativePath;
                    // The walk enters the folder with its next step: a
                    // moment at which it may vanish under the walk.
                    Platform::killPoint("scan-folder-listed");
                }
                if (isFile && !(remembered = cache.rememberedHash(entry->status, generation)))
                    pending.push_back({ files.size(), entry->path, entry->status, {} });
                stamps.push_back(Platform::ChangeStamp::from(entry->status));
                auto item = makeItem(std::move(*entry));
                if (remembered)
                    item->setFileHash(remembered->view());
                files.push_back(std::move(item));
            }
            // The files to read are known, none read yet: a moment at which
            // one of them may vanish before its hash is taken.
            Platform::killPoint("scan-files-listed");
            hashInParallel(pending, cache, generation, lifetime);
            if (lifetime.hasEnded())
                return;
            std::vector<bool> vanished(files.size(), false);
            for (auto& file : pending) {
                auto* item = static_cast<FileWrapperItem*>(files[file.item].get());
                if (file.hash) {
                    item->setFileHash(std::move(*file.hash));
                } else if (file.hash.error().code == FileSystemErrorCode::notFound) {
                    Platform::Log::line(vanishedItemLine);
                    vanished[file.item] = true;
                    vanishedPaths.emplace_back(withoutTrailingSlash(files[file.item]->path()));
                }
            }
            // A folder the user renamed since the walk listed it: what was
            // listed below it lies elsewhere now, and taken at its old path
            // (its binding no longer there to read) it would go up as new.
            markVanishedFolders(*root, files, vanished, vanishedPaths);
            if (std::ranges::find(vanished, true) != vanished.end()) {
                std::size_t index = 0;
                std::erase_if(files, [&](const FileRef&) { return vanished[index++]; });
                index = 0;
                std::erase_if(stamps, [&](const Platform::ChangeStamp&) { return vanished[index++]; });
            }
            cache.endScan(generation);
            state.listedBefore.store(files.size(), std::memory_order_relaxed);
            // A folder that vanished or was swapped while the walk ran says
            // nothing about what the cloud folder holds.
            if (folderIdentity(*root) != identity && std::ranges::find(unreadable, std::string()) == unreadable.end()) {
                Platform::Log::line("❗️ The cloud folder vanished or was replaced during the scan: " + *root);
                unreadable.emplace_back();
            }
        }
    }
    if (lifetime.hasEnded())
        return;
    observer.send(Scan { std::move(files), std::move(stamps), std::move(unreadable), std::move(vanishedPaths), folders,
        nonASCIIFiles, std::move(keptAside) });
    observer.sendCompleted();
}

} // namespace Sync
