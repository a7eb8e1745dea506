#include "Platform/Desktop/BusConnection.hpp"

#include "Platform/Desktop/GLibLibrary.hpp"

namespace Platform {

GDBusConnection* openBusConnection(const std::optional<std::string>& address)
{
    // Without GIO there is no bus to reach, as when none answers.
    const auto* glib = GLib::bus();
    if (!glib)
        return nullptr;
    GError* error = nullptr;
    // A private connection, not the process's shared one, so the address of
    // each caller counts and closing it disturbs nobody.
    gchar* resolved = address ? glib->stringCopy(address->c_str()) : glib->addressForBus(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!resolved) {
        glib->clearError(&error);
        return nullptr;
    }
    auto* connection = glib->connectionForAddress(resolved,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    glib->free(resolved);
    glib->clearError(&error);
    return connection;
}

void closeBusConnection(GDBusConnection* connection)
{
    // A connection was only ever made through the opened library.
    if (!connection)
        return;
    const auto* glib = GLib::bus();
    glib->connectionClose(connection, nullptr, nullptr);
    glib->objectUnref(connection);
}

} // namespace Platform
