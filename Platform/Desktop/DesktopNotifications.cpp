/*
 * Shows desktop notifications over a private session-bus connection to the
 * org.freedesktop.Notifications server, or writes them to the log when no bus answers. create
 * opens the connection once. State keeps it with the options, a cached answer to whether the
 * server reads body markup, and a map from caller identifiers to server ids, and deliver and
 * remove take its mutex. deliver passes an identifier's stored id so the server replaces that
 * notification in place; remove closes it and forgets the identifier.
 */
#include "Platform/Desktop/DesktopNotifications.hpp"

#include "Platform/Desktop/BusConnection.hpp"
#include "Platform/Desktop/GLibLibrary.hpp"
#include "Platform/Desktop/PlainText.hpp"
#include "Platform/Foundation/Log.hpp"

#include <map>
#include <mutex>

namespace Platform {

namespace {

// Serves as both the bus name and the interface name of each call.
constexpr const char* serverName = "org.freedesktop.Notifications";
constexpr const char* serverPath = "/org/freedesktop/Notifications";

} // namespace

struct DesktopNotifications::State {
    Options options;
    GDBusConnection* connection = nullptr;
    // Empty until a GetCapabilities call has been answered.
    std::optional<bool> bodyMarkup;
    std::mutex mutex;
    // The server's id of the notification shown for each identifier.
    std::map<std::string, guint32> shown;

    ~State() { closeBusConnection(connection); }

    // Returns the reply, which the caller must unref, or null after logging the failure; a missing
    // error message logs as empty.
    GVariant* call(const char* method, GVariant* parameters, const GVariantType* replyType)
    {
        // Only called with a connection, which GIO made.
        const auto* glib = GLib::bus();
        GError* error = nullptr;
        auto* reply = glib->call(connection, serverName, serverPath, serverName, method, parameters, replyType,
            G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(options.timeout.count()), nullptr, &error);
        if (!reply) {
            Log::failure(std::string("Der Mitteilungsdienst hat ") + method + " nicht ausgeführt: " + (error ? error->message : ""));
            glib->clearError(&error);
        }
        return reply;
    }

    // The answer is cached only when the server replied, so after a failed call this returns false
    // and asks again next time.
    bool serverReadsMarkup()
    {
        if (bodyMarkup)
            return *bodyMarkup;
        bool markup = false;
        const auto* glib = GLib::bus();
        if (auto* reply = call("GetCapabilities", nullptr, GLib::variantType("(as)"))) {
            GVariantIter* capabilities = nullptr;
            glib->variantGet(reply, "(as)", &capabilities);
            const gchar* capability = nullptr;
            while (glib->iterLoop(capabilities, "&s", &capability))
                markup = markup || std::string_view(capability) == "body-markup";
            glib->iterFree(capabilities);
            glib->variantUnref(reply);
            bodyMarkup = markup;
        }
        return markup;
    }
};

DesktopNotifications::DesktopNotifications(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

DesktopNotifications::~DesktopNotifications() = default;

std::shared_ptr<DesktopNotifications> DesktopNotifications::create(Options options)
{
    // The connection is opened from options.busAddress before options is moved into the state.
    auto state = std::make_unique<State>();
    state->connection = openBusConnection(options.busAddress);
    state->options = std::move(options);
    if (!state->connection)
        Log::line("Kein Sitzungsbus erreichbar; Mitteilungen gehen nur ins Protokoll");
    return std::shared_ptr<DesktopNotifications>(new DesktopNotifications(std::move(state)));
}

bool DesktopNotifications::isConnected() const { return m_state->connection != nullptr; }

void DesktopNotifications::deliver(const std::string& title, const std::string& text, const std::optional<std::string>& identifier)
{
    auto summary = plainLine(title);
    auto body = plainLine(text);
    std::lock_guard lock(m_state->mutex);
    if (!m_state->connection) {
        Log::line("Mitteilung: " + summary + " – " + body);
        if (identifier)
            m_state->shown.insert_or_assign(*identifier, 0);
        return;
    }
    const auto* glib = GLib::bus();
    // Escaped only for a server that parses markup; any other shows the body literally.
    if (m_state->serverReadsMarkup())
        body = escapedMarkup(body);
    // An id of 0 asks the server for a new notification instead of replacing one.
    guint32 replaces = 0;
    if (identifier)
        if (auto entry = m_state->shown.find(*identifier); entry != m_state->shown.end())
            replaces = entry->second;
    GVariantBuilder actions;
    GVariantBuilder hints;
    glib->builderInit(&actions, GLib::variantType("as"));
    glib->builderInit(&hints, GLib::variantType("a{sv}"));
    // Application name, id to replace, empty icon, summary, body, empty actions and hints, and -1
    // for the server's own display time.
    auto* parameters = glib->variantNew("(susssasa{sv}i)", m_state->options.applicationName.c_str(), replaces, "", summary.c_str(), body.c_str(),
        &actions, &hints, -1);
    auto* reply = m_state->call("Notify", parameters, GLib::variantType("(u)"));
    if (!reply) {
        // Logs the unescaped text, not the body that may have been escaped for markup.
        Log::line("Mitteilung: " + summary + " – " + plainLine(text));
        return;
    }
    guint32 id = 0;
    glib->variantGet(reply, "(u)", &id);
    glib->variantUnref(reply);
    if (identifier)
        m_state->shown.insert_or_assign(*identifier, id);
}

void DesktopNotifications::remove(const std::string& identifier)
{
    std::lock_guard lock(m_state->mutex);
    auto entry = m_state->shown.find(identifier);
    if (entry == m_state->shown.end())
        return;
    auto id = entry->second;
    // Forgotten before the call, so the identifier is dropped even if the server then fails to
    // close the notification.
    m_state->shown.erase(entry);
    if (!m_state->connection) {
        Log::line("Mitteilung zurückgezogen: " + plainLine(identifier));
        return;
    }
    const auto* glib = GLib::bus();
    if (auto* reply = m_state->call("CloseNotification", glib->variantNew("(u)", id), nullptr))
        glib->variantUnref(reply);
}

} // namespace Platform
