/*
 * Runs the file-manager extension's life cycle. On start it pings the application and, if the
 * application answers, observes the configured cloud folder; otherwise it observes nothing. Each
 * of the application's notifications pings again, and only the newest ping's answer counts. Badge
 * images are registered once at start. Status deliveries from the shared database, which begin
 * once it is readable, update the badges and refresh the menus already handed out. Every callback
 * holds the object weakly and runs on the main scheduler.
 */
#include "Glimmerd/FinderSync/FinderSync.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/PathString.hpp"
#include "Platform/Foundation/UserFolders.hpp"

#include <cstdlib>
#include <sys/stat.h>

namespace Glimmerd {

namespace {

// The names the application posts that make the extension ask again, in the order observed.
const std::vector<std::string>& observedNotificationNames()
{
    static const std::vector<std::string> names { "CloudAppDidFinishLaunchingNotification",
        "CloudAppWillTerminateNotification", "CloudUserDefaultsDidChange" };
    return names;
}

std::string expandingTilde(const std::string& path)
{
    // Only "~" alone or "~/…" is expanded; "~user" and paths without a tilde are returned
    // unchanged.
    if (path != "~" && !path.starts_with("~/"))
        return path;
    auto home = Platform::homeDirectory();
    // Without a home directory the tilde stays as it is.
    if (home.empty())
        return path;
    // For example, "~/Cloud" with home "/Users/u" gives "/Users/u/Cloud".
    return home.string() + path.substr(1);
}

bool isDirectory(const std::string& path)
{
    struct stat status { };
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A URL's path as a person reads it: no trailing "/" except for the root.
std::string displayPath(const Platform::URL& url)
{
    auto path = url.path();
    // For example, "/a/b//" becomes "/a/b", while "/" stays "/".
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

} // namespace

Platform::URL standardizedFolderURL(const std::string& setting)
{
    std::string path = setting;
    if (setting.starts_with("file://")) {
        // A file URL is reduced to its path. If it cannot be parsed, the whole text is used as a
        // path.
        if (auto url = Platform::URL::create(setting))
            path = url->path();
    }
    path = Platform::standardizingPath(expandingTilde(path));
    // A relative setting is taken as relative to the root. For example, "Cloud" becomes "/Cloud".
    if (!Platform::isAbsolutePath(path))
        path = "/" + path;
    // The directory flag depends on what is on disk now, so a folder that does not yet exist gives
    // a non-directory URL.
    return Platform::URL::fileURL(path, isDirectory(path) ? Platform::URL::IsDirectory::Yes : Platform::URL::IsDirectory::No);
}

std::shared_ptr<FinderSync> FinderSync::create(FinderSyncEnvironment environment)
{
    // start() runs after construction because it needs shared_from_this, which cannot be used
    // inside the constructor.
    auto extension = std::make_shared<FinderSync>(Platform::PassKey<FinderSync> {}, std::move(environment));
    extension->start();
    return extension;
}

FinderSync::FinderSync(Platform::PassKey<FinderSync>, FinderSyncEnvironment environment)
    : m_environment(std::move(environment))
{
}

FinderSync::~FinderSync()
{
    // Ends the status stream first, so no delivery reaches a half-destroyed object. Scheduled
    // retries and ping timeouts are not held here; they find no object and stop.
    m_disposable.dispose();
    m_notificationRegistration.reset();
}

void FinderSync::start()
{
    Platform::Log::line("Orvella Finder Sync launched from " + m_environment.launchPath);
    pingApp();

    auto& controller = *m_environment.syncController;
    controller.setBadgeImage("status-uptodate", idleIdentifier, idleIdentifier);
    controller.setBadgeImage("status-sync", syncingIdentifier, syncingIdentifier);
    controller.setBadgeImage("status-error", errorIdentifier, errorIdentifier);

    std::weak_ptr<FinderSync> weakSelf = shared_from_this();
    auto scheduler = m_environment.mainScheduler;
    m_notificationRegistration = m_environment.channel->observeNotifications(observedNotificationNames(),
        [weakSelf, scheduler](const std::string&) {
            scheduler->schedule([weakSelf] {
                if (auto self = weakSelf.lock())
                    self->userDefaultsDidChange();
            });
        });

    subscribeToStatuses();
}

void FinderSync::subscribeToStatuses()
{
    std::weak_ptr<FinderSync> weakSelf = shared_from_this();
    if (!m_environment.isDatabaseReadable()) {
        // The stream would stay silent for a file that cannot be opened now;
        // start it once the application has written the database.
        // Not kept in `m_disposable`: a retry after the object has gone finds no object and ends.
        (void)m_environment.mainScheduler->schedule(
            m_environment.mainScheduler->currentDate() + m_environment.databaseRetryInterval, [weakSelf] {
                if (auto self = weakSelf.lock())
                    self->subscribeToStatuses();
            });
        return;
    }
    // The stream is subscribed only once the database is readable. Each delivery refreshes the
    // badges before the answered menus, so menus are rebuilt after the statuses are applied.
    m_disposable.add(m_environment.fileStatusStore->statusProducer()
            .observeOn(m_environment.mainScheduler)
            .startWithValues([weakSelf](const Sync::FileSyncStatuses& statuses) {
                if (auto self = weakSelf.lock()) {
                    self->updateBadges(statuses);
                    self->followAnsweredMenus();
                }
            }));
}

void FinderSync::userDefaultsDidChange()
{
    pingApp();
}

void FinderSync::pingApp()
{
    // Each ping gets a new number, so handlePong can tell the latest ping apart from stale
    // answers.
    auto number = ++m_latestPing;
    // The flag is shared by the timeout and the pong, so whichever runs second sees it set and
    // does nothing.
    auto answered = std::make_shared<bool>(false);
    std::weak_ptr<FinderSync> weakSelf = weak_from_this();
    auto scheduler = m_environment.mainScheduler;
    // The first of the pong and the time-out counts; both are handled on the main thread.
    auto deliver = [weakSelf, number, answered](bool success) {
        if (*answered)
            return;
        *answered = true;
        if (auto self = weakSelf.lock())
            self->handlePong(number, success);
    };
    // Like the pong, the time-out holds the object weakly, so it need not be cancelled.
    (void)scheduler->schedule(scheduler->currentDate() + m_environment.pingTimeout, [deliver] { deliver(false); });
    // The pong may arrive on any thread, so it is moved to the scheduler before it touches the
    // shared flag.
    m_environment.channel->ping([scheduler, deliver](bool success) { scheduler->schedule([deliver, success] { deliver(success); }); });
}

void FinderSync::handlePong(std::uint64_t pingNumber, bool success)
{
    // An older ping's answer, however late, never undoes what a newer one decided.
    if (pingNumber != m_latestPing)
        return;
    if (!success) {
        Platform::Log::line("no success, will do nothing");
        // A failed or timed-out ping stops observing any folder.
        return watchCloudFolder(std::nullopt);
    }
    Platform::Log::line("success, trying to start up now");
    auto setting = m_environment.settings->cloudFolderURL();
    // A successful ping with no "CloudFolderURL" setting also observes nothing.
    if (!setting)
        return watchCloudFolder(std::nullopt);
    watchCloudFolder(standardizedFolderURL(*setting));
}

void FinderSync::watchCloudFolder(const std::optional<Platform::URL>& folder)
{
    if (folder) {
        Platform::Log::line("started watching folder: " + displayPath(*folder));
        // The given folder replaces every previously observed folder.
        m_environment.syncController->setDirectoryURLs({ *folder });
        return;
    }
    // The previous folder is read before the set is cleared, for the log line only.
    auto previous = currentCloudFolderURL();
    Platform::Log::line("stopped watching folder: " + (previous ? previous->absoluteString() : std::string("nil")));
    m_environment.syncController->setDirectoryURLs({});
}

std::optional<Platform::URL> FinderSync::currentCloudFolderURL() const
{
    const auto& directories = m_environment.syncController->directoryURLs();
    if (directories.empty())
        return std::nullopt;
    // Only the first URL of the controller's set is reported; watchCloudFolder never sets more
    // than one.
    return *directories.begin();
}

void FinderSync::beginObservingDirectory(const Platform::URL& url)
{
    // Only file URLs are recorded; others are ignored in both directions.
    if (url.isFileURL())
        m_visibleFolderURLs.insert(url);
}

void FinderSync::endObservingDirectory(const Platform::URL& url)
{
    if (url.isFileURL())
        m_visibleFolderURLs.erase(url);
}

} // namespace Glimmerd
