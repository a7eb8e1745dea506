#include "Sync/References/ExtendedAttributeFileReferenceMapping.hpp"

#include "Platform/FileSystem/TestSupport/UnsupportedExtendedAttributes.hpp"
#include "Platform/FileSystem/FileIdentity.hpp"
#include "Sync/References/ExtendedAttributes.hpp"
#include "Sync/References/QVExtendedAttributes.hpp"
#include "Sync/Tests/DiskTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

using namespace Sync;
using namespace Sync::Testing;
using Platform::Testing::exists;
using Platform::Testing::writeFile;

namespace {

struct MappingFixture : ::testing::Test {
    TemporaryDirectory sandbox;
    std::string cloud = sandbox / "cloud";
    Platform::URL cloudURL = Platform::URL::fileURL(cloud, Platform::URL::IsDirectory::Yes);
    std::shared_ptr<InMemoryFileStore> store = std::make_shared<InMemoryFileStore>();
    std::shared_ptr<Platform::OwnChangeRegistry> ownChanges = Platform::OwnChangeRegistry::create();
    ExtendedAttributeFileReferenceMapping mapping { store, Platform::ExtendedAttributes::system(), ownChanges };

    void SetUp() override { ASSERT_EQ(::mkdir(cloud.c_str(), 0755), 0); }
    bool hasAttribute(const std::string& relative) const
    {
        auto value = Platform::ExtendedAttributes::system()->value(cloud + "/" + relative, extendedAttributeName());
        return value && value->has_value();
    }
    std::shared_ptr<FileWrapperItem> stored(std::int64_t id, const std::string& path)
    {
        auto file = item(path, "hash", SyncFileID::remote(id));
        store->add(*file);
        return file;
    }
};

} // namespace

// Proves an item without a binding finds nothing and gets no attribute.
TEST_F(MappingFixture, UnboundItemFindsNothing)
{
    writeFile(cloud + "/a.txt", "a");
    EXPECT_EQ(mapping.file("/a.txt", cloudURL), nullptr);
    EXPECT_FALSE(hasAttribute("a.txt"));
}

// Proves a written reference leads back to the stored file, also after the item was renamed.
TEST_F(MappingFixture, ReferenceLeadsToTheStoredFile)
{
    writeFile(cloud + "/a.txt", "a");
    auto file = stored(42, "/a.txt");

    mapping.addReference(*file, cloudURL);
    EXPECT_TRUE(ownChanges->contains(cloud + "/a.txt", Platform::OwnChangeRegistry::Clock::now()));
    ASSERT_EQ(::rename((cloud + "/a.txt").c_str(), (cloud + "/renamed.txt").c_str()), 0);

    auto found = mapping.file("/renamed.txt", cloudURL);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->syncFileID(), SyncFileID::remote(42));
    EXPECT_EQ(found->path(), "/a.txt");
}

// Proves a moved item keeps its binding when its volume comes back under
// another device number, and only the item itself: another inode, or the
// same inode born at another time, is a stranger.
TEST_F(MappingFixture, AMovedItemKeepsItsBindingUnderAnotherDeviceNumber)
{
    writeFile(cloud + "/moved.txt", "m");
    const auto identity = Platform::FileIdentity::of(cloud + "/moved.txt");
    ASSERT_TRUE(identity);
    if (!identity->birthTime)
        GTEST_SKIP() << "the file system tells no birth time";
    stored(42, "/before.txt");
    struct Case {
        const char* name;
        std::uint64_t inodeChange;
        std::chrono::nanoseconds birthChange;
        bool bound;
    };
    for (const auto& testCase : { Case { "remounted", 0, {}, true }, Case { "another inode", 1, {}, false },
             Case { "born at another time", 0, std::chrono::nanoseconds(1), false } }) {
        SCOPED_TRACE(testCase.name);
        auto written = *identity;
        written.device += 1;
        written.inode += testCase.inodeChange;
        written.birthTime = *written.birthTime + testCase.birthChange;
        const auto bookmark = written.bookmarkData();
        QVExtendedAttributes binding(42, pathHash("/before.txt"), Platform::Data(bookmark.data(), bookmark.size()));
        ASSERT_TRUE(Platform::ExtendedAttributes::system()->setValue(cloud + "/moved.txt", extendedAttributeName(),
            binding.data().vector()));

        auto found = mapping.file("/moved.txt", cloudURL);

        EXPECT_EQ(found != nullptr, testCase.bound);
        EXPECT_EQ(hasAttribute("moved.txt"), testCase.bound);
    }
}

// Proves that where a binding's bookmark cannot tell (another device number,
// no birth time) the stored record of its id decides: it keeps a binding
// when it sits at the item's path, or where the binding was written and
// nothing is there any more; not for a copy beside its original, nor when
// it sits anywhere else.
TEST_F(MappingFixture, AStoredRecordVouchesForABindingItsBookmarkCannotTellAbout)
{
    struct Case {
        const char* name;
        const char* recordPath;
        const char* writtenFor;
        bool originalThere;
        bool bound;
    };
    for (const auto& testCase : { Case { "record here", "/moved.txt", "/before.txt", false, true },
             Case { "moved away from the record", "/before.txt", "/before.txt", false, true },
             Case { "a copy beside its original", "/before.txt", "/before.txt", true, false },
             Case { "record elsewhere", "/elsewhere.txt", "/before.txt", false, false } }) {
        SCOPED_TRACE(testCase.name);
        store = std::make_shared<InMemoryFileStore>();
        ExtendedAttributeFileReferenceMapping vouched { store, Platform::ExtendedAttributes::system(), ownChanges };
        stored(42, testCase.recordPath);
        writeFile(cloud + "/moved.txt", "m");
        ::unlink((cloud + "/before.txt").c_str());
        if (testCase.originalThere)
            writeFile(cloud + "/before.txt", "m");
        auto written = Platform::FileIdentity::of(cloud + "/moved.txt");
        ASSERT_TRUE(written);
        written->device += 1;
        written->birthTime.reset();
        const auto bookmark = written->bookmarkData();
        QVExtendedAttributes binding(42, pathHash(testCase.writtenFor), Platform::Data(bookmark.data(), bookmark.size()));
        ASSERT_TRUE(Platform::ExtendedAttributes::system()->setValue(cloud + "/moved.txt", extendedAttributeName(),
            binding.data().vector()));

        auto found = vouched.file("/moved.txt", cloudURL);

        EXPECT_EQ(found != nullptr, testCase.bound);
        EXPECT_EQ(hasAttribute("moved.txt"), testCase.bound);
    }
}

// Proves a second name of a bound file (a hard link: the bookmark leads
// there too) is not the item moved while the record's name is still that
// file, and leaves the attribute, which is the other name's, in place;
// where the record's name is gone the item moved, other names or not.
TEST_F(MappingFixture, ASecondNameOfABoundFileIsNotTheItemMoved)
{
    struct Case {
        const char* name;
        const char* secondName;
        bool recordNameKept;
        bool bound;
    };
    for (const auto& testCase : { Case { "a hard link beside it", "link.txt", true, false },
             Case { "moved, its other name outside", "../outside.txt", false, true },
             Case { "moved, its other name beside", "link.txt", false, true } }) {
        SCOPED_TRACE(testCase.name);
        store = std::make_shared<InMemoryFileStore>();
        ExtendedAttributeFileReferenceMapping fresh { store, Platform::ExtendedAttributes::system(), ownChanges };
        for (const char* name : { "a.txt", "link.txt", "moved.txt" })
            ::unlink((cloud + "/" + name).c_str());
        ::unlink((sandbox / "outside.txt").c_str());
        writeFile(cloud + "/a.txt", "a");
        fresh.addReference(*stored(42, "/a.txt"), cloudURL);
        ASSERT_EQ(::link((cloud + "/a.txt").c_str(), (cloud + "/" + testCase.secondName).c_str()), 0);
        std::string asked = "/link.txt";
        if (!testCase.recordNameKept) {
            ASSERT_EQ(::rename((cloud + "/a.txt").c_str(), (cloud + "/moved.txt").c_str()), 0);
            asked = "/moved.txt";
        }

        auto found = fresh.file(asked, cloudURL);

        EXPECT_EQ(found != nullptr, testCase.bound);
        EXPECT_TRUE(hasAttribute(asked.substr(1)));
        if (testCase.recordNameKept)
            EXPECT_NE(fresh.file("/a.txt", cloudURL), nullptr);
    }
}

// Proves a file with a local id writes nothing.
TEST_F(MappingFixture, LocalIdsAreNotWritten)
{
    writeFile(cloud + "/a.txt", "a");
    mapping.addReference(*item("/a.txt"), cloudURL);
    EXPECT_FALSE(hasAttribute("a.txt"));
}

// Proves an id the stored state does not know finds nothing and leaves the attribute.
TEST_F(MappingFixture, UnknownIdKeepsTheAttribute)
{
    writeFile(cloud + "/a.txt", "a");
    mapping.addReference(*item("/a.txt", "", SyncFileID::remote(77)), cloudURL);

    EXPECT_EQ(mapping.file("/a.txt", cloudURL), nullptr);
    EXPECT_TRUE(hasAttribute("a.txt"));
}

// Proves a path that would leave the cloud folder binds nothing and finds nothing.
TEST_F(MappingFixture, PathsOutsideTheFolderAreRefused)
{
    writeFile(sandbox / "outside.txt", "o");
    auto file = stored(5, "/../outside.txt");

    mapping.addReference(*file, cloudURL);
    EXPECT_FALSE(Platform::ExtendedAttributes::system()->value(sandbox / "outside.txt", extendedAttributeName())
                     .value_or(std::nullopt)
                     .has_value());
    EXPECT_EQ(mapping.file("/../outside.txt", cloudURL), nullptr);
}

// Proves addReferences binds every file of a sequence, skipping null pointers.
TEST_F(MappingFixture, AddReferencesBindsEachFile)
{
    writeFile(cloud + "/a", "a");
    ASSERT_EQ(::mkdir((cloud + "/Docs").c_str(), 0755), 0);
    std::vector<FileRef> files { stored(1, "/a"), nullptr, stored(2, "/Docs/") };

    mapping.addReferences(files, cloudURL);

    EXPECT_EQ(mapping.file("/a", cloudURL)->syncFileID(), SyncFileID::remote(1));
    EXPECT_EQ(mapping.file("/Docs/", cloudURL)->syncFileID(), SyncFileID::remote(2));
}

// Proves a file system without user attributes binds nothing and finds nothing, without failing.
TEST_F(MappingFixture, FileSystemWithoutAttributes)
{
    writeFile(cloud + "/a.txt", "a");
    ExtendedAttributeFileReferenceMapping plain(store, std::make_shared<Platform::UnsupportedExtendedAttributes>());
    auto file = stored(3, "/a.txt");

    plain.addReference(*file, cloudURL);
    EXPECT_EQ(plain.file("/a.txt", cloudURL), nullptr);
    EXPECT_FALSE(hasAttribute("a.txt"));
}
