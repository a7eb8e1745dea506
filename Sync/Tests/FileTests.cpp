#include "Sync/Model/File.hpp"

#include "TestFiles.hpp"

#include <gtest/gtest.h>

using namespace Sync;
using namespace Sync::Testing;

TEST(FileTests, LocalIdTextsDoNotMatter)
{
    // Two scans of one unchanged item compare equal although each made new local ids.
    auto first = makeFile(SyncFileID(), "/Docs/a.txt", SyncFileID());
    auto second = makeFile(SyncFileID(), "/Docs/a.txt", SyncFileID());
    EXPECT_EQ(*first, *second);
}

TEST(FileTests, EveryFieldTakesPart)
{
    // A millisecond, an absent versus empty etag, a share flag or a hash makes files unequal.
    auto base = makeFile(7, "/a.txt", 3, defaultHash, 10.5);
    auto other = std::make_shared<FileWrapperItem>(static_cast<const File&>(*base));
    EXPECT_EQ(*base, *other);

    other->setLastModifiedDate(base->lastModifiedDate().addingNanoseconds(1'000'000));
    EXPECT_NE(*base, *other);
    other = std::make_shared<FileWrapperItem>(static_cast<const File&>(*base));
    other->setSyncEtag("");
    EXPECT_NE(*base, *other);
    other = std::make_shared<FileWrapperItem>(static_cast<const File&>(*base));
    other->setHasPrivateShares(true);
    EXPECT_NE(*base, *other);
    other = std::make_shared<FileWrapperItem>(static_cast<const File&>(*base));
    other->setFileHash("b");
    EXPECT_NE(*base, *other);
    other = std::make_shared<FileWrapperItem>(static_cast<const File&>(*base));
    other->setSyncParentID(4);
    EXPECT_NE(*base, *other);
}

TEST(FileTests, TextsCompareCanonically)
{
    // A name and path in decomposed form equal the precomposed form; a server record can equal a stored one.
    auto composed = makeFile(7, "/Caf\xc3\xa9.txt", 3);
    auto decomposed = makeFile(7, "/Cafe\xcc\x81.txt", 3);
    EXPECT_EQ(*composed, *decomposed);
    EXPECT_EQ(*makeServerFile(*composed), *decomposed);
}

TEST(FileTests, OptionalAndListComparisons)
{
    // An absent left side always differs; lists compare by count and in order.
    auto a = makeFile(1, "/a", 0);
    auto b = makeFile(2, "/b", 0);
    EXPECT_TRUE(differs(nullptr, *a));
    EXPECT_FALSE(differs(a.get(), *makeServerFile(*a)));
    EXPECT_TRUE(differs(a.get(), *b));
    EXPECT_TRUE(sameFiles({}, {}));
    EXPECT_TRUE(sameFiles({ a, b }, { makeServerFile(*a), b }));
    EXPECT_FALSE(sameFiles({ a, b }, { b, a }));
    EXPECT_FALSE(sameFiles({ a }, { a, b }));
}

TEST(FileTests, ParentPathAndFolderTest)
{
    // The parent path follows the path rule; folders are recognised by type.
    EXPECT_EQ(parentPath(*makeFile(1, "/a.txt", 0)), "/");
    EXPECT_EQ(parentPath(*makeFile(1, "/Docs/a.txt", 0)), "/Docs");
    EXPECT_EQ(parentPath(*makeFolder(1, "/Docs/Sub", 0)), "/Docs");
    EXPECT_TRUE(isFolder(*makeFolder(1, "/Docs", 0)));
    EXPECT_FALSE(isFolder(*makeFile(1, "/Docs", 0)));
}

TEST(FileTests, FileURLStaysInsideTheBase)
{
    // Paths resolve below the cloud folder; climbing, dot, empty components and NUL give no URL, and
    // the check alone says the same as the URL made.
    auto base = Platform::URL::fileURL("/home/anna/Cloud", Platform::URL::IsDirectory::Yes);
    struct Case {
        std::string path;
        bool folder;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { "/Docs/a b.txt", false, "/home/anna/Cloud/Docs/a b.txt" },
        { "/Docs", true, "/home/anna/Cloud/Docs/" },
        { "/", true, "/home/anna/Cloud/" },
        { "/Docs/../a.txt", false, std::nullopt },
        { "/../../etc/passwd", false, std::nullopt },
        { "/./a.txt", false, std::nullopt },
        { "/Docs//a.txt", false, std::nullopt },
        { "/..", false, std::nullopt },
        { std::string("/a\0b", 4), false, std::nullopt },
        { "/..a/b..", false, "/home/anna/Cloud/..a/b.." },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        auto file = testCase.folder ? makeFolder(1, testCase.path, 0) : makeFile(1, testCase.path, 0);
        auto url = fileURL(*file, base);
        EXPECT_EQ(url ? std::optional(url->path()) : std::nullopt, testCase.expected);
        EXPECT_EQ(hasFileURL(*file), testCase.expected.has_value());
    }
}

TEST(FileTests, DescriptionNamesTheConcreteType)
{
    // The engine's record describes itself by its module-qualified type name.
    EXPECT_EQ(makeFile(1, "/a", 0)->description(), "Sync.FileWrapperItem");
}
