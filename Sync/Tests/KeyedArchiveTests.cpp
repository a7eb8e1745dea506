#include "Sync/Archive/KeyedArchive.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace Sync;

namespace {

std::optional<ArchiveDictionary> read(std::string_view text)
{
    return KeyedArchive::unarchivedDictionary(Platform::Data::fromString(text));
}

} // namespace

TEST(KeyedArchiveTests, EveryKindRoundTrips)
{
    // Each kind comes back as itself: URLs stay URLs, text stays text, bytes stay bytes.
    auto url = *Platform::URL::create("https://example.org/a?b=1");
    ArchiveDictionary root {
        { "null", nullptr },
        { "true", true },
        { "integer", std::int64_t(-9'007'199'254'740'993) },
        { "max", std::numeric_limits<std::int64_t>::max() },
        { "text", "Gr\xc3\xbc\xc3\x9f" "e" },
        { "urlText", url.absoluteString() },
        { "url", url },
        { "bytes", Platform::Data::fromString(std::string("\0\xff", 2)) },
        { "nested", ArchiveArray { ArchiveDictionary { { "deep", ArchiveArray { 1, "x" } } } } },
        { "$url", "a key that looks like a wrapper" },
        { "badText", std::string("name\xff") },
        { "", ArchiveDictionary {} },
    };
    auto back = KeyedArchive::unarchivedDictionary(KeyedArchive::archivedData(root));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, root);
    EXPECT_EQ(back->at("url").kind(), ArchiveValue::Kind::URL);
    EXPECT_EQ(back->at("urlText").kind(), ArchiveValue::Kind::Text);
    EXPECT_EQ(back->at("true").kind(), ArchiveValue::Kind::Boolean);
}

// What archivedData writes itself must be what the JSON tree's writer makes
// of the same values, byte for byte: records written before read as they did.
TEST(KeyedArchiveTests, TheTextWrittenStraightIsTheTreesToTheByte)
{
    auto same = [](const ArchiveDictionary& root) {
        EXPECT_EQ(KeyedArchive::archivedData(root).stringView(), KeyedArchive::archivedDataThroughTree(root).stringView());
    };
    ArchiveDictionary everyByte;
    for (int byte = 0; byte < 0x80; ++byte) {
        const auto c = static_cast<char>(byte);
        auto text = std::string("v") + c + "w";
        same(ArchiveDictionary { { std::string(1, c), text } });
        everyByte.emplace(std::string("k") + c, text);
    }
    same(everyByte);
    auto url = *Platform::URL::create("https://example.org/a%20b?c=%22d%22");
    same(ArchiveDictionary {
        { "", "empty key" },
        { "$", "a lone dollar" },
        { "$$a", 1 },
        { "$a", 2 },
        { "A", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80" },
        { "Z", std::string("bad\xff") },
        { "_", ArchiveArray {} },
        { "a", ArchiveDictionary {} },
        { "min", std::numeric_limits<std::int64_t>::min() },
        { "max", std::numeric_limits<std::int64_t>::max() },
        { "zero", std::int64_t(0) },
        { "minusOne", std::int64_t(-1) },
        { "yes", true },
        { "no", false },
        { "nothing", nullptr },
        { "url", url },
        { "bytes", Platform::Data::fromString(std::string("\0\xff\n", 3)) },
        { "noBytes", Platform::Data::fromString("") },
        { "\xc3\xa4", "a key beyond ASCII" },
        { "~", ArchiveArray { ArchiveDictionary { { "$url", "nested \"quoted\" \\ and \x1f" } }, ArchiveArray { 1, "x" }, nullptr } },
    });
    // A key that is not UTF-8 is the tree's to write, wherever it lies.
    same(ArchiveDictionary { { "a", 1 }, { "nested", ArchiveDictionary { { std::string("\xff"), 2 }, { "$b", 3 } } } });
}

TEST(KeyedArchiveTests, MalformedInputIsNoRecord)
{
    // Garbage, wrong roots, floats, huge numbers, bad wrappers and unknown "$" keys read as nothing.
    for (auto text : { "", "\xff\xfe", "{", "[]", "42", "null", "{\"a\":1.5}", "{\"a\":18446744073709551615}",
             "{\"a\":{\"$url\":\"not a url\"}}", "{\"a\":{\"$data\":\"!!\"}}", "{\"a\":{\"$data\":5}}",
             "{\"$unknown\":1}", "{\"a\":\"\xff\"}", "{\"a\":1}{" })
        EXPECT_FALSE(read(text)) << text;
    EXPECT_TRUE(read("{\"a\":1}"));
    EXPECT_TRUE(read(" {\"a\":[true,null]} "));
}

TEST(KeyedArchiveTests, DepthIsCapped)
{
    // Nesting within the cap reads; deeper nesting, even hundreds of thousands of levels, is refused.
    std::string shallow = "{\"a\":" + std::string(10, '[') + std::string(10, ']') + "}";
    EXPECT_TRUE(read(shallow));
    std::string deep = "{\"a\":" + std::string(200'000, '[') + std::string(200'000, ']') + "}";
    EXPECT_FALSE(read(deep));
    std::string unclosed = "{\"a\":" + std::string(200'000, '[');
    EXPECT_FALSE(read(unclosed));
}

TEST(KeyedArchiveTests, NestingReadsUpToTheCapAndNotOneLevelBeyond)
{
    // The root dictionary is level 0; a value at level maximumDepth still reads, one level deeper is refused,
    // whether the levels are arrays, dictionaries or what the archive wrote itself.
    constexpr int cap = KeyedArchive::maximumDepth;
    auto arrays = [](int levels, std::string_view innermost) {
        return "{\"a\":" + std::string(static_cast<std::size_t>(levels), '[') + std::string(innermost)
            + std::string(static_cast<std::size_t>(levels), ']') + "}";
    };
    EXPECT_TRUE(read(arrays(cap, "")));
    EXPECT_FALSE(read(arrays(cap + 1, "")));
    EXPECT_TRUE(read(arrays(cap - 1, "1")));
    EXPECT_FALSE(read(arrays(cap, "1")));

    auto dictionaries = [](int levels) {
        std::string text;
        for (int level = 0; level < levels; ++level)
            text += "{\"d\":";
        text += "true";
        return text + std::string(static_cast<std::size_t>(levels), '}');
    };
    ASSERT_TRUE(read(dictionaries(cap)));
    EXPECT_FALSE(read(dictionaries(cap + 1)));

    auto nested = [](int levels) {
        ArchiveValue value = std::int64_t(7);
        for (int level = 1; level < levels; ++level)
            value = ArchiveArray { value };
        return ArchiveDictionary { { "a", value } };
    };
    auto atCap = nested(cap);
    EXPECT_EQ(KeyedArchive::unarchivedDictionary(KeyedArchive::archivedData(atCap)), atCap);
    EXPECT_FALSE(KeyedArchive::unarchivedDictionary(KeyedArchive::archivedData(nested(cap + 1))));
}

TEST(KeyedArchiveTests, UnusualButValidInputReadsAsWritten)
{
    // Escapes, duplicate keys, escaped "$" keys, deep nesting and edge numbers
    // read exactly as the JSON says, whichever way the reader takes.
    EXPECT_EQ(read(R"({"a":"x\"y\u00fc"})")->at("a"), ArchiveValue("x\"y\xc3\xbc"));
    EXPECT_EQ(read(R"({"a":1,"a":2})")->at("a"), ArchiveValue(2));
    EXPECT_EQ(read(R"({"$$url":"t"})")->at("$url"), ArchiveValue("t"));
    EXPECT_EQ(read(R"({"a":{"$$data":"AAE="}})")->at("a"), ArchiveValue(ArchiveDictionary { { "$data", "AAE=" } }));
    EXPECT_EQ(read(R"({"a":{"$data":"AAE="}})")->at("a"), ArchiveValue(Platform::Data::fromString(std::string("\0\1", 2))));
    EXPECT_EQ(read(R"({"a":-0})")->at("a"), ArchiveValue(0));
    EXPECT_EQ(read(R"({"a":-9223372036854775808})")->at("a"), ArchiveValue(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ(read(R"({"a":123456789012345678})")->at("a"), ArchiveValue(std::int64_t(123456789012345678)));
    EXPECT_EQ(read("{\"a\":\"Gr\xc3\xbc\xc3\x9f" "e\"}")->at("a"), ArchiveValue("Gr\xc3\xbc\xc3\x9f" "e"));
    std::string nested = "{\"a\":" + std::string(25, '[') + "7" + std::string(25, ']') + "}";
    auto deep = read(nested);
    ASSERT_TRUE(deep);
    const ArchiveValue* value = &deep->at("a");
    for (int level = 0; level < 25; ++level)
        value = &value->array()->front();
    EXPECT_EQ(*value, ArchiveValue(7));
    for (auto text : { "{\"a\":01}", "{\"a\":1e2}", "{\"a\":\"\t\"}", "{\"a\":tru}", "{\"a\":1,}", "{\"a\" 1}",
             "{\"a\":{\"$url\":\"https://x.org\",\"b\":1}}", "{\"a\":{\"b\":1,\"$data\":\"AAE=\"}}",
             "{\"$data\":\"AAE=\"}", "{\"a\":\"\xed\xa0\x80\"}" })
        EXPECT_FALSE(read(text)) << text;
}

TEST(KeyedArchiveTests, EveryPlaceOfAnOddByteInATextIsSeen)
{
    // A record's texts are read several bytes at a time: a quote, a backslash, a
    // control character or a byte outside ASCII is seen wherever it stands in a
    // text of any length, and the text reads as the JSON says or not at all.
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            auto with = [&](std::string_view odd) {
                return std::string(at, 'a') + std::string(odd) + std::string(length - at - 1, 'b');
            };
            auto member = [&](std::string_view json) {
                auto text = "{\"k\":\"" + std::string(json) + "\"}";
                std::vector<KeyedArchive::Member> members;
                const bool plain = KeyedArchive::plainMembers(text, members);
                auto dictionary = read(text);
                auto first = [&] {
                    const auto& front = members.front();
                    return front.text ? ArchiveValue(*front.text) : front.value;
                };
                return std::tuple(plain, plain ? std::optional(first()) : std::nullopt,
                    dictionary ? std::optional(dictionary->at("k")) : std::nullopt);
            };
            // An escaped quote and backslash, and a raw control character: not plain.
            auto [quotePlain, quoteMember, quote] = member(with("\\\""));
            EXPECT_FALSE(quotePlain) << length << " " << at;
            EXPECT_EQ(quote, ArchiveValue(with("\""))) << length << " " << at;
            auto [slashPlain, slashMember, slash] = member(with("\\\\"));
            EXPECT_FALSE(slashPlain) << length << " " << at;
            EXPECT_EQ(slash, ArchiveValue(with("\\"))) << length << " " << at;
            for (std::string_view control : { "\x01", "\x1f", "\x7f" }) {
                auto [controlPlain, controlMember, controlValue] = member(with(control));
                const bool allowed = control == "\x7f";
                EXPECT_EQ(controlPlain, allowed) << length << " " << at << " " << int(control[0]);
                EXPECT_EQ(controlValue.has_value(), allowed) << length << " " << at << " " << int(control[0]);
            }
            // Valid UTF-8 reads as itself; a stray byte outside ASCII is no record.
            auto [umlautPlain, umlautMember, umlaut] = member(with("\xc3\xbc"));
            EXPECT_TRUE(umlautPlain) << length << " " << at;
            EXPECT_EQ(umlautMember, ArchiveValue(with("\xc3\xbc"))) << length << " " << at;
            auto [strayPlain, strayMember, stray] = member(with("\xff"));
            EXPECT_FALSE(strayPlain) << length << " " << at;
            EXPECT_FALSE(stray.has_value()) << length << " " << at;
            // A quote unescaped ends the text where it stands.
            auto [endPlain, endMember, end] = member(with("\""));
            EXPECT_FALSE(endPlain) << length << " " << at;
        }
    }
}

TEST(KeyedArchiveTests, PlainMembersRefuseEveryRepeatedKey)
{
    // A repeated key is left to the general reader (which keeps the last
    // value), wherever it repeats: right after itself, after keys in order,
    // or after keys out of order.
    std::vector<KeyedArchive::Member> members;
    for (auto text : { R"({"a":1,"a":2})", R"({"a":1,"b":2,"a":3})", R"({"b":1,"a":2,"b":3})",
             R"({"a":1,"b":2,"c":3,"b":4})", R"({"a":"x","b":"y","b":"z"})" })
        EXPECT_FALSE(KeyedArchive::plainMembers(text, members)) << text;
    for (auto text : { R"({"a":1,"b":2,"c":3})", R"({"c":1,"a":2,"b":3})", R"({"ab":1,"a":2,"b":"3"})" }) {
        ASSERT_TRUE(KeyedArchive::plainMembers(text, members)) << text;
        EXPECT_EQ(members.size(), 3u) << text;
    }
}
