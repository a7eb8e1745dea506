#include "Sync/Model/EtagText.hpp"

#include "Sync/Model/FileWrapperItem.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <utility>

using namespace Sync;

TEST(EtagTextTests, KeepsEveryTextByteForByte)
{
    // Empty, the longest inline text, one byte beyond it, a quoted server tag,
    // a long hostile one and embedded NUL bytes all come back unchanged.
    const std::string hostile = std::string(200, 'z') + "\xff\xfe" + std::string("\0mid\0", 5);
    for (const std::string& text : { std::string(), std::string("e1"), std::string("etag-200000"),
             std::string(EtagText::inlineCapacity, 'I'), std::string(EtagText::inlineCapacity + 1, 'O'),
             std::string("\"5d41402abc4b2a76b9719d911017c592\""), hostile, std::string("\0", 1),
             std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0", 13) }) {
        EtagText kept { std::optional<std::string_view>(text) };
        ASSERT_TRUE(kept.view().has_value()) << text;
        EXPECT_EQ(*kept.view(), text);
        EXPECT_TRUE(kept.hasValue());
    }
}

TEST(EtagTextTests, AbsentDiffersFromEmpty)
{
    EtagText absent;
    EtagText empty { std::optional<std::string_view>(std::string_view()) };
    EXPECT_FALSE(absent.view().has_value());
    EXPECT_FALSE(absent.hasValue());
    EXPECT_FALSE(EtagText(std::nullopt).hasValue());
    ASSERT_TRUE(empty.view().has_value());
    EXPECT_TRUE(empty.view()->empty());
    EXPECT_FALSE(absent == empty);
    EXPECT_TRUE(absent == EtagText());
}

TEST(EtagTextTests, CopiesAndMovesOfShortAndLongTexts)
{
    // Copies are independent, moved-from tags are absent and reusable, and
    // assignment between the forms neither leaks nor frees twice (the
    // sanitizer build tells).
    const std::string longText(300, 'L');
    EtagText shortOne { std::optional<std::string_view>("short") };
    EtagText longOne { std::optional<std::string_view>(longText) };
    EtagText copy = longOne;
    EXPECT_EQ(copy.view(), std::optional<std::string_view>(longText));
    EXPECT_TRUE(copy == longOne);
    copy = shortOne;
    EXPECT_EQ(copy.view(), std::optional<std::string_view>("short"));
    EXPECT_EQ(longOne.view(), std::optional<std::string_view>(longText));
    EtagText moved = std::move(longOne);
    EXPECT_EQ(moved.view(), std::optional<std::string_view>(longText));
    EXPECT_FALSE(longOne.hasValue());
    longOne = moved;
    EXPECT_EQ(longOne.view(), std::optional<std::string_view>(longText));
    moved = std::move(shortOne);
    EXPECT_EQ(moved.view(), std::optional<std::string_view>("short"));
    EXPECT_FALSE(shortOne.hasValue());
    auto& self = moved;
    moved = self;
    EXPECT_EQ(moved.view(), std::optional<std::string_view>("short"));
    moved = EtagText();
    EXPECT_FALSE(moved.hasValue());

    // Copies of a long text share it: the last one left keeps it, whichever
    // thread lets go of the others (the thread sanitizer build tells).
    std::optional<EtagText> original { EtagText(std::optional<std::string_view>(longText)) };
    std::vector<std::thread> threads;
    for (int index = 0; index < 4; ++index) {
        threads.emplace_back([copy = *original] {
            for (int round = 0; round < 1000; ++round) {
                EtagText again = copy;
                EXPECT_EQ(again.view()->size(), 300u);
            }
        });
    }
    EtagText last = *original;
    original.reset();
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(last.view(), std::optional<std::string_view>(longText));
}

TEST(EtagTextTests, ARecordKeepsItsEtagWithoutRoomOfItsOwn)
{
    // A record with a short tag carries it inside itself: a tree holds one
    // record per item, twice during a run, and the tag took forty bytes of
    // each before (an optional text), besides a heap block past fifteen bytes.
    static_assert(sizeof(FileWrapperItem) <= 152);
    auto item = std::make_shared<FileWrapperItem>(FileWrapperItem::Fields { .path = "/a.txt", .syncEtag = "etag-7" });
    EXPECT_EQ(item->syncEtag(), std::optional<std::string_view>("etag-7"));
    item->setSyncEtag(std::nullopt);
    EXPECT_FALSE(item->syncEtag().has_value());
    item->setSyncEtag(std::string_view());
    ASSERT_TRUE(item->syncEtag().has_value());
    EXPECT_TRUE(item->syncEtag()->empty());
    const std::string longTag(64, 'x');
    item->setSyncEtag(longTag);
    EXPECT_EQ(item->syncEtag(), std::optional<std::string_view>(longTag));
    FileWrapperItem copy(static_cast<const File&>(*item));
    EXPECT_EQ(copy.syncEtag(), std::optional<std::string_view>(longTag));
}
