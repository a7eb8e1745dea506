/*
 * Registers, enables, disables and removes the file-manager extension through the registry, and
 * kills stale extension processes. `registerExtension` adds at once and schedules
 * `enableExtension` after `enableDelay`. `unregisterExtension` and the destructor cancel that
 * pending enable. `m_mutex` guards only `m_pendingEnable`, so the registry verbs run unlocked.
 * When the registry gives up restarting the extension, the configured notices and notification
 * center are told.
 */
#include "Orvella/Extension/ExtensionManager.hpp"

#include "Platform/Foundation/Log.hpp"

#include <algorithm>

#include <csignal>
#include <unistd.h>

namespace Orvella {

ExtensionManager::ExtensionManager(Configuration configuration)
    : m_configuration(std::move(configuration))
{
    if (m_configuration.extensionURL.empty())
        m_configuration.extensionURL = defaultExtensionURL();
    // The callback captures the two sinks by value rather than `this`, so it stays valid after the
    // manager is gone; it is registered only when at least one sink exists.
    if (m_configuration.notices || m_configuration.center)
        m_configuration.registry->onGivingUp([notices = m_configuration.notices, center = m_configuration.center](const std::string& ending) {
            auto [title, text] = stoppedNotice(ending);
            if (center)
                center->deliver(title, text);
            if (notices)
                notices->tell(title + ": " + text);
        });
}

std::pair<std::string, std::string> ExtensionManager::stoppedNotice(const std::string& ending)
{
    return { "Die Dateimanager-Erweiterung wurde beendet",
        "Sie endete mehrmals in Folge kurz nach dem Start (der letzte Lauf " + ending
            + ") und wird nicht mehr neu gestartet. Wählen Sie „Synchronisation anhalten“ und dann „Synchronisation starten“ "
              "oder melden Sie sich neu an, um sie wieder zu starten." };
}

ExtensionManager::~ExtensionManager()
{
    std::lock_guard lock(m_mutex);
    m_pendingEnable.dispose();
}

std::filesystem::path ExtensionManager::defaultExtensionURL()
{
    std::error_code error;
    // If the running program's path cannot be read, the bare relative name is returned and is
    // resolved by whoever runs it.
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "glimmerd";
    return program.parent_path() / "glimmerd";
}

void ExtensionManager::registerExtension()
{
    m_configuration.registry->add(m_configuration.bundleIdentifier, m_configuration.extensionURL);
    auto& scheduler = *m_configuration.mainScheduler;
    std::lock_guard lock(m_mutex);
    // A second register replaces the enable still pending from the first, so only one enable runs,
    // `enableDelay` after the latest call.
    m_pendingEnable.dispose();
    // The manager outlives its scheduled work: the destructor disposes it.
    m_pendingEnable = scheduler.schedule(scheduler.currentDate() + enableDelay, [this] {
        {
            // The handle is cleared before enabling, and the registry call runs outside the lock,
            // so that call never holds the mutex.
            std::lock_guard lock(m_mutex);
            m_pendingEnable = {};
        }
        enableExtension();
    });
}

void ExtensionManager::enableExtension() { m_configuration.registry->use(m_configuration.bundleIdentifier); }

void ExtensionManager::unregisterExtension()
{
    {
        std::lock_guard lock(m_mutex);
        m_pendingEnable.dispose();
        m_pendingEnable = {};
    }
    // The extension is removed only after switching it off succeeded; a failed `ignore` leaves it
    // registered.
    if (m_configuration.registry->ignore(m_configuration.bundleIdentifier))
        m_configuration.registry->remove(m_configuration.extensionURL);
}

void ExtensionManager::killRunningExtensions()
{
    if (m_configuration.groupDirectory.empty())
        return;
    auto holders = Platform::ExtensionProcesses::lockHolders(m_configuration.groupDirectory / Platform::ExtensionProcesses::instanceLockFileName);
    for (auto pid : Platform::ExtensionProcesses::running(m_configuration.extensionURL)) {
        // `binary_search` expects `holders` sorted ascending. A running process of the same
        // executable is skipped unless it holds this group directory's instance lock.
        if (!std::ranges::binary_search(holders, pid))
            continue;
        if (!Platform::ExtensionProcesses::signal(pid, SIGKILL, m_configuration.extensionURL))
            Platform::Log::failure("Der Erweiterungsprozess " + std::to_string(pid) + " kann nicht beendet werden");
    }
}

} // namespace Orvella
