/*
 * Loads GIO and libsecret at run time and resolves the functions used into the `Bus` and `Secrets`
 * tables of function pointers. A table is kept only when `complete` says every symbol was found.
 * `bus()` and `secrets()` each open their library at most once and hand every caller the same
 * table, or null.
 */
#include "Platform/Desktop/GLibLibrary.hpp"

#include "Platform/Foundation/OpenedLibrary.hpp"

#include <memory>

namespace Platform::GLib {

using OpenedLibrary::keepIfComplete;
using OpenedLibrary::lookUp;

const Bus* openBus(const char* name)
{
    // Kept open for the process's life: connections and variants made
    // through it outlive any one caller. A look-up through GIO's handle also
    // searches GObject and GLib, which it depends on.
    void* library = OpenedLibrary::open(name, "Die Bibliothek kann nicht geladen werden: ");
    if (!library)
        return nullptr;
    auto result = std::make_unique<Bus>();
    // `&&` stops at the first missing symbol, and `complete` is then false.
    const bool complete = lookUp(library, "g_dbus_address_get_for_bus_sync", result->addressForBus)
        && lookUp(library, "g_dbus_connection_new_for_address_sync", result->connectionForAddress)
        && lookUp(library, "g_dbus_connection_close_sync", result->connectionClose)
        && lookUp(library, "g_dbus_connection_call_sync", result->call)
        && lookUp(library, "g_object_unref", result->objectUnref)
        && lookUp(library, "g_strdup", result->stringCopy)
        && lookUp(library, "g_free", result->free)
        && lookUp(library, "g_clear_error", result->clearError)
        && lookUp(library, "g_variant_new", result->variantNew)
        && lookUp(library, "g_variant_get", result->variantGet)
        && lookUp(library, "g_variant_unref", result->variantUnref)
        && lookUp(library, "g_variant_builder_init", result->builderInit)
        && lookUp(library, "g_variant_iter_loop", result->iterLoop)
        && lookUp(library, "g_variant_iter_free", result->iterFree);
    return keepIfComplete(library, std::move(result), complete, name);
}

const Secrets* openSecrets(const char* name)
{
    void* library = OpenedLibrary::open(name, "Die Bibliothek kann nicht geladen werden: ");
    if (!library)
        return nullptr;
    auto result = std::make_unique<Secrets>();
    const bool complete = lookUp(library, "secret_schema_new", result->schemaNew)
        && lookUp(library, "secret_schema_unref", result->schemaUnref)
        && lookUp(library, "secret_service_disconnect", result->disconnect)
        && lookUp(library, "secret_password_store_sync", result->store)
        && lookUp(library, "secret_password_lookup_sync", result->lookUp)
        && lookUp(library, "secret_password_clear_sync", result->clear)
        && lookUp(library, "secret_password_free", result->passwordFree);
    return keepIfComplete(library, std::move(result), complete, name);
}

const Bus* bus()
{
    // A function-local static: opened once, even with concurrent first callers. A failure is kept
    // as null and not tried again.
    static const Bus* const opened = openBus("libgio-2.0.so.0");
    return opened;
}

const Secrets* secrets()
{
    // Without GIO, libsecret is never opened, and the secrets table is null too.
    if (!bus())
        return nullptr;
    static const Secrets* const opened = openSecrets("libsecret-1.so.0");
    return opened;
}

} // namespace Platform::GLib
