/*
 * Builds the API client manager under test over the endpoint fixture's client. SetUp wraps that
 * client in DecoratedClient, then passes the wrapper, an email sanitizer and the in-memory
 * credential holder to APIClientManager::create. DelegateRefresher reads credentials from the same
 * holder and asks the manager, held weakly, to refresh the session. Tests can build more managers
 * or a SyncAPIClientAdapter from these pieces, and can script the customer route. TearDown
 * releases the manager first, then the wrapper, and only then lets the endpoint fixture shut down.
 */
#pragma once

// Test support for the API client manager: the local service with a user, a
// client pointed at it, credentials kept in memory, and a client decorator
// whose cancellation can be held back to expose races.

#include "Orvella/Credentials/CredentialHolder.hpp"
#include "Orvella/Service/APIClientManager.hpp"
#include "Orvella/Service/EmailDomainPartCredentialSanitizer.hpp"
#include "Orvella/Service/SyncAPIClientAdapter.hpp"
#include "Quarlink/Requests/SessionRefresher.hpp"
#include "Quarlink/Tests/EndpointFixture.hpp"

#include <atomic>
#include <nlohmann/json.hpp>

namespace Orvella::Testing {

class MemoryCredentialHolder final : public CredentialHolder {
public:
    // Returns the member itself, so the manager, the refresher and the test all read and write one
    // property; it starts empty, which the refresher treats as not logged in.
    Reactive::MutableProperty<std::optional<Quarlink::Credentials>>& credentials() override { return m_credentials; }

private:
    Reactive::MutableProperty<std::optional<Quarlink::Credentials>> m_credentials { std::nullopt };
};

// Forwards every call to the real client; `cancelRequestsAndResetSession`
// only counts while `holdsCancellation` is set.
class DecoratedClient final : public Quarlink::APIClient {
public:
    explicit DecoratedClient(std::shared_ptr<Quarlink::APIClient> inner) : m_inner(std::move(inner)) {}

    // While set, each reset is still counted but the inner client keeps its requests and session,
    // so a test can act in the window where a reset was asked for but has not happened.
    std::atomic<bool> holdsCancellation { false };
    std::atomic<int> resets { 0 };

    std::shared_ptr<Quarlink::CredentialStore> credentialStore() const override { return m_inner->credentialStore(); }
    std::shared_ptr<const Quarlink::APIEndpoint> endpoint() const override { return m_inner->endpoint(); }
    Reactive::SignalProducer<Quarlink::DataResponse, Reactive::AnyError> dataProducer(Platform::URLRequest request,
        Quarlink::QueuePriority priority, Quarlink::AnswerDelivery delivery) override
    {
        return m_inner->dataProducer(std::move(request), priority, delivery);
    }
    Reactive::SignalProducer<Quarlink::DataResponse, Reactive::AnyError> uploadProducer(Platform::URLRequest request,
        Platform::URL file, Quarlink::QueuePriority priority, Quarlink::AnswerDelivery delivery) override
    {
        return m_inner->uploadProducer(std::move(request), std::move(file), priority, delivery);
    }
    Reactive::SignalProducer<Quarlink::DownloadResponse, Reactive::AnyError> downloadProducer(Platform::URLRequest request,
        Quarlink::QueuePriority priority, Quarlink::AnswerDelivery delivery) override
    {
        return m_inner->downloadProducer(std::move(request), priority, delivery);
    }
    Reactive::SignalProducer<Quarlink::ProgressEvent<Quarlink::DownloadResponse>, Reactive::AnyError> downloadProgressProducer(
        Platform::URLRequest request, Quarlink::QueuePriority priority, std::optional<std::int64_t> expectedSize,
        Quarlink::AnswerDelivery delivery) override
    {
        return m_inner->downloadProgressProducer(std::move(request), priority, expectedSize, delivery);
    }
    Reactive::SignalProducer<std::vector<std::shared_ptr<Platform::URLSessionTask>>, Reactive::NoError> uploadTasks() const override
    {
        return m_inner->uploadTasks();
    }
    std::map<std::string, std::any> userInfos() const override { return m_inner->userInfos(); }
    std::any userInfo(const std::string& key) const override { return m_inner->userInfo(key); }
    void setUserInfo(const std::string& key, std::any value) override { m_inner->setUserInfo(key, std::move(value)); }
    Reactive::SignalProducer<Quarlink::ReachabilityStatus, Reactive::NoError> reachabilityStatus() const override
    {
        return m_inner->reachabilityStatus();
    }
    Reactive::SignalProducer<Quarlink::APIClientStatus, Reactive::NoError> status() const override { return m_inner->status(); }
    void cancelRequestsAndResetSession() override
    {
        // Counted before the check, so `resets` includes held calls as well as forwarded ones.
        ++resets;
        if (!holdsCancellation)
            m_inner->cancelRequestsAndResetSession();
    }

private:
    std::shared_ptr<Quarlink::APIClient> m_inner;
};

// The application's session refresher without its window: logs in again with
// the stored credentials through the manager's delegate.
class DelegateRefresher final : public Quarlink::SessionRefresher {
public:
    DelegateRefresher(std::weak_ptr<APIClientManager> manager, std::shared_ptr<CredentialHolder> holder)
        : m_manager(std::move(manager))
        , m_holder(std::move(holder))
    {
    }

    RefreshAction& refreshSessionAction() override { return m_action; }
    std::atomic<int> executions { 0 };

private:
    std::weak_ptr<APIClientManager> m_manager;
    std::shared_ptr<CredentialHolder> m_holder;
    // The action holds the manager only weakly and locks it on each run, so the refresher never
    // keeps the manager alive by itself.
    RefreshAction m_action { [this](const std::shared_ptr<Quarlink::APIClient>&) {
        // Counted before any check, so attempts that end in notLoggedIn are included.
        ++executions;
        auto manager = m_manager.lock();
        // Credentials are read at each execution, not at construction, so credentials stored after
        // the refresher was built are used on the next refresh.
        auto credentials = m_holder->credentials().value();
        if (!manager || !credentials)
            return Reactive::SignalProducer<Reactive::Unit, Reactive::AnyError>::error(
                Reactive::AnyError(Quarlink::APIClientError::notLoggedIn()));
        return manager->refreshSession(*credentials);
    } };
};

class ServiceFixture : public Quarlink::Testing::EndpointFixture {
protected:
    void SetUp() override
    {
        EndpointFixture::SetUp();
        // `client()` is only valid after the base SetUp has started the endpoint, hence this
        // order.
        m_decorated = std::make_shared<DecoratedClient>(client());
        m_manager = makeManager(m_decorated);
    }

    void TearDown() override
    {
        // The manager goes first because it may still call the wrapper; both go before the
        // endpoint fixture tears down the client they forward to.
        m_manager.reset();
        m_decorated.reset();
        EndpointFixture::TearDown();
    }

    std::shared_ptr<APIClientManager> makeManager(std::shared_ptr<Quarlink::APIClient> apiClient)
    {
        // No settings manager is given; the sanitizer works with the domain part "example.org".
        return APIClientManager::create({
            .apiClient = std::move(apiClient),
            .sanitizer = std::make_shared<EmailDomainPartCredentialSanitizer>("example.org"),
            .settingsManager = nullptr,
            .credentialHolder = m_holder,
        });
    }

    // The engine's API client over `manager` and its client.
    static std::shared_ptr<SyncAPIClientAdapter> makeAdapter(const std::shared_ptr<APIClientManager>& manager)
    {
        // The adapter gets whatever client the manager exposes, which need not be the `apiClient`
        // the manager was created with.
        return std::make_shared<SyncAPIClientAdapter>(
            SyncAPIClientAdapter::Collaborators { .apiClient = manager->apiClient(), .apiManager = manager });
    }

    // The customer data of the test user, with the account's real root folder.
    std::string customerJSON()
    {
        // `root_file_id` comes from the server for this username, so the customer's root folder is
        // the same one the local service holds files under.
        return nlohmann::json { { "cid", 4711 }, { "first_name", "Anna" }, { "last_name", "Berg" },
            { "email", m_credentials.username }, { "root_file_id", m_server->rootIdentifier(m_credentials.username) },
            { "features", { { "advertising", false }, { "has_ocr", false }, { "has_reminders", false } } },
            { "main_product_short_name", "Free" }, { "limits", { { "mail_total_size", 1 } } } }
            .dump();
    }

    // Serves the customer request from now on (the local service has no route of its own for it).
    void serveCustomer(std::size_t times = SIZE_MAX)
    {
        // The body is built once, here; a later change to `m_credentials` needs another call. The
        // default SIZE_MAX serves without a practical limit, while a smaller `times` serves only
        // that many requests.
        m_server->script("GET", "/v2.0/customer", { .status = 200, .body = customerJSON() }, times);
    }

    // Created with the fixture, before SetUp, so `makeManager` can use it. Every manager made in
    // one test shares this holder.
    std::shared_ptr<MemoryCredentialHolder> m_holder = std::make_shared<MemoryCredentialHolder>();
    std::shared_ptr<DecoratedClient> m_decorated;
    std::shared_ptr<APIClientManager> m_manager;
};

} // namespace Orvella::Testing
