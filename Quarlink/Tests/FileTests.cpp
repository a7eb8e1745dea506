// The file model: decoding by its key table, derived tests, equality and copy on write.

#include "Quarlink/Files/DownloadFolderConfig.hpp"
#include "Quarlink/Files/File.hpp"
#include "Quarlink/TalvernAPIClient/ResponseDecoding/CloudMetaPackage.hpp"
#include "Quarlink/Uploads/UploadRequests.hpp"
#include "Quarlink/Tests/DecodeTable.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unordered_set>

using namespace Quarlink;
using namespace Quarlink::Testing;

namespace {

JSON fileObject()
{
    // Every key the decoder reads is present, so each test can remove or overwrite one member of a
    // fresh copy. "modified" carries a half second to exercise the fractional path, and "deleted"
    // is null, which decodes as not deleted.
    return JSON::parse(R"({
        "id": 42, "parent_file_id": 7, "path": "/Docs/a.txt", "name": "a.txt",
        "has_private_shares": true, "has_public_shares": false,
        "is_share_allowed_private": true, "is_share_allowed_public": false,
        "share_valid_to": 1700000000, "share_with": 3, "created": 1600000000, "modified": 1650000000.5,
        "mime_type": "text/plain", "file_size": 12, "file_hash": "abc", "deleted": null, "etag": "e1"
    })");
}

// Decodes one file and records a failure without aborting the test. On failure it returns a File
// built from empty fields, so the caller's later field checks fail against defaults instead of
// crashing.
File decodeFile(const JSON& object)
{
    auto file = decodeJSON<File>(object);
    // The ternary only calls error() on a failed result; a successful one has no error to
    // describe.
    EXPECT_TRUE(file) << (file ? "" : file.error().description());
    return file ? *file : File({});
}

// A file object as the service sends one, without its closing brace: members can follow.
std::string openFileText()
{
    // The text has no closing brace, so callers can append members such as `,"etag":"x"` and then
    // close it with "}". The name has spaces and "share_valid_to" is null, which differs from
    // fileObject.
    return R"({"id":42,"parent_file_id":7,"path":"/Docs/a long name.txt","name":"a long name.txt",)"
           R"("has_private_shares":true,"has_public_shares":false,"is_share_allowed_private":true,)"
           R"("is_share_allowed_public":false,"share_valid_to":null,"share_with":3,"created":1600000000,)"
           R"("modified":1650000000.5,"mime_type":"application/octet-stream","file_size":12,)"
           R"("file_hash":"0123456789abcdef0123456789abcdef","etag":"e1e1e1e1e1e1e1e1e1")";
}

// File's operator== leaves out the name, the deleted flag and other fields, so this helper
// compares those accessors directly as well. Slot and tree readings then have to agree on every
// field, not only on what equality uses.
bool sameFile(const File& left, const File& right)
{
    return left == right && left.path() == right.path() && left.fileName() == right.fileName()
        && left.mimeType() == right.mimeType() && left.fileHash() == right.fileHash() && left.etag() == right.etag()
        && left.isDeleted() == right.isDeleted() && left.createdDate() == right.createdDate()
        && left.lastModifiedDate() == right.lastModifiedDate();
}

// The minimal file has a name, an identifier that defaults to 1, and a plain-text type, which is
// enough for initial() and fileIDs.
File named(std::string name, std::int64_t identifier = 1)
{
    return File({ .fileID = identifier, .fileName = std::move(name), .mimeType = "text/plain" });
}

} // namespace

TEST(File, decodesEveryField)
{
    // Each key lands in its field; fields decoding never reads keep their defaults.
    auto file = decodeFile(fileObject());
    EXPECT_EQ(file.fileID(), 42);
    EXPECT_EQ(file.parentID(), 7);
    EXPECT_EQ(file.path(), "/Docs/a.txt");
    EXPECT_EQ(file.fileName(), "a.txt");
    EXPECT_TRUE(file.hasPrivateShares());
    EXPECT_FALSE(file.hasPublicShare());
    EXPECT_TRUE(file.isPrivatelySharable());
    EXPECT_FALSE(file.isPubliclySharable());
    // An integer "share_valid_to" gives the same date as the whole-second constructor, for example
    // 1'700'000'000 from the reference object.
    EXPECT_EQ(file.publicShareExpirationDate(), Platform::Date::fromWholeSecondsSince1970(1'700'000'000));
    EXPECT_EQ(file.numberOfPrivateShares(), 3);
    EXPECT_EQ(file.createdDate(), Platform::Date::fromWholeSecondsSince1970(1'600'000'000));
    // Only this value has a fraction. The .5 survives decoding, so the expectation uses
    // fromSecondsSince1970 rather than the whole-second form.
    EXPECT_EQ(file.lastModifiedDate(), Platform::Date::fromSecondsSince1970(1'650'000'000.5));
    EXPECT_EQ(file.mimeType(), "text/plain");
    EXPECT_EQ(file.numberOfBytes(), 12);
    EXPECT_EQ(file.fileHash(), "abc");
    // The reference object has "deleted": null, and a null value counts as not deleted.
    EXPECT_FALSE(file.isDeleted());
    EXPECT_EQ(file.etag(), "e1");
    EXPECT_FALSE(file.isFavorite());
    EXPECT_FALSE(file.hasReminder());
    EXPECT_FALSE(file.userInfo().has_value());
}

TEST(File, decodeTable)
{
    // Every required key missing, null or of a wrong kind fails naming it; the optional ones may be absent or null.
    expectRequiredKeys<File>(fileObject(), {
        { "id", JSONKind::integer }, { "parent_file_id", JSONKind::integer }, { "path", JSONKind::string },
        { "name", JSONKind::string }, { "has_private_shares", JSONKind::boolean }, { "has_public_shares", JSONKind::boolean },
        { "is_share_allowed_private", JSONKind::boolean }, { "is_share_allowed_public", JSONKind::boolean },
        { "share_with", JSONKind::integer }, { "created", JSONKind::number }, { "modified", JSONKind::number },
        { "mime_type", JSONKind::string }, { "file_size", JSONKind::integer }, { "file_hash", JSONKind::string },
        { "etag", JSONKind::string },
    });
    // Neither optional key is required. "exif_created" is absent from fileObject, and
    // "share_valid_to" may be removed or set to null.
    expectOptionalKeys<File>(fileObject(), { { "share_valid_to", JSONKind::number }, { "exif_created", JSONKind::number } });
    expectUnknownKeysIgnored<File>(fileObject());
    // A File can only come from an object, so a top-level array must be refused.
    EXPECT_FALSE(decodeJSON<File>(JSON::array()));
}

TEST(File, answersReadFromSlotsAsFromTheTree)
{
    // An upload's two answers read their file without a tree when it reads plainly; whatever the text, the
    // outcome is the tree's: the same file (every field), or the same error.
    const std::string file = openFileText();
    // This meta member is appended after "data" in each answer. Its quota has total 100 and used
    // 12.
    const std::string meta = R"("meta":{"quota":{"total":100,"used":12}})";
    const auto answer = [&](std::string_view inFile, std::string_view around) {
        return "{" + std::string(around) + R"("data":)" + file + std::string(inFile) + "}," + meta + "}";
    };
    // A table row holds a text and whether the slot parser accepts it. readsFlat is independent of
    // whether File decoding then succeeds: `"id":"42"` reads flat but must fail in both readings.
    struct Row {
        std::string text;
        bool readsFlat;
        // Whether the metadata's quota, too, reads without a tree.
        bool metaReadsFlat = true;
    };
    // Builds a document with only data and meta, with raw meta text. Passing `null,"meta":{…}`
    // makes "meta" appear twice.
    const auto withMeta = [&](std::string_view metaText) { return "{\"data\":" + file + "},\"meta\":" + std::string(metaText) + "}"; };
    // Several rows repeat a file member after its first occurrence, such as "id" or "etag". The
    // table only requires that slots and tree agree on the outcome. Rows with readsFlat false
    // cover nested values inside the file, a repeated "data", non-object data, missing data, a
    // byte outside UTF-8, trailing text, truncation, an outer array, an empty body and an unclosed
    // object.
    const std::vector<Row> table {
        { answer("", R"("upload":true,)"), true },
        { answer("", ""), true },
        { answer("", R"("upload":{"x":[1,{"y":null}]},"deep":[[[[]]]],)"), true },
        { answer("", R"("upload":[[[[[[[[[{"a":[1,{"b":2}]},3]]]]]]]],4],)"), true },
        { answer("", R"("skipped":{"data":{"data":[]},"x":"data"},"data2":[{"data":1}],"upload":"x",)"), true },
        { answer(R"(,"etag":"later one","unknown":1.5,"deleted":1700000000,"exif_created":1500000000)", ""), true },
        { answer(R"(,"name":"\u00fc\"\\\/")", ""), true },
        { answer(R"(,"id":42.0)", ""), true },
        { answer(R"(,"id":"42")", ""), true },
        { answer(R"(,"id":9223372036854775808)", ""), true },
        { answer(R"(,"name":null)", ""), true },
        { answer(R"(,"created":null)", ""), true },
        { answer(R"(,"exif_created":null,"created":"x")", ""), true },
        { answer(R"(,"has_public_shares":0)", ""), true },
        { answer(R"(,"user_info":{"a":1})", ""), false },
        { answer(R"(,"path":["/"])", ""), false },
        { answer("", R"("data":{},)"), false },
        { R"({"upload":true,"data":null,)" + meta + "}", false },
        { R"({"data":[],)" + meta + "}", false },
        { R"({"data":"x"})", false },
        { R"({"upload":true,)" + meta + "}", false },
        { "{\"data\":" + file + "}}", true },
        { "{\"data\":" + file + "},\"meta\":null}", true },
        { withMeta(R"({"quota":"x"})"), true, false },
        { withMeta(R"({"quota":null})"), true },
        { withMeta("{}"), true },
        { withMeta(R"({"x":{"quota":[1]},"quota":{"used":1,"total":2,"z":"q"},"y":[{"quota":{}}]})"), true },
        { withMeta(R"({"quota":{"total":1.5,"used":1}})"), true, false },
        { withMeta(R"({"quota":{"total":"1","used":1}})"), true, false },
        { withMeta(R"({"quota":{"total":1}})"), true, false },
        { withMeta(R"({"quota":{"total":1,"used":{}}})"), true, false },
        { withMeta(R"({"quota":{"total":1,"used":2},"quota":null})"), true, false },
        { withMeta(R"([{"quota":{"total":1,"used":2}}])"), true, false },
        { withMeta(R"(7)"), true, false },
        { withMeta(R"(null,"meta":{"quota":{"total":1,"used":2}})"), true, false },
        { R"({"meta":{"quota":{"total":9,"used":3}},"data":)" + file + "}}", true },
        { "{\"data\":" + file + ",\"etag\":\"\xFF\"}}", false },
        { answer("", "") + " x", false },
        { answer("", "").substr(0, 200), false },
        { "[" + answer("", "") + "]", false },
        { "", false },
        { "{\"data\":" + file + "}", false },
    };
    // The same seconds-since-1970 strategy is used for both readings, so any difference in dates
    // comes from the reading path and not from the strategy.
    const auto strategy = DateDecodingStrategy::secondsSince1970;
    for (const auto& [text, readsFlat, metaReadsFlat] : table) {
        // Each slot is sized to File::flatKeys, one per key. The array is filled by
        // parseFlatMember and read back by FlatObjectReader. It is reused for the second parse at
        // 195.
        std::array<std::optional<JSON>, File::flatKeys.size()> slots;
        // Members the answers' readers skip are parsed as strictly, and change nothing else.
        static constexpr std::array<std::string_view, 2> kept { "upload", "meta" };
        auto document = parseFlatMember(text, "data", File::flatKeys, slots, kept);
        EXPECT_EQ(document.has_value(), readsFlat) << text;

        auto tree = JSONDecoder::parse(text);
        // Any text the slot parser accepts must also parse as a full tree.
        if (document) {
            // A plain file reads from its slots alone; only a failing one goes back to the tree.
            ASSERT_TRUE(tree) << text;
            // Rebuilds from the tree only the "upload" and "meta" members. For the first row, this
            // gives {"upload":true,"meta":{"quota":{"total":100,"used":12}}}.
            JSON rest = JSON::object();
            for (auto name : kept) {
                if (tree->contains(name))
                    rest[std::string(name)] = tree->at(std::string(name));
            }
            EXPECT_EQ(*document, rest) << text;
            // The slot reading and the tree reading of the data member must succeed or fail
            // together. Only their success is compared here, while errors are compared through the
            // full decoders below.
            auto flat = File::decodeFlat(FlatObjectReader(File::flatKeys, slots, strategy));
            auto fromTree = JSONValueReader(tree->at("data"), strategy).decode<File>();
            ASSERT_EQ(flat.has_value(), fromTree.has_value()) << text;
            if (flat)
                EXPECT_TRUE(sameFile(*flat, *fromTree)) << text;
        }
        // The quota of the metadata, read from its own slots, is the tree's.
        std::array<std::optional<JSON>, Quota::flatKeys.size()> quotaSlots;
        // Names the nested path meta then quota, so the quota members fill quotaSlots during the
        // same pass over the text.
        NestedFlatMember meta { "meta", "quota", Quota::flatKeys, quotaSlots };
        auto withoutMeta = parseFlatMember(text, "data", File::flatKeys, slots, std::span<const std::string_view>(), &meta);
        // The result is an expected holding an optional: the outer layer reports failure, and the
        // inner layer reports whether meta is present.
        auto metaFromSlots = CloudMetaData::decodeFlatIfPresent(meta, strategy);
        // Both parses must succeed exactly when the row says both read flat. For example, the row
        // `{"quota":"x"}` has readsFlat true but metaReadsFlat false, so false is expected.
        EXPECT_EQ(withoutMeta && metaFromSlots, readsFlat && metaReadsFlat) << text;
        if (withoutMeta && metaFromSlots) {
            EXPECT_EQ(*withoutMeta, JSON::object()) << text;
            auto metaFromTree = JSONObjectReader(*tree, strategy, {}).decodeIfPresent<CloudMetaData>("meta");
            ASSERT_TRUE(metaFromTree) << text;
            // A null, absent or empty meta must give the same presence of metadata in both
            // readings.
            ASSERT_EQ(metaFromSlots->has_value(), metaFromTree->has_value()) << text;
            if (*metaFromSlots)
                EXPECT_EQ((*metaFromSlots)->quota(), (*metaFromTree)->quota()) << text;
        }
        // The default decoder reads the whole answer however it chooses. It is checked against a
        // reading of the parsed tree.
        auto announced = JSONDecoder::makeDefault().decode<UploadInitResponse>(text);
        auto announcedTree = tree ? JSONValueReader(*tree, strategy).decode<UploadInitResponse>()
                                  : std::expected<UploadInitResponse, DecodingError>(std::unexpected(tree.error()));
        ASSERT_EQ(announced.has_value(), announcedTree.has_value()) << text;
        if (announced) {
            EXPECT_EQ(announced->shouldUpload, announcedTree->shouldUpload) << text;
            EXPECT_TRUE(sameFile(announced->file, announcedTree->file)) << text;
        } else {
            EXPECT_EQ(announced.error(), announcedTree.error()) << text;
        }

        // This is the same comparison for the stored-file package, including its quota and whether
        // metadata is present.
        auto stored = JSONDecoder::makeDefault().decode<CloudMetaPackage<File>>(text);
        auto storedTree = tree ? JSONValueReader(*tree, strategy).decode<CloudMetaPackage<File>>()
                               : std::expected<CloudMetaPackage<File>, DecodingError>(std::unexpected(tree.error()));
        ASSERT_EQ(stored.has_value(), storedTree.has_value()) << text;
        if (stored) {
            EXPECT_TRUE(sameFile(stored->payload(), storedTree->payload())) << text;
            EXPECT_EQ(stored->metaData().has_value(), storedTree->metaData().has_value()) << text;
            EXPECT_EQ(stored->quota(), storedTree->quota()) << text;
        } else {
            EXPECT_EQ(stored.error(), storedTree.error()) << text;
        }
    }
}

TEST(File, listingsReadFromSlotsAsFromTheTree)
{
    // A listing's plain elements are read through slots, the others as trees; whatever the elements, the
    // outcome is the parsed tree's: the same files in order, or the same error, its path included.
    using Listing = CloudMetaPackage<std::vector<File>>;
    const std::string file = openFileText();
    // Builds three copies of the file in one array. Only the second copy receives the extra
    // members, and each copy is closed with "}". The quota is null.
    const auto listing = [&](std::string_view second) {
        return R"({"data":[)" + file + "}," + file + std::string(second) + "}," + file + R"(}],"meta":{"quota":null}})";
    };
    // The later rows mix objects with non-objects, repeat "id" in an element, repeat the top-level
    // "data", place a byte outside UTF-8 in an element, and leave the array unclosed.
    const std::vector<std::string> table {
        listing(""),
        listing(R"(,"etag":"a later etag of some length","unknown":1.5,"deleted":1700000000,"exif_created":1500000000)"),
        listing(R"(,"name":"ü"\\/ and a tail long enough","a member name no reader knows":"text")"),
        listing(R"(,"id":"42")"),
        listing(R"(,"id":42.0)"),
        listing(R"(,"name":null)"),
        listing(R"(,"created":null)"),
        listing(R"(,"share_valid_to":"soon")"),
        listing(R"(,"user_info":{"a":[1,"x"]},"name":"after the nested member")"),
        listing(R"(,"path":["/"])"),
        listing(R"(,"etag":{"x":[1]},"etag":"text again")"),
        R"({"data":[{"id":1},7]})",
        R"({"data":[7,{"id":1}]})",
        R"({"data":[[],null,"x"]})",
        R"({"data":[{},{"id":1,"id":2}]})",
        R"({"data":[)" + file + R"(}],"data":[)" + file + R"(,"etag":5}]})",
        R"({"data":[)" + file + R"(},{"etag":")" + "\xFF" + R"("}]})",
        R"({"data":[)" + file + "}",
    };
    for (const auto& text : table) {
        auto streamed = JSONDecoder::makeDefault().decode<Listing>(text);
        auto document = JSONDecoder::parse(text);
        // A parse failure becomes the tree side's error, so malformed texts are compared by error
        // as well.
        auto tree = document ? JSONValueReader(*document, DateDecodingStrategy::secondsSince1970).decode<Listing>()
                             : std::expected<Listing, DecodingError>(std::unexpected(document.error()));
        ASSERT_EQ(streamed.has_value(), tree.has_value()) << text;
        if (!streamed) {
            // Errors must match in full, including the coding path, for example which index
            // failed.
            EXPECT_EQ(streamed.error(), tree.error()) << text << ": " << streamed.error().description();
            continue;
        }
        // On success, both readings hold the same number of files, and each file is compared in
        // order.
        ASSERT_EQ(streamed->payload().size(), tree->payload().size()) << text;
        for (std::size_t index = 0; index < tree->payload().size(); ++index)
            EXPECT_TRUE(sameFile(streamed->payload()[index], tree->payload()[index])) << text << " at " << index;
    }
}

TEST(File, decodingRulesOfSingleKeys)
{
    // "deleted" counts only numbers, "exif_created" replaces "created", an empty MIME type becomes the default.
    for (const JSON& value : { JSON(1), JSON(1.5), JSON(0) }) {
        auto object = fileObject();
        object["deleted"] = value;
        EXPECT_TRUE(decodeFile(object).isDeleted()) << value.dump();
    }
    // A numeric string, booleans, containers and null are all ignored.
    for (const JSON& value : { JSON(nullptr), JSON(true), JSON(false), JSON("1700000000"), JSON::array(), JSON::object() }) {
        auto object = fileObject();
        object["deleted"] = value;
        EXPECT_FALSE(decodeFile(object).isDeleted()) << value.dump();
    }
    auto withoutDeleted = fileObject();
    withoutDeleted.erase("deleted");
    EXPECT_FALSE(decodeFile(withoutDeleted).isDeleted());

    auto exif = fileObject();
    // With "created" removed, the date comes from "exif_created" instead.
    exif["exif_created"] = 1'500'000'000;
    exif.erase("created");
    EXPECT_EQ(decodeFile(exif).createdDate(), Platform::Date::fromWholeSecondsSince1970(1'500'000'000));
    // A null "exif_created" counts as absent, so "created" is required again and its absence is
    // the reported error.
    exif["exif_created"] = nullptr;
    auto noCreated = decodeJSON<File>(exif);
    ASSERT_FALSE(noCreated);
    EXPECT_TRUE(namesKey(noCreated.error(), "created"));

    auto noExpiry = fileObject();
    noExpiry.erase("share_valid_to");
    EXPECT_FALSE(decodeFile(noExpiry).publicShareExpirationDate().has_value());

    auto emptyType = fileObject();
    // An empty MIME type decodes as the generic binary type, which is neither a folder nor a
    // document.
    emptyType["mime_type"] = "";
    auto file = decodeFile(emptyType);
    EXPECT_EQ(file.mimeType(), "application/octet-stream");
    EXPECT_FALSE(file.isFolder());
    EXPECT_FALSE(file.isDocument());
    EXPECT_EQ(File({ .mimeType = "" }).mimeType(), "application/octet-stream");
    file.setMimeType("");
    EXPECT_EQ(file.mimeType(), "");

    auto list = JSON::array({ fileObject(), fileObject() });
    list[1].erase("etag");
    // The second element lacks "etag", so the error path joins the index and the key as "Index
    // 1.etag".
    auto files = decodeJSON<std::vector<File>>(list);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().codingPathString(), "Index 1.etag");
}

TEST(File, codingKeys)
{
    // Eighteen keys in order, each naming its JSON key, and mapping back from it.
    EXPECT_EQ(FileKeyTable::keys.size(), 18u);
    EXPECT_EQ(File::CodingKeys(File::CodingKeys::Case::hasPublicShare).stringValue(), "has_public_shares");
    EXPECT_EQ(File::CodingKeys::fromStringValue("exif_created")->keyCase(), File::CodingKeys::Case::exifCreatedDate);
    // Only the JSON spelling maps back; a camel-case member name does not.
    EXPECT_FALSE(File::CodingKeys::fromStringValue("fileID").has_value());
    // The keys have no integer values.
    EXPECT_FALSE(File::CodingKeys::fromIntValue(0).has_value());
}

TEST(File, mimeTests)
{
    // Prefix and set tests on the whole stored text, case-sensitive.
    auto typed = [](std::string type) { return File({ .mimeType = std::move(type) }); };
    EXPECT_TRUE(typed("image/png").isImage());
    EXPECT_TRUE(typed("image/png").isPhoto());
    EXPECT_FALSE(typed("Image/png").isImage());
    EXPECT_FALSE(typed("Image/png").isPhoto());
    // The image test is a text prefix with no slash required, so "imagery/x" passes.
    EXPECT_TRUE(typed("imagery/x").isImage());
    EXPECT_TRUE(typed("audio/mpeg").isMusic());
    EXPECT_TRUE(typed("httpd/unix-directory").isFolder());
    // The folder type must match in full; a trailing slash breaks the match.
    EXPECT_FALSE(typed("httpd/unix-directory/").isFolder());
    EXPECT_TRUE(typed("application/pdf").isDocument());
    EXPECT_TRUE(typed("text/plain").isDocument());
    EXPECT_TRUE(typed("application/vnd.ms-excel.sheet.binary.macroEnabled.12").isDocument());
    // Document types are looked up exactly, so changing one letter's case leaves the set.
    EXPECT_FALSE(typed("application/vnd.ms-excel.sheet.binary.macroenabled.12").isDocument());
    // Parameters after the type also defeat the exact lookup.
    EXPECT_FALSE(typed("text/plain; charset=utf-8").isDocument());
}

TEST(File, initialUsesFullUpperCaseAndGraphemes)
{
    // A–Z after full upper-casing and on the whole first character; anything else is "#".
    EXPECT_EQ(named("").initial(), "#");
    EXPECT_EQ(named("zebra").initial(), "Z");
    EXPECT_EQ(named("Zebra").initial(), "Z");
    EXPECT_EQ(named("z").initial(), "Z");
    // A leading digit is outside A–Z, so the initial is "#".
    EXPECT_EQ(named("1abc").initial(), "#");
    EXPECT_EQ(named("\xC3\xA4pfel").initial(), "#");          // äpfel
    EXPECT_EQ(named("\xC3\x9F" "eta").initial(), "S");         // ß upper-cases to "SS"
    EXPECT_EQ(named("\xEF\xAC\x81le").initial(), "F");         // the ligature ﬁ becomes "FI"
    EXPECT_EQ(named("e\xCC\x81" "clair").initial(), "#");      // e + combining acute is one character, not "E"
    EXPECT_EQ(named("a\xCC\x88pfel").initial(), "#");          // NFD äpfel
    EXPECT_EQ(named("\xD0\xB6\xD1\x83\xD0\xBA").initial(), "#"); // жук
    EXPECT_EQ(named("\xE6\x9D\xB1\xE4\xBA\xAC").initial(), "#"); // 東京
    // A plain "i" upper-cases to "I".
    EXPECT_EQ(named("i").initial(), "I");
    // A leading byte that is not valid UTF-8 gives "#".
    EXPECT_EQ(named("\xFF" "x").initial(), "#");
}

TEST(File, parentFolderPath)
{
    // The root stays the root, a top-level item gives "/", a trailing slash is dropped first.
    auto at = [](std::string path) { return File({ .path = std::move(path) }).parentFolderPath(); };
    EXPECT_EQ(at("/"), "/");
    EXPECT_EQ(at("/a"), "/");
    EXPECT_EQ(at("/a/b/c"), "/a/b");
    // The trailing slash is dropped first, giving "/a/b", whose parent is "/a".
    EXPECT_EQ(at("/a/b/"), "/a");
    // A path without any slash has no parent folder, so the result is the empty string.
    EXPECT_EQ(at("a"), "");
    EXPECT_EQ(at(""), "");
}

TEST(File, equalityAndHash)
{
    // Name, reminder, share count, deleted flag and user info take no part; NFC and NFD texts are equal.
    auto base = decodeFile(fileObject());
    auto other = base;
    other.setFileName("other.txt");
    other.setHasReminder(true);
    other.setNumberOfPrivateShares(99);
    other.setIsDeleted(true);
    other.setUserInfo(FileUserInfo { { "k", 1 } });
    EXPECT_EQ(base, other);
    EXPECT_EQ(std::hash<File>()(base), std::hash<File>()(other));
    // The hash equals the hash of the identifier 42 alone, so files differing in any other field
    // share a hash.
    EXPECT_EQ(std::hash<File>()(base), std::hash<std::int64_t>()(42));

    auto etag = base;
    etag.setEtag("e2");
    // The etag, expiry and favourite flag do take part in equality, unlike the fields changed on
    // other.
    EXPECT_NE(base, etag);
    auto expiry = base;
    expiry.setPublicShareExpirationDate(std::nullopt);
    EXPECT_NE(base, expiry);
    auto favourite = base;
    favourite.setIsFavorite(true);
    EXPECT_NE(base, favourite);

    auto composed = base;
    composed.setPath("/Caf\xC3\xA9/\xC3\xA4.txt");
    auto decomposedPath = base;
    decomposedPath.setPath("/Cafe\xCC\x81/a\xCC\x88.txt");
    EXPECT_EQ(composed, decomposedPath);
    auto composedEtag = base;
    composedEtag.setEtag("\xC3\xA9");
    auto decomposedEtag = base;
    decomposedEtag.setEtag("e\xCC\x81");
    EXPECT_EQ(composedEtag, decomposedEtag);

    // base and other are equal, so they count once. etag has the same hash but is unequal, giving
    // two elements.
    std::unordered_set<File> set { base, other, etag };
    EXPECT_EQ(set.size(), 2u);
}

TEST(File, downloadDestinations)
{
    // The identifier and then the name are appended as components; favourites go to their own folder.
    struct Folders final : DownloadFolderConfig {
        Platform::URL favoritesFolderURL() const override { return Platform::URL::fileURL("/fav"); }
        Platform::URL defaultFolderURL() const override { return Platform::URL::fileURL("/d"); }
    } folders;
    auto file = File({ .fileID = 7, .fileName = "x y.pdf" });
    // The identifier is appended first, then the name, which keeps its space: "/d" becomes "/d/7/x
    // y.pdf".
    EXPECT_EQ(file.downloadDestinationURL(Platform::URL::fileURL("/d")).path(), "/d/7/x y.pdf");
    EXPECT_EQ(file.downloadDestinationURL(Platform::URL::fileURL("/d")).lastPathComponent(), "x y.pdf");
    // A file that is not a favourite uses the config's default folder.
    EXPECT_EQ(file.downloadDestinationURLWithConfig(folders).path(), "/d/7/x y.pdf");
    file.setIsFavorite(true);
    EXPECT_EQ(file.downloadDestinationURLWithConfig(folders).path(), "/fav/7/x y.pdf");
    // The name is joined as it is: placing the download is where unsafe names are refused.
    EXPECT_EQ(File({ .fileID = 1, .fileName = "../x" }).downloadDestinationURL(Platform::URL::fileURL("/d")).path(), "/d/1/../x");
}

TEST(File, hashAndDownloadUpToDate)
{
    // No hash is always current; a favourite that exists locally is current whatever its hash; a missing item never.
    auto file = File({ .fileHash = "" });
    // With no stored hash and no local hash, the file counts as current.
    EXPECT_TRUE(file.isFileHashUpToDate(std::nullopt));
    file.setFileHash("abc");
    // A stored hash needs an equal local hash: a missing one or "abd" fails, and "abc" passes.
    EXPECT_FALSE(file.isFileHashUpToDate(std::nullopt));
    EXPECT_FALSE(file.isFileHashUpToDate("abd"));
    EXPECT_TRUE(file.isFileHashUpToDate("abc"));

    // The process id in the folder name keeps concurrent runs from sharing files. The folder is
    // removed at the end.
    auto folder = std::filesystem::temp_directory_path() / ("FileTests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "local.txt") << "x";
    auto present = Platform::URL::fileURL((folder / "local.txt").string());
    auto missing = Platform::URL::fileURL((folder / "missing.txt").string());
    // A file that is not a favourite needs both the local file and a matching hash.
    EXPECT_FALSE(file.isDownloadedFileUpToDate(present, "other"));
    EXPECT_TRUE(file.isDownloadedFileUpToDate(present, "abc"));
    EXPECT_FALSE(file.isDownloadedFileUpToDate(missing, "abc"));
    file.setIsFavorite(true);
    // A present favourite is current even with the hash "other", but a missing favourite is still
    // not current.
    EXPECT_TRUE(file.isDownloadedFileUpToDate(present, "other"));
    EXPECT_FALSE(file.isDownloadedFileUpToDate(missing, "abc"));
    file.setIsFavorite(false);
    file.setFileHash("");
    // An empty stored hash with a present file and no local hash counts as current.
    EXPECT_TRUE(file.isDownloadedFileUpToDate(present, std::nullopt));
    std::filesystem::remove_all(folder);
}

TEST(File, debugDescriptionAndIdentifiers)
{
    // The debug text names identifier, name and type; fileIDs keeps the order.
    EXPECT_EQ(File({ .fileID = 7, .fileName = "a.txt", .mimeType = "text/plain" }).debugDescription(),
        "File(fileID: 7, name: a.txt, type: text/plain)");
    std::vector<File> files { named("a", 3), named("b", 1), named("c", 2) };
    // The identifiers come back in the vector's order, 3, 1, 2, with no sorting.
    EXPECT_EQ(fileIDs(files), (std::vector<std::int64_t> { 3, 1, 2 }));
}

TEST(File, copyOnWrite)
{
    // A copy shares storage until written; a setter on the copy never changes the original, and back.
    auto original = decodeFile(fileObject());
    auto copy = original;
    // A copy starts on the same storage as its source.
    EXPECT_TRUE(copy.sharesStorageWith(original));
    copy.setFileName("changed");
    // The first setter moves the copy to its own storage, so the original still reads "a.txt".
    EXPECT_FALSE(copy.sharesStorageWith(original));
    EXPECT_EQ(original.fileName(), "a.txt");
    EXPECT_EQ(copy.path(), original.path());
    // Writing to the original after the split leaves the copy's etag at "e1".
    original.setEtag("new");
    EXPECT_EQ(copy.etag(), "e1");

    // A value that is the only one holding its storage writes in place.
    auto alone = named("x");
    // The address of the fields before the write must equal the address after it, which proves no
    // copy was made.
    const auto* before = &alone.fields();
    alone.setFileName("y");
    EXPECT_EQ(&alone.fields(), before);

    auto modified = original;
    // Several fields change in one call, and the original keeps its identifier 42.
    modified.modify([](File::Fields& fields) {
        fields.fileID = 9;
        fields.path = "/moved";
    });
    EXPECT_EQ(original.fileID(), 42);
    EXPECT_EQ(modified.fileID(), 9);

    // A thousand copies all point at the original's single storage.
    std::vector<File> many(1000, original);
    for (const auto& element : many)
        EXPECT_TRUE(element.sharesStorageWith(original));
}

TEST(File, copyOnWriteWhileOtherThreadsRead)
{
    // Readers copy and read one file while the main thread writes to its own copies; nobody sees a change.
    auto original = decodeFile(fileObject());
    std::atomic<bool> stop { false };
    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> readers;
    for (int index = 0; index < 4; ++index) {
        // Each reader only copies and reads original. The main thread also copies it and writes
        // only to its own copy.
        readers.emplace_back([&original, &stop, &mismatches] {
            while (!stop.load()) {
                File copy = original;
                if (copy.fileName() != "a.txt" || copy.etag() != "e1" || copy.fileID() != 42)
                    mismatches.fetch_add(1);
            }
        });
    }
    // Each round copies the shared original and then writes three fields, forcing a split while
    // readers hold copies of the same storage.
    for (int round = 0; round < 2000; ++round) {
        File copy = original;
        copy.setFileName("writer " + std::to_string(round));
        copy.setEtag("e" + std::to_string(round));
        copy.setFileID(round);
        ASSERT_EQ(copy.fileName(), "writer " + std::to_string(round));
    }
    // Readers stop only after all rounds, and each is joined before the mismatch count is read.
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(original.fileName(), "a.txt");
}
