#include "Platform/FileSystem/DirectoryEnumerator.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Unicode.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Platform {

namespace {

// One directory being walked: its descriptor, which every item below it is
// looked at and entered relative to, and its names in walk order.
struct Level {
    int descriptor = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::string names;                  // each name followed by a NUL
    std::vector<std::uint32_t> order;   // offsets into `names`, sorted by name
    std::size_t nextIndex = 0;
    std::size_t pathLength = 0;         // of the directory's path in State::path

    const char* name(std::size_t index) const { return names.data() + order[index]; }
};

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Reads every name of the open directory, sorted byte for byte. A failed read
// leaves the listing incomplete, which is an error and not a shorter listing.
bool readNames(Level& level, std::vector<char>& buffer)
{
    for (;;) {
        const ssize_t count = ::getdents64(level.descriptor, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (count == 0) {
            break;
        }
        for (ssize_t offset = 0; offset < count;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                continue;
            }
            level.order.push_back(static_cast<std::uint32_t>(level.names.size()));
            level.names.append(name, std::strlen(name) + 1);
        }
    }
    const char* names = level.names.data();
    std::ranges::sort(level.order, [names](std::uint32_t left, std::uint32_t right) {
        return std::strcmp(names + left, names + right) < 0;
    });
    return true;
}

}  // namespace

struct DirectoryEnumerator::State {
    std::string root;
    ErrorHandler errorHandler;
    // The path of the directory being listed: the root as given ("" for "/"),
    // then the names of the directories entered below it.
    std::string path;
    std::vector<Level> levels;
    std::vector<char> buffer = std::vector<char>(64 * 1024);
    bool started = false;
    // The directory `next()` returned last, entered by the following call
    // unless skipped: late, so that nothing below it is read before the
    // caller has seen it.
    bool enterLast = false;
    std::string lastName;
    dev_t lastDevice = 0;
    ino_t lastInode = 0;

    ~State()
    {
        for (auto& level : levels) {
            ::close(level.descriptor);
        }
    }

    std::size_t rootLength() const { return root == "/" ? 0 : root.size(); }

    void report(std::string itemPath, int error)
    {
        std::string relativePath = itemPath == root ? std::string() : itemPath.substr(rootLength());
        auto failure = FileSystemError::fromErrno(error, itemPath);
        errorHandler({std::move(itemPath), std::move(relativePath), std::move(failure)});
    }

    // Opens and lists a directory; on failure reports it and lists nothing.
    void enter(int descriptor, std::string directoryPath, const dev_t* expectedDevice, const ino_t* expectedInode)
    {
        Level level;
        level.descriptor = descriptor;
        struct stat status {};
        if (::fstat(descriptor, &status) != 0) {
            const int error = errno;
            ::close(descriptor);
            report(std::move(directoryPath), error);
            return;
        }
        // Another folder put in the place of the one listed: its contents
        // are not those of the listed folder, so it reads as gone.
        if (expectedDevice && (status.st_dev != *expectedDevice || status.st_ino != *expectedInode)) {
            ::close(descriptor);
            report(std::move(directoryPath), ENOENT);
            return;
        }
        // A bind mount can make a folder its own descendant.
        for (const auto& ancestor : levels) {
            if (ancestor.device == status.st_dev && ancestor.inode == status.st_ino) {
                ::close(descriptor);
                report(std::move(directoryPath), ELOOP);
                return;
            }
        }
        level.device = status.st_dev;
        level.inode = status.st_ino;
        if (!readNames(level, buffer)) {
            const int error = errno;
            ::close(descriptor);
            report(std::move(directoryPath), error);
            return;
        }
        path = std::move(directoryPath);
        level.pathLength = path.size();
        levels.push_back(std::move(level));
    }

    void start()
    {
        started = true;
        // The root itself may be a link to the cloud folder: followed, once.
        const int descriptor = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) {
            report(root, errno);
            return;
        }
        enter(descriptor, root == "/" ? std::string() : root, nullptr, nullptr);
    }

    void enterLastDirectory()
    {
        enterLast = false;
        auto directoryPath = path + "/" + lastName;
        // Never through a link: a folder swapped for one after it was
        // listed must not lead the walk outside the tree.
        const int descriptor = ::openat(levels.back().descriptor, lastName.c_str(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0) {
            report(std::move(directoryPath), errno);
            return;
        }
        enter(descriptor, std::move(directoryPath), &lastDevice, &lastInode);
    }

    void leave()
    {
        ::close(levels.back().descriptor);
        levels.pop_back();
        if (!levels.empty()) {
            path.resize(levels.back().pathLength);
        }
    }
};

std::expected<DirectoryEnumerator, FileSystemError> DirectoryEnumerator::open(std::string directory,
                                                                              ErrorHandler errorHandler)
{
    directory = withoutTrailingSlashes(std::move(directory));
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) {
        return std::unexpected(FileSystemError::fromErrno(errno, directory));
    }
    if (!S_ISDIR(status.st_mode)) {
        return std::unexpected(FileSystemError::make(FileSystemErrorCode::notADirectory, directory));
    }
    if (!errorHandler) {
        errorHandler = [](const EnumerationError& error) { Log::line("❗️ " + error.error.description()); };
    }
    auto* state = new State;
    state->root = std::move(directory);
    state->errorHandler = std::move(errorHandler);
    return DirectoryEnumerator(state);
}

DirectoryEnumerator::DirectoryEnumerator(State* state) : m_state(state) {}

DirectoryEnumerator::DirectoryEnumerator(DirectoryEnumerator&& other) noexcept
    : m_state(std::exchange(other.m_state, nullptr))
{
}

DirectoryEnumerator& DirectoryEnumerator::operator=(DirectoryEnumerator&& other) noexcept
{
    if (this != &other) {
        this->~DirectoryEnumerator();
        m_state = std::exchange(other.m_state, nullptr);
    }
    return *this;
}

DirectoryEnumerator::~DirectoryEnumerator()
{
    delete m_state;
    m_state = nullptr;
}

std::optional<DirectoryEntry> DirectoryEnumerator::next()
{
    if (m_state == nullptr) {
        return std::nullopt;
    }
    auto& state = *m_state;
    if (!state.started) {
        state.start();
    } else if (state.enterLast) {
        state.enterLastDirectory();
    }
    while (!state.levels.empty()) {
        auto& level = state.levels.back();
        if (level.nextIndex == level.order.size()) {
            state.leave();
            continue;
        }
        const char* name = level.name(level.nextIndex++);
        struct stat status {};
        if (::fstatat(level.descriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            state.report(state.path + "/" + name, error);
            continue;
        }
        DirectoryEntry result;
        result.name = name;
        result.path.reserve(state.path.size() + 1 + result.name.size());
        result.path.append(state.path).append("/").append(result.name);
        result.relativePath = result.path.substr(state.rootLength());
        result.hasValidName = isValidUTF8(result.name);
        result.status = ItemStat::from(status);
        result.depth = static_cast<int>(state.levels.size());
        // A directory whose name cannot be told is not entered.
        if (S_ISDIR(status.st_mode) && result.hasValidName) {
            state.enterLast = true;
            state.lastName = result.name;
            state.lastDevice = status.st_dev;
            state.lastInode = status.st_ino;
        }
        return result;
    }
    delete m_state;
    m_state = nullptr;
    return std::nullopt;
}

void DirectoryEnumerator::skipDescendants()
{
    if (m_state != nullptr) {
        m_state->enterLast = false;
    }
}

}  // namespace Platform
