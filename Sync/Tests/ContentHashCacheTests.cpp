#include "Sync/Disk/ContentHashCache.hpp"

#include "Platform/Foundation/Digest.hpp"
#include "Sync/Tests/DiskTestSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace Sync;
using namespace Sync::Testing;
using Platform::FileSystemErrorCode;
using Platform::Testing::writeFile;

namespace {

Platform::ItemStat statusOf(const std::string& path)
{
    auto status = Platform::ItemStat::of(path);
    EXPECT_TRUE(status.has_value());
    return status.value_or(Platform::ItemStat {});
}

// Writes `text` over the start of the file at `path` in place (same inode), then gives it `modified`.
void rewriteInPlace(const std::string& path, std::string_view text, Platform::Date modified)
{
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::pwrite(descriptor, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    ::close(descriptor);
    setModificationTime(path, modified);
}

} // namespace

// Proves the hash is the SHA-1 of the content, also past the read buffer, and a repeat answers from memory.
TEST(ContentHashCacheTests, HashesOnceAndAnswersFromMemory)
{
    TemporaryDirectory root;
    std::string content(700 * 1024 + 3, 'q');
    writeFile(root / "big", content);
    auto cache = ContentHashCache::create({ .racyInterval = std::chrono::nanoseconds { 0 } });

    auto generation = cache->beginScan();
    auto first = cache->hash(root / "big", statusOf(root / "big"), generation);
    auto second = cache->hash(root / "big", statusOf(root / "big"), generation);

    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, Platform::sha1Hex(std::string_view(content)));
    EXPECT_EQ(second, first);
    EXPECT_EQ(cache->readCount(), 1u);
}

// Proves a file changed shortly before it was read is not remembered, so it is read again next time.
TEST(ContentHashCacheTests, RecentlyChangedFilesAreNotRemembered)
{
    TemporaryDirectory root;
    writeFile(root / "fresh", "x");
    auto cache = ContentHashCache::create({ .racyInterval = std::chrono::hours { 1 } });

    auto generation = cache->beginScan();
    (void)cache->hash(root / "fresh", statusOf(root / "fresh"), generation);
    (void)cache->hash(root / "fresh", statusOf(root / "fresh"), generation);

    EXPECT_EQ(cache->readCount(), 2u);
    EXPECT_EQ(cache->size(), 0u);
}

// Proves a file that vanished is notFound, and a link put in a file's place is never read through.
TEST(ContentHashCacheTests, VanishedFilesAndLinksAreRefused)
{
    TemporaryDirectory root;
    writeFile(root / "target", "t");
    writeFile(root / "item", "i");
    auto status = statusOf(root / "item");
    ASSERT_EQ(::unlink((root / "item").c_str()), 0);
    auto cache = ContentHashCache::create();
    auto generation = cache->beginScan();

    auto vanished = cache->hash(root / "item", status, generation);
    ASSERT_FALSE(vanished.has_value());
    EXPECT_EQ(vanished.error().code, FileSystemErrorCode::notFound);

    ASSERT_EQ(::symlink((root / "target").c_str(), (root / "item").c_str()), 0);
    EXPECT_FALSE(cache->hash(root / "item", status, generation).has_value());

    // A pipe put in the file's place since it was listed reads as empty: it must not pass for an empty file.
    ASSERT_EQ(::unlink((root / "item").c_str()), 0);
    ASSERT_EQ(::mkfifo((root / "item").c_str(), 0600), 0);
    EXPECT_FALSE(cache->hash(root / "item", status, generation).has_value());
    // And a folder there is no file either.
    ASSERT_EQ(::unlink((root / "item").c_str()), 0);
    ASSERT_EQ(::mkdir((root / "item").c_str(), 0700), 0);
    EXPECT_FALSE(cache->hash(root / "item", status, generation).has_value());
}

// Proves a completed scan forgets entries no scan since its start has used, while a newer scan's entries stay.
TEST(ContentHashCacheTests, EndScanForgetsUnusedEntries)
{
    TemporaryDirectory root;
    writeFile(root / "a", "a");
    writeFile(root / "b", "b");
    auto cache = ContentHashCache::create({ .racyInterval = std::chrono::nanoseconds { 0 } });

    auto first = cache->beginScan();
    (void)cache->hash(root / "a", statusOf(root / "a"), first);
    (void)cache->hash(root / "b", statusOf(root / "b"), first);
    cache->endScan(first);
    ASSERT_EQ(cache->size(), 2u);

    auto older = cache->beginScan();
    auto newer = cache->beginScan();
    (void)cache->hash(root / "a", statusOf(root / "a"), newer);
    (void)cache->hash(root / "a", statusOf(root / "a"), older);
    cache->endScan(older);
    EXPECT_EQ(cache->size(), 1u);
    cache->endScan(newer);
    EXPECT_EQ(cache->size(), 1u);
    EXPECT_EQ(cache->readCount(), 2u);
}

// Proves an edit in place that keeps the size and the inode is read again, and a remembered hash belongs to
// its modification time and its change time: a status differing in either alone is not answered from memory.
TEST(ContentHashCacheTests, ASameSizeEditInPlaceIsReadAgain)
{
    TemporaryDirectory root;
    const std::string path = root / "doc";
    writeFile(path, "first");
    setModificationTime(path, Platform::Date::fromWholeSecondsSince1970(1'000'000'000));
    auto cache = ContentHashCache::create({ .racyInterval = std::chrono::nanoseconds { 0 } });
    auto generation = cache->beginScan();
    const auto before = statusOf(path);
    cache->learn(path, Platform::sha1Hex(std::string_view("first")), before.modificationTime);
    ASSERT_EQ(cache->rememberedHash(before, generation), Platform::sha1Hex(std::string_view("first")));

    rewriteInPlace(path, "later", Platform::Date::fromWholeSecondsSince1970(1'000'000'060));
    const auto after = statusOf(path);
    ASSERT_EQ(after.inode, before.inode);
    ASSERT_EQ(after.size, before.size);

    EXPECT_EQ(cache->hash(path, after, generation), Platform::sha1Hex(std::string_view("later")));
    auto onlyTheTimeDiffers = before;
    onlyTheTimeDiffers.modificationTime += std::chrono::seconds(1);
    EXPECT_EQ(cache->rememberedHash(onlyTheTimeDiffers, generation), std::nullopt);

    // Edited again with its modification time set back (as some editors do):
    // only the change time tells, and the cache must not answer for it.
    // The change time moves on a coarse clock: wait until it must differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rewriteInPlace(path, "again", Platform::Date::fromWholeSecondsSince1970(1'000'000'060));
    const auto again = statusOf(path);
    ASSERT_EQ(again.inode, after.inode);
    ASSERT_EQ(again.size, after.size);
    ASSERT_EQ(again.modificationTime, after.modificationTime);
    ASSERT_NE(again.changeTime, after.changeTime);
    EXPECT_EQ(cache->rememberedHash(again, generation), std::nullopt);
    EXPECT_EQ(cache->hash(path, again, generation), Platform::sha1Hex(std::string_view("again")));
}

// Proves that over thousands of files, past every growth of the cache, each remembered hash stays its own
// file's, also after a scan forgot half of them and the rest moved up, and that the forgotten ones are
// read again rather than answered with another file's hash.
TEST(ContentHashCacheTests, ManyFilesKeepTheirOwnHashesAcrossForgetting)
{
    TemporaryDirectory root;
    constexpr int files = 3000;
    auto path = [&root](int index) { return std::string(root / ("f" + std::to_string(index))); };
    auto content = [](int index) { return "content " + std::to_string(index); };
    for (int index = 0; index < files; ++index)
        writeFile(path(index), content(index));
    auto cache = ContentHashCache::create({ .racyInterval = std::chrono::nanoseconds { 0 } });

    auto first = cache->beginScan();
    for (int index = 0; index < files; ++index)
        ASSERT_EQ(cache->hash(path(index), statusOf(path(index)), first), Platform::sha1Hex(content(index)));
    cache->endScan(first);
    ASSERT_EQ(cache->size(), std::size_t(files));

    // Only the odd files are in the next scan: the even ones are forgotten.
    auto second = cache->beginScan();
    for (int index = 1; index < files; index += 2)
        ASSERT_TRUE(cache->rememberedHash(statusOf(path(index)), second));
    cache->endScan(second);
    ASSERT_EQ(cache->size(), std::size_t(files / 2));

    auto third = cache->beginScan();
    for (int index = 0; index < files; ++index) {
        auto remembered = cache->rememberedHash(statusOf(path(index)), third);
        if (index % 2)
            EXPECT_EQ(remembered, Platform::sha1Hex(content(index))) << index;
        else
            EXPECT_EQ(remembered, std::nullopt) << index;
    }
    EXPECT_EQ(cache->readCount(), std::size_t(files));
}

// Proves that the room a tree's files made the list grow into is given back once a scan ends, also when
// that scan kept every entry, and that each file's hash is still found at its place afterwards.
TEST(ContentHashCacheTests, AScanGivesBackTheRoomTheListGrewInto)
{
    TemporaryDirectory root;
    // Past a doubling of the list: 1,100 entries in room for 2,048.
    constexpr int files = 1100;
    auto path = [&root](int index) { return std::string(root / ("f" + std::to_string(index))); };
    auto content = [](int index) { return "content " + std::to_string(index); };
    for (int index = 0; index < files; ++index)
        writeFile(path(index), content(index));
    auto cache = ContentHashCache::create({ .racyInterval = std::chrono::nanoseconds { 0 } });

    // As a first sync learns what it places, outside any scan.
    for (int index = 0; index < files; ++index)
        cache->learn(path(index), Platform::sha1Hex(content(index)), statusOf(path(index)).modificationTime);
    ASSERT_EQ(cache->size(), std::size_t(files));
    ASSERT_GT(cache->room(), std::size_t(files + files / 4));

    // An idle scan: every entry asked for, none forgotten.
    auto idle = cache->beginScan();
    for (int index = 0; index < files; ++index)
        ASSERT_EQ(cache->rememberedHash(statusOf(path(index)), idle), Platform::sha1Hex(content(index))) << index;
    cache->endScan(idle);
    EXPECT_EQ(cache->size(), std::size_t(files));
    EXPECT_LE(cache->room(), std::size_t(files + files / 4));

    auto next = cache->beginScan();
    for (int index = 0; index < files; ++index)
        EXPECT_EQ(cache->rememberedHash(statusOf(path(index)), next), Platform::sha1Hex(content(index))) << index;
    EXPECT_EQ(cache->readCount(), 0u);
}
