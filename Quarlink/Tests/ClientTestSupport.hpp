/*
 * The fixture ties the pieces together: SetUp makes a uniquely named temporary root, starts the
 * local service on it, and points an in-memory environment store at its base URL. It then builds a
 * client whose reachability monitor shares m_reachability with the test. Calls of report on that
 * shared Control reach the client's handler only while the monitor is started. Recorder and
 * eventually are the waiting tools; both give up after a deadline instead of blocking a failing
 * test.
 */
#pragma once

// Test support for the client's tests: a scripted reachability monitor, an
// in-memory credential store, a recorder of stream events with deadlines,
// and a fixture that runs the local service on loopback with a client for it.

#include "LocalCloud/Http/LoopbackPorts.hpp"
#include "LocalCloud/Server/LocalCloudServer.hpp"
#include "Platform/Network/ReachabilityMonitor.hpp"
#include "Quarlink/Client/URLSessionAPIClient.hpp"
#include "Quarlink/Environment/Environment.hpp"
#include "Reactive/SignalProducer.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace Quarlink::Testing {

using namespace std::chrono_literals;

// Reachability that the test decides; each `report` is one assessment.
class ScriptedReachabilityMonitor final : public Platform::ReachabilityMonitor {
public:
    // State shared between the test and the monitor handed to the client, so the test can still
    // script reachability after the client owns the monitor.
    struct Control {
        std::mutex mutex;
        Platform::HostReachability status = Platform::HostReachability::reachable;
        Handler handler;
        bool running = false;
        int starts = 0;

        // Delivers one assessment, as the monitor's thread would.
        void report(Platform::HostReachability reachability)
        {
            // The handler is copied under the lock and called after the lock is released; calling
            // it while locked would deadlock if it called status, start or stop, which take the
            // same non-recursive mutex.
            Handler current;
            {
                std::lock_guard lock(mutex);
                // The status is stored even while stopped, so a later status call sees the
                // scripted value although no handler is told.
                status = reachability;
                if (!running)
                    return;
                current = handler;
            }
            current(reachability);
        }
    };

    explicit ScriptedReachabilityMonitor(std::shared_ptr<Control> control)
        : m_control(std::move(control))
    {
    }
    // Stopping clears the handler, so the shared Control keeps no callback into a client that is
    // gone.
    ~ScriptedReachabilityMonitor() override { stop(); }

    Platform::HostReachability status() const override
    {
        std::lock_guard lock(m_control->mutex);
        return m_control->status;
    }
    void start(Handler handler) override
    {
        std::lock_guard lock(m_control->mutex);
        // A second start while running keeps the first handler and is not counted, so starts
        // counts effective starts only.
        if (m_control->running)
            return;
        m_control->running = true;
        ++m_control->starts;
        m_control->handler = std::move(handler);
    }
    void stop() override
    {
        std::lock_guard lock(m_control->mutex);
        m_control->running = false;
        m_control->handler = nullptr;
    }
    bool isRunning() const override
    {
        std::lock_guard lock(m_control->mutex);
        return m_control->running;
    }

private:
    std::shared_ptr<Control> m_control;
};

// Both values start absent and are returned exactly as last set.
class InMemoryCredentialStore final : public CredentialStore {
public:
    std::optional<std::string> email() const override { return m_email; }
    void setEmail(std::optional<std::string> email) override { m_email = std::move(email); }
    std::optional<std::string> password() const override { return m_password; }
    void setPassword(std::optional<std::string> password) override { m_password = std::move(password); }

private:
    std::optional<std::string> m_email;
    std::optional<std::string> m_password;
};

// Collects the events of one start of a producer; waits with deadlines.
template<class V, class E>
class Recorder {
public:
    // `onValue` runs inside each value's delivery (where a download's file still exists).
    explicit Recorder(const Reactive::SignalProducer<V, E>& producer, std::function<void(const V&)> onValue = {})
        : m_state(std::make_shared<State>())
    {
        m_state->onValue = std::move(onValue);
        // The callback captures the shared state rather than this, so a delivery arriving after
        // the Recorder is gone still touches live memory.
        m_disposable = producer.startWithEvents([state = m_state](const Reactive::Event<V, E>& event) {
            std::lock_guard lock(state->mutex);
            // Once the destructor marks the state ended, late events are dropped entirely.
            if (state->ended)
                return;
            if (event.isValue())
                state->values.push_back(event.value());
            else if (event.isFailed())
                state->error = event.error();
            if (event.isTerminating())
                state->terminated = true;
            if (event.isCompleted())
                state->completed = true;
            // onValue runs with the state's mutex held, so it must not call this Recorder's
            // accessors, which lock the same mutex.
            if (event.isValue() && state->onValue)
                state->onValue(event.value());
            // Waiters re-check their predicate on every event, so one notification serves both
            // waitForTermination and waitForValues.
            state->changed.notify_all();
        });
    }
    // Disposal does not wait for a delivery already on its way from another
    // thread: that delivery finds the state alive and ended, and leaves the
    // test's `onValue` alone.
    ~Recorder()
    {
        m_disposable.dispose();
        std::lock_guard lock(m_state->mutex);
        m_state->ended = true;
    }

    bool waitForTermination(std::chrono::milliseconds timeout = 20s)
    {
        std::unique_lock lock(m_state->mutex);
        // Returns false when the timeout passes without a terminating event.
        return m_state->changed.wait_for(lock, timeout, [this] { return m_state->terminated; });
    }
    bool waitForValues(std::size_t count, std::chrono::milliseconds timeout = 20s)
    {
        std::unique_lock lock(m_state->mutex);
        // True as soon as at least count values have arrived, for example 3 values when waiting
        // for 2.
        return m_state->changed.wait_for(lock, timeout, [&] { return m_state->values.size() >= count; });
    }
    std::vector<V> values() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->values;
    }
    std::optional<E> error() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->error;
    }
    bool completed() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->completed;
    }
    bool terminated() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->terminated;
    }
    // Unlike the destructor, this leaves the state open, so an event already in flight is still
    // recorded.
    void dispose() { m_disposable.dispose(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<V> values;
        std::optional<E> error;
        bool terminated = false;
        bool completed = false;
        bool ended = false;
        std::function<void(const V&)> onValue;
    };
    std::shared_ptr<State> m_state;
    Reactive::AnyDisposable m_disposable;
};

// Waits until `condition` holds, polling; false when the deadline passes.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before each deadline test, so one that holds at the deadline still
    // returns true; polling happens every 2 milliseconds.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A loopback port nothing listens on.
inline int closedLoopbackPort() { return LocalCloud::unusedLoopbackPort(); }

// The local service over a private folder and a client for it whose
// reachability the test scripts.
class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        // The process id and a random number in the name keep parallel test runs from sharing a
        // folder.
        m_root = std::filesystem::temp_directory_path()
            / ("quarlink-client-tests-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        // The download folder exists before any client is made, because makeClient uses it as the
        // session's temporary directory.
        std::filesystem::create_directories(downloadFolder());
        std::filesystem::create_directories(m_root / "files");
        auto started = LocalCloud::LocalCloudServer::start({ .dataFolder = m_root / "data", .testControls = true });
        // On failure ASSERT_TRUE returns from SetUp with the service's error message, and no
        // client is made.
        ASSERT_TRUE(started.has_value()) << started.error();
        m_server = std::move(*started);
        m_endpointStore = std::make_shared<InMemoryEnvironmentStore>(
            std::make_shared<Environment>(Environment::custom(*Platform::URL::create(m_server->baseURL()))));
        m_client = makeClient();
    }

    void TearDown() override
    {
        // The client goes before the service it talks to, and both go before their files are
        // deleted; the error_code overload keeps a failed deletion from throwing.
        m_client.reset();
        m_server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::shared_ptr<URLSessionAPIClient> makeClient(Platform::URLSessionConfiguration configuration = {})
    {
        // An empty temporary directory means the shared download folder, which is where
        // downloadFolderIsEmpty looks.
        if (configuration.temporaryDirectory.empty())
            configuration.temporaryDirectory = downloadFolder();
        // Each client gets a fresh, empty credential store but shares the fixture's environment
        // store and reachability Control.
        auto created = URLSessionAPIClient::create(configuration, std::make_shared<InMemoryCredentialStore>(),
            m_endpointStore, std::make_unique<ScriptedReachabilityMonitor>(m_reachability));
        EXPECT_TRUE(created.has_value());
        // A failed creation is reported as a test failure and gives nullptr.
        return created ? *created : nullptr;
    }

    Platform::URLRequest request(const std::string& path, std::string method = "GET") const
    {
        return Platform::URLRequest { .url = m_server->baseURL() + path, .method = std::move(method) };
    }

    std::filesystem::path downloadFolder() const { return m_root / "downloads"; }
    bool downloadFolderIsEmpty() const { return std::filesystem::is_empty(downloadFolder()); }

    std::filesystem::path writeSourceFile(const std::string& name, const std::string& bytes) const
    {
        auto path = m_root / "files" / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string randomBytes(std::size_t count, unsigned seed)
    {
        // The generator is seeded, so the same seed and count always give the same bytes.
        std::mt19937 generator(seed);
        std::string bytes(count, '\0');
        for (auto& byte : bytes)
            byte = static_cast<char>(generator() & 0xff);
        return bytes;
    }

    static std::string readFile(const std::filesystem::path& path)
    {
        std::ifstream stream(path, std::ios::binary);
        // A missing file reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    std::filesystem::path m_root;
    std::unique_ptr<LocalCloud::LocalCloudServer> m_server;
    std::shared_ptr<ScriptedReachabilityMonitor::Control> m_reachability = std::make_shared<ScriptedReachabilityMonitor::Control>();
    std::shared_ptr<InMemoryEnvironmentStore> m_endpointStore;
    std::shared_ptr<URLSessionAPIClient> m_client;
};

} // namespace Quarlink::Testing
