/*
 * Registers the account routes (login, logout, login link, error log) on the service's route list
 * and answers them. A login body is read whole but parsed only when its content type is JSON; it
 * must hold three string members and a known world before the accounts are asked, and each login
 * outcome maps to either a session cookie with the customer ID or a 403 with its own code. Logout
 * and the login link go by the Cookie header, the login link needing a live session. Error reports
 * are taken with or without a session.
 */
#include "LocalCloud/Server/LocalCloudServerImplementation.hpp"

#include "LocalCloud/Server/RequestParsing.hpp"

#include <nlohmann/json.hpp>

namespace LocalCloud {

namespace {

// Codes the service answers a login with.
constexpr int loginFailedCode = 40326;
constexpr int temporarilyLockedCode = 40330;
constexpr int permanentlyLockedCode = 40322;
// A session that is missing or no longer live.
constexpr int authenticationRequiredCode = 3001;
// A request body the service cannot read.
constexpr int invalidParametersCode = 1000;

// Only these exact strings pass; any other world gets the login a 400 before the accounts are
// consulted.
bool isKnownWorld(const std::string& world)
{
    return world == "2" || world == "4" || world == "5";
}

// The three string members of a login body, or nothing when one is missing or not a string.
struct LoginBody {
    std::string world;
    std::string login;
    std::string password;
};

// A member that is a number, null or missing fails the whole body: {"world": 2, ...} gives nothing
// rather than the world "2".
std::optional<LoginBody> readLoginBody(const std::string& text)
{
    auto parsed = parsedObject(text);
    if (!parsed)
        return std::nullopt;
    const auto& json = *parsed;
    // Returns a pointer into the parsed object, so the strings are copied out before it goes out
    // of scope.
    auto member = [&](const char* key) -> const nlohmann::json* {
        auto found = json.find(key);
        return found != json.end() && found->is_string() ? &*found : nullptr;
    };
    const auto* world = member("world");
    const auto* login = member("login");
    const auto* password = member("password");
    if (!world || !login || !password)
        return std::nullopt;
    return LoginBody { world->get<std::string>(), login->get<std::string>(), password->get<std::string>() };
}

} // namespace

void LocalCloudServer::Implementation::installAccountRoutes()
{
    routes.push_back({ "POST", std::regex(R"(/v2\.0/login)"),
        [this](const httplib::Request& request, httplib::Response& response, const RequestBody& body,
            const std::smatch&) {
            // Read whole, within RequestBody::objectBytes; a body sent with a non-JSON
            // Content-Type is passed on as empty text, so it cannot log in.
            auto text = body.readAll(request);
            serveLogin(isJSONContentType(request.get_header_value("Content-Type")) ? text : std::string(), request.remote_addr, response);
        },
        RequestBody::objectBytes });
    routes.push_back({ "POST", std::regex(R"(/v2\.0/logout)"),
        [this](const httplib::Request& request, httplib::Response& response, const RequestBody& body,
            const std::smatch&) {
            // The body is discarded before either answer; a logout the accounts reject gets the
            // same 401 as a missing session.
            body.discard(request);
            if (!accounts.logOut(request.get_header_value("Cookie")))
                return respondWithError(response, 401, authenticationRequiredCode, "Authentication required");
            response.status = 200;
            response.set_content("{}", "application/json");
        } });
    routes.push_back({ "GET", std::regex(R"(/v2\.0/hash/create)"),
        [this](const httplib::Request& request, httplib::Response& response, const RequestBody&, const std::smatch&) {
            serveLoginHash(request, response);
        } });
    routes.push_back({ "POST", std::regex(R"(/v2\.0/log/error(/public)?)"),
        [this](const httplib::Request& request, httplib::Response& response, const RequestBody& body,
            const std::smatch& match) {
            // match[1] is matched only for the /public suffix; the body is cut to
            // Accounts::maximumErrorReportBytes, so an oversized report is kept in part rather
            // than refused.
            serveErrorLog(match[1].matched, request, body.readPrefix(request, Accounts::maximumErrorReportBytes),
                response);
        } });
}

bool LocalCloudServer::Implementation::requireSession(const httplib::Request& request, httplib::Response& response)
{
    // Any SessionCheck result other than valid gets the same 401.
    if (accounts.checkSession(request.get_header_value("Cookie")) == SessionCheck::valid)
        return true;
    respondWithError(response, 401, authenticationRequiredCode, "Authentication required");
    return false;
}

void LocalCloudServer::Implementation::serveLogin(const std::string& text, const std::string& client,
    httplib::Response& response)
{
    auto body = readLoginBody(text);
    // An unreadable body and an unknown world get the same 400 with code 1000.
    if (!body || !isKnownWorld(body->world)) {
        respondWithError(response, 400, invalidParametersCode, "Invalid parameters");
        return;
    }
    auto result = accounts.logIn(body->world, body->login, body->password, client);
    // Each listed outcome returns; any other value leaves the response as the caller gave it.
    switch (result.outcome) {
    case Accounts::LoginOutcome::succeeded:
        // The cookie is sent with Path=/ and HttpOnly, and the body carries the customer ID as
        // "cid".
        response.set_header("Set-Cookie", std::string(sessionCookieName) + "=" + result.session + "; Path=/; HttpOnly");
        response.status = 200;
        response.set_content(nlohmann::json { { "cid", result.customerID } }.dump(), "application/json");
        return;
    case Accounts::LoginOutcome::wrongPassword:
        respondWithError(response, 403, loginFailedCode, "Login failed");
        return;
    case Accounts::LoginOutcome::temporarilyLocked:
        respondWithError(response, 403, temporarilyLockedCode, "Account temporarily locked");
        return;
    case Accounts::LoginOutcome::permanentlyLocked:
        respondWithError(response, 403, permanentlyLockedCode, "Account permanently locked");
        return;
    }
}

void LocalCloudServer::Implementation::serveLoginHash(const httplib::Request& request, httplib::Response& response)
{
    if (!requireSession(request, response))
        return;
    auto link = accounts.issueLoginLink("http://" + options.host + ":" + std::to_string(port));
    response.status = 200;
    response.set_content(nlohmann::json { { "urls", { { "login", link } } } }.dump(), "application/json");
}

void LocalCloudServer::Implementation::serveErrorLog(bool publicRoute, const httplib::Request& request,
    std::string body, httplib::Response& response)
{
    // The log takes reports with or without a session; it only notes whose session came along.
    auto user = accounts.sessionUserUnused(request.get_header_value("Cookie"));
    auto mode = accounts.receiveErrorReport({ publicRoute, std::move(body), std::move(user) });
    if (mode == ErrorLogMode::failing) {
        // No error headers, so the client sees a failure without a case of its own.
        response.status = 500;
        response.set_content("Error log unavailable", "text/plain");
        return;
    }
    // Every mode other than failing is answered 200 with an empty object.
    response.status = 200;
    response.set_content("{}", "application/json");
}

} // namespace LocalCloud
