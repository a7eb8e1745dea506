#include "Platform/FileSystem/DirectoryEnumerator.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Unicode.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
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
bool readNames(int descriptor, std::string& names, std::vector<std::uint32_t>& order, std::vector<char>& buffer)
{
    for (;;) {
        const ssize_t count = ::getdents64(descriptor, buffer.data(), buffer.size());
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
            order.push_back(static_cast<std::uint32_t>(names.size()));
            names.append(name, std::strlen(name) + 1);
        }
    }
    const char* text = names.data();
    std::ranges::sort(order, [text](std::uint32_t left, std::uint32_t right) {
        return std::strcmp(text + left, text + right) < 0;
    });
    return true;
}

bool readNames(Level& level, std::vector<char>& buffer)
{
    return readNames(level.descriptor, level.names, level.order, buffer);
}

}  // namespace

// The walk on several threads. Each directory is one listing: its names,
// sorted, and what looking at each said, made by whichever thread takes it
// first (the caller's too, when `next()` needs one nobody has begun). `next()`
// reads the listings in the order of the walk on one thread, so that what it
// returns and when it reports an error do not depend on the threads.
struct DirectoryEnumerator::Ahead {
    struct Descriptor {
        int descriptor = -1;
        explicit Descriptor(int value) : descriptor(value) {}
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        ~Descriptor() { ::close(descriptor); }
    };

    // A directory entered, for its descendants: the walk's loop check looks
    // at every directory above; a directory skipped leaves its whole subtree
    // unread.
    struct Ancestor {
        dev_t device = 0;
        ino_t inode = 0;
        std::atomic<bool> skipped{false};
        std::shared_ptr<Ancestor> up;
    };

    struct Item {
        ItemStat status;
        int error = 0;
        bool hasValidName = true;
    };

    enum class Step { waiting, taken, listed };

    struct Listing {
        // The directory's path, as State::path, and where its error is reported.
        std::string path;
        std::string name;
        // Its parent's descriptor until it is opened; none for the root.
        std::shared_ptr<Descriptor> parent;
        dev_t expectedDevice = 0;
        ino_t expectedInode = 0;
        std::shared_ptr<Ancestor> self = std::make_shared<Ancestor>();
        bool isRoot = false;
        Step step = Step::waiting;  // under Ahead::mutex
        // Filled by the thread that took it.
        int error = 0;
        std::string names;
        std::vector<std::uint32_t> order;
        std::vector<Item> items;                         // in `order`'s order
        std::vector<std::shared_ptr<Listing>> folders;   // per item: the directory to enter, if any

        bool skipped() const
        {
            for (const Ancestor* ancestor = self.get(); ancestor != nullptr; ancestor = ancestor->up.get()) {
                if (ancestor->skipped.load(std::memory_order_relaxed)) {
                    return true;
                }
            }
            return false;
        }
    };

    struct Frame {
        std::shared_ptr<Listing> listing;
        std::size_t nextIndex = 0;
    };

    std::function<bool(std::string_view)> descend;
    std::string root;
    // Threads to start beside the caller's once there is work for them.
    unsigned helpers = 0;
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable listed;
    // Directories to list, the next one last: each listing puts its own
    // first subdirectory last, so that the threads go about in walk order.
    std::vector<std::shared_ptr<Listing>> waiting;
    // Items listed and not yet entered by the caller: the threads stop
    // listing ahead beyond `readAheadItems`, so that a caller slower than the
    // walk does not end up holding the whole tree's listings at once (the
    // caller still lists what it needs itself).
    static constexpr std::size_t readAheadItems = 4096;
    std::size_t listedItems = 0;
    std::size_t enteredItems = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
    // The caller's side.
    std::vector<Frame> frames;
    std::shared_ptr<Listing> enterNext;
    std::vector<char> buffer = std::vector<char>(64 * 1024);

    ~Ahead()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        work.notify_all();
        for (auto& thread : threads) {
            thread.join();
        }
    }

    // Opens, checks and lists one directory, and looks at each of its items.
    void list(Listing& listing, const std::string& root, std::vector<char>& names)
    {
        int descriptor = -1;
        if (!listing.isRoot) {
            // Never through a link, as on one thread.
            descriptor = ::openat(listing.parent->descriptor, listing.name.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } else {
            descriptor = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        const bool isRoot = listing.isRoot;
        listing.parent.reset();
        if (descriptor < 0) {
            listing.error = errno;
            return;
        }
        auto own = std::make_shared<Descriptor>(descriptor);
        struct stat status {};
        if (::fstat(descriptor, &status) != 0) {
            listing.error = errno;
            return;
        }
        if (!isRoot && (status.st_dev != listing.expectedDevice || status.st_ino != listing.expectedInode)) {
            listing.error = ENOENT;
            return;
        }
        for (const Ancestor* ancestor = listing.self->up.get(); ancestor != nullptr; ancestor = ancestor->up.get()) {
            if (ancestor->device == status.st_dev && ancestor->inode == status.st_ino) {
                listing.error = ELOOP;
                return;
            }
        }
        listing.self->device = status.st_dev;
        listing.self->inode = status.st_ino;
        if (!readNames(descriptor, listing.names, listing.order, names)) {
            listing.error = errno;
            listing.names.clear();
            listing.order.clear();
            return;
        }
        listing.items.resize(listing.order.size());
        listing.folders.resize(listing.order.size());
        for (std::size_t index = 0; index < listing.order.size(); ++index) {
            const char* name = listing.names.data() + listing.order[index];
            auto& item = listing.items[index];
            struct stat itemStatus {};
            if (::fstatat(descriptor, name, &itemStatus, AT_SYMLINK_NOFOLLOW) != 0) {
                item.error = errno;
                continue;
            }
            item.status = ItemStat::from(itemStatus);
            item.hasValidName = isValidUTF8(name);
            if (S_ISDIR(itemStatus.st_mode) && item.hasValidName && (!descend || descend(name))) {
                auto folder = std::make_shared<Listing>();
                folder->path.reserve(listing.path.size() + 1 + std::strlen(name));
                folder->path.append(listing.path).append("/").append(name);
                folder->name = name;
                folder->parent = own;
                folder->expectedDevice = itemStatus.st_dev;
                folder->expectedInode = itemStatus.st_ino;
                folder->self->up = listing.self;
                listing.folders[index] = std::move(folder);
            }
        }
    }

    // Marks a listing done and hands its subdirectories to the threads; under `mutex`.
    void finished(Listing& listing)
    {
        listing.step = Step::listed;
        listedItems += listing.items.size();
        for (auto folder = listing.folders.rbegin(); folder != listing.folders.rend(); ++folder) {
            if (*folder) {
                waiting.push_back(*folder);
            }
        }
    }

    void run()
    {
        std::vector<char> names(64 * 1024);
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [this] {
                return stopping || (!waiting.empty() && listedItems - enteredItems < readAheadItems);
            });
            if (stopping) {
                return;
            }
            auto listing = std::move(waiting.back());
            waiting.pop_back();
            if (listing->step != Step::waiting || listing->skipped()) {
                continue;
            }
            listing->step = Step::taken;
            lock.unlock();
            list(*listing, root, names);
            lock.lock();
            finished(*listing);
            listed.notify_all();
            if (waiting.size() > 1) {
                work.notify_all();
            }
        }
    }

    void startHelpers()
    {
        try {
            for (unsigned helper = 0; helper < helpers; ++helper) {
                threads.emplace_back([this] { run(); });
            }
        } catch (const std::system_error&) {
            // The threads there are, the caller's included, walk it all.
        }
    }

    // Waits for `listing` to be listed, listing it here if no thread has begun.
    void await(Listing& listing)
    {
        std::unique_lock lock(mutex);
        if (listing.step == Step::waiting) {
            listing.step = Step::taken;
            lock.unlock();
            list(listing, root, buffer);
            lock.lock();
            finished(listing);
            const bool start = helpers > 0 && threads.empty() && waiting.size() > 1;
            lock.unlock();
            if (start) {
                startHelpers();
            }
            work.notify_all();
            return;
        }
        listed.wait(lock, [&listing] { return listing.step == Step::listed; });
    }

    // The caller has taken `listing`'s items: threads held back may list again.
    void entered(const Listing& listing)
    {
        {
            std::lock_guard lock(mutex);
            enteredItems += listing.items.size();
        }
        work.notify_all();
    }
};

struct DirectoryEnumerator::State {
    std::string root;
    ErrorHandler errorHandler;
    std::function<bool(std::string_view)> descend;
    // With more than one thread, the walk ahead; the levels below are then unused.
    std::unique_ptr<Ahead> ahead;
    unsigned threads = 1;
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

    // The walk on several threads: the root listed here; the threads start
    // once directories wait to be listed (a small tree is walked without them).
    void startAhead()
    {
        started = true;
        ahead = std::make_unique<Ahead>();
        ahead->descend = descend;
        ahead->root = root;
        ahead->helpers = threads - 1;
        auto top = std::make_shared<Ahead::Listing>();
        top->path = root == "/" ? std::string() : root;
        top->isRoot = true;
        enterAhead(std::move(top));
    }

    void enterAhead(std::shared_ptr<Ahead::Listing> listing)
    {
        ahead->await(*listing);
        ahead->entered(*listing);
        if (listing->error != 0) {
            report(listing->isRoot ? root : listing->path, listing->error);
            return;
        }
        ahead->frames.push_back({std::move(listing), 0});
    }

    std::optional<DirectoryEntry> nextAhead()
    {
        if (!started) {
            startAhead();
        } else if (ahead->enterNext) {
            enterAhead(std::move(ahead->enterNext));
        }
        auto& frames = ahead->frames;
        while (!frames.empty()) {
            auto& frame = frames.back();
            auto& listing = *frame.listing;
            if (frame.nextIndex == listing.order.size()) {
                frames.pop_back();
                continue;
            }
            const std::size_t index = frame.nextIndex++;
            const char* name = listing.names.data() + listing.order[index];
            auto& item = listing.items[index];
            if (item.error != 0) {
                report(listing.path + "/" + name, item.error);
                continue;
            }
            DirectoryEntry result;
            result.name = name;
            result.path.reserve(listing.path.size() + 1 + result.name.size());
            result.path.append(listing.path).append("/").append(result.name);
            result.relativePath = result.path.substr(rootLength());
            result.hasValidName = item.hasValidName;
            result.status = item.status;
            result.depth = static_cast<int>(frames.size());
            ahead->enterNext = std::move(listing.folders[index]);
            return result;
        }
        return std::nullopt;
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
    return open(std::move(directory), std::move(errorHandler), Options{});
}

std::expected<DirectoryEnumerator, FileSystemError> DirectoryEnumerator::open(std::string directory,
                                                                              ErrorHandler errorHandler,
                                                                              Options options)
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
    state->descend = std::move(options.descend);
    state->threads = std::max(1u, options.threads);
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
    if (state.threads > 1) {
        if (auto entry = state.nextAhead()) {
            return entry;
        }
        delete m_state;
        m_state = nullptr;
        return std::nullopt;
    }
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
        if (S_ISDIR(status.st_mode) && result.hasValidName && (!state.descend || state.descend(result.name))) {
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
        if (m_state->ahead && m_state->ahead->enterNext) {
            // Read ahead perhaps, but never returned: and what lies below it
            // need not be read at all.
            m_state->ahead->enterNext->self->skipped.store(true, std::memory_order_relaxed);
            m_state->ahead->enterNext.reset();
        }
    }
}

}  // namespace Platform
