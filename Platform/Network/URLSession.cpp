/*
 * Thin front for a URLSessionCore, which does all the work and runs the transport thread. `create`
 * starts the core before wrapping it, so a session never exists without a running thread. Each
 * value-taking task factory moves its request into a shared const pointer and forwards to the
 * shared-pointer overload. That overload passes the core the task kind and only the completion
 * that kind uses, leaving the other one null. The destructor shuts the core down, but the core can
 * outlive the session because the transport thread holds its own reference.
 */
#include "Platform/Network/URLSession.hpp"

#include "Platform/Network/URLSessionCore.hpp"

namespace Platform {

std::shared_ptr<URLSession> URLSession::create(URLSessionConfiguration configuration,
    std::shared_ptr<URLSessionDelegate> delegate)
{
    auto core = std::make_shared<URLSessionCore>(std::move(configuration), std::move(delegate));
    // `start` fails only before any thread exists, so returning null simply drops the half-built
    // core.
    if (!core->start())
        return nullptr;
    // The constructor is private, which `std::make_shared` cannot reach, hence the plain `new`.
    return std::shared_ptr<URLSession>(new URLSession(std::move(core)));
}

URLSession::URLSession(std::shared_ptr<URLSessionCore> core)
    : m_core(std::move(core))
{
}

URLSession::~URLSession()
{
    // Cancels every remaining task and ends the transport thread. This joins it, or detaches it
    // when the last reference goes on that thread itself.
    m_core->shutdown();
}

const URLSessionConfiguration& URLSession::configuration() const
{
    return m_core->configuration();
}

std::shared_ptr<URLSessionTask> URLSession::dataTask(URLRequest request, DataCompletion completion)
{
    return dataTask(std::make_shared<const URLRequest>(std::move(request)), std::move(completion));
}

std::shared_ptr<URLSessionTask> URLSession::uploadTask(URLRequest request, std::filesystem::path file,
    DataCompletion completion)
{
    return uploadTask(std::make_shared<const URLRequest>(std::move(request)), std::move(file), std::move(completion));
}

std::shared_ptr<URLSessionTask> URLSession::downloadTask(URLRequest request, DownloadCompletion completion)
{
    return downloadTask(std::make_shared<const URLRequest>(std::move(request)), std::move(completion));
}

std::shared_ptr<URLSessionTask> URLSession::dataTask(std::shared_ptr<const URLRequest> request,
    DataCompletion completion)
{
    // A data task has no upload file and no download completion.
    return m_core->makeTask(URLSessionTask::Kind::data, std::move(request), {}, std::move(completion), nullptr);
}

std::shared_ptr<URLSessionTask> URLSession::uploadTask(std::shared_ptr<const URLRequest> request,
    std::filesystem::path file, DataCompletion completion)
{
    // Upload tasks send the file instead of the request's body.
    return m_core->makeTask(URLSessionTask::Kind::upload, std::move(request), std::move(file), std::move(completion),
        nullptr);
}

std::shared_ptr<URLSessionTask> URLSession::downloadTask(std::shared_ptr<const URLRequest> request,
    DownloadCompletion completion)
{
    // Downloads report through the download completion only; the data slot stays null.
    return m_core->makeTask(URLSessionTask::Kind::download, std::move(request), {}, nullptr, std::move(completion));
}

std::vector<std::shared_ptr<URLSessionTask>> URLSession::allTasks() const
{
    return m_core->allTasks();
}

void URLSession::invalidateAndCancel()
{
    m_core->invalidateAndCancel();
}

bool URLSession::isInvalidated() const
{
    return m_core->isInvalidated();
}

std::vector<HTTPCookie> URLSession::cookies() const
{
    return m_core->cookies();
}

void URLSession::clearCookies()
{
    m_core->clearCookies();
}

} // namespace Platform
