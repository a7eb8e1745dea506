#include "Orvella/AppModule/AppModuleFactories.hpp"

#include "Orvella/AppModule/KeptBindings.hpp"
#include "Platform/FileSystem/OwnChangeRegistry.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/PathString.hpp"
#include "Quarlink/Errors/APIClientError.hpp"
#include "Quarlink/Errors/AnyPresentableError.hpp"
#include "Orvella/Popover/SyncNotices.hpp"
#include "Orvella/Presentation/AlertPresenter.hpp"
#include "Sync/Disk/FileSystemFileStore.hpp"
#include "Sync/Execution/ChangeExecutionError.hpp"
#include "Sync/References/ExtendedAttributeFileReferenceMapping.hpp"
#include "Sync/Schedule/SyncScheduler.hpp"
#include "Sync/Status/RealmFileSyncStatusStore.hpp"
#include "Sync/Store/RealmFileStore.hpp"

#include <atomic>
#include <filesystem>

namespace Orvella::Factories {

namespace {

// The engine's cloud folder: the setting as it is now and its later changes.
class Adapter final : public Sync::CloudFolderProvider {
public:
    explicit Adapter(std::shared_ptr<SettingsManager> settingsManager) : m_settingsManager(std::move(settingsManager)) {}
    [[nodiscard]] Reactive::Property<Platform::URL> currentCloudFolder() const override { return m_settingsManager->cloudFolderURL(); }

private:
    std::shared_ptr<SettingsManager> m_settingsManager;
};

// Opens the shared database at `configuration`, making its folder first.
std::expected<Platform::Database, Platform::DatabaseError> openDatabase(const Platform::DatabaseConfiguration& configuration)
{
    std::error_code ignored;
    std::filesystem::create_directories(configuration.file.parent_path(), ignored);
    return Platform::Database::open(configuration);
}

// Opens the shared database anew at every access of a store, on the thread the
// store uses, from the configuration the container gave when the store was made.
// A store can outlive the container by the work still queued when it ends (a
// settings change read back then cleans it): it never reaches back into it.
Platform::DatabaseFactory databaseOpener(Resolver& resolver)
{
    auto configuration = resolver.resolve<Platform::DatabaseConfiguration>();
    if (!configuration) {
        return [error = Platform::DatabaseError(Platform::DatabaseError::Code::cannotOpen, configuration.error().description())]()
                   -> std::expected<Platform::Database, Platform::DatabaseError> { return std::unexpected(error); };
    }
    return [configuration = *configuration]() { return openDatabase(*configuration); };
}

// Every later write of the user name or of the cloud folder, an equal value
// too, empties `store`: the next run starts from an empty stored state.
template<class Store>
Reactive::CompositeDisposable cleanOnAccountChanges(SettingsManager& settings, const std::shared_ptr<Store>& store)
{
    std::weak_ptr<Store> weakStore = store;
    auto clean = [weakStore] {
        if (auto store = weakStore.lock())
            (void)store->clean();
    };
    Reactive::CompositeDisposable observations;
    observations += settings.lastLoggedInUserName().signal().observeValues([clean](const std::optional<std::string>&) { clean(); });
    observations += settings.cloudFolderURL().signal().observeValues([clean](const Platform::URL&) { clean(); });
    return observations;
}

// What the engine did to the user's files: as a notification, and on the
// popover's state line until seen there, for where notifications are off.
void tell(UserNotificationCenter& center, SyncNotices& notices, const std::pair<std::string, std::string>& notice)
{
    const auto& [title, text] = notice;
    center.deliver(title, text);
    notices.tell(title + ": " + text);
}

} // namespace

std::pair<std::string, std::string> trashedForSafetyNotification(std::size_t count)
{
    // The engine moves more than 50 at a time, but the text must not say "1 Objekte".
    const auto missing = count == 1 ? std::string("1 Objekt fehlt") : std::to_string(count) + " Objekte fehlen";
    return { "In den Papierkorb verschoben",
        missing + " auf dem Server. Weil mehr als die Hälfte der synchronisierten Objekte fehlt, wurde nichts "
                  "gelöscht: Was fehlt, liegt jetzt im Papierkorb." };
}

std::pair<std::string, std::string> serverVersionsKeptNotification(const std::vector<Sync::KeptServerVersion>& kept)
{
    if (kept.size() == 1) {
        const auto name = Platform::lastPathComponent(kept.front().localPath);
        return { "Konflikt bei „" + name + "“",
            "Die Datei wurde hier und anderswo geändert. Beide Versionen bleiben erhalten: Die andere liegt daneben als „"
                + Platform::lastPathComponent(kept.front().path) + "“." };
    }
    return { "Konflikt bei " + std::to_string(kept.size()) + " Dateien",
        "Die Dateien wurden hier und anderswo geändert. Beide Versionen bleiben erhalten: Die anderen liegen jeweils "
        "daneben, mit „Konflikt“ und der Uhrzeit im Namen." };
}

std::pair<std::string, std::string> missingHereNotification(std::size_t count)
{
    const auto missing = count == 1 ? std::string("1 Objekt fehlt") : std::to_string(count) + " Objekte fehlen";
    return { missing + " im Cloud-Ordner",
        missing + " hier, liegen aber noch auf dem Server. Weil mehr als die Hälfte der synchronisierten Objekte fehlt, "
                  "wurde dort nichts gelöscht." };
}

Alert missingHereAlert(std::size_t count)
{
    const auto [title, text] = missingHereNotification(count);
    // Neither Return nor closing the alert deletes anything: both bring the files back.
    return Alert { .messageText = title,
        .informativeText = text + " Sollen sie hier wiederhergestellt oder auch auf dem Server gelöscht werden?",
        .style = AlertStyle::critical,
        .buttons = { "Wiederherstellen", "Auf dem Server löschen" },
        .cancelButton = 0 };
}

std::pair<std::string, std::string> contentRestoredNotification(const std::vector<std::string>& paths)
{
    const std::string kept = "Was hier stattdessen stand, liegt daneben als „(lokale Kopie)“, sofern es nicht leer war oder nur aus Nullen bestand.";
    if (paths.size() == 1) {
        return { "„" + Platform::lastPathComponent(paths.front()) + "“ wiederhergestellt",
            "Der Inhalt der Datei war beschädigt, etwa durch einen Stromausfall, und wurde durch die Version vom Server "
            "ersetzt. " + kept };
    }
    return { std::to_string(paths.size()) + " Dateien wiederhergestellt",
        "Der Inhalt von „" + Platform::lastPathComponent(paths.front()) + "“ und " + std::to_string(paths.size() - 1)
            + " weiteren Dateien war beschädigt, etwa durch einen Stromausfall, und wurde durch die Version vom Server "
              "ersetzt. " + kept };
}

std::shared_ptr<Sync::CloudFolderProvider> cloudFolderAdapter(std::shared_ptr<SettingsManager> settingsManager)
{
    return std::make_shared<Adapter>(std::move(settingsManager));
}

Made<Platform::Database> database(Resolver& resolver)
{
    auto configuration = resolver.resolve<Platform::DatabaseConfiguration>();
    if (!configuration)
        return failed(configuration);
    auto opened = openDatabase(**configuration);
    if (!opened)
        return std::unexpected(Reactive::AnyError(opened.error()));
    return std::make_shared<Platform::Database>(std::move(*opened));
}

Made<Sync::FileStore> fileStore(Resolver& resolver, const AppModuleEnvironment& environment)
{
    auto settings = resolver.resolve<SettingsManager>();
    if (!settings)
        return failed(settings);
    auto store = std::make_shared<Sync::RealmFileStore>(databaseOpener(resolver), environment.mainQueue);
    auto observations = cleanOnAccountChanges(**settings, store);
    return keepingBindings<Sync::FileStore>(std::move(store), std::move(observations));
}

Made<Sync::FileSyncStatusStore> fileSyncStatusStore(Resolver& resolver, const AppModuleEnvironment& environment)
{
    auto settings = resolver.resolve<SettingsManager>();
    if (!settings)
        return failed(settings);
    auto store = std::make_shared<Sync::RealmFileSyncStatusStore>(databaseOpener(resolver), environment.mainQueue);
    // Files an earlier run left in error show as up to date until a run marks them again.
    (void)store->removeAll(Sync::FileSyncStatus::error);
    auto observations = cleanOnAccountChanges(**settings, store);
    return keepingBindings<Sync::FileSyncStatusStore>(std::move(store), std::move(observations));
}

Made<Sync::FileReferenceMapping> fileReferenceMapping(Resolver& resolver)
{
    return made(resolver.construct([](std::shared_ptr<SettingsManager> settings, std::shared_ptr<Sync::FileStore> store,
                                       std::shared_ptr<Platform::OwnChangeRegistry> ownChanges) -> std::shared_ptr<Sync::FileReferenceMapping> {
        auto mapping = std::make_shared<Sync::ExtendedAttributeFileReferenceMapping>(store, Platform::ExtendedAttributes::system(), ownChanges);
        // Writes every stored file's reference back onto its item before the first run.
        if (auto files = store->loadFiles())
            mapping->addReferences(*files, settings->cloudFolderURL().value());
        return mapping;
    }));
}

Made<Sync::SyncManager> syncManager(Resolver& resolver, const AppModuleEnvironment& environment)
{
    auto parts = resolver.construct([](std::shared_ptr<Sync::SyncAPIClient> apiClient, std::shared_ptr<Sync::FileSystemFileStore> fileSystemStore,
                                        std::shared_ptr<Sync::FileStore> store, std::shared_ptr<Sync::FileReferenceMapping> mapping,
                                        std::shared_ptr<Sync::FileSyncStatusStore> statusStore, std::shared_ptr<UserNotificationCenter> center,
                                        std::shared_ptr<SyncNotices> notices) {
        return std::make_tuple(std::make_shared<Sync::SyncManager>(apiClient, *fileSystemStore, store, mapping, statusStore), center, notices);
    });
    if (!parts)
        return std::unexpected(Reactive::AnyError(parts.error()));
    auto [manager, center, notices] = std::move(*parts);

    // Only the client's own errors of changes with a file operation are shown.
    Reactive::CompositeDisposable observations;
    observations += manager->syncEvents().observeValues([center, notices](const Sync::SyncEventPair& pair) {
        const auto& [event, change] = pair;
        if (!event.isError() || !event.error())
            return;
        // Nothing syncs until the user mends it: said where they look, with
        // the folder's path, and once as a notification.
        if (const auto* failure = event.error()->as<Sync::ChangeExecutionError>();
            failure && (failure->code == Sync::ChangeExecutionError::Code::cloudFolderUnreadable
                || failure->code == Sync::ChangeExecutionError::Code::cloudFolderReplaced)) {
            auto reason = failure->description();
            if (notices->unreadableCloudFolder().value() != reason) {
                notices->setUnreadableCloudFolder(reason);
                center->deliver("Synchronisieren fehlgeschlagen", reason);
            }
            return;
        }
        const auto& operation = change.fileOperation();
        if (!operation || !operation->file())
            return;
        auto underlying = Quarlink::underlyingError(*event.error());
        const auto* clientError = underlying.as<Quarlink::APIClientError>();
        if (!clientError)
            return;
        center->deliver("Fehler: " + std::string(operation->file()->fileName()), clientError->reason());
    });
    observations += manager->trashedForSafety().observeValues([center, notices](std::size_t count) {
        tell(*center, *notices, trashedForSafetyNotification(count));
    });
    // Asked once per count: every run finds them missing again until the user answers.
    auto asked = std::make_shared<std::atomic<std::size_t>>(0);
    std::weak_ptr<Sync::SyncManager> weakManager = manager;
    observations += manager->missingHere().observeValues(
        [center, notices, asked, weakManager, &resolver, mainQueue = environment.mainQueue](std::size_t count) {
            if (asked->exchange(count) == count)
                return;
            tell(*center, *notices, missingHereNotification(count));
            // Without a user interface nobody answers, and nothing is deleted.
            mainQueue->schedule([&resolver, asked, weakManager, count] {
                auto alerts = resolver.resolve<AlertPresenter>();
                if (!alerts)
                    return;
                const auto answer = (*alerts)->runModal(missingHereAlert(count));
                auto manager = weakManager.lock();
                if (!manager)
                    return;
                manager->answerMissingHere({ answer == AlertPresenter::firstButton + 1 ? Sync::MissingHereAnswer::Kind::deleteOnServer
                                                                                      : Sync::MissingHereAnswer::Kind::restore,
                    count });
                asked->store(0);
                // Answered now, not at the next poll; a run under way leaves it to the one after.
                if (auto scheduler = resolver.resolve<Sync::SyncScheduler>())
                    (*scheduler)->syncAction().apply(Reactive::Unit()).start();
            });
        });
    observations += manager->serverVersionsKept().observeValues([center, notices](const std::vector<Sync::KeptServerVersion>& kept) {
        tell(*center, *notices, serverVersionsKeptNotification(kept));
    });
    observations += manager->contentRestored().observeValues([center, notices](const std::vector<std::string>& paths) {
        tell(*center, *notices, contentRestoredNotification(paths));
    });
    return keepingBindings(std::move(manager), std::move(observations));
}

Made<CloudSetupHelper> cloudSetupHelper(Resolver& resolver)
{
    return made(resolver.construct([](std::shared_ptr<SettingsManager> settings, std::shared_ptr<Sync::FileStore> store,
                                       std::shared_ptr<ClientConfiguration> configuration) {
        std::shared_ptr<Reactive::MutableProperty<bool>> syncEnabled(settings, &settings->isSyncEnabled());
        return std::make_shared<CloudSetupHelper>(settings->cloudFolderURL(), std::move(syncEnabled), store, configuration->clientName());
    }));
}

} // namespace Orvella::Factories
