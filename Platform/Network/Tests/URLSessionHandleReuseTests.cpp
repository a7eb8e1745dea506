#include "HostileService.hpp"
#include "LoopbackServiceFixture.hpp"

// A session runs each transfer on an easy handle an earlier one ended on.
// Tasks here run one after another, so each runs on its predecessor's handle,
// and what the predecessor set must not reach the wire a second time.

using namespace Platform;
using namespace Platform::Testing;
using namespace std::chrono_literals;

namespace {

using URLSessionHandleReuseTests = LoopbackServiceFixture;

using DataResult = std::expected<DataTaskResponse, TransportError>;
using DownloadResult = std::expected<DownloadTaskResponse, TransportError>;

DataResult waitFor(std::future<DataResult> future)
{
    if (future.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "task did not complete";
        return std::unexpected(TransportError(TransportError::Code::unknown, 0, "test deadline"));
    }
    return future.get();
}

DataResult upload(URLSession& session, URLRequest request, const std::filesystem::path& file)
{
    auto promise = std::make_shared<std::promise<DataResult>>();
    session.uploadTask(std::move(request), file, [promise](URLSessionTask&, DataResult result) {
        promise->set_value(std::move(result));
    })->resume();
    return waitFor(promise->get_future());
}

// The downloaded bytes, read in the completion (the file goes once it returns).
std::expected<std::string, TransportError> download(URLSession& session, URLRequest request)
{
    std::promise<std::expected<std::string, TransportError>> promise;
    auto future = promise.get_future();
    session.downloadTask(std::move(request), [&promise](URLSessionTask&, DownloadResult result) {
        if (!result) {
            promise.set_value(std::unexpected(result.error()));
            return;
        }
        std::ifstream stream(result->location, std::ios::binary);
        promise.set_value(std::string(std::istreambuf_iterator<char>(stream), {}));
    })->resume();
    if (future.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "download did not complete";
        return std::unexpected(TransportError(TransportError::Code::unknown, 0, "test deadline"));
    }
    return future.get();
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

TEST_F(URLSessionHandleReuseTests, AGetAfterAnUploadSendsNeitherItsBodyNorItsMethodNorItsFields)
{
    // Proves a GET that follows an upload sent with its own method and field goes out as a plain GET: no body, no length, no such field.
    HostileService service([](const HostileService::Request& request) {
        return HostileService::answer(200, {}, startsWith(request.head, "GET ") ? "listing" : "{}");
    });
    auto source = m_root / "upload.bin";
    writeFile(source, "the upload's own bytes");
    URLRequest sent { .url = service.origin() + "/files/7", .method = "POST" };
    sent.headers.add("X-Upload-Only", "yes");
    auto uploaded = upload(*m_session, sent, source);
    ASSERT_TRUE(uploaded.has_value()) << uploaded.error().message();

    auto listed = perform({ .url = service.origin() + "/listing" });
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    EXPECT_EQ(listed->data, "listing");
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(startsWith(requests[0].head, "POST /files/7 ")) << requests[0].head;
    EXPECT_EQ(requests[0].body, "the upload's own bytes");
    EXPECT_TRUE(startsWith(requests[1].head, "GET /listing ")) << requests[1].head;
    EXPECT_FALSE(requests[1].contains("X-Upload-Only")) << requests[1].head;
    EXPECT_FALSE(requests[1].contains("Content-Length")) << requests[1].head;
    EXPECT_TRUE(requests[1].body.empty());
}

TEST_F(URLSessionHandleReuseTests, APlainDownloadAfterARangedOneAsksForTheWholeFile)
{
    // Proves a download asking for a range, followed by one that does not, lets the second ask for and receive the whole file.
    const std::string content = "0123456789";
    HostileService service([&](const HostileService::Request& request) {
        if (request.contains("Range: bytes=4-"))
            return HostileService::answer(206, { "Content-Range: bytes 4-9/10" }, content.substr(4));
        return HostileService::answer(200, {}, content);
    });
    URLRequest ranged { .url = service.origin() + "/files/7/download" };
    ranged.headers.add("Range", "bytes=4-");
    EXPECT_EQ(download(*m_session, ranged), content.substr(4));

    EXPECT_EQ(download(*m_session, { .url = service.origin() + "/files/7/download" }), content);
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].contains("Range: bytes=4-"));
    EXPECT_FALSE(requests[1].contains("Range")) << requests[1].head;
}

TEST_F(URLSessionHandleReuseTests, ATransferAfterACancelledOrFailedOneCarriesNothingOfIt)
{
    // Proves a request after one cancelled while the service held it, and after one failed on a malformed answer, goes out with only its own method, fields and body.
    auto gate = m_server->addGate("DELETE", "/v2.0/held");
    std::promise<DataResult> heldDone;
    URLRequest held { .url = url("/held"), .method = "DELETE", .body = R"({"reason":"held"})" };
    held.headers.add("X-Cancelled-Only", "yes");
    auto task = m_session->dataTask(held, [&](URLSessionTask&, DataResult result) { heldDone.set_value(result); });
    task->resume();
    ASSERT_TRUE(gate->waitForWaiting(1, 10s));
    task->cancel();
    auto cancelled = waitFor(heldDone.get_future());
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().code(), TransportError::Code::cancelled);
    gate->open();

    // Each follow-up has a field of its own, so what it sends is its own list and its own method.
    URLRequest after { .url = url("/status") };
    after.headers.add("X-Follow-Up", "yes");
    auto status = perform(after);
    ASSERT_TRUE(status.has_value()) << status.error().message();
    EXPECT_EQ(status->response.statusCode, 200);
    ASSERT_TRUE(m_server->waitForRequestCount(2, 10s));
    auto log = m_server->requestLog();
    auto second = std::find_if(log.begin(), log.end(), [](const auto& entry) { return entry.path == "/v2.0/status"; });
    ASSERT_NE(second, log.end());
    EXPECT_EQ(second->method, "GET");
    EXPECT_FALSE(second->header("X-Cancelled-Only").has_value());
    EXPECT_FALSE(second->header("Content-Length").has_value());
    EXPECT_EQ(second->header("X-Follow-Up"), "yes");

    HostileService broken([](const HostileService::Request& request) {
        if (startsWith(request.head, "PUT "))
            return std::string("HTTP/1.1  200 Two blanks\r\nContent-Length: 0\r\n\r\n");
        return HostileService::answer(200, {}, "fine");
    });
    URLRequest refused { .url = broken.origin() + "/refused", .method = "PUT", .body = "refused body" };
    refused.headers.add("X-Failed-Only", "yes");
    auto failed = perform(refused);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code(), TransportError::Code::badServerResponse);
    URLRequest plain { .url = broken.origin() + "/fine" };
    plain.headers.add("X-Follow-Up", "yes");
    auto fine = perform(plain);
    ASSERT_TRUE(fine.has_value()) << fine.error().message();
    EXPECT_EQ(fine->data, "fine");
    auto requests = broken.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(startsWith(requests[1].head, "GET /fine ")) << requests[1].head;
    EXPECT_FALSE(requests[1].contains("X-Failed-Only")) << requests[1].head;
    EXPECT_FALSE(requests[1].contains("refused body"));
}

TEST_F(URLSessionHandleReuseTests, ManyTransfersAtOnceLeaveEachItsOwnAnswer)
{
    // Proves transfers started together, more than the handles a session keeps idle, each end with their own answer, and again on the handles they left.
    auto source = m_root / "upload.bin";
    writeFile(source, randomBytes(64 * 1024, 5));
    for (int round = 0; round < 2; ++round) {
        std::vector<std::future<DataResult>> answers;
        for (int index = 0; index < 40; ++index) {
            auto promise = std::make_shared<std::promise<DataResult>>();
            answers.push_back(promise->get_future());
            auto completion = [promise](URLSessionTask&, DataResult result) { promise->set_value(std::move(result)); };
            if (index % 2 == 0)
                m_session->dataTask({ .url = url("/debug/raw/999") }, completion)->resume();
            else
                m_session->uploadTask({ .url = url("/debug/raw/" + std::to_string(100 + index)), .method = "PUT" },
                    source, completion)->resume();
        }
        for (int index = 0; index < 40; ++index) {
            auto result = waitFor(std::move(answers[std::size_t(index)]));
            ASSERT_TRUE(result.has_value()) << result.error().message();
            if (index % 2 == 0) {
                EXPECT_EQ(result->response.statusCode, 404);
            } else {
                EXPECT_EQ(result->response.statusCode, 200);
                EXPECT_EQ(result->data, R"({"data":{"id":)" + std::to_string(100 + index) + R"(,"size":65536}})");
            }
        }
    }
}

TEST_F(URLSessionHandleReuseTests, TransfersOneAfterAnotherKeepUsingOneConnection)
{
    // Proves handles taken again after a reset still find the connection earlier transfers left open, so a run of requests opens one.
    auto source = m_root / "upload.bin";
    writeFile(source, "small");
    for (int index = 0; index < 10; ++index) {
        auto result = index % 2 == 0
            ? perform({ .url = url("/status") })
            : upload(*m_session, { .url = url("/debug/raw/" + std::to_string(200 + index)), .method = "PUT" }, source);
        ASSERT_TRUE(result.has_value()) << result.error().message();
    }
    EXPECT_TRUE(m_server->waitForConnections(1, 5s));
}
