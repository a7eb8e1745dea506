/*
 * Tests how platform transport failures and HTTP response heads become the library's own error and
 * response types. The first test sends every platform error code through transportError. It then
 * unwraps the resulting AnyPresentableError to reach the URLError inside and checks its code, the
 * kept transport code and the presentable texts. The second test runs httpURLResponse over a table
 * of answered, requested and pre-parsed URLs and checks which URL the response ends up with, or
 * that no response is made.
 */
#include "Quarlink/Errors/AnyPresentableError.hpp"
#include "Quarlink/Errors/TransportErrors.hpp"

#include <gtest/gtest.h>

using namespace Quarlink;
using PlatformCode = Platform::TransportError::Code;

TEST(TransportErrors, everyPlatformConditionKeepsItsNameAndGetsItsText)
{
    // Each condition the transport reports becomes the transport error of the same name, with the
    // German reason of that condition and the transport code kept.
    struct Case {
        PlatformCode from;
        URLError::Code to;
        const char* reason;
    };
    // Eight codes in the table have no text of their own and share this reason, so a code that
    // gains one must move out of this group.
    const char* generic = "Die Aktion konnte nicht durchgeführt werden.";
    std::vector<Case> cases {
        { PlatformCode::cancelled, URLError::Code::cancelled, "Die Aktion wurde abgebrochen." },
        { PlatformCode::timedOut, URLError::Code::timedOut, "Zeitüberschreitung der Anforderung." },
        { PlatformCode::cannotFindHost, URLError::Code::cannotFindHost, "Server nicht gefunden." },
        { PlatformCode::cannotConnectToHost, URLError::Code::cannotConnectToHost, "Serververbindung konnte nicht hergestellt werden." },
        { PlatformCode::networkConnectionLost, URLError::Code::networkConnectionLost, "Netzwerkverbindung verloren." },
        { PlatformCode::httpTooManyRedirects, URLError::Code::httpTooManyRedirects, "Zu viele Redirects." },
        { PlatformCode::secureConnectionFailed, URLError::Code::secureConnectionFailed, "Es konnte keine sichere Verbindung mit dem Server hergestellt werden." },
        { PlatformCode::serverCertificateUntrusted, URLError::Code::serverCertificateUntrusted, "Ungültiges Serverzertifikat." },
        { PlatformCode::cannotWriteToFile, URLError::Code::cannotWriteToFile, "Fehler beim Speichern der Datei." },
        { PlatformCode::redirectToOtherOrigin, URLError::Code::redirectToOtherOrigin, "Der Server hat auf eine fremde Adresse umgeleitet." },
        { PlatformCode::responseTooLarge, URLError::Code::responseTooLarge, "Die Antwort des Servers ist zu groß." },
        { PlatformCode::badURL, URLError::Code::badURL, generic },
        { PlatformCode::unsupportedURL, URLError::Code::unsupportedURL, generic },
        { PlatformCode::badServerResponse, URLError::Code::badServerResponse, generic },
        { PlatformCode::cannotDecodeContentData, URLError::Code::cannotDecodeContentData, generic },
        { PlatformCode::fileDoesNotExist, URLError::Code::fileDoesNotExist, generic },
        { PlatformCode::cannotOpenFile, URLError::Code::cannotOpenFile, generic },
        { PlatformCode::cannotCreateFile, URLError::Code::cannotCreateFile, generic },
        { PlatformCode::unknown, URLError::Code::unknown, generic },
    };
    for (const auto& mapping : cases) {
        // The 42 and "detail" only need to be recognisable; 42 must come back unchanged from
        // transportCode() below.
        auto error = transportError(Platform::TransportError(mapping.from, 42, "detail"));
        // ASSERT inside the loop ends the whole test on the first failure, so the streamed name
        // identifies which code broke.
        ASSERT_TRUE(error.is<AnyPresentableError>()) << Platform::TransportError::name(mapping.from);
        // as<URLError>() yields null when the wrapped error has another type; the next line stops
        // the test before that pointer is dereferenced.
        auto* underlying = underlyingError(error).as<URLError>();
        ASSERT_NE(underlying, nullptr);
        EXPECT_EQ(underlying->code(), mapping.to);
        EXPECT_EQ(underlying->transportCode(), 42);
        EXPECT_EQ(reason(error), mapping.reason);
        // Unlike the reason, the subject is the same for every code.
        EXPECT_EQ(subject(error), "Aufruf fehlgeschlagen.");
    }
}

TEST(TransportErrors, responseHeadsKeepStatusFieldsAndFallBackToTheRequestURL)
{
    // The response head keeps status and fields; an unparsable answering URL
    // gives way to the request's. The request's parsed URL is taken only for
    // the very text it was parsed from: a redirected answer keeps its own URL.
    const std::string files = "http://127.0.0.1:9/v2.0/files";
    const std::string moved = "http://127.0.0.1:9/v2.0/moved";
    struct Case {
        std::string answered;
        std::string requested;
        std::optional<std::string> parsed;
        std::optional<std::string> expected;
    };
    // Traced: row 5 has an unparsable answer and a parsed URL of moved, but gets files, because
    // that parsed URL did not come from the request's text "files" and is ignored. Row 6 likewise
    // ignores its parsed files, leaves nothing parsable and makes no response.
    const Case cases[] = {
        { "not a url", files, std::nullopt, files },
        { "not a url", "also not a url", std::nullopt, std::nullopt },
        { files, files, files, files },
        { moved, files, files, moved },
        { "not a url", files, moved, files },
        { "not a url", "also not a url", files, std::nullopt },
    };
    for (const auto& test : cases) {
        // A 404 checks that the status passes through unchanged even when it is an error.
        Platform::HTTPResponseHead head { .statusCode = 404, .url = test.answered, .headers = { { "X-Error-Code", "5004" } } };
        Platform::URLRequest request { .url = test.requested };
        if (test.parsed)
            request.parsedURL = Platform::URL::create(*test.parsed);
        auto response = httpURLResponse(head, request);
        // Comparing presence on both sides lets the two rows that expect no response pass here and
        // skip the field checks below.
        ASSERT_EQ(response.has_value(), test.expected.has_value()) << test.answered << " " << test.requested;
        if (!response)
            continue;
        EXPECT_EQ(response->statusCode(), 404);
        EXPECT_EQ(response->url().absoluteString(), *test.expected) << test.answered << " " << test.requested;
        // The header was set as "X-Error-Code", so this lowercase lookup relies on field names
        // being matched without regard to case.
        EXPECT_EQ(response->value("x-error-code"), "5004");
    }
}
