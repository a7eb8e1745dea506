// What every request passes through on its way to an answer: the account's
// storage read as the database holds it at that moment, whoever wrote it, and
// an answer that leaves in as few writes as it can without holding back
// anything the client waits for.

#include "LocalCloud/Secrets/PasswordHash.hpp"
#include "LocalCloud/Storage/ServiceDatabase.hpp"
#include "LocalCloud/Tests/FileServiceTestSupport.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace LocalCloud;
using namespace LocalCloud::Testing;
using namespace std::chrono_literals;

namespace {

// A plain connection to the service, for what an HTTP library would do on its own.
class RawConnection {
public:
    explicit RawConnection(int port)
        : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(m_socket); }

    [[nodiscard]] bool connected() const { return m_connected; }

    bool send(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            auto count = ::send(m_socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                return false;
            sent += static_cast<std::size_t>(count);
        }
        return true;
    }

    // What arrived until `complete` holds for it or nothing came for `quiet`.
    std::string receiveUntil(const std::function<bool(const std::string&)>& complete, std::chrono::milliseconds quiet)
    {
        char buffer[4096];
        while (!complete(m_received)) {
            pollfd entry { m_socket, POLLIN, 0 };
            if (::poll(&entry, 1, static_cast<int>(quiet.count())) <= 0)
                break;
            auto count = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            m_received.append(buffer, static_cast<std::size_t>(count));
        }
        return std::exchange(m_received, {});
    }

private:
    int m_socket;
    bool m_connected = false;
    std::string m_received;
};

bool endsHead(const std::string& text)
{
    return text.find("\r\n\r\n") != std::string::npos;
}

class RequestPathTests : public FileServiceFixture {
protected:
    // Another writer of the service's database, as `localcloud add-user` is.
    void setQuotaElsewhere(const std::string& login, const std::string& password, std::int64_t quotaBytes)
    {
        auto database = Platform::Database::open(serviceDatabaseConfiguration(m_server->dataFolder()));
        ASSERT_TRUE(database.has_value());
        ASSERT_TRUE(storeAccount(*database, login, password, quotaBytes, PasswordHash::testIterations).has_value());
    }
};

} // namespace

TEST_F(RequestPathTests, StorageChangedByAnotherWriterCountsForTheVeryNextRequest)
{
    // Proves a quota lowered or raised by another connection to the database decides the next announcement and transfer and shows in their answers.
    m_server->accounts().addUser("klein", "passwort", AccountLock::none, 10);
    ServiceClient client(m_server->port());
    ASSERT_TRUE(client.logIn("klein", "passwort"));
    auto root = m_server->rootIdentifier("klein");
    auto file = client.upload(root, "fuenf.txt", "12345");
    ASSERT_TRUE(file.contains("id"));
    auto identifier = file["id"].get<std::int64_t>();

    setQuotaElsewhere("klein", "passwort", 6);
    auto refused = client.announce(root, "vier.txt", "vier");
    EXPECT_EQ(refused.errorCode(), "5013");
    EXPECT_EQ(client.transfer(identifier, "sieben!", "").errorCode(), "5013");
    EXPECT_EQ(client.get("files").json()["meta"]["quota"], (nlohmann::json { { "total", 6 }, { "used", 5 } }));

    setQuotaElsewhere("klein", "passwort", 100);
    auto announced = client.announce(root, "vier.txt", "vier");
    ASSERT_EQ(announced.status, 200);
    EXPECT_EQ(announced.json()["meta"]["quota"]["total"], 100);
    auto replaced = client.transfer(identifier, "sieben!", "");
    ASSERT_EQ(replaced.status, 200);
    EXPECT_EQ(replaced.json()["meta"]["quota"], (nlohmann::json { { "total", 100 }, { "used", 7 } }));
}

TEST_F(RequestPathTests, AnInterimContinueLeavesBeforeTheServiceWaitsForTheBody)
{
    // Proves "100 Continue" reaches a client that waits for it before sending its body, and the answer follows the body.
    RawConnection connection(m_server->port());
    ASSERT_TRUE(connection.connected());
    const std::string body = R"({"world":"2","login":"anna","password":"geheim"})";
    ASSERT_TRUE(connection.send("POST /v2.0/login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_server->port())
        + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nExpect: 100-continue\r\n\r\n"));
    auto interim = connection.receiveUntil(endsHead, 5s);
    EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(connection.send(body));
    auto answer = connection.receiveUntil(
        [](const std::string& text) { return endsHead(text) && text.ends_with("}"); }, 5s);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
}

TEST_F(RequestPathTests, AnswersOfEverySizeArriveWholeAndInOrderOnOneConnection)
{
    // Proves answers shorter than, as long as and longer than what the service holds back arrive intact, one after another on a kept connection.
    for (std::size_t size : { std::size_t { 1 }, std::size_t { 16 * 1024 - 300 }, std::size_t { 16 * 1024 },
             std::size_t { 16 * 1024 + 1 }, std::size_t { 200 * 1024 } }) {
        std::string content(size, '\0');
        for (std::size_t index = 0; index < size; ++index)
            content[index] = static_cast<char>('a' + (index * 7 + size) % 26);
        auto name = "datei-" + std::to_string(size) + ".txt";
        auto stored = m_client->upload(m_rootID, name, content);
        ASSERT_TRUE(stored.contains("id")) << size;
        auto downloaded = m_client->get("files/" + std::to_string(stored["id"].get<std::int64_t>()) + "/download");
        EXPECT_EQ(downloaded.status, 200) << size;
        EXPECT_EQ(downloaded.body, content) << size;
        EXPECT_EQ(m_client->file(stored["id"].get<std::int64_t>()).value("name", ""), name) << size;
    }
}
