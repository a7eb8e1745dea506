/*
 * Share HTTP routes that turn JSON request bodies into calls on the share store and the file tree,
 * and render share records back as JSON. Each account route reads its body through objectBody and
 * the member helpers, and answers invalidParameters when a member is missing or has the wrong
 * type. A failure from the store or tree is passed to respondWithServiceError as it stands, and a
 * success is wrapped by respondForAccount. shareJSON renders a public link with its URL and
 * expiry, and a private share with the owner, recipient and file name as seen by the viewer. The
 * public link route is pushed straight onto routes, so it runs without an account session and
 * sends the linked file's bytes as a download.
 */
#include "LocalCloud/Server/LocalCloudServerImplementation.hpp"

#include "LocalCloud/Server/RequestParsing.hpp"

#include <nlohmann/json.hpp>

namespace LocalCloud {

namespace {

// The customer ID comes from the account record, while the names and email come from the customer
// record.
nlohmann::json ownerObject(const AccountRecord& account, const CustomerRecord& customer)
{
    return { { "cid", account.customerID }, { "first_name", customer.firstName }, { "last_name", customer.lastName },
        { "email", customer.email } };
}

// Joins both names with a space when both are set, and otherwise returns whichever one is set. For
// example, "Ann" and "" give "Ann", and two empty names give an empty string.
std::string displayName(const CustomerRecord& customer)
{
    if (!customer.firstName.empty() && !customer.lastName.empty())
        return customer.firstName + " " + customer.lastName;
    return customer.firstName.empty() ? customer.lastName : customer.firstName;
}

} // namespace

std::string LocalCloudServer::Implementation::origin() const
{
    // Uses the bound port member rather than options.port, so links stay correct when the server
    // was started on port 0 and picked its own port.
    return "http://" + options.host + ":" + std::to_string(port);
}

std::string LocalCloudServer::Implementation::ownerJSON(const std::string& login)
{
    // An unknown login falls back to a default AccountRecord, so the owner object still renders,
    // just with a default customer ID.
    auto account = accounts.account(login).value_or(AccountRecord {});
    // The replace handler swaps invalid UTF-8 in names for replacement characters instead of
    // throwing during dump.
    return ownerObject(account, accounts.customer(login)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string LocalCloudServer::Implementation::shareJSON(const ShareRecord& share, const std::string& viewer)
{
    nlohmann::json json { { "type", share.type }, { "id", share.id }, { "file_id", share.fileID } };
    if (share.isPublic()) {
        json["url"] = origin() + "/public/" + share.token;
        // A validTo of 0 is written as JSON null; any other value is written as the number itself.
        json["share_valid_to"] = share.validTo == 0 ? nlohmann::json() : nlohmann::json(share.validTo);
    } else {
        // The owner's account is looked up rather than the viewer's, so a recipient sees the
        // owner's customer ID in "cid".
        auto owner = accounts.account(share.owner).value_or(AccountRecord {});
        // The file is looked up in the owner's tree. If it is gone, "name" becomes an empty string
        // instead of failing the whole answer.
        auto file = tree->file(share.owner, share.fileID);
        json["is_mine"] = share.owner == viewer;
        json["status"] = share.status;
        // display_name becomes null when the share has no recipient login or the recipient has no
        // names, while display_email is still filled in.
        auto name = share.recipient.empty() ? std::string() : displayName(accounts.customer(share.recipient));
        json["display_name"] = name.empty() ? nlohmann::json() : nlohmann::json(name);
        json["display_email"] = share.email;
        json["name"] = file ? file->record.name : std::string();
        json["cid"] = owner.customerID;
    }
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void LocalCloudServer::Implementation::installShareRoutes()
{
    // Builds the JSON array by joining already dumped texts. A comma is added only once out holds
    // more than "[", so an empty vector gives "[]".
    auto list = [this](const std::vector<ShareRecord>& shares, const std::string& viewer) {
        std::string out = "[";
        for (const auto& share : shares) {
            if (out.size() > 1)
                out += ',';
            out += shareJSON(share, viewer);
        }
        return out + "]";
    };

    // Creates shares. Every request must carry a string "type" and an integer "file_id" before the
    // body is split by type.
    addAccountRoute("POST", R"(/v2\.0/shares)",
        [this, list](const std::string& account, const httplib::Request& request, httplib::Response& response,
            const RequestBody& body, const std::smatch&) {
            auto json = objectBody(request.get_header_value("Content-Type"), body.readAll(request));
            auto type = json ? stringMember(*json, "type") : std::nullopt;
            auto fileID = json ? integerMember(*json, "file_id") : std::nullopt;
            if (!type || !fileID)
                return respondWithServiceError(response, ServiceErrors::invalidParameters());
            if (*type == "public") {
                // A public link also needs an integer "valid_to", which is handed to
                // createPublicLink as the lifetime. The single result is answered as a one-element
                // array.
                auto days = integerMember(*json, "valid_to");
                if (!days)
                    return respondWithServiceError(response, ServiceErrors::invalidParameters());
                auto share = shares->createPublicLink(account, *fileID, *days);
                if (!share)
                    return respondWithServiceError(response, share.error());
                return respondForAccount(response, account, list({ *share }, account));
            }
            auto message = stringMember(*json, "message");
            auto recipients = stringsMember(*json, "share_with");
            // The type is checked here, after the public branch has returned, so any type other
            // than "public" or "private" is refused together with a missing message or share_with.
            if (*type != "private" || !message || !recipients)
                return respondWithServiceError(response, ServiceErrors::invalidParameters());
            auto created = shares->createPrivateShares(account, *fileID, *message, *recipients,
                [this](const std::string& address) { return accounts.loginOfAddress(address).value_or(""); });
            if (!created)
                return respondWithServiceError(response, created.error());
            respondForAccount(response, account, list(*created, account));
        },
        RequestBody::listBytes);
    // The pattern also accepts negative numbers such as "-5", which go to identifierFrom like any
    // other ID.
    addAccountRoute("PATCH", R"(/v2\.0/shares/(-?\d+))",
        [this](const std::string& account, const httplib::Request& request, httplib::Response& response,
            const RequestBody& body, const std::smatch& match) {
            auto json = objectBody(request.get_header_value("Content-Type"), body.readAll(request));
            auto days = json ? integerMember(*json, "valid_to") : std::nullopt;
            if (!days)
                return respondWithServiceError(response, ServiceErrors::invalidParameters());
            auto share = shares->updateLifetime(account, identifierFrom(match), *days);
            if (!share)
                return respondWithServiceError(response, share.error());
            respondForAccount(response, account, shareJSON(*share, account));
        },
        RequestBody::objectBytes);
    addAccountRoute("DELETE", R"(/v2\.0/shares/(-?\d+))",
        [this](const std::string& account, const httplib::Request&, httplib::Response& response, const RequestBody&,
            const std::smatch& match) {
            if (auto removed = shares->remove(account, identifierFrom(match)); !removed)
                return respondWithServiceError(response, removed.error());
            respondForAccount(response, account, "{}");
        });
    addAccountRoute("DELETE", R"(/v2\.0/shares/files/(-?\d+))",
        [this](const std::string& account, const httplib::Request& request, httplib::Response& response,
            const RequestBody&, const std::smatch& match) {
            // When "type" is absent, get_param_value yields an empty string that removeForFile
            // receives. A present but empty "?type=" is refused by the check below.
            auto type = request.get_param_value("type");
            if (request.has_param("type") && type != "public" && type != "private")
                return respondWithServiceError(response, ServiceErrors::invalidParameters());
            if (auto removed = shares->removeForFile(account, identifierFrom(match), type); !removed)
                return respondWithServiceError(response, removed.error());
            respondForAccount(response, account, "{}");
        });
    addAccountRoute("GET", R"(/v2\.0/shares/files/(-?\d+))",
        [this, list](const std::string& account, const httplib::Request&, httplib::Response& response,
            const RequestBody&, const std::smatch& match) {
            auto identifier = identifierFrom(match);
            // The file is looked up first, so an unknown or inaccessible file answers with the
            // tree's error instead of an empty list.
            if (auto file = tree->file(account, identifier); !file)
                return respondWithServiceError(response, file.error());
            respondForAccount(response, account, list(shares->sharesOfFile(account, identifier), account));
        });
    addAccountRoute("GET", R"(/v2\.0/files/(-?\d+)/shareinfos)",
        [this, list](const std::string& account, const httplib::Request&, httplib::Response& response,
            const RequestBody&, const std::smatch& match) {
            auto identifier = identifierFrom(match);
            if (auto file = tree->file(account, identifier); !file)
                return respondWithServiceError(response, file.error());
            // The envelope is put together from two already serialised JSON texts rather than one
            // JSON object.
            respondForAccount(response, account,
                "{\"owner\":" + ownerJSON(account) + ",\"shares\":" + list(shares->sharesOfFile(account, identifier), account)
                    + "}");
        });
    addAccountRoute("GET", R"(/v2\.0/shares/owner/(-?\d+))",
        [this](const std::string& account, const httplib::Request&, httplib::Response& response, const RequestBody&,
            const std::smatch& match) {
            // Maps the customer number from the path to a login. An unknown number leaves login
            // empty and is refused below.
            auto login = accounts.loginOfCustomer(identifierFrom(match));
            // Only someone the account shares with is known to it; any other number is answered as unknown.
            if (!login || (*login != account && !shares->sharesBetween(account, *login)))
                return respondWithServiceError(response, ServiceErrors::fileNotFound());
            // The owner itself, without the envelope.
            response.status = 200;
            response.set_content(ownerJSON(*login), jsonContentType);
        });
    addAccountRoute("GET", R"(/v2\.0/files/(-?\d+)/permissions)",
        [this](const std::string& account, const httplib::Request&, httplib::Response& response, const RequestBody&,
            const std::smatch& match) {
            auto file = tree->file(account, identifierFrom(match));
            if (!file)
                return respondWithServiceError(response, file.error());
            // Reports both sharing flags from the file entry that the tree returned for this
            // account.
            respondForAccount(response, account,
                nlohmann::json { { "is_share_allowed_private", file->privatelySharable },
                    { "is_share_allowed_public", file->publiclySharable } }
                    .dump());
        });
    addAccountRoute("GET", R"(/v2\.0/shares)",
        [this, list](const std::string& account, const httplib::Request&, httplib::Response& response,
            const RequestBody&, const std::smatch&) {
            respondForAccount(response, account, list(shares->sharesOf(account), account));
        });
    addAccountRoute("GET", R"(/v2\.0/shares/pending)",
        [this, list](const std::string& account, const httplib::Request&, httplib::Response& response,
            const RequestBody&, const std::smatch&) {
            respondForAccount(response, account, list(shares->pendingFor(account), account));
        });
    addAccountRoute("PUT", R"(/v2\.0/shares/(accept|refuse))",
        [this](const std::string& account, const httplib::Request& request, httplib::Response& response,
            const RequestBody& body, const std::smatch& match) {
            // The route pattern lets only "accept" or "refuse" through, so any value other than
            // "accept" means refuse.
            bool accept = match[1].str() == "accept";
            auto json = objectBody(request.get_header_value("Content-Type"), body.readAll(request));
            auto shareID = json ? integerMember(*json, "share_id") : std::nullopt;
            std::optional<std::int64_t> parent;
            std::optional<std::string> name;
            bool wellFormed = shareID.has_value();
            // The target folder members are read only when accepting. When present they must have
            // the right type, and when absent they stay nullopt. A refusal ignores them entirely.
            if (wellFormed && accept && member(*json, "target_parent_folder_id")) {
                parent = integerMember(*json, "target_parent_folder_id");
                wellFormed = parent.has_value();
            }
            if (wellFormed && accept && member(*json, "target_folder_name")) {
                name = stringMember(*json, "target_folder_name");
                wellFormed = name.has_value();
            }
            if (!wellFormed)
                return respondWithServiceError(response, ServiceErrors::invalidParameters());
            auto share = shares->answer(account, *shareID, accept, parent, name);
            if (!share)
                return respondWithServiceError(response, share.error());
            // A refusal succeeds with an empty object instead of the share.
            respondForAccount(response, account, accept ? shareJSON(*share, account) : "{}");
        },
        RequestBody::objectBytes);

    // A public link is the whole of its own authorisation: no session.
    routes.push_back({ "GET", std::regex(R"(/public/([0-9a-f]+))"),
        [this](const httplib::Request&, httplib::Response& response, const RequestBody&, const std::smatch& match) {
            // The token is the hexadecimal path segment. When no link matches, the answer is
            // fileNotFound.
            auto share = shares->publicLink(match[1].str());
            if (!share)
                return respondWithServiceError(response, ServiceErrors::fileNotFound());
            auto content = tree->openContent(share->owner, share->fileID);
            if (!content)
                return respondWithServiceError(response,
                    content.error().code == ServiceErrors::notAllowedCode ? content.error() : ServiceErrors::fileNotFound());
            auto file = tree->file(share->owner, share->fileID);
            // content->second is cast to size_t and used as the length of what is served.
            serveContent(content->first, static_cast<std::size_t>(content->second), false, response,
                file ? file->record.mimeType : std::string("application/octet-stream"));
            // Without a file record, the MIME type falls back to application/octet-stream and the
            // download name falls back to "download".
            servePublicContentAsDownload(response, file ? file->record.name : std::string("download"));
        } });
}

} // namespace LocalCloud
