/*
 * Turns one request line from a file-manager client into one answer line, and formats the event
 * lines pushed to subscribers. `answer` bounds the nesting, parses the JSON object, reads its
 * "id", looks the "op" up in a static table and calls the matching member handler. That handler
 * returns either the answer's extra fields or a Refusal, and both become one newline-terminated
 * object through `line`. The handlers work on the shared controller and extension: `menu` stores
 * the selection on the controller before asking the extension, and `badge` listens on the
 * controller while the extension handles the request.
 */
#include "Glimmerd/FinderSyncHost/FinderSyncProtocol.hpp"

#include "Platform/Foundation/JSONText.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <vector>

namespace FinderSyncHost {

using nlohmann::json;
using FinderSyncKit::Menu;
using FinderSyncKit::MenuKind;

using Refusal = FinderSyncProtocol::Refusal;
template<class Value>
using Checked = FinderSyncProtocol::Checked<Value>;

namespace {

// Refusal for a required field that is absent or of the wrong JSON type; the field name is quoted
// into the German text.
Refusal invalidArgument(const std::string& name)
{
    return { "invalidArgument", "Das Feld \"" + name + "\" fehlt oder hat den falschen Typ." };
}

// Serializes compactly (indent -1) and appends the newline that ends every answer and event line.
std::string line(const json& object)
{
    // Paths from the disk need not be UTF-8; they must never make an answer fail.
    return object.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
}

// Walks the text one sequence at a time: the lead byte gives the length (1 to 4, or 0 for a stray
// continuation byte or 0xF8 and above), each following byte must match 10xxxxxx, and the decoded
// code point must not be overlong, above U+10FFFF or a surrogate.
bool isValidUTF8(std::string_view text)
{
    std::size_t index = 0;
    while (index < text.size()) {
        auto byte = static_cast<unsigned char>(text[index]);
        std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        // A sequence cut off by the end of the text is refused before any of its continuation
        // bytes are read.
        if (length == 0 || index + length > text.size())
            return false;
        // Keeps only the lead byte's payload bits: for length 2 the mask is 0x7F >> 2 = 0x1F, for
        // 3 it is 0x0F, for 4 it is 0x07.
        std::uint32_t codePoint = length == 1 ? byte : byte & (0x7F >> length);
        for (std::size_t next = 1; next < length; ++next) {
            auto continuation = static_cast<unsigned char>(text[index + next]);
            if ((continuation & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (continuation & 0x3F);
        }
        // The smallest code point each length may encode. For example, C0 80 decodes to 0, which
        // is below 0x80, so it is refused as overlong.
        static constexpr std::uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        index += length;
    }
    return true;
}

// Only absolute, NUL-free UTF-8 strings become file URLs; anything else is an invalidPath refusal,
// for named fields and selection entries alike.
Checked<Platform::URL> pathArgument(const json& value)
{
    if (!value.is_string())
        return std::unexpected(Refusal { "invalidPath", "Der Pfad fehlt oder ist kein Text." });
    const auto& path = value.get_ref<const std::string&>();
    if (!path.starts_with('/') || path.find('\0') != std::string::npos || !isValidUTF8(path))
        return std::unexpected(Refusal { "invalidPath", "Der Pfad ist kein absoluter Pfad in UTF-8 ohne NUL-Zeichen." });
    return Platform::URL::fileURL(path);
}

// A missing field gives invalidArgument, while a field that is present but has the wrong type or
// form gives invalidPath through pathArgument.
Checked<Platform::URL> pathField(const json& request, const char* name)
{
    auto found = request.find(name);
    if (found == request.end())
        return std::unexpected(invalidArgument(name));
    return pathArgument(*found);
}

// Paths come out in the set's order, each in wire form.
json pathList(const std::set<Platform::URL>& urls)
{
    auto list = json::array();
    for (const auto& url : urls)
        list.push_back(FinderSyncProtocol::wirePath(url));
    return list;
}

// The parsed arguments of a menu or invoke request; kind keeps the contextual-menu-for-items
// default when the request names none.
struct MenuRequest {
    MenuKind kind = MenuKind::contextualMenuForItems;
    std::vector<Platform::URL> selection;
    std::optional<Platform::URL> target;
};

Checked<MenuRequest> menuRequest(const json& request)
{
    MenuRequest parsed;
    // An absent or null kind keeps the default; a non-string or an unknown name is refused.
    if (auto kind = request.find("kind"); kind != request.end() && !kind->is_null()) {
        auto known = kind->is_string() ? FinderSyncKit::menuKind(kind->get_ref<const std::string&>()) : std::nullopt;
        if (!known)
            return std::unexpected(Refusal { "invalidArgument", "Unbekannte Menüart." });
        parsed.kind = *known;
    }
    auto selection = request.find("selection");
    if (selection == request.end() || !selection->is_array())
        return std::unexpected(invalidArgument("selection"));
    // The first bad entry refuses the whole request; an empty array is accepted as an empty
    // selection.
    for (const auto& item : *selection) {
        auto url = pathArgument(item);
        if (!url)
            return std::unexpected(url.error());
        parsed.selection.push_back(*url);
    }
    // Null counts as absent here, leaving target unset.
    if (auto target = request.find("target"); target != request.end() && !target->is_null()) {
        auto url = pathArgument(*target);
        if (!url)
            return std::unexpected(url.error());
        parsed.target = *url;
    }
    return parsed;
}

// The item's keyEquivalent goes out under the key "key".
json menuObject(const Menu& menu)
{
    auto items = json::array();
    for (const auto& item : menu.items) {
        items.push_back({ { "title", item.title }, { "action", item.action }, { "key", item.keyEquivalent },
            { "image", item.image }, { "enabled", item.enabled } });
    }
    return { { "title", menu.title }, { "items", std::move(items) } };
}

} // namespace

FinderSyncProtocol::FinderSyncProtocol(std::shared_ptr<FinderSyncKit::FinderSyncController> controller,
    std::shared_ptr<FinderSyncKit::FinderSyncExtension> extension)
    : m_controller(std::move(controller))
    , m_extension(std::move(extension))
{
}

// Strips trailing slashes but keeps a lone root: "/a/b/" becomes "/a/b" and "/" stays "/". The
// badge handler compares URLs in this form, so URLs that differ only by a trailing slash match.
std::string FinderSyncProtocol::wirePath(const Platform::URL& url)
{
    auto path = url.path();
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

// An empty identifier goes out as null, in line with the controller's use of empty for no badge.
std::string FinderSyncProtocol::badgeEvent(const Platform::URL& url, const std::string& identifier)
{
    return line({ { "event", "badge" }, { "path", wirePath(url) },
        { "badge", identifier.empty() ? json(nullptr) : json(identifier) } });
}

std::string FinderSyncProtocol::observedEvent(const std::set<Platform::URL>& directories)
{
    return line({ { "event", "observed" }, { "observed", pathList(directories) } });
}

std::string FinderSyncProtocol::menuEvent(const Platform::URL& url)
{
    return line({ { "event", "menu" }, { "path", wirePath(url) } });
}

// Every refusal repeats whatever id has been read so far, so refusals found before the id is known
// answer with a null id.
FinderSyncProtocol::Answer FinderSyncProtocol::answer(std::string_view text)
{
    json id = nullptr;
    auto refuse = [&](const Refusal& refusal) {
        return Answer { line({ { "id", id }, { "ok", false }, { "code", refusal.code }, { "error", refusal.text } }) };
    };
    // The bound holds before parsing: a deep text must never become a deep tree.
    if (Platform::jsonShape(text, maximumNesting, SIZE_MAX) == Platform::JSONShape::tooDeep)
        return refuse({ "malformed", "Die Anfrage ist zu tief verschachtelt." });
    // Parsing with exceptions off: bad input yields a discarded value instead of throwing.
    json request = json::parse(text, nullptr, false);
    if (request.is_discarded() || !request.is_object())
        return refuse({ "malformed", "Die Anfrage ist kein gültiges JSON-Objekt." });
    // Any JSON value is echoed back as the id, not only numbers or strings.
    if (auto found = request.find("id"); found != request.end())
        id = *found;
    auto op = request.find("op");
    if (op == request.end() || !op->is_string())
        return refuse({ "unknownOp", "Die Anfrage nennt keine Operation." });
    const auto& name = op->get_ref<const std::string&>();

    using Handler = Checked<json> (FinderSyncProtocol::*)(const std::string& op, const json& request);
    // Built once. begin and end share one handler, as do menu and invoke; those handlers then
    // branch on the op name passed in.
    static const std::map<std::string, Handler, std::less<>> handlers {
        { "hello", &FinderSyncProtocol::hello },
        { "observed", &FinderSyncProtocol::observed },
        { "begin", &FinderSyncProtocol::observing },
        { "end", &FinderSyncProtocol::observing },
        { "badge", &FinderSyncProtocol::badge },
        { "menu", &FinderSyncProtocol::menu },
        { "invoke", &FinderSyncProtocol::menu },
        { "subscribe", &FinderSyncProtocol::subscribe },
    };
    auto handler = handlers.find(name);
    if (handler == handlers.end())
        return refuse({ "unknownOp", "Unbekannte Operation: " + name });
    auto result = (this->*handler->second)(name, request);
    if (!result)
        return refuse(result.error());
    // The handler's fields are added after id and ok.
    json answer = { { "id", id }, { "ok", true } };
    answer.update(*result);
    // Only a successful subscribe sets subscribes; a refused one returns earlier.
    return Answer { line(answer), name == "subscribe" };
}

// Lists the observed folders and every registered badge, so a client can map identifiers to images
// as soon as it connects.
auto FinderSyncProtocol::hello(const std::string&, const json&) -> Checked<json>
{
    auto badges = json::array();
    for (const auto& badge : m_controller->badgeImages())
        badges.push_back({ { "identifier", badge.identifier }, { "image", badge.image }, { "label", badge.label } });
    return json { { "protocol", protocolVersion }, { "observed", pathList(m_controller->directoryURLs()) },
        { "badges", std::move(badges) } };
}

auto FinderSyncProtocol::observed(const std::string&, const json&) -> Checked<json>
{
    return json { { "observed", pathList(m_controller->directoryURLs()) } };
}

// The op decides the call: "begin" starts observing, and any other op that reaches here (in the
// table, only "end") stops it.
auto FinderSyncProtocol::observing(const std::string& op, const json& request) -> Checked<json>
{
    auto url = pathField(request, "path");
    if (!url)
        return std::unexpected(url.error());
    if (op == "begin")
        m_extension->beginObservingDirectory(*url);
    else
        m_extension->endObservingDirectory(*url);
    return json::object();
}

auto FinderSyncProtocol::badge(const std::string&, const json& request) -> Checked<json>
{
    auto url = pathField(request, "path");
    if (!url)
        return std::unexpected(url.error());
    // The answer is what the extension sets for this item while it handles the request.
    std::optional<std::string> set;
    auto key = wirePath(*url);
    // The observer exists only around requestBadgeIdentifier and is removed right after, so only
    // settings made during that call count. Request observers are used because they also hear an
    // identifier that did not change. URLs are matched in wire form.
    auto observer = m_controller->observeBadgeRequests([&](const Platform::URL& badged, const std::string& identifier) {
        if (wirePath(badged) == key)
            set = identifier;
    });
    m_extension->requestBadgeIdentifier(*url);
    m_controller->removeObserver(observer);
    // Both no setting and an empty identifier answer null.
    return json { { "badge", set && !set->empty() ? json(*set) : json(nullptr) } };
}

auto FinderSyncProtocol::menu(const std::string& op, const json& request) -> Checked<json>
{
    auto parsed = menuRequest(request);
    if (!parsed)
        return std::unexpected(parsed.error());
    std::optional<std::size_t> index;
    // invoke needs a non-negative integer index; a negative or fractional number gives
    // invalidArgument.
    if (op == "invoke") {
        auto found = request.find("index");
        if (found == request.end() || !found->is_number_unsigned())
            return std::unexpected(invalidArgument("index"));
        index = found->get<std::size_t>();
    }
    // The selection is stored on the controller before the extension is asked for a menu, and it
    // stays set afterwards.
    m_controller->setSelection(parsed->selection, parsed->target);
    auto menu = m_extension->menu(parsed->kind);
    // A plain menu request answers null when the extension offers no menu; only invoke turns that
    // into noMenu.
    if (!index)
        return json { { "menu", menu ? menuObject(*menu) : json(nullptr) } };
    if (!menu)
        return std::unexpected(Refusal { "noMenu", "Für diese Auswahl gibt es kein Menü." });
    // The menu is rebuilt for this request, so the index refers to its current items. For example,
    // with three items, index 3 is noEntry.
    if (*index >= menu->items.size())
        return std::unexpected(Refusal { "noEntry", "Das Menü hat keinen Eintrag mit dieser Nummer." });
    if (!menu->items[*index].enabled)
        return std::unexpected(Refusal { "disabled", "Der Eintrag ist nicht verfügbar." });
    m_extension->performAction(menu->items[*index]);
    return json::object();
}

// Adds no fields; `answer` marks the client as subscribed by the op name alone.
auto FinderSyncProtocol::subscribe(const std::string&, const json&) -> Checked<json>
{
    return json::object();
}

} // namespace FinderSyncHost
