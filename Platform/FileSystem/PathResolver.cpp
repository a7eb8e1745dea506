#include "Platform/FileSystem/PathResolver.hpp"

#include "Platform/FileSystem/DirectoryEnumerator.hpp"
#include "Platform/Foundation/Unicode.hpp"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <sys/stat.h>

namespace Platform {

namespace {

bool isAcceptable(std::string_view component)
{
    return !component.empty() && component != "." && component != ".." &&
           component.find('\0') == std::string_view::npos && isValidUTF8(component);
}

// The canonical path last found for each cloud folder, with the directory it
// named. Every path of every change is resolved from the folder, and realpath
// reads each of its components again; this answers from one lstat of the
// canonical path and one stat of the folder as given, as long as both still
// reach the same directory and the canonical path's last component is not a
// link. Anything else (moved, swapped, removed) walks the path again.
struct KnownFolder {
    std::string canonical;
    dev_t device = 0;
    ino_t inode = 0;
};

std::mutex knownFoldersMutex;
std::unordered_map<std::string, KnownFolder>& knownFolders()
{
    static auto* folders = new std::unordered_map<std::string, KnownFolder>;  // Never destroyed: used to the end.
    return *folders;
}

bool sameDirectory(struct stat const& status, KnownFolder const& known)
{
    return S_ISDIR(status.st_mode) && status.st_dev == known.device && status.st_ino == known.inode;
}

// The canonical path comes in room for `room` more bytes: a path under the
// folder is built in it, without growing it again.
std::optional<std::string> stillCanonical(std::string const& folder, std::size_t room)
{
    std::optional<KnownFolder> known;
    {
        std::lock_guard const lock(knownFoldersMutex);
        if (auto found = knownFolders().find(folder); found != knownFolders().end()) {
            known.emplace();
            known->canonical.reserve(found->second.canonical.size() + room);
            known->canonical.append(found->second.canonical);
            known->device = found->second.device;
            known->inode = found->second.inode;
        }
    }
    if (!known) {
        return std::nullopt;
    }
    struct stat canonical {};
    if (::lstat(known->canonical.c_str(), &canonical) != 0 || !sameDirectory(canonical, *known)) {
        return std::nullopt;
    }
    if (folder != known->canonical) {
        struct stat given {};
        if (::stat(folder.c_str(), &given) != 0 || !sameDirectory(given, *known)) {
            return std::nullopt;
        }
    }
    return std::move(known->canonical);
}

// The directory each pinned folder must lead to; under knownFoldersMutex.
std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>>& pins()
{
    static auto* pinned = new std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>>;  // Never destroyed.
    return *pinned;
}

// Whether `status`, the folder as found now, is the directory `folder` is pinned to (any, unpinned).
bool isPinnedDirectory(std::string const& folder, struct stat const& status)
{
    std::lock_guard const lock(knownFoldersMutex);
    auto const found = pins().find(folder);
    return found == pins().end()
        || (static_cast<std::uint64_t>(status.st_dev) == found->second.first
            && static_cast<std::uint64_t>(status.st_ino) == found->second.second);
}

void remember(std::string const& folder, std::string const& canonical)
{
    struct stat status {};
    if (::lstat(canonical.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || !isPinnedDirectory(folder, status)) {
        return;
    }
    std::lock_guard const lock(knownFoldersMutex);
    auto& folders = knownFolders();
    if (folders.size() >= 64) {  // Folders come and go in tests; a handful in a real process.
        folders.clear();
    }
    folders.insert_or_assign(folder, KnownFolder{canonical, status.st_dev, status.st_ino});
}

// Calls `visit` with each component of `relativePath` (between one leading
// and one trailing "/") and whether it is the last, until it returns false;
// false then, else true. Nothing for "" and "/".
template<class Visit>
bool forEachComponent(std::string_view relativePath, Visit visit)
{
    std::string_view rest = relativePath;
    if (!rest.empty() && rest.front() == '/') {
        rest.remove_prefix(1);
    }
    if (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
    }
    if (rest.empty()) {
        return true;
    }
    while (true) {
        auto const slash = rest.find('/');
        bool const last = slash == std::string_view::npos;
        if (!visit(rest.substr(0, slash), last)) {
            return false;
        }
        if (last) {
            return true;
        }
        rest.remove_prefix(slash + 1);
    }
}

}  // namespace

PathResolver::PathResolver(std::string cloudFolder) : m_ownFolder(std::move(cloudFolder)) {}

PathResolver::PathResolver(const URL& cloudFolder) : m_folderURL(cloudFolder) {}

std::expected<std::vector<std::string>, FileSystemError> PathResolver::components(std::string_view relativePath)
{
    std::vector<std::string> result;
    if (!forEachComponent(relativePath, [&](std::string_view component, bool) {
            if (!isAcceptable(component)) {
                return false;
            }
            result.emplace_back(component);
            return true;
        })) {
        return std::unexpected(FileSystemError::make(FileSystemErrorCode::invalidPath, std::string(relativePath)));
    }
    return result;
}

bool PathResolver::isValid(std::string_view relativePath)
{
    return forEachComponent(relativePath, [](std::string_view component, bool) { return isAcceptable(component); });
}

bool PathResolver::namesFolder(std::string_view relativePath)
{
    bool any = false;
    forEachComponent(relativePath, [&any](std::string_view, bool) {
        any = true;
        return false;
    });
    return !any;
}

void PathResolver::pin(const std::string& cloudFolder, std::uint64_t device, std::uint64_t inode)
{
    std::lock_guard const lock(knownFoldersMutex);
    if (pins().size() >= 64) {  // As knownFolders: a handful in a real process.
        pins().clear();
    }
    pins().insert_or_assign(cloudFolder, std::pair(device, inode));
    knownFolders().erase(cloudFolder);
}

std::expected<std::string, FileSystemError> PathResolver::canonicalFolder() const
{
    std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(cloudFolder().c_str(), nullptr), &std::free);
    if (!canonical) {
        return std::unexpected(FileSystemError::fromErrno(errno, cloudFolder()));
    }
    // Looked at after the walk: a directory swapped in during it is what the path leads to now.
    struct stat status {};
    if (::lstat(canonical.get(), &status) != 0) {
        return std::unexpected(FileSystemError::fromErrno(errno, cloudFolder()));
    }
    if (!isPinnedDirectory(cloudFolder(), status)) {
        return std::unexpected(FileSystemError::make(FileSystemErrorCode::folderReplaced, cloudFolder()));
    }
    return std::string(canonical.get());
}

std::expected<std::string, FileSystemError> PathResolver::resolve(std::string_view relativePath) const
{
    // Every component is checked before the disk is looked at.
    if (!isValid(relativePath)) {
        return std::unexpected(FileSystemError::make(FileSystemErrorCode::invalidPath, std::string(relativePath)));
    }
    auto folder = stillCanonical(cloudFolder(), relativePath.size() + 1);
    if (!folder) {
        auto walked = canonicalFolder();
        if (!walked) {
            return std::unexpected(walked.error());
        }
        remember(cloudFolder(), *walked);
        folder = std::move(*walked);
    }
    // Built in place, each candidate looked at as the path's last component:
    // a path of every change is resolved, so no piece of it is copied.
    std::string path = *folder == "/" ? "" : std::move(*folder);
    path.reserve(path.size() + relativePath.size() + 1);
    bool exploring = true;
    std::optional<FileSystemError> failure;
    forEachComponent(relativePath, [&](std::string_view given, bool last) {
        auto const parent = path.size();
        auto const take = [&](std::string_view name) {
            path.resize(parent);
            path += '/';
            path += name;
        };
        // Pure ASCII reads the same in every form.
        bool const ascii = isASCII(given);
        std::string const name = ascii ? std::string() : precomposed(given);
        if (exploring) {
            exploring = false;
            std::string const nfd = ascii ? std::string() : decomposed(given);
            std::array<std::string_view, 3> const candidates{given, name, nfd};
            for (std::size_t index = 0; index < (ascii ? 1 : candidates.size()); ++index) {
                std::string_view const candidate = candidates[index];
                // Most names read the same in every form: one look at the disk answers for all of them.
                if ((index > 0 && candidate == given) || (index == 2 && nfd == name)) {
                    continue;
                }
                take(candidate);
                struct stat status {};
                if (::lstat(path.c_str(), &status) != 0) {
                    continue;
                }
                if (S_ISLNK(status.st_mode) && !last) {
                    failure = FileSystemError::make(FileSystemErrorCode::symbolicLink, path);
                    return false;
                }
                exploring = true;
                return true;
            }
        }
        take(ascii ? given : std::string_view(name));
        return true;
    });
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    if (path.empty()) {
        return "/";
    }
    return path;
}

}  // namespace Platform
