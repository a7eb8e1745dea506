/*
 * Builds the popover's view model: labels, icon and action state derived from the sync status,
 * quota and notices, and the list of recent or searched files shown in the popover. The list runs
 * as one reactive pipeline: the search text is combined with a reload counter, throttled, turned
 * into a query whose latest run wins, and mapped on the UI scheduler into row entries bound into
 * the data source. The counter is raised by reload, by debounced file-change events, and by a
 * status change after a failed list. Every closure reaching back into the model holds only weak
 * pointers to property states, so observations left running after destruction do nothing.
 */
#include "Orvella/Popover/PopoverViewModel.hpp"

#include "Orvella/Popover/GraphemeClusters.hpp"
#include "Orvella/Popover/QuotaUsage.hpp"
#include "Orvella/StatusItem/SyncStatusDisplay.hpp"

#include "Platform/FileSystem/PathResolver.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Reactive/BindingTarget.hpp"

#include <algorithm>
#include <chrono>
#include <functional>

namespace Orvella {

namespace {

using Files = std::vector<Sync::FileRef>;
using Entries = std::vector<RecentFileModelType>;

// A query's answer: the files, or that it failed.
struct Listing {
    // Empty when the query failed, so the list then clears instead of keeping stale rows.
    Files files;
    bool failed = false;
};

// Fewer than three grapheme clusters show the recent files; e.g. "ab" lists recent files, "abc"
// starts a search.
constexpr std::size_t searchThreshold = 3;
// With the throttle, text edits and reloads within 500 ms reach the provider as at most one query
// per interval.
constexpr auto throttleInterval = std::chrono::milliseconds(500);
// A burst of change events arriving, say, every 200 ms yields a single reload one second after the
// last.
constexpr auto filesChangedQuiet = std::chrono::seconds(1);

Reactive::SignalProducer<Listing, Reactive::NoError> listed(const PopoverFilesProvider::Files& files)
{
    // Turns failure into a value: the error is logged and becomes an empty listing marked failed,
    // so the producer has NoError and one failed query does not end the list pipeline.
    return files.map([](const Files& found) { return Listing { found, false }; }).flatMapError([](const Reactive::AnyError& error) {
        Platform::Log::failure("Die Dateiliste kann nicht geladen werden: " + error.description());
        return Reactive::SignalProducer<Listing, Reactive::NoError>::value(Listing { {}, true });
    });
}

// The recent files newest first by the date their rows show (the service
// orders them by its own change time, which no row shows); equal dates keep
// the service's order.
Files newestFirst(Files files)
{
    // Stable sort by lastModifiedDate, greatest first; e.g. dates 3, 5, 3 become 5, 3, 3 with the
    // two 3s in their original order.
    std::ranges::stable_sort(files, std::ranges::greater {}, [](const Sync::FileRef& file) { return file->lastModifiedDate(); });
    return files;
}

Reactive::SignalProducer<Listing, Reactive::NoError> query(const std::shared_ptr<PopoverFilesProvider>& provider,
    std::weak_ptr<Reactive::Detail::PropertyState<bool>> running, const std::string& text)
{
    // Recent-file listings never touch the running flag; only searches show as running.
    if (graphemeClusterCount(text) < searchThreshold) {
        return listed(provider->recentFiles().map([](const Files& recent) { return newestFirst(recent); }));
    }
    // Holds the property state weakly; once the view model is gone the flag is not kept alive and
    // setting it does nothing.
    const auto setRunning = [running](bool value) {
        if (auto state = running.lock()) {
            state->set(value);
        }
    };
    // "disposed" covers completion, failure and cancellation by a newer
    // text; "starting" comes before a search that finishes during its start.
    return listed(provider->files(text).on(
        { .starting = [setRunning] { setRunning(true); }, .disposed = [setRunning] { setRunning(false); } }));
}

// Builds one row per file in the given order; rowDates formats each modification date.
Entries entries(const Files& files, const Platform::URL& cloudFolder, const std::shared_ptr<PopoverNavigator>& navigator,
    const RowDateFormatter& rowDates)
{
    Entries result;
    result.reserve(files.size());
    for (const auto& file : files) {
        // No local path means the row gets an empty file path and a select action that does
        // nothing.
        auto path = localPath(cloudFolder, file->path());
        std::function<void()> select = [] {};
        // A row without a safe local path reveals nothing.
        if (path) {
            std::weak_ptr<PopoverNavigator> weakNavigator = navigator;
            // The navigator is held weakly, so a row outliving it does nothing when selected.
            select = [weakNavigator, file] {
                if (auto strong = weakNavigator.lock()) {
                    strong->revealInFinder(*file);
                }
            };
        }
        result.push_back(RecentFileModelType::file({ .fileName = std::string(file->fileName()),
            .filePath = std::move(path),
            .dateString = rowDates.string(file->lastModifiedDate()),
            .select = std::move(select) }));
    }
    return result;
}

using Notice = std::optional<std::string>;

// Without notices the line is plain status text; with them, an unreadable-folder reason wins only
// while the status is failed, then a pending notice, then the status text.
Reactive::Property<std::string> stateLine(const Reactive::Property<Sync::SyncStatus>& status, const std::shared_ptr<SyncNotices>& notices)
{
    if (!notices) {
        return status.map([](const Sync::SyncStatus& current) { return statusText(current); });
    }
    return Reactive::combineLatest(status, notices->unreadableCloudFolder(), notices->notice())
        .map([](const std::tuple<Sync::SyncStatus, Notice, Notice>& inputs) {
            const auto& [current, unreadable, notice] = inputs;
            if (unreadable && current.kind() == Sync::SyncStatus::Kind::failed) {
                return *unreadable;
            }
            if (notice) {
                return *notice;
            }
            return statusText(current);
        });
}

} // namespace

// Maps a server path under the local cloud folder; a path that components rejects gives no local
// path at all.
std::optional<std::string> localPath(const Platform::URL& cloudFolder, std::string_view serverPath)
{
    auto components = Platform::PathResolver::components(serverPath);
    if (!components) {
        return std::nullopt;
    }
    std::string path = cloudFolder.standardized().path();
    // Trailing slashes are dropped, keeping a lone "/", so the join below never doubles a
    // separator.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    // E.g. folder "/home/a/Cloud/" and components "docs" and "x.txt" give
    // "/home/a/Cloud/docs/x.txt"; folder "/" with "a" gives "/a".
    for (const auto& component : *components) {
        if (path.empty() || path.back() != '/') {
            path += '/';
        }
        path += component;
    }
    return path;
}

PopoverViewModel::PopoverViewModel(Services services, Schedulers schedulers, RowDateFormatter rowDates)
    : m_services(std::move(services))
    , m_recentFilesDataSource(std::make_shared<RecentFilesDataSource>())
    , m_searchText(std::string())
    , m_appName(m_services.configuration->clientName())
    , m_syncStatusIcon(m_services.syncStatusProvider->status().map([](const Sync::SyncStatus& status) { return popoverIcon(status); }))
    , m_syncStatusText(stateLine(m_services.syncStatusProvider->status(), m_services.notices))
    , m_syncActionText(m_services.syncStatusProvider->status().map([](const Sync::SyncStatus& status) { return actionText(status); }))
    , m_syncActionAvailable(
          m_services.syncStatusProvider->status().map([](const Sync::SyncStatus& status) { return isActionAvailable(status); }))
    , m_usageInfoText(m_services.quotaProvider->quota().map([](const Quarlink::Quota& quota) { return usageText(quota); }))
    , m_numberOfItems(Reactive::Property<Entries>(m_recentFilesDataSource->cellModels()).map([](const Entries& list) {
        // The item count follows the data source's rows and drives whether the empty state is
        // hidden.
        return static_cast<int>(list.size());
    }))
    , m_running(false)
    , m_searchIsRunning(m_running)
    , m_emptyStateIsHidden(m_numberOfItems.map([](int count) { return count > 0; }))
    , m_listFailed(false)
    , m_emptyStateText(std::string(loadingText))
    , m_reloads(0)
{
    // Starts the list pipeline; because search text and reload counter start with values, a first
    // listing is asked for right away.
    bindList(schedulers, std::make_shared<const RowDateFormatter>(std::move(rowDates)));
    // The reload closure reaches the counter weakly and always raises it on the main queue,
    // whichever thread the trigger fires on.
    std::weak_ptr<Reactive::Detail::PropertyState<int>> reloads = m_reloads.state();
    auto reloadOnMainQueue = [reloads, mainQueue = schedulers.mainQueue] {
        mainQueue->schedule([reloads] {
            if (auto state = reloads.lock()) {
                state->set(state->value() + 1);
            }
        });
    };
    // Once a run's changes have settled (a run changes many files in a row).
    if (m_services.filesChanged) {
        // Only when a file-change stream was given; without it the list refreshes only on text
        // changes, reload and recovery.
        m_observations += m_services.filesChanged->debounce(filesChangedQuiet, schedulers.mainQueue)
                              .observeValues([reloadOnMainQueue](const Reactive::Unit&) { reloadOnMainQueue(); });
    }
    if (auto notices = m_services.notices) {
        // startWithValues also sees the current status, so an unreadable-folder notice is cleared
        // at once if everything is already in sync.
        m_observations += m_services.syncStatusProvider->status().producer().startWithValues([notices](const Sync::SyncStatus& status) {
            if (status.kind() == Sync::SyncStatus::Kind::allInSync) {
                notices->clearUnreadableCloudFolder();
            }
        });
    }
    // A list an outage left failed comes back with the service.
    std::weak_ptr<Reactive::Detail::PropertyState<bool>> failed = m_listFailed.state();
    // signal delivers only later changes: a listing that failed reloads on the first status that
    // is neither notReachable nor failed, and again on later such changes while it stays failed.
    m_observations += m_services.syncStatusProvider->status().signal().observeValues([failed, reloadOnMainQueue](const Sync::SyncStatus& status) {
        auto state = failed.lock();
        if (state && state->value() && status.kind() != Sync::SyncStatus::Kind::notReachable
            && status.kind() != Sync::SyncStatus::Kind::failed) {
            reloadOnMainQueue();
        }
    });
}

// Ends every observation so the pipeline and its triggers stop with the model.
PopoverViewModel::~PopoverViewModel() { m_observations.dispose(); }

void PopoverViewModel::acknowledgeNotices()
{
    // Only what the state line said was seen: an unreadable folder's reason
    // may have stood in its place.
    if (m_services.notices) {
        // A notice counts as seen only when it equals the text the state line now shows.
        if (auto notice = m_services.notices->notice().value(); notice && *notice == m_syncStatusText.value()) {
            Platform::Log::line("Im Popover gesehen: " + *notice);
            m_services.notices->acknowledge(*notice);
        }
    }
}

// Raising the counter makes combineLatest emit the current text again, running the same query
// anew.
void PopoverViewModel::reload() { m_reloads.set(m_reloads.value() + 1); }

void PopoverViewModel::bindList(const Schedulers& schedulers, std::shared_ptr<const RowDateFormatter> rowDates)
{
    auto provider = m_services.fileProvider;
    auto cloudFolder = m_services.cloudFolder;
    auto navigator = m_services.navigator;
    std::weak_ptr<Reactive::Detail::PropertyState<bool>> running = m_running.state();
    std::weak_ptr<Reactive::Detail::PropertyState<bool>> failed = m_listFailed.state();
    std::weak_ptr<Reactive::Detail::PropertyState<std::string>> emptyStateText = m_emptyStateText.state();
    // Text and reload count combine; the count is dropped after it has forced a new emission.
    auto lists = m_searchText.producer()
                     .combineLatestWith(m_reloads.producer())
                     .map([](const std::pair<std::string, int>& textAndReload) { return textAndReload.first; })
                     .throttle(throttleInterval, schedulers.mainQueue)
                     .flatMap(Reactive::FlattenStrategy::latest,
                         [provider, running](const std::string& text) { return query(provider, running, text); })
                     .observeOn(schedulers.ui)
                     .map([cloudFolder, navigator, rowDates, failed, emptyStateText](const Listing& listing) {
                         if (auto state = emptyStateText.lock()) {
                             // The empty state says whether nothing was found or the listing
                             // failed.
                             state->set(listing.failed ? listFailedText : noFilesText);
                         }
                         if (auto state = failed.lock()) {
                             // Logs recovery only on a change from failed to loaded, not on every
                             // successful listing.
                             if (state->value() && !listing.failed) {
                                 Platform::Log::success("Die Dateiliste ist wieder geladen: " + std::to_string(listing.files.size()) + " Dateien");
                             }
                             state->set(listing.failed);
                         }
                         // The cloud folder is read per listing, so a moved folder changes the
                         // next list's paths.
                         return entries(listing.files, cloudFolder->currentCloudFolderURL(), navigator, *rowDates);
                     });
    // The data source's cell models follow every listing the pipeline produces.
    Reactive::bind(m_recentFilesDataSource->cellModels(), lists);
}

} // namespace Orvella
