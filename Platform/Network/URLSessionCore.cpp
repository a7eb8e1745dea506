/*
 * Drives every transfer of a session on one transport thread. Other threads hand work over through
 * `post`, which queues a command under `m_mutex` and wakes `curl_multi_poll`. `run` drains that
 * queue, drives the multi handle and delivers finished transfers. `m_records` holds every task
 * made and not yet completed, under the mutex. `m_transfers` holds the transfers on the wire and
 * is touched only on the transport thread. A task's record is taken out exactly once by
 * `takeRecord`, so `deliver` runs its completion at most once. `shutdown` sets `m_stopping`, after
 * which `run` cancels whatever is left and ends.
 */
#include "Platform/Network/URLSessionCore.hpp"

#include "Platform/Network/NetworkLog.hpp"
#include "Platform/Network/URLSessionTransfer.hpp"

#include <future>
#include <pthread.h>
#include <sstream>
#include <unistd.h>

namespace Platform {

namespace {

TransportError cancelledError()
{
    // Carries CURLE_OK because libcurl itself did not fail.
    return TransportError(TransportError::Code::cancelled, CURLE_OK, "cancelled");
}

std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(line);
    // Empty fields between two tabs are kept, but a trailing tab yields no empty last field:
    // "a\tb\t" gives two parts, not three.
    while (std::getline(stream, part, '\t'))
        parts.push_back(part);
    return parts;
}

// One line of libcurl's cookie list, in the Netscape cookie file format.
std::optional<HTTPCookie> parseCookieLine(const std::string& line)
{
    // Columns: domain, subdomain flag, path, secure flag, expiry, name, value. Lines with fewer
    // than six columns are dropped.
    auto parts = splitTabs(line);
    if (parts.size() < 6)
        return std::nullopt;
    HTTPCookie cookie;
    cookie.domain = parts[0];
    constexpr std::string_view httpOnlyPrefix = "#HttpOnly_";
    // Only the prefix is removed; whether the cookie was HttpOnly is not kept.
    if (cookie.domain.starts_with(httpOnlyPrefix))
        cookie.domain.erase(0, httpOnlyPrefix.size());
    // ".example.org" becomes "example.org"; subdomain matching is carried by the second column
    // instead.
    if (cookie.domain.starts_with('.'))
        cookie.domain.erase(0, 1);
    cookie.includesSubdomains = parts[1] == "TRUE";
    cookie.path = parts[2];
    cookie.isSecure = parts[3] == "TRUE";
    // Text that is not a number gives 0.
    cookie.expires = std::strtoll(parts[4].c_str(), nullptr, 10);
    cookie.name = parts[5];
    // The value column is missing when the value is empty (see `splitTabs`), so it reads as "".
    cookie.value = parts.size() > 6 ? parts[6] : std::string();
    return cookie;
}

} // namespace

URLSessionCore::URLSessionCore(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate)
    : m_configuration(std::move(configuration))
    , m_delegate(std::move(delegate))
{
}

URLSessionCore::~URLSessionCore()
{
    // Before the share, which refuses to go while a handle still uses it.
    if (m_cookieHandle)
        curl_easy_cleanup(m_cookieHandle);
    if (m_multi)
        curl_multi_cleanup(m_multi);
    if (m_share)
        curl_share_cleanup(m_share);
}

bool URLSessionCore::start()
{
    // One libcurl global initialisation per process, shared by all sessions.
    static std::once_flag globalInitialisation;
    std::call_once(globalInitialisation, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    m_multi = curl_multi_init();
    m_share = curl_share_init();
    m_cookieHandle = curl_easy_init();
    // On failure no thread is started; the destructor cleans up whichever handles were made.
    if (!m_multi || !m_share || !m_cookieHandle)
        return false;
    // All handles live on the transport thread, so the share needs no lock callbacks.
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_easy_setopt(m_cookieHandle, CURLOPT_SHARE, m_share);
    // An empty cookie file turns the cookie engine on without reading any file. This handle is
    // never performed; it only reads and clears the shared jar.
    curl_easy_setopt(m_cookieHandle, CURLOPT_COOKIEFILE, "");

    // The thread keeps the core alive, so a session released on the transport
    // thread itself can still wind down there.
    m_thread = std::thread([self = shared_from_this()] { self->run(); });
    return true;
}

void URLSessionCore::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_invalidated = true;
    }
    // Wakes the poll so the loop sees `m_stopping` at once instead of after up to a second.
    curl_multi_wakeup(m_multi);
    if (!m_thread.joinable())
        return;
    // On the transport thread a join would wait for itself. Detached, the loop sees `m_stopping`
    // once the current command returns, and ends on its own.
    if (onTransportThread())
        m_thread.detach();
    else
        m_thread.join();
}

bool URLSessionCore::onTransportThread() const
{
    // Until `run` stores its ID, the stored ID matches no running thread, so every caller counts
    // as off the thread.
    return m_transportThreadID.load() == std::this_thread::get_id();
}

void URLSessionCore::post(std::function<void()> command)
{
    {
        std::lock_guard lock(m_mutex);
        m_commands.push_back(std::move(command));
    }
    curl_multi_wakeup(m_multi);
}

void URLSessionCore::runOnTransport(const std::function<void()>& work)
{
    // On the transport thread, posting and then waiting would block the only thread that drains
    // the queue. Once the loop has ended, nothing drains it at all, so the work runs inline.
    if (onTransportThread() || m_loopEnded.load()) {
        work();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    // `work` is captured by reference: the caller stays blocked on `finished` until it has run.
    post([&work, done] {
        work();
        done->set_value();
    });
    finished.wait();
}

void URLSessionCore::run()
{
    m_transportThreadID.store(std::this_thread::get_id());
    pthread_setname_np(pthread_self(), "URLSession");
    for (;;) {
        std::vector<std::function<void()>> commands;
        bool stopping = false;
        {
            std::lock_guard lock(m_mutex);
            // Commands are swapped out and run without the lock, so they may post more commands or
            // take the mutex.
            commands.swap(m_commands);
            stopping = m_stopping;
        }
        for (auto& command : commands)
            command();
        // Checked only after the drained commands ran, so work queued before `shutdown` still runs
        // first.
        if (stopping) {
            cancelEverything();
            break;
        }
        int running = 0;
        curl_multi_perform(m_multi, &running);
        collectFinishedTransfers();
        // The one-second cap is only a backstop: `post`, `shutdown` and libcurl activity wake the
        // poll earlier.
        curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
    }
    // From here on `runOnTransport` runs its work directly on the caller's thread.
    m_loopEnded.store(true);
}

void URLSessionCore::cancelEverything()
{
    // Completions may make new tasks while we wind down; they are cancelled too.
    for (;;) {
        std::vector<URLSessionTask::Identifier> identifiers;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& [identifier, record] : m_records)
                identifiers.push_back(identifier);
            // Queued commands are dropped; the tasks they named are still in `m_records` and get
            // cancelled by this loop.
            m_commands.clear();
        }
        if (identifiers.empty())
            return;
        for (auto identifier : identifiers)
            cancelTransfer(identifier);
    }
}

std::shared_ptr<URLSessionTask> URLSessionCore::makeTask(URLSessionTask::Kind kind, std::shared_ptr<const URLRequest> request,
    std::filesystem::path uploadFile, URLSession::DataCompletion dataCompletion,
    URLSession::DownloadCompletion downloadCompletion)
{
    std::lock_guard lock(m_mutex);
    // Identifiers are handed out under the lock, one higher each time.
    auto identifier = m_nextIdentifier++;
    auto task = std::make_shared<URLSessionTask>(URLSessionTask::ConstructionKey(), weak_from_this(), identifier,
        kind, std::move(request));
    // The task is listed but not started; it goes on the wire only through `resume`.
    m_records.emplace(identifier,
        TaskRecord { task, std::move(uploadFile), std::move(dataCompletion), std::move(downloadCompletion) });
    return task;
}

void URLSessionCore::resume(URLSessionTask::Identifier identifier)
{
    // Resumed by the completion of a finished transfer (the next request
    // taking the place that one left in its queue): it goes on the wire at
    // once, so that the rest of that completion, and of the others finished
    // with it, runs while the service answers rather than before the
    // request is even sent. Not inside libcurl's own calls, which may not
    // be entered again.
    if (onTransportThread() && m_deliveringFinished) {
        // Cleared while inside, so a resume triggered during this start or perform is posted
        // rather than re-entering `curl_multi_perform`.
        m_deliveringFinished = false;
        startTransfer(identifier);
        int running = 0;
        curl_multi_perform(m_multi, &running);
        m_deliveringFinished = true;
        return;
    }
    // Any other caller queues the start for the transport loop.
    post([this, identifier] { startTransfer(identifier); });
}

void URLSessionCore::cancel(URLSessionTask::Identifier identifier)
{
    // Always posted, even on the transport thread, so it never runs inside a libcurl callback.
    post([this, identifier] { cancelTransfer(identifier); });
}

void URLSessionCore::startTransfer(URLSessionTask::Identifier identifier)
{
    std::shared_ptr<URLSessionTask> task;
    std::filesystem::path uploadFile;
    bool invalidated = false;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_records.find(identifier);
        if (found == m_records.end())
            return;
        task = found->second.task;
        uploadFile = found->second.uploadFile;
        invalidated = m_invalidated;
    }
    // A cancel already on its way delivers the completion.
    if (task->state() == URLSessionTaskState::canceling)
        return;
    // Tasks resumed after `invalidateAndCancel` or `shutdown` complete at once with `cancelled`.
    if (invalidated) {
        if (auto record = takeRecord(identifier))
            deliver(std::move(*record), cancelledError(), {}, std::nullopt);
        return;
    }
    auto transfer = URLSessionTransfer::create(task, uploadFile, m_configuration, m_share, m_delegate.get());
    // For example, a missing upload file fails here, and that error is what the completion sees.
    if (!transfer) {
        if (auto record = takeRecord(identifier))
            deliver(std::move(*record), transfer.error(), {}, std::nullopt);
        return;
    }
    curl_multi_add_handle(m_multi, (*transfer)->handle());
    m_transfers.emplace(identifier, std::move(*transfer));
}

void URLSessionCore::cancelTransfer(URLSessionTask::Identifier identifier)
{
    // If the task already completed, no record is left and nothing is delivered, so cancelling
    // twice delivers once.
    if (auto running = m_transfers.find(identifier); running != m_transfers.end()) {
        curl_multi_remove_handle(m_multi, running->second->handle());
        // Destroying the transfer removes a download's partial file.
        m_transfers.erase(running);
    }
    if (auto record = takeRecord(identifier))
        deliver(std::move(*record), cancelledError(), {}, std::nullopt);
}

void URLSessionCore::collectFinishedTransfers()
{
    int remaining = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &remaining)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        URLSessionTransfer* finished = nullptr;
        // The transfer's own pointer, stored on its easy handle, leads back from libcurl's message
        // to the transfer.
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &finished);
        CURLcode result = message->data.result;
        // Removed first because a handle must leave the multi before it can be added again for a
        // redirect.
        curl_multi_remove_handle(m_multi, finished->handle());
        // A redirect the task follows runs as a new transfer on the same handle.
        if (finished->followRedirect(result)) {
            curl_multi_add_handle(m_multi, finished->handle());
            continue;
        }
        auto running = m_transfers.find(finished->identifier());
        // Moved out and erased before `finish` and `deliver`, so a completion that cancels this
        // identifier finds no transfer to remove.
        auto transfer = std::move(running->second);
        m_transfers.erase(running);
        auto outcome = transfer->finish(result);
        if (auto record = takeRecord(transfer->identifier())) {
            // Set only around the completion, so a `resume` made from inside it starts at once
            // (see `resume`).
            m_deliveringFinished = true;
            deliver(std::move(*record), std::move(outcome.error), std::move(outcome.body), std::move(outcome.location));
            m_deliveringFinished = false;
        }
    }
}

std::optional<URLSessionCore::TaskRecord> URLSessionCore::takeRecord(URLSessionTask::Identifier identifier)
{
    std::lock_guard lock(m_mutex);
    auto found = m_records.find(identifier);
    if (found == m_records.end())
        return std::nullopt;
    TaskRecord record = std::move(found->second);
    m_records.erase(found);
    return record;
}

void URLSessionCore::deliver(TaskRecord record, std::optional<TransportError> error, std::string body,
    std::optional<std::string> location)
{
    URLSessionTask& task = *record.task;
    // Returns false when the task was already completed; nothing is then delivered a second time.
    if (!task.markCompleted(error))
        return;
    // Cancellations are expected, so they are not logged.
    if (error && error->code() != TransportError::Code::cancelled) {
        // The query is left out of the log: it may carry values that are nobody's business.
        const std::string& url = task.originalRequest().url;
        std::ostringstream line;
        line << "❗️ URLSession: " << task.originalRequest().method << ' ' << url.substr(0, url.find('?')) << " failed: "
             << TransportError::name(error->code()) << " (curl " << error->transportCode() << ": " << error->message() << ')';
        logNetwork(line.str());
    }
    // The task's head shared: it still answers `response()` after this.
    auto response = task.sharedResponse();
    // A task that failed before any head arrived gets an empty one.
    if (!response)
        response = std::make_shared<const HTTPResponseHead>();
    if (task.kind() == URLSessionTask::Kind::download) {
        if (error) {
            if (record.downloadCompletion)
                record.downloadCompletion(task, std::unexpected(*error));
        } else {
            // The delegate hears of the file before the completion, while the file is still in
            // place.
            if (m_delegate)
                m_delegate->didFinishDownloading(task, *location);
            if (record.downloadCompletion)
                record.downloadCompletion(task, DownloadTaskResponse { *location, std::move(response) });
            // The file is the completion's to move; whatever is left goes now.
            ::unlink(location->c_str());
        }
    } else if (record.dataCompletion) {
        if (error)
            record.dataCompletion(task, std::unexpected(*error));
        else
            record.dataCompletion(task, DataTaskResponse { std::move(body), std::move(response) });
    }
    // Runs last, for every outcome including cancellation.
    if (m_delegate)
        m_delegate->didComplete(task, error);
}

std::vector<std::shared_ptr<URLSessionTask>> URLSessionCore::allTasks() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<URLSessionTask>> tasks;
    for (const auto& [identifier, record] : m_records)
        tasks.push_back(record.task);
    return tasks;
}

void URLSessionCore::invalidateAndCancel()
{
    {
        std::lock_guard lock(m_mutex);
        // Set before cancelling, so a task resumed from here on completes with `cancelled` in
        // `startTransfer`.
        m_invalidated = true;
    }
    for (auto& task : allTasks())
        task->cancel();
}

bool URLSessionCore::isInvalidated() const
{
    std::lock_guard lock(m_mutex);
    return m_invalidated;
}

std::vector<HTTPCookie> URLSessionCore::cookies()
{
    std::vector<HTTPCookie> result;
    // The cookie handle shares the jar with transfers, so it is used only on the transport thread.
    runOnTransport([&] {
        curl_slist* list = nullptr;
        // If libcurl cannot list the cookies, the result stays empty.
        if (curl_easy_getinfo(m_cookieHandle, CURLINFO_COOKIELIST, &list) != CURLE_OK)
            return;
        for (curl_slist* item = list; item; item = item->next) {
            if (auto cookie = parseCookieLine(item->data))
                result.push_back(std::move(*cookie));
        }
        curl_slist_free_all(list);
    });
    return result;
}

void URLSessionCore::clearCookies()
{
    // "ALL" erases every cookie in the shared jar; running transfers keep sending none of them
    // afterwards.
    runOnTransport([&] { curl_easy_setopt(m_cookieHandle, CURLOPT_COOKIELIST, "ALL"); });
}

} // namespace Platform
