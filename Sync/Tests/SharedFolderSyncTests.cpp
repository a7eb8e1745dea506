// Placements into one folder at once share its syncs: a sync covers only
// the callers that came before it began, and a power cut while callers wait
// for their shared sync loses nothing that was recorded.

#include "Platform/FileSystem/TestSupport/PowerCutMount.hpp"
#include "Platform/FileSystem/Tests/TemporaryDirectory.hpp"
#include "Reactive/Schedulers/QueueScheduler.hpp"
#include "Sync/Disk/SharedFolderSync.hpp"
#include "Sync/Tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

using namespace Sync;
using namespace Sync::Testing;
using Platform::Testing::PowerCutMount;
using Platform::Testing::TemporaryDirectory;

namespace {

using Clock = std::chrono::steady_clock;

// Syncs nothing; notes when each folder sync began (a tick of `clock`), and
// holds the first one of `held` until released. Syncs of the folder
// `setFailing` names that begin after it fail.
class GatedSync final : public Platform::DiskSync {
public:
    std::expected<void, Platform::FileSystemError> syncFile(const std::string&) const override { return {}; }
    std::expected<void, Platform::FileSystemError> syncFolder(const std::string& path) const override
    {
        std::unique_lock lock(m_mutex);
        m_began.push_back({ path, clock++ });
        const bool fails = path == m_failing;
        if (path == held && !m_heldOnce) {
            m_heldOnce = true;
            m_holding = true;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_released; });
            m_holding = false;
        }
        if (fails)
            return std::unexpected(Platform::FileSystemError::fromErrno(EIO, path));
        return {};
    }

    bool waitUntilHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_holding; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // When each sync of `path` began.
    [[nodiscard]] std::vector<int> began(const std::string& path) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<int> ticks;
        for (const auto& [synced, tick] : m_began)
            if (synced == path)
                ticks.push_back(tick);
        return ticks;
    }

    void setFailing(std::string path)
    {
        std::lock_guard lock(m_mutex);
        m_failing = std::move(path);
    }

    std::string held;
    mutable std::atomic<int> clock { 0 };

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable std::vector<std::pair<std::string, int>> m_began;
    std::string m_failing;
    mutable bool m_heldOnce = false;
    mutable bool m_holding = false;
    mutable bool m_released = false;
};

// Waits until `count` callers are inside the shared sync of `path`: once
// there, none can have been answered by a sync that has not ended.
bool waitForCallers(const SharedFolderSync& shared, const std::string& path, std::size_t count)
{
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < until;) {
        if (shared.callers(path) == count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

TEST(SharedFolderSync, CallersWhileASyncIsUnderWayShareTheNextOneThatBeginsAfterThem)
{
    // The sync under way may have read the folder before their changes: it
    // covers none of the callers that came after it began, and they wait
    // for one more sync, which serves them all.
    auto inner = std::make_shared<GatedSync>();
    inner->held = "/F";
    SharedFolderSync shared(inner);

    std::thread first([&] { EXPECT_TRUE(shared.syncFolder("/F")); });
    ASSERT_TRUE(inner->waitUntilHeld());
    // Their changes are made now, after the held sync began.
    const int changed = inner->clock++;
    std::vector<int> returned(3, -1);
    std::vector<std::thread> later;
    for (auto& at : returned)
        later.emplace_back([&] {
            EXPECT_TRUE(shared.syncFolder("/F"));
            at = inner->clock++;
        });
    EXPECT_TRUE(waitForCallers(shared, "/F", 4));
    for (int at : returned)
        EXPECT_EQ(at, -1) << "answered while the only sync began before its change";
    inner->release();
    first.join();
    for (auto& thread : later)
        thread.join();

    auto began = inner->began("/F");
    ASSERT_EQ(began.size(), 2u) << "the callers that waited together did not share one sync";
    EXPECT_GT(began[1], changed);
    for (int at : returned)
        EXPECT_GT(at, began[1]);
}

TEST(SharedFolderSync, AFailedSharedSyncFailsEveryCallerItServedAndNoLaterOne)
{
    auto inner = std::make_shared<GatedSync>();
    inner->held = "/F";
    SharedFolderSync shared(inner);

    std::thread first([&] { EXPECT_TRUE(shared.syncFolder("/F")); });
    ASSERT_TRUE(inner->waitUntilHeld());
    inner->setFailing("/F");
    std::atomic<int> failed { 0 };
    std::vector<std::thread> later;
    for (int caller = 0; caller < 2; ++caller)
        later.emplace_back([&] {
            auto synced = shared.syncFolder("/F");
            if (!synced && synced.error().systemError == EIO)
                ++failed;
        });
    EXPECT_TRUE(waitForCallers(shared, "/F", 3));
    inner->release();
    first.join();
    for (auto& thread : later)
        thread.join();
    EXPECT_EQ(failed, 2);

    inner->setFailing({});
    EXPECT_TRUE(shared.syncFolder("/F")) << "a later caller got an earlier sync's failure";
    EXPECT_EQ(inner->began("/F").size(), 3u);
}

TEST(SharedFolderSync, OneFolderNeverWaitsForAnother)
{
    auto inner = std::make_shared<GatedSync>();
    inner->held = "/F";
    SharedFolderSync shared(inner);

    std::thread first([&] { EXPECT_TRUE(shared.syncFolder("/F")); });
    ASSERT_TRUE(inner->waitUntilHeld());
    EXPECT_TRUE(shared.syncFolder("/G"));
    EXPECT_EQ(inner->began("/G").size(), 1u);
    inner->release();
    first.join();
}

namespace {

// The system's syncs, over a cloud whose folder `folder` the test watches:
// the first sync of it once a file lies in it is held after it synced (the
// files renamed in meanwhile are not covered by it), the next one before it
// syncs. Once `off`, every sync fails, as with the power gone.
class CutGate final : public Platform::DiskSync {
public:
    enum class Stage { none, firstHeld, secondHeld };

    std::expected<void, Platform::FileSystemError> syncFile(const std::string& path) const override
    {
        if (off)
            return std::unexpected(Platform::FileSystemError::fromErrno(EIO, path));
        return Platform::DiskSync::syncFile(path);
    }
    std::expected<void, Platform::FileSystemError> syncFolder(const std::string& path) const override
    {
        if (off)
            return std::unexpected(Platform::FileSystemError::fromErrno(EIO, path));
        std::error_code error;
        if (path != folder || std::filesystem::is_empty(path, error) || error)
            return Platform::DiskSync::syncFolder(path);
        std::unique_lock lock(m_mutex);
        if (m_rounds == 0) {
            ++m_rounds;
            auto synced = Platform::DiskSync::syncFolder(path);
            m_stage = Stage::firstHeld;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_releasedFirst; });
            return synced;
        }
        if (m_rounds == 1) {
            ++m_rounds;
            m_stage = Stage::secondHeld;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_releasedSecond; });
        }
        lock.unlock();
        if (off)
            return std::unexpected(Platform::FileSystemError::fromErrno(EIO, path));
        return Platform::DiskSync::syncFolder(path);
    }

    bool waitFor(Stage stage, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_stage == stage; });
    }
    void releaseFirst()
    {
        std::lock_guard lock(m_mutex);
        m_releasedFirst = true;
        m_changed.notify_all();
    }
    void releaseAll()
    {
        std::lock_guard lock(m_mutex);
        m_releasedFirst = true;
        m_releasedSecond = true;
        m_changed.notify_all();
    }

    std::string folder;
    std::atomic<bool> off { false };

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable int m_rounds = 0;
    mutable Stage m_stage = Stage::none;
    mutable bool m_releasedFirst = false;
    mutable bool m_releasedSecond = false;
};

std::size_t entriesIn(const std::string& folder)
{
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        ++count;
    return count;
}

} // namespace

TEST(SharedFolderSync, APowerCutWhileFilesWaitForTheirSharedFolderSyncLosesNothing)
{
    // Downloads into one folder renamed in while the folder's sync under way
    // had already synced: they wait for the next one, and the power goes
    // before it. On a file system whose folder entries are durable only once
    // the folder is synced, the next run finds what survived, downloads the
    // rest again and sends nothing up: no file recorded without its name on
    // the disk, none lost, none uploaded empty or twice.
    TemporaryDirectory base;
    auto mount = PowerCutMount::mount(base.path(), PowerCutMount::Model::strict);
    if (!mount && mount.error().unavailable)
        GTEST_SKIP() << mount.error().message;
    ASSERT_TRUE(mount) << mount.error().message;
    const auto directory = mount->durableFolder("engine").string();
    static_cast<void>(mount->durableFolder("engine/Cloud"));

    auto server = std::make_shared<InMemorySyncServer>();
    server->addFolder("/Neu/");
    constexpr int files = 6;
    // Placed where they arrive: on several threads, as a transport answers.
    std::vector<Reactive::SchedulerPtr> transport;
    for (int index = 0; index < files; ++index)
        transport.push_back(Reactive::QueueScheduler::make("transport"));
    server->setDownloadSchedulers(std::move(transport));
    auto name = [](int index) { return "/Neu/f" + std::to_string(index) + ".txt"; };
    for (int index = 0; index < files; ++index)
        server->addFile(name(index), "inhalt " + std::to_string(index));
    const auto serverPaths = server->paths();

    auto gate = std::make_shared<CutGate>();
    {
        TestCloud cloud(directory, server, TestCloud::Settings { .diskSync = gate });
        cloud.keepDirectory();
        // The database's name is long-standing too.
        static_cast<void>(mount->durableFolder("engine"));
        gate->folder = cloud.diskPath("/Neu");
        std::atomic<bool> ended { false };
        std::thread run([&] {
            static_cast<void>(cloud.sync());
            ended = true;
        });
        EXPECT_TRUE(gate->waitFor(CutGate::Stage::firstHeld, std::chrono::seconds(30)));
        // The others renamed in after the held sync had synced the folder.
        for (auto until = Clock::now() + std::chrono::seconds(10);
             entriesIn(gate->folder) < std::size_t(files) && Clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(entriesIn(gate->folder), std::size_t(files));
        gate->releaseFirst();
        // Their own sync begins; were they taken as covered by the first,
        // their records would be written meanwhile.
        if (!gate->waitFor(CutGate::Stage::secondHeld, std::chrono::seconds(3)))
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        gate->off = true;
        ASSERT_TRUE(mount->cutAndRemount());
        gate->releaseAll();
        run.join();
    }

    TestCloud cloud(directory, server);
    cloud.keepDirectory();
    for (const auto& path : cloud.storedPaths()) {
        if (path.back() != '/') {
            EXPECT_TRUE(cloud.exists(path)) << path << " was recorded, but its name did not survive";
        }
    }
    ASSERT_TRUE(cloud.sync().completed);
    for (int index = 0; index < files; ++index)
        EXPECT_EQ(cloud.readFile(name(index)), "inhalt " + std::to_string(index)) << name(index);
    EXPECT_EQ(server->paths(), serverPaths);
    for (int index = 0; index < files; ++index)
        EXPECT_EQ(server->contentAt(name(index)), "inhalt " + std::to_string(index));
    EXPECT_EQ(server->callCount(InMemorySyncServer::Call::upload), 0);
    EXPECT_EQ(server->callCount(InMemorySyncServer::Call::reupload), 0);
    EXPECT_EQ(server->callCount(InMemorySyncServer::Call::deleteItem), 0);
    expectIdle(cloud);
    expectInStep(cloud);
}
