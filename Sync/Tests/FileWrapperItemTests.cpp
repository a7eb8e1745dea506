#include "Sync/Model/FileWrapperItem.hpp"

#include "Sync/Sharing/PrivateShareInfoItem.hpp"
#include "Sync/Sharing/PublicShareInfoItem.hpp"
#include "TestFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <thread>

using namespace Sync;
using namespace Sync::Testing;

namespace {

std::shared_ptr<const PublicShareInfo> publicShare()
{
    return std::make_shared<PublicShareInfoItem>(1, 7, *Platform::URL::create("https://s.example.org/x"), std::nullopt);
}

std::shared_ptr<const PrivateShareInfo> privateShare(std::string email)
{
    return std::make_shared<PrivateShareInfoItem>(2, 7, false, ShareInfoStatus::Accepted, std::nullopt, email, "a");
}

ArchiveDictionary minimalForm()
{
    return { { "name", "a" }, { "path", "/a" }, { "mimeType", "text/plain" }, { "parentFileId", 3 }, { "mtime", 10 },
        { "fileId", 7 } };
}

} // namespace

TEST(FileWrapperItemTests, FolderPathsEndWithSlash)
{
    // Folder paths gain a "/" at construction and on every path change; file paths stay as given.
    EXPECT_EQ(makeFolder(1, "/Docs", 0)->path(), "/Docs/");
    EXPECT_EQ(makeFolder(1, "", 0)->path(), "/");
    EXPECT_EQ(makeFolder(1, "/Docs/", 0)->path(), "/Docs/");
    EXPECT_EQ(makeFile(1, "/a/", 0)->path(), "/a/");

    auto folder = makeFolder(1, "/a", 0);
    folder->setPath("x");
    EXPECT_EQ(folder->path(), "x/");
    folder->setPath("/a/");
    folder->modifyPath([](std::string& path) { path += "y"; });
    EXPECT_EQ(folder->path(), "/a/y/");

    auto file = makeFile(1, "a", 0);
    file->setType(FileType::folder());
    EXPECT_EQ(file->path(), "a");
}

TEST(FileWrapperItemTests, TheNameIsKeptApartFromThePath)
{
    // A record's name is its own value: the path's last component only where the two agree.
    auto named = [](std::string path, std::string name, FileType type = FileType::file("text/plain")) {
        return std::make_shared<FileWrapperItem>(
            FileWrapperItem::Fields { .path = std::move(path), .fileName = std::move(name), .type = std::move(type) });
    };
    auto check = [&](std::string path, std::string name, bool ownName, FileType type = FileType::file("text/plain")) {
        auto item = named(path, name, std::move(type));
        EXPECT_EQ(item->fileName(), name) << path;
        // Only a name that disagrees with the path takes room of its own.
        EXPECT_EQ(item->keepsOwnName(), ownName) << path;
    };
    check("/Docs/a.txt", "a.txt", false);
    check("/Docs/a.txt", "b.txt", true);
    check("/Docs/a.txt", "", true);
    check("/Docs/a.txt", "/a.txt", true);
    check("/Docs", "Docs", false, FileType::folder());
    check("/Docs/", "Docs", false, FileType::folder());
    check("/Docs", "Other", true, FileType::folder());
    check("/", "", false);
    check("/", "root", true);
    check("a.txt", "a.txt", false);
    check("a.txt", "", true);
    check("", "", false);

    // A new path leaves the name as it was, whether it agreed with the old path or not.
    auto moved = named("/Docs/a.txt", "a.txt");
    moved->setPath("/Docs/b.txt");
    EXPECT_EQ(moved->path(), "/Docs/b.txt");
    EXPECT_EQ(moved->fileName(), "a.txt");
    EXPECT_TRUE(moved->keepsOwnName());
    moved->setPath("/Other/a.txt");
    EXPECT_EQ(moved->fileName(), "a.txt");
    moved->modifyPath([](std::string& path) { path = "/c.txt"; });
    EXPECT_EQ(moved->fileName(), "a.txt");
    moved->setFileName("c.txt");
    EXPECT_EQ(moved->fileName(), "c.txt");
    EXPECT_FALSE(moved->keepsOwnName());
    moved->setPath("/d.txt");
    EXPECT_EQ(moved->fileName(), "c.txt");
    moved->setFileName("x.txt");
    moved->setPath("/x.txt");
    moved->setPath("/y.txt");
    EXPECT_EQ(moved->fileName(), "x.txt");

    // A folder's name holds through its trailing "/".
    auto folder = named("/Docs", "Docs", FileType::folder());
    folder->modifyPath([](std::string& path) { path = "/Other"; });
    EXPECT_EQ(folder->path(), "/Other/");
    EXPECT_EQ(folder->fileName(), "Docs");

    // The name stays beside share details, and both go through a copy and the archive.
    auto shared = named("/Docs/a.txt", "b.txt");
    shared->setPublicShareInfo(publicShare());
    shared->setFileName("c.txt");
    EXPECT_TRUE(shared->publicShareInfo());
    EXPECT_EQ(shared->fileName(), "c.txt");
    EXPECT_EQ(FileWrapperItem(static_cast<const File&>(*shared)).fileName(), "c.txt");
    shared->setSyncFileID(SyncFileID::remote(7));
    shared->setSyncParentID(SyncFileID::remote(3));
    auto back = FileWrapperItem::create(shared->data());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fileName(), "c.txt");
    EXPECT_EQ(back->path(), "/Docs/a.txt");
    EXPECT_EQ(back->dictionary().at("name"), ArchiveValue("c.txt"));
}

TEST(FileWrapperItemTests, CopyingLeavesShareDetailsBehind)
{
    // A copy keeps both flags but never the share details.
    auto source = makeFile(7, "/a", 3);
    source->setHasPublicShare(true);
    source->setPublicShareInfo(publicShare());
    source->setHasPrivateShares(true);
    source->setPrivateShareInfos({ privateShare("a@x"), privateShare("b@x") });
    FileWrapperItem copy(static_cast<const File&>(*source));
    EXPECT_TRUE(copy.hasPublicShare());
    EXPECT_TRUE(copy.hasPrivateShares());
    EXPECT_FALSE(copy.publicShareInfo());
    EXPECT_TRUE(copy.privateShareInfos().empty());
    EXPECT_EQ(copy, *source);
}

TEST(FileWrapperItemTests, DictionaryForm)
{
    // All twelve keys are written: empty share list, null etag, null local ids, the folder MIME type.
    auto folder = makeFolder(SyncFileID(), "/Docs", 3);
    auto form = folder->dictionary();
    EXPECT_EQ(form.size(), 12u);
    EXPECT_EQ(form.at("shareInfos"), ArchiveValue(ArchiveArray {}));
    EXPECT_TRUE(form.at("etag").isNull());
    EXPECT_TRUE(form.at("fileId").isNull());
    EXPECT_EQ(form.at("parentFileId"), ArchiveValue(3));
    EXPECT_EQ(form.at("mimeType"), ArchiveValue("httpd/unix-directory"));
    EXPECT_EQ(form.at("path"), ArchiveValue("/Docs/"));
    EXPECT_FALSE(FileWrapperItem::create(form));
}

TEST(FileWrapperItemTests, ArchiveRoundTrip)
{
    // A record with remote ids survives the bytes, its date cut to the whole second toward zero.
    auto item = makeFile(7, "/Gr\xc3\xbc\xc3\x9f" "e.txt", 3, "0123456789abcdef0123456789abcdef01234567", 100.75);
    item->setSyncEtag("etag-1");
    item->setHasPublicShare(true);
    item->setPublicShareInfo(publicShare());
    item->setHasPrivateShares(true);
    item->setPrivateShareInfos({ privateShare("a@x") });

    auto back = FileWrapperItem::create(item->data());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->lastModifiedDate(), Platform::Date::fromWholeSecondsSince1970(100));
    back->setLastModifiedDate(item->lastModifiedDate());
    EXPECT_EQ(*back, *item);
    ASSERT_TRUE(back->publicShareInfo());
    EXPECT_EQ(*back->publicShareInfo(), *item->publicShareInfo());
    EXPECT_TRUE(sameShareInfos(back->privateShareInfos(), item->privateShareInfos()));

    auto early = makeFile(7, "/a", 3, defaultHash, -0.25);
    EXPECT_EQ(FileWrapperItem::create(early->data())->lastModifiedDate(), Platform::Date());
    auto negative = makeFile(7, "/a", 3, defaultHash, -1.9);
    EXPECT_EQ(FileWrapperItem::create(negative->data())->lastModifiedDate(), Platform::Date::fromWholeSecondsSince1970(-1));
}

TEST(FileWrapperItemTests, LocalIdsDoNotSurvive)
{
    // A record with a local id is written with null and reads back as no record.
    EXPECT_FALSE(FileWrapperItem::create(makeFile(SyncFileID(), "/a", 3)->data()));
    EXPECT_FALSE(FileWrapperItem::create(makeFile(7, "/a", SyncFileID())->data()));
}

TEST(FileWrapperItemTests, RequiredKeys)
{
    // A missing, null or wrongly kinded required entry gives no record; fileID with a capital D is not "fileId".
    ASSERT_TRUE(FileWrapperItem::create(minimalForm()));
    for (auto key : { "name", "path", "mimeType", "parentFileId", "mtime", "fileId" }) {
        auto form = minimalForm();
        form.erase(key);
        EXPECT_FALSE(FileWrapperItem::create(form)) << key;
        form[key] = nullptr;
        EXPECT_FALSE(FileWrapperItem::create(form)) << key;
    }
    auto form = minimalForm();
    form["fileId"] = "42";
    EXPECT_FALSE(FileWrapperItem::create(form));
    form.erase("fileId");
    form["fileID"] = 42;
    EXPECT_FALSE(FileWrapperItem::create(form));
    EXPECT_FALSE(FileWrapperItem::create(ArchiveDictionary {}));
}

TEST(FileWrapperItemTests, DefaultsOfOptionalKeys)
{
    // Absent or wrong optional entries give the defaults: missing hash marker, no etag, flags from the details.
    auto form = minimalForm();
    form["fileHash"] = 5;
    form["etag"] = nullptr;
    auto item = FileWrapperItem::create(form);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->fileHash(), "#MissingFileHash#");
    EXPECT_FALSE(item->syncEtag());
    EXPECT_FALSE(item->hasPublicShare());
    EXPECT_FALSE(item->hasPrivateShares());
    EXPECT_EQ(item->syncFileID(), SyncFileID(7));
    EXPECT_EQ(FileWrapperItem::create(minimalForm())->fileHash(), FileWrapperItem::missingFileHashKey);
}

TEST(FileWrapperItemTests, ShareDetailsWhenReading)
{
    // Undecodable share forms are dropped while the derived flags still see them; only the first public form counts.
    auto good = dictionary(*publicShare());
    ArchiveDictionary bad { { "type", "nonsense" } };

    auto form = minimalForm();
    form["shareInfos"] = ArchiveArray { bad };
    auto item = FileWrapperItem::create(form);
    EXPECT_FALSE(item->publicShareInfo());
    EXPECT_TRUE(item->hasPublicShare());

    form["privateSharesInfos"] = ArchiveArray { dictionary(*privateShare("a@x")), bad };
    item = FileWrapperItem::create(form);
    EXPECT_EQ(item->privateShareInfos().size(), 1u);
    EXPECT_TRUE(item->hasPrivateShares());
    form["privateSharesInfos"] = ArchiveArray { bad, bad };
    EXPECT_FALSE(FileWrapperItem::create(form)->hasPrivateShares());

    auto other = good;
    other["shareID"] = 99;
    form["shareInfos"] = ArchiveArray { good, other, bad };
    item = FileWrapperItem::create(form);
    EXPECT_EQ(item->publicShareInfo()->shareID(), 1);

    form["hasPublicShare"] = false;
    item = FileWrapperItem::create(form);
    EXPECT_TRUE(item->publicShareInfo());
    EXPECT_FALSE(item->hasPublicShare());
}

TEST(FileWrapperItemTests, FolderPathGainsSlashWhenRead)
{
    // A folder path stored without its "/" reads back with one.
    auto form = minimalForm();
    form["mimeType"] = "httpd/unix-directory";
    form["path"] = "/Docs";
    EXPECT_EQ(FileWrapperItem::create(form)->path(), "/Docs/");
}

TEST(FileWrapperItemTests, GarbageBytesAreNoRecord)
{
    // Bytes that are no archive, or an archive of something else, read as no record without throwing.
    EXPECT_FALSE(FileWrapperItem::create(Platform::Data()));
    EXPECT_FALSE(FileWrapperItem::create(Platform::Data::fromString(std::string_view("\x00\x01\xff garbage", 12))));
    EXPECT_FALSE(FileWrapperItem::create(Platform::Data::fromString("[1,2,3]")));
    EXPECT_FALSE(FileWrapperItem::create(Platform::Data::fromString("{\"name\":\"a\"}")));
    auto bytes = makeFile(7, "/a", 3)->data();
    EXPECT_FALSE(FileWrapperItem::create(Platform::Data(bytes.data(), bytes.size() / 2)));
}

TEST(FileWrapperItemTests, NamedFieldsMatchThePositionalInitialiser)
{
    // Building from named fields gives the same record, the folder rule included.
    auto named = std::make_shared<FileWrapperItem>(FileWrapperItem::Fields {
        .syncFileID = 7,
        .path = "/Docs",
        .fileName = "Docs",
        .syncParentID = 3,
        .lastModifiedDate = Platform::Date::fromWholeSecondsSince1970(1000),
        .type = FileType::folder(),
    });
    EXPECT_EQ(named->path(), "/Docs/");
    EXPECT_EQ(*named, *makeFolder(7, "/Docs", 3));
    EXPECT_FALSE(named->syncEtag());
}

TEST(FileWrapperItemTests, ArchiveBytesReadAsTheirDictionary)
{
    // Read straight from archive bytes, a record is the one its dictionary
    // gives: shares, defaults, refusals, and texts the JSON has to escape.
    auto form = minimalForm();
    std::vector<ArchiveDictionary> forms { form };
    form["shareInfos"] = ArchiveArray { dictionary(*publicShare()) };
    form["privateSharesInfos"] = ArchiveArray { dictionary(*privateShare("a@x")), ArchiveDictionary { { "type", 1 } } };
    form["etag"] = "e1";
    form["fileHash"] = std::string(40, 'a');
    forms.push_back(form);
    form["etag"] = "\"e\\1\"";
    form["path"] = "/Gr\xc3\xbc\xc3\x9f" "e\n";
    form["hasPublicShare"] = false;
    forms.push_back(form);
    form["$odd"] = 1;
    forms.push_back(form);
    form.erase("$odd");
    form["mtime"] = "10";
    forms.push_back(form);
    form = minimalForm();
    form["etag"] = nullptr;
    form["fileHash"] = 5;
    forms.push_back(form);

    for (const auto& each : forms) {
        auto bytes = KeyedArchive::archivedData(each);
        auto fromDictionary = FileWrapperItem::create(each);
        auto fromBytes = FileWrapperItem::create(bytes.stringView());
        ASSERT_EQ(!fromDictionary, !fromBytes) << bytes.stringView();
        if (!fromDictionary)
            continue;
        EXPECT_EQ(*fromBytes, *fromDictionary) << bytes.stringView();
        EXPECT_EQ(fromBytes->syncEtag(), fromDictionary->syncEtag());
        EXPECT_EQ(fromBytes->fileHash(), fromDictionary->fileHash());
        EXPECT_EQ(!fromBytes->publicShareInfo(), !fromDictionary->publicShareInfo());
        EXPECT_EQ(fromBytes->privateShareInfos().size(), fromDictionary->privateShareInfos().size());
        EXPECT_EQ(fromBytes->dictionary(), fromDictionary->dictionary());
    }
    EXPECT_FALSE(FileWrapperItem::create(std::string_view("{\"name\":\"a\"")));
}

TEST(FileWrapperItemTests, ArchiveKeysInAnyOrderReadAlike)
{
    // The archive writes a record's keys by name, and the reader looks for
    // each one after the last it found: written in any other order (by
    // another version, or by hand), with keys it does not know in between,
    // a record reads as its dictionary gives it.
    auto form = minimalForm();
    form["etag"] = "e1";
    form["fileHash"] = std::string(40, 'b');
    form["hasPublicShare"] = true;
    form["hasPrivateShares"] = false;
    form["shareInfos"] = ArchiveArray {};
    form["privateSharesInfos"] = ArchiveArray { dictionary(*privateShare("a@x")) };
    form["unknown"] = "text";
    auto expected = FileWrapperItem::create(form);
    ASSERT_TRUE(expected);

    std::vector<std::pair<std::string, std::string>> members;
    for (const auto& [key, value] : form) {
        auto single = KeyedArchive::archivedData(ArchiveDictionary { { key, value } }).toString();
        // The member's own text, without the braces around it.
        members.emplace_back(key, single.substr(1, single.size() - 2));
    }
    auto written = [&](const std::vector<std::pair<std::string, std::string>>& order) {
        std::string text = "{";
        for (const auto& [key, member] : order)
            text += (text.size() > 1 ? "," : "") + member;
        return text + "}";
    };
    for (std::size_t turn = 0; turn < 2 * members.size(); ++turn) {
        auto order = members;
        if (turn >= members.size())
            std::ranges::reverse(order);
        std::ranges::rotate(order, order.begin() + static_cast<std::ptrdiff_t>(turn % members.size()));
        const auto text = written(order);
        auto item = FileWrapperItem::create(std::string_view(text));
        ASSERT_TRUE(item) << text;
        EXPECT_EQ(*item, *expected) << text;
        EXPECT_EQ(item->syncEtag(), expected->syncEtag()) << text;
        EXPECT_EQ(item->fileHash(), expected->fileHash()) << text;
        EXPECT_EQ(item->privateShareInfos().size(), 1u) << text;
        EXPECT_EQ(item->dictionary(), expected->dictionary()) << text;
        // Without one required key, in whatever place: no record.
        for (std::size_t left = 0; left < order.size(); ++left) {
            const auto& key = order[left].first;
            if (key != "name" && key != "path" && key != "mimeType" && key != "fileId")
                continue;
            auto without = order;
            without.erase(without.begin() + static_cast<std::ptrdiff_t>(left));
            EXPECT_FALSE(FileWrapperItem::create(std::string_view(written(without)))) << key << " " << text;
        }
    }
}

namespace {

// What the general reader, which decides, makes of archive bytes.
std::shared_ptr<FileWrapperItem> readGenerally(std::string_view bytes)
{
    auto dictionary = KeyedArchive::unarchivedDictionary(bytes);
    return dictionary ? FileWrapperItem::create(*dictionary) : nullptr;
}

void expectReadAsGenerally(std::string_view bytes)
{
    auto read = FileWrapperItem::create(bytes);
    auto general = readGenerally(bytes);
    ASSERT_EQ(!read, !general) << bytes;
    if (!read)
        return;
    EXPECT_EQ(*read, *general) << bytes;
    EXPECT_EQ(read->syncEtag(), general->syncEtag()) << bytes;
    EXPECT_EQ(read->fileHash(), general->fileHash()) << bytes;
    EXPECT_EQ(read->type().sharesText(), general->type().sharesText()) << bytes;
    EXPECT_EQ(read->dictionary(), general->dictionary()) << bytes;
}

} // namespace

TEST(FileWrapperItemTests, UsualRecordsReadAsTheirDictionary)
{
    // Records as the store keeps nearly all of them (no share details):
    // etags absent and present, flags either way, folders, texts beyond
    // ASCII, negative and large numbers, the MIME type changing and coming
    // back between reads.
    std::vector<std::shared_ptr<FileWrapperItem>> records;
    auto file = makeFile(7, "/a.txt", 3);
    file->setFileHash(std::string(40, 'c'));
    records.push_back(file);
    file = makeFile(123456789012, "/Gr\xc3\xbc\xc3\x9f" "e/\xe6\x97\xa5.md", -5);
    file->setSyncEtag("\"etag-1\"");
    file->setHasPublicShare(true);
    file->setLastModifiedDate(Platform::Date::fromWholeSecondsSince1970(-86400));
    file->setType(FileType::file("text/markdown"));
    records.push_back(file);
    records.push_back(makeFolder(9, "/Docs", 3));
    file = makeFile(999999999999999999, "/b", 1);
    file->setHasPrivateShares(true);
    file->setSyncEtag("");
    file->setLastModifiedDate(Platform::Date::fromWholeSecondsSince1970(1'700'000'000));
    records.push_back(file);
    records.push_back(makeFile(std::numeric_limits<std::int64_t>::max(), "/c", std::numeric_limits<std::int64_t>::min()));
    file = makeFile(8, "/tab\there", 0);
    file->setSyncEtag("e\\1");
    records.push_back(file);
    records.push_back(makeFile(7, "/a.txt", 3));

    for (const auto& record : records) {
        const auto bytes = record->data().toString();
        auto read = FileWrapperItem::create(std::string_view(bytes));
        ASSERT_TRUE(read) << bytes;
        EXPECT_EQ(*read, *record) << bytes;
        EXPECT_EQ(read->syncEtag(), record->syncEtag()) << bytes;
        EXPECT_EQ(read->type().mimeType(), record->type().mimeType()) << bytes;
        expectReadAsGenerally(bytes);
    }
}

TEST(FileWrapperItemTests, BytesAreTheArchiveOfTheDictionary)
{
    // Written straight or by way of the dictionary, a record's bytes are the
    // same: usual records, local ids, escapes, share details, texts that are
    // not UTF-8.
    std::vector<std::shared_ptr<FileWrapperItem>> records;
    auto file = makeFile(7, "/Gr\xc3\xbc\xc3\x9f" "e/\"q\"\\\x01.txt", -3, defaultHash, -86400.5);
    file->setSyncEtag("\"etag\"");
    file->setHasPrivateShares(true);
    file->setType(FileType::file("application/vnd.oasis.opendocument.text"));
    records.push_back(file);
    records.push_back(makeFolder(SyncFileID(), "/Docs", SyncFileID()));
    file = makeFile(std::numeric_limits<std::int64_t>::max(), "/a", std::numeric_limits<std::int64_t>::min());
    file->setSyncEtag("");
    file->setFileName("b");
    records.push_back(file);
    file = makeFile(8, "/bad\xff", 3);
    records.push_back(file);
    file = makeFile(9, "/e", 3);
    file->setSyncEtag("\xff");
    records.push_back(file);
    file = makeFile(10, "/p", 3);
    file->setHasPublicShare(true);
    file->setPublicShareInfo(publicShare());
    records.push_back(file);
    file = makeFile(11, "/s", 3);
    file->setPrivateShareInfos({ privateShare("a@x") });
    records.push_back(file);

    for (const auto& record : records)
        EXPECT_EQ(record->data(), KeyedArchive::archivedData(record->dictionary()))
            << record->path() << "\n" << record->data().toString();
}

TEST(FileWrapperItemTests, AlteredUsualRecordsReadAsGenerally)
{
    // Any byte of a usual record changed, left out, the bytes cut short or followed by more:
    // read exactly as the general reader reads them, or refused as it refuses them.
    auto file = makeFile(7012, "/F\xc3\xb6lder/file-10.txt", 45);
    file->setSyncEtag("e7");
    file->setFileHash(std::string(40, 'd'));
    file->setLastModifiedDate(Platform::Date::fromWholeSecondsSince1970(1'700'000'123));
    const auto bytes = file->data().toString();
    const std::string replacements = std::string("\"\\ 0-9x}],:{[n\x01\x7f\xc3\xff") + '\0';
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        for (char replacement : replacements) {
            auto altered = bytes;
            altered[index] = replacement;
            expectReadAsGenerally(altered);
        }
        auto shorter = bytes;
        shorter.erase(index, 1);
        expectReadAsGenerally(shorter);
        expectReadAsGenerally(std::string_view(bytes).substr(0, index));
        auto spaced = bytes;
        spaced.insert(index, " ");
        expectReadAsGenerally(spaced);
    }
    for (std::string_view after : { " ", "x", "}", "\n", "{}" })
        expectReadAsGenerally(bytes + std::string(after));
    // Numbers the archiver never writes: with a leading zero, "-0", beyond 64 bits, not whole.
    for (std::string_view number : { "07", "-0", "00", "9223372036854775807", "9223372036854775808",
             "-9223372036854775808", "12345678901234567890", "1.5", "1e3", "-", "+7" }) {
        auto altered = bytes;
        const std::string key = "\"fileId\":";
        auto at = altered.find(key) + key.size();
        altered.replace(at, altered.find(',', at) - at, number);
        expectReadAsGenerally(altered);
    }
}

// Proves a file made to take its name's type holds the type of the name it was made with, however it is first
// asked for: directly, by several threads at once, through its bytes, its dictionary or a copy, and after its name
// changed.
TEST(FileWrapperItemTests, TypeOfTheNameItWasMadeWith)
{
    const auto pdf = FileType::file("application/pdf");
    using Ask = std::function<std::string(FileWrapperItem&)>;
    const std::vector<std::pair<std::string, Ask>> cases {
        { "type", [](FileWrapperItem& item) { return item.type().mimeType(); } },
        { "threads",
            [](FileWrapperItem& item) {
                std::vector<std::string> seen(8);
                {
                    std::vector<std::jthread> threads;
                    for (auto& each : seen)
                        threads.emplace_back([&item, &each] { each = item.type().mimeType(); });
                }
                return std::ranges::all_of(seen, [&](const auto& each) { return each == seen.front(); })
                    ? seen.front()
                    : "threads disagree";
            } },
        { "bytes", [](FileWrapperItem& item) { return FileWrapperItem::create(item.data())->type().mimeType(); } },
        { "dictionary", [](FileWrapperItem& item) { return *item.dictionary().at("mimeType").text(); } },
        { "copy", [](FileWrapperItem& item) { return FileWrapperItem(static_cast<const File&>(item)).type().mimeType(); } },
        { "setFileName",
            [](FileWrapperItem& item) {
                item.setFileName("Plan.txt");
                return item.type().mimeType();
            } },
    };
    for (const auto& [name, ask] : cases) {
        FileWrapperItem item({ .syncFileID = SyncFileID::remote(7), .path = "/Docs/Plan.PDF", .fileName = "Plan.PDF",
            .syncParentID = SyncFileID::remote(3), .typeOfName = true });
        EXPECT_FALSE(isFolder(item)) << name;
        EXPECT_EQ(ask(item), pdf.mimeType()) << name;
        EXPECT_EQ(item.type(), pdf) << name;
    }
}
