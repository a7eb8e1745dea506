// glimmerctl: asks glimmerd what the file manager would see, and runs menu entries.
//
//   glimmerctl [--socket PATH] observed | badge PATH… | menu [--kind KIND] PATH… | invoke INDEX PATH… | watch
//
// Exit status: 0 done, 1 wrong use or a refused request, 2 glimmerd not
// reachable, 3 no menu for the selection, 4 the entry is disabled or missing.

#include "Glimmerd/Control/GlimmerClient.hpp"
#include "Glimmerd/FinderSyncHost/GlimmerSocketPath.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Exit statuses as listed in the header; 0 is returned directly where a command succeeds.
constexpr int exitRefused = 1;
constexpr int exitUnreachable = 2;
constexpr int exitNoMenu = 3;
constexpr int exitNoEntry = 4;

using nlohmann::json;

// Returns the wrong-use status, so callers can end with `return usage();`.
int usage()
{
    std::cerr << "Aufruf: glimmerctl [--socket PFAD] observed | badge PFAD… | menu [--kind ART] PFAD… | "
                 "invoke NUMMER PFAD… | watch\n";
    return exitRefused;
}

// Makes a path absolute by joining it to the working directory, without resolving ".." or links.
// For example, "docs/a.txt" run in /home/u becomes "/home/u/docs/a.txt". A path starting with '/'
// is returned as given.
std::string absolute(const std::string& path)
{
    if (path.starts_with('/'))
        return path;
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    return (current / path).string();
}

// Builds the JSON array of absolute paths sent as a request's "selection".
json selection(const std::vector<std::string>& paths)
{
    auto list = json::array();
    for (const auto& path : paths)
        list.push_back(absolute(path));
    return list;
}

// Nothing for a failed request (reported here), else the answer.
std::optional<json> ask(Control::GlimmerClient& client, json request, int& status)
{
    // A transport failure is reported with the client's text. A protocol error counts as a refused
    // request (1); any other failure counts as glimmerd not being reachable (2).
    auto answer = client.request(std::move(request));
    if (!answer) {
        std::cerr << answer.error().text << '\n';
        status = answer.error().kind == Control::ClientError::Kind::protocol ? exitRefused : exitUnreachable;
        return std::nullopt;
    }
    // An answer without "ok" counts as refused, just like "ok": false.
    if (!answer->value("ok", false)) {
        std::cerr << answer->value("error", std::string("Die Anfrage wurde abgelehnt.")) << '\n';
        auto code = answer->value("code", std::string());
        // The answer's "code" picks the status: "noMenu" gives 3, "noEntry" and "disabled" give 4,
        // and anything else, including no code, gives 1.
        status = code == "noMenu" ? exitNoMenu : (code == "noEntry" || code == "disabled") ? exitNoEntry : exitRefused;
        return std::nullopt;
    }
    return std::move(*answer);
}

std::string text(const json& value)
{
    // Prints "-" for a field that is missing, null or not a string, so tab-separated columns never
    // come out empty.
    return value.is_string() ? value.get<std::string>() : "-";
}

// Subscribes first, then prints one tab-separated line per pushed event until the connection
// fails. It never returns 0.
int watch(Control::GlimmerClient& client)
{
    int status = 0;
    if (!ask(client, { { "op", "subscribe" } }, status))
        return status;
    while (true) {
        // The 24-hour wait only bounds each read. A timeout just waits again, so only a real
        // failure ends the loop.
        auto line = client.nextLine(std::chrono::hours(24));
        if (!line) {
            if (line.error().kind == Control::ClientError::Kind::timedOut)
                continue;
            std::cerr << line.error().text << '\n';
            return exitUnreachable;
        }
        // Events with any other name are skipped silently.
        auto event = line->value("event", std::string());
        if (event == "badge") {
            std::cout << text(line->value("badge", json())) << '\t' << text(line->value("path", json())) << '\n';
        } else if (event == "menu") {
            std::cout << "menu\t" << text(line->value("path", json())) << '\n';
        } else if (event == "observed") {
            std::cout << "observed";
            for (const auto& folder : line->value("observed", json::array()))
                std::cout << '\t' << text(folder);
            std::cout << '\n';
        }
        // Flushes after each event so a reader on a pipe sees it at once.
        std::cout.flush();
    }
}

// True only if the whole text is a non-negative decimal that fits in size_t. "3" passes; "", "3a",
// "-1" and an overflowing number fail.
bool isNumber(const std::string& text)
{
    std::size_t number = 0;
    auto parsed = std::from_chars(text.data(), text.data() + text.size(), number);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
}

// Wrong use is told before glimmerd is asked at all.
bool isWellFormed(const std::string& command, const std::vector<std::string>& arguments)
{
    if (command == "observed" || command == "watch")
        return arguments.empty();
    if (command == "badge")
        return !arguments.empty();
    // With "--kind", both the kind and at least one path are needed. For example, `menu --kind
    // items a` has three arguments, while `menu --kind items` is rejected.
    if (command == "menu")
        return arguments.size() >= (!arguments.empty() && arguments.front() == "--kind" ? 3u : 1u);
    if (command == "invoke")
        return arguments.size() >= 2 && isNumber(arguments.front());
    return false;
}

// The menu's target is the folder holding the first selected item. For example, "/a/b/c.txt" gives
// "/a/b". With no paths there is no target.
std::optional<json> menuTarget(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return std::nullopt;
    auto parent = std::filesystem::path(absolute(paths.front())).parent_path();
    return parent.string();
}

// `menu [--kind KIND] PATH…` prints the menu; `invoke INDEX PATH…` runs an entry.
int menuOrInvoke(Control::GlimmerClient& client, const std::string& command, std::vector<std::string> arguments)
{
    int status = 0;
    std::string kind = "items";
    std::optional<std::size_t> index;
    // isWellFormed has already guaranteed at least one argument, and two more after "--kind".
    if (command == "menu" && arguments.front() == "--kind") {
        kind = arguments[1];
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    if (command == "invoke") {
        const auto& first = arguments.front();
        std::size_t number = 0;
        // The index was already checked by isNumber, so this parse cannot fail or overflow here.
        std::from_chars(first.data(), first.data() + first.size(), number);
        index = number;
        arguments.erase(arguments.begin());
    }
    // "kind" is sent for invoke as well, where it stays "items".
    json request = { { "op", command }, { "kind", kind }, { "selection", selection(arguments) } };
    if (auto target = menuTarget(arguments))
        request["target"] = *target;
    if (index)
        request["index"] = *index;
    auto answer = ask(client, std::move(request), status);
    if (!answer)
        return status;
    // A successful invoke prints nothing; only its exit status reports the result.
    if (index)
        return 0;
    const auto& menu = (*answer)["menu"];
    // An accepted answer without a menu object still ends with status 3.
    if (!menu.is_object()) {
        std::cerr << "Für diese Auswahl gibt es kein Menü.\n";
        return exitNoMenu;
    }
    std::cout << "title\t" << text(menu.value("title", json())) << '\n';
    // The printed position is the INDEX that `invoke` expects for that entry.
    std::size_t position = 0;
    for (const auto& item : menu.value("items", json::array())) {
        // An entry without "enabled" is shown as disabled.
        std::cout << position++ << '\t' << (item.value("enabled", false) ? "enabled" : "disabled") << '\t'
                  << text(item.value("title", json())) << '\n';
    }
    return 0;
}

int run(Control::GlimmerClient& client, const std::string& command, std::vector<std::string> arguments)
{
    int status = 0;
    if (command == "observed") {
        auto answer = ask(client, { { "op", "observed" } }, status);
        if (!answer)
            return status;
        for (const auto& folder : answer->value("observed", json::array()))
            std::cout << text(folder) << '\n';
        return 0;
    }
    if (command == "badge") {
        // Never true after isWellFormed; the check keeps run usable with any arguments.
        if (arguments.empty())
            return usage();
        for (const auto& path : arguments) {
            // Paths are asked one at a time. The first failure stops the loop, so later paths are
            // not printed.
            auto answer = ask(client, { { "op", "badge" }, { "path", absolute(path) } }, status);
            if (!answer)
                return status;
            // The path is printed as the user typed it, not in its absolute form.
            std::cout << text(answer->value("badge", json())) << '\t' << path << '\n';
        }
        return 0;
    }
    if (command == "menu" || command == "invoke")
        return menuOrInvoke(client, command, std::move(arguments));
    if (command == "watch")
        return arguments.empty() ? watch(client) : usage();
    return usage();
}

} // namespace

// `--socket PATH` is recognised only as the first two arguments; otherwise the default socket path
// is used.
int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::filesystem::path socketPath = FinderSyncHost::glimmerSocketPath();
    if (arguments.size() >= 2 && arguments.front() == "--socket") {
        socketPath = arguments[1];
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    if (arguments.empty())
        return usage();
    auto command = arguments.front();
    arguments.erase(arguments.begin());
    // Malformed commands fail with status 1 before any connection is tried, so they work even
    // without glimmerd.
    if (!isWellFormed(command, arguments))
        return usage();
    auto client = Control::GlimmerClient::connect(socketPath);
    if (!client) {
        std::cerr << client.error().text << '\n';
        return exitUnreachable;
    }
    return run(*client, command, std::move(arguments));
}
