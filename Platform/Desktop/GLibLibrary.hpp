#pragma once

// For the layer's own sources only: public headers of the layer never
// expose GLib.
//
// GIO and libsecret, opened when the bus or the keychain is first asked for
// rather than linked: a process that only syncs never talks to the bus, and
// loading GLib's libraries with theirs (SELinux, mount tables, PCRE, libffi,
// gcrypt) cost it about 2 MiB resident as it started. When a library cannot
// be opened the callers behave as with no bus or no Secret Service.

#include <gio/gio.h>
#include <libsecret/secret.h>

namespace Platform::GLib {

// The bus functions, as the opened GIO (with GObject and GLib) has them.
struct Bus {
    decltype(&::g_dbus_address_get_for_bus_sync) addressForBus;
    decltype(&::g_dbus_connection_new_for_address_sync) connectionForAddress;
    decltype(&::g_dbus_connection_close_sync) connectionClose;
    decltype(&::g_dbus_connection_call_sync) call;
    decltype(&::g_object_unref) objectUnref;
    decltype(&::g_strdup) stringCopy;
    decltype(&::g_free) free;
    decltype(&::g_clear_error) clearError;
    decltype(&::g_variant_new) variantNew;
    decltype(&::g_variant_get) variantGet;
    decltype(&::g_variant_unref) variantUnref;
    decltype(&::g_variant_builder_init) builderInit;
    decltype(&::g_variant_iter_loop) iterLoop;
    decltype(&::g_variant_iter_free) iterFree;
};

// The Secret Service functions, as the opened libsecret has them.
struct Secrets {
    decltype(&::secret_schema_new) schemaNew;
    decltype(&::secret_schema_unref) schemaUnref;
    decltype(&::secret_service_disconnect) disconnect;
    decltype(&::secret_password_store_sync) store;
    decltype(&::secret_password_lookup_sync) lookUp;
    decltype(&::secret_password_clear_sync) clear;
    decltype(&::secret_password_free) passwordFree;
};

// Opened on the first call, by whichever thread asks first; null when the
// library or one of the functions is missing (the reason is logged once).
const Bus* bus();
// Null also when the bus functions are missing: every caller uses both.
const Secrets* secrets();

// Opens the library `name` and looks the functions up in it; null when
// either fails.
const Bus* openBus(const char* name);
const Secrets* openSecrets(const char* name);

// A type string as a variant type, as G_VARIANT_TYPE gives it without checks
// (those would call into GLib before it is opened).
inline const GVariantType* variantType(const char* type) { return reinterpret_cast<const GVariantType*>(type); }

} // namespace Platform::GLib
