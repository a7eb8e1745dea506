#include "Platform/Foundation/URL.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace Platform;

TEST(URLTests, ParsesHTTPComponents)
{
    // An https URL with every part parses into its components and prints back unchanged.
    auto url = URL::create("https://user:secret@api.example.org:8443/v2.0/files?id=7&flag#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "api.example.org");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->password(), "secret");
    EXPECT_EQ(url->path(), "/v2.0/files");
    EXPECT_EQ(url->query(), "id=7&flag");
    EXPECT_EQ(url->fragment(), "top");
    EXPECT_EQ(url->absoluteString(), "https://user:secret@api.example.org:8443/v2.0/files?id=7&flag#top");
    auto items = url->queryItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (URL::QueryItem { "id", "7" }));
    EXPECT_EQ(items[1], (URL::QueryItem { "flag", std::nullopt }));
}

namespace {

// Byte by byte: what percentDecoded is held to.
std::string decodedByteByByte(std::string_view text)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string result;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%' && index + 2 < text.size() && hex(text[index + 1]) >= 0 && hex(text[index + 2]) >= 0) {
            result.push_back(static_cast<char>(hex(text[index + 1]) * 16 + hex(text[index + 2])));
            index += 2;
        } else {
            result.push_back(text[index]);
        }
    }
    return result;
}

} // namespace

TEST(URLTests, PercentEscapesDecodeWhereverTheyStandAndOnlyWhenWhole)
{
    for (std::string_view text : { "", "plain/path", "%", "%4", "%41", "a%41", "%41b", "%4%41", "%%41", "%41%42%43",
             "/F1/f%20one.txt", "%zz%2", "ends with %2", "ends with %", "%e2%82%AC", "%00x", "x%4g%41%", "%%%" }) {
        EXPECT_EQ(percentDecoded(text), decodedByteByByte(text)) << text;
    }
    EXPECT_EQ(percentDecoded("/a%20b/%41%"), "/a b/A%");
    EXPECT_EQ(percentDecoded("%4"), "%4");
    EXPECT_EQ(percentDecoded("a%41"), "aA");
    // An escape the end of the text cuts short stays, whatever follows it in memory.
    constexpr std::string_view longer = "x%41";
    EXPECT_EQ(percentDecoded(longer.substr(0, 3)), "x%4");
    EXPECT_EQ(percentDecoded(longer.substr(0, 2)), "x%");
}

TEST(URLTests, RejectsMalformedText)
{
    // Relative references, spaces, raw non-ASCII characters and broken escapes are no URL.
    EXPECT_FALSE(URL::create(""));
    EXPECT_FALSE(URL::create("/just/a/path"));
    EXPECT_FALSE(URL::create("http://host/a b"));
    EXPECT_FALSE(URL::create("http://host/\xc3\xa4"));
    EXPECT_FALSE(URL::create("http://host/a%zz"));
    EXPECT_FALSE(URL::create("http://host/a%2"));
    EXPECT_FALSE(URL::create(std::string_view("http://host/a\0b", 15)));
    EXPECT_TRUE(URL::create("http://host/a%20b"));
}

TEST(URLTests, FileURLsRoundTripLocalPaths)
{
    // A local path with spaces, umlauts and bytes that are not UTF-8 comes back byte for byte.
    std::string path = "/home/anna/Cloud Ordner/Grüße/\xff#?%.txt";
    auto url = URL::fileURL(path);
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.path(), path);
    EXPECT_FALSE(url.host());
    auto reparsed = URL::create(url.absoluteString());
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(*reparsed, url);
    EXPECT_EQ(reparsed->path(), path);
    EXPECT_EQ(URL::fileURL("/a", URL::IsDirectory::Yes).absoluteString(), "file:///a/");
    EXPECT_EQ(URL::create("file:///tmp/x")->path(), "/tmp/x");
}

TEST(URLTests, AppendsAndStandardizesPaths)
{
    // Appending keeps dot segments until standardized() resolves them, never above the root.
    auto base = URL::fileURL("/home/anna/Cloud");
    auto appended = base.appendingPathComponent("/Docs/../a.txt");
    EXPECT_EQ(appended.path(), "/home/anna/Cloud/Docs/../a.txt");
    EXPECT_EQ(appended.standardized().path(), "/home/anna/Cloud/a.txt");
    EXPECT_EQ(URL::fileURL("/a/../../..").standardized().path(), "/");
    EXPECT_EQ(URL::fileURL("/a/./b/.").standardized().path(), "/a/b/");
    // A URL made from one with escapes decodes its own path, not the other's.
    EXPECT_EQ(URL::fileURL("/a b/c").deletingLastPathComponent().path(), "/a b/");
    EXPECT_EQ(URL::fileURL("/a b/..").standardized().path(), "/");
    EXPECT_EQ(URL::fileURL("/a").appendingPathComponent("b c").path(), "/a/b c");
    EXPECT_EQ(base.appendingPathComponent("x y").absoluteString(), "file:///home/anna/Cloud/x%20y");
    EXPECT_EQ(base.appendingPathComponent("Sub", URL::IsDirectory::Yes).absoluteString(), "file:///home/anna/Cloud/Sub/");
    EXPECT_EQ(URL::create("https://h/v2.0/")->appendingPathComponent("files").absoluteString(), "https://h/v2.0/files");
}

TEST(URLTests, CopiesShareNothingABuilderChanges)
{
    // A copy or an assigned URL is the same value, building from one leaves the others as they were,
    // and URLs of the same text are equal however they were made.
    const std::string text = "https://h/v2.0/files/?id=7";
    auto original = *URL::create(text);
    URL copy = original;
    URL assigned = URL::fileURL("/elsewhere");
    assigned = copy;
    struct Built {
        URL url;
        std::string text;
    };
    const std::vector<Built> built {
        { copy.appendingPathComponent("a"), "https://h/v2.0/files/a?id=7" },
        { assigned.settingQueryItems({}), "https://h/v2.0/files/" },
        { copy.deletingLastPathComponent(), "https://h/v2.0/?id=7" },
    };
    for (const auto& [url, expected] : built)
        EXPECT_EQ(url.absoluteString(), expected);
    for (const URL& url : { original, copy, assigned, *URL::create(text), *URL::create("files/?id=7", *URL::create("https://h/v2.0/")) }) {
        EXPECT_EQ(url.absoluteString(), text);
        EXPECT_EQ(url, original);
        EXPECT_EQ(std::hash<URL>()(url), std::hash<URL>()(original));
        for (const auto& other : built)
            EXPECT_NE(url, other.url);
    }
}

TEST(URLTests, DeletesAndReadsLastComponent)
{
    // The parent of a file URL ends with a slash; the root stays the root.
    auto url = URL::fileURL("/a/b.txt");
    EXPECT_EQ(url.lastPathComponent(), "b.txt");
    EXPECT_EQ(url.deletingLastPathComponent().absoluteString(), "file:///a/");
    EXPECT_EQ(URL::fileURL("/a/b/").deletingLastPathComponent().path(), "/a/");
    EXPECT_EQ(URL::fileURL("/").deletingLastPathComponent().path(), "/");
    EXPECT_EQ(URL::fileURL("/").lastPathComponent(), "/");
}

TEST(URLTests, BuildsQueryItemsUnambiguously)
{
    // Separators and "+" inside names and values are escaped, and decode back to the same items.
    auto base = *URL::create("https://h/search");
    std::vector<URL::QueryItem> items { { "q", "a+b&c=d é" }, { "limit", "10" }, { "flag", std::nullopt } };
    auto url = base.settingQueryItems(items);
    EXPECT_EQ(url.query(), "q=a%2Bb%26c%3Dd%20%C3%A9&limit=10&flag");
    EXPECT_EQ(url.queryItems(), items);
    EXPECT_EQ(url.appendingQueryItems({ { "page", "2" } }).query(), "q=a%2Bb%26c%3Dd%20%C3%A9&limit=10&flag&page=2");
    EXPECT_FALSE(url.settingQueryItems({}).query());
}

TEST(URLTests, ResolvesReferencesAgainstABase)
{
    // Relative references resolve as RFC 3986 says, absolute ones replace the base.
    auto base = *URL::create("https://h/v2.0/files/list");
    EXPECT_EQ(URL::create("../shares?x=1", base)->absoluteString(), "https://h/v2.0/shares?x=1");
    EXPECT_EQ(URL::create("/other", base)->absoluteString(), "https://h/other");
    EXPECT_EQ(URL::create("http://else/x", base)->absoluteString(), "http://else/x");
}

TEST(URLTests, LoopbackHostsAndEdgeForms)
{
    // Loopback addresses with ports, IPv6 literals, an absent path and a bare query parse as expected.
    auto loopback = URL::create("http://127.0.0.1:8080/v2.0/files");
    ASSERT_TRUE(loopback);
    EXPECT_EQ(loopback->host(), "127.0.0.1");
    EXPECT_EQ(loopback->port(), 8080);
    auto ipv6 = URL::create("http://[::1]:9000/x");
    ASSERT_TRUE(ipv6);
    EXPECT_EQ(ipv6->absoluteString(), "http://[::1]:9000/x");
    auto bare = URL::create("HTTPS://Example.org?x=1");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->scheme(), "https");
    EXPECT_EQ(bare->path(), "/");
    EXPECT_EQ(bare->queryItems(), (std::vector<URL::QueryItem> { { "x", "1" } }));
    EXPECT_EQ(URL::create("file:///")->path(), "/");
    EXPECT_EQ(URL::create("file:///")->lastPathComponent(), "/");
}
