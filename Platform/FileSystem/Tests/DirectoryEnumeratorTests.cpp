#include "Platform/FileSystem/DirectoryEnumerator.hpp"

#include "Platform/FileSystem/Tests/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace Platform;
using namespace Platform::Testing;

namespace {

struct Walk {
    std::vector<DirectoryEntry> entries;
    std::vector<EnumerationError> errors;

    std::vector<std::string> relativePaths() const
    {
        std::vector<std::string> paths;
        for (auto const& entry : entries) {
            paths.push_back(entry.relativePath);
        }
        return paths;
    }
};

Walk walk(const std::string& root)
{
    Walk result;
    auto enumerator =
        DirectoryEnumerator::open(root, [&result](const EnumerationError& error) { result.errors.push_back(error); });
    EXPECT_TRUE(enumerator.has_value());
    while (auto entry = enumerator->next()) {
        result.entries.push_back(*entry);
    }
    return result;
}

// Runs the walk in its own program as the unprivileged user, which root is
// not: root reads and enters every folder whatever its permissions.
std::string walkAsNobody(const std::string& root)
{
    std::string const command = "setpriv --reuid=nobody --regid=nogroup --clear-groups " WALK_TOOL " '" + root + "' 2>&1";
    std::FILE* output = ::popen(command.c_str(), "r");
    EXPECT_NE(output, nullptr);
    std::string text;
    char buffer[4096];
    while (std::size_t const count = std::fread(buffer, 1, sizeof buffer, output)) {
        text.append(buffer, count);
    }
    EXPECT_EQ(::pclose(output), 0) << text;
    return text;
}

std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

}  // namespace

// Proves the walk is pre-order, sorted by name byte for byte in every directory, includes hidden items and
// gives paths relative to the root with a leading slash.
TEST(DirectoryEnumeratorTests, WalksPreOrderSortedWithHiddenItems)
{
    TemporaryDirectory root;
    ::mkdir((root / "b").c_str(), 0755);
    ::mkdir((root / "b/inner").c_str(), 0755);
    writeFile(root / "b/inner/deep.txt", "x");
    writeFile(root / "b/Z.txt", "");
    writeFile(root / "a.txt", "a");
    writeFile(root / ".hidden", "h");
    writeFile(root / "B.txt", "");

    auto const result = walk(root.path());

    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.relativePaths(), (std::vector<std::string>{"/.hidden", "/B.txt", "/a.txt", "/b", "/b/Z.txt",
                                                                "/b/inner", "/b/inner/deep.txt"}));
    auto const& deep = result.entries.back();
    EXPECT_EQ(deep.name, "deep.txt");
    EXPECT_EQ(deep.path, root / "b/inner/deep.txt");
    EXPECT_EQ(deep.depth, 3);
    EXPECT_TRUE(deep.status.isRegularFile());
    EXPECT_EQ(deep.status.size, 1u);
    EXPECT_TRUE(result.entries[3].status.isDirectory());
}

// Proves an empty folder yields nothing, and that a missing root or a file as root is an error up front.
TEST(DirectoryEnumeratorTests, EmptyMissingAndFileRoots)
{
    TemporaryDirectory root;
    EXPECT_TRUE(walk(root.path()).entries.empty());

    auto missing = DirectoryEnumerator::open(root / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, FileSystemErrorCode::notFound);

    writeFile(root / "file", "");
    auto file = DirectoryEnumerator::open(root / "file");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().code, FileSystemErrorCode::notADirectory);
}

// Proves symbolic links are reported as links and never followed, while a root that is itself a link is
// entered and the relative paths stay lexical (under the name the walk was given).
TEST(DirectoryEnumeratorTests, ReportsLinksWithoutFollowingThem)
{
    TemporaryDirectory outside;
    writeFile(outside / "secret.txt", "s");
    TemporaryDirectory root;
    ::mkdir((root / "cloud").c_str(), 0755);
    ASSERT_EQ(::symlink(outside.path().c_str(), (root / "cloud/link").c_str()), 0);
    ASSERT_EQ(::symlink((root / "cloud").c_str(), (root / "cloud-link").c_str()), 0);

    auto const result = walk(root / "cloud-link");

    ASSERT_EQ(result.relativePaths(), std::vector<std::string>{"/link"});
    EXPECT_TRUE(result.entries[0].status.isSymbolicLink());
    EXPECT_EQ(result.entries[0].path, root / "cloud-link/link");
}

// Proves a name that is not valid UTF-8 is flagged, and a directory with such a name is not descended into.
TEST(DirectoryEnumeratorTests, FlagsInvalidUTF8Names)
{
    TemporaryDirectory root;
    std::string const badDirectory = root / "bad\xff";
    ::mkdir(badDirectory.c_str(), 0755);
    writeFile(badDirectory + "/inside.txt", "");
    writeFile(root / "caf\xc3\xa9.txt", "");
    writeFile(root / "over\xc0\xaflong", "");

    auto const result = walk(root.path());

    ASSERT_EQ(result.entries.size(), 3u);
    EXPECT_FALSE(result.entries[0].hasValidName);  // "bad\xff"; its content is not listed
    EXPECT_TRUE(result.entries[1].hasValidName);   // "café.txt"
    EXPECT_FALSE(result.entries[2].hasValidName);  // an overlong "/"
}

namespace {

// What a walk of a folder holding "a/old" and "b" returned after "/a", and
// what it reported, when `change` altered the folder after "/a" was listed and
// before it was entered.
struct WalkAfterAChange {
    std::vector<std::string> rest;
    std::vector<EnumerationError> errors;
};

WalkAfterAChange walkChangedAfterTheFirstFolder(const TemporaryDirectory& root,
                                                const std::function<void()>& change)
{
    ::mkdir((root / "a").c_str(), 0755);
    writeFile(root / "a/old", "");
    writeFile(root / "b", "");

    WalkAfterAChange walk;
    auto enumerator = DirectoryEnumerator::open(root.path(), [&](const EnumerationError& error) { walk.errors.push_back(error); });
    EXPECT_TRUE(enumerator.has_value());
    auto first = enumerator ? enumerator->next() : std::nullopt;
    if (!first || first->relativePath != "/a") {
        ADD_FAILURE() << "the walk did not begin with /a";
        return walk;
    }
    change();
    while (auto entry = enumerator->next()) {
        walk.rest.push_back(entry->relativePath);
    }
    return walk;
}

// Expects the walk to have reported "/a" as not found and gone on with "/b".
void expectTheFirstFolderGone(const WalkAfterAChange& walk)
{
    EXPECT_EQ(walk.rest, std::vector<std::string>{"/b"});
    ASSERT_EQ(walk.errors.size(), 1u);
    EXPECT_EQ(walk.errors[0].error.code, FileSystemErrorCode::notFound);
    EXPECT_EQ(walk.errors[0].relativePath, "/a");
}

}  // namespace

// Proves a directory that vanishes after it was listed is reported as not found and the walk goes on.
TEST(DirectoryEnumeratorTests, SkipsItemsThatVanishDuringTheWalk)
{
    TemporaryDirectory root;
    expectTheFirstFolderGone(walkChangedAfterTheFirstFolder(root, [&] { std::filesystem::remove_all(root / "a"); }));
}

// Proves skipDescendants leaves out the contents of the directory just returned.
TEST(DirectoryEnumeratorTests, SkipsDescendantsOnRequest)
{
    TemporaryDirectory root;
    ::mkdir((root / "a").c_str(), 0755);
    writeFile(root / "a/inside", "");
    writeFile(root / "b", "");

    auto enumerator = DirectoryEnumerator::open(root.path());
    ASSERT_TRUE(enumerator.has_value());
    std::vector<std::string> seen;
    while (auto entry = enumerator->next()) {
        seen.push_back(entry->relativePath);
        if (entry->status.isDirectory()) {
            enumerator->skipDescendants();
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"/a", "/b"}));
}

// Proves an unreadable subdirectory is listed, reported once as an error, and the walk goes on. Root reads
// everything, so as root the walk runs in a child process that has dropped to an unprivileged user.
TEST(DirectoryEnumeratorTests, ReportsUnreadableDirectoryAndGoesOn)
{
    TemporaryDirectory root;
    ::chmod(root.path().c_str(), 0755);
    ::mkdir((root / "locked").c_str(), 0755);
    writeFile(root / "locked/hidden", "");
    writeFile(root / "z.txt", "");
    ::chmod((root / "locked").c_str(), 0);

    auto const describe = [&root] {
        auto const result = walk(root.path());
        std::string text;
        for (auto const& path : result.relativePaths()) {
            text += path + ";";
        }
        for (auto const& error : result.errors) {
            text += "error:" + error.relativePath + ":" + std::to_string(error.error.systemError) + ";";
        }
        return text;
    };
    std::string observed;
    if (::geteuid() != 0) {
        observed = describe();
    } else {
        int pipeDescriptors[2];
        ASSERT_EQ(::pipe(pipeDescriptors), 0);
        pid_t const child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeDescriptors[0]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(2);
            }
            std::string const text = describe();
            [[maybe_unused]] auto const written = ::write(pipeDescriptors[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(pipeDescriptors[1]);
        char buffer[4096];
        ssize_t count = 0;
        while ((count = ::read(pipeDescriptors[0], buffer, sizeof buffer)) > 0) {
            observed.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(pipeDescriptors[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    ::chmod((root / "locked").c_str(), 0755);
    EXPECT_EQ(observed, "/locked;/z.txt;error:/locked:" + std::to_string(EACCES) + ";");
}

// Proves a folder that is replaced by a link after it was listed is reported as an error and the walk does
// not follow the link out of the tree.
TEST(DirectoryEnumeratorTests, DoesNotFollowAFolderSwappedForALink)
{
    TemporaryDirectory outside;
    writeFile(outside / "secret.txt", "s");
    TemporaryDirectory root;

    auto const walk = walkChangedAfterTheFirstFolder(root, [&] {
        std::filesystem::remove_all(root / "a");
        ASSERT_EQ(::symlink(outside.path().c_str(), (root / "a").c_str()), 0);
    });

    EXPECT_EQ(walk.rest, std::vector<std::string>{"/b"});
    ASSERT_EQ(walk.errors.size(), 1u);
    EXPECT_EQ(walk.errors[0].relativePath, "/a");
    EXPECT_EQ(walk.errors[0].path, root / "a");
}

// Proves a folder replaced by another folder after it was listed reads as gone rather than as the listed
// folder with the other one's contents.
TEST(DirectoryEnumeratorTests, ReportsAFolderReplacedAfterItWasListedAsGone)
{
    TemporaryDirectory root;
    expectTheFirstFolderGone(walkChangedAfterTheFirstFolder(root, [&] {
        std::filesystem::rename(root / "a", root / "0-old");
        ::mkdir((root / "a").c_str(), 0755);
        writeFile(root / "a/new", "");
    }));
}

// Proves that in a folder that can be listed but not entered every item is reported as an error (not left
// out), and that a root that cannot be listed is reported under the empty relative path.
TEST(DirectoryEnumeratorTests, ReportsItemsOfAFolderThatCannotBeEntered)
{
    TemporaryDirectory root(std::string("/tmp"));
    ::chmod(root.path().c_str(), 0755);
    ::mkdir((root / "listable").c_str(), 0755);
    writeFile(root / "listable/a", "");
    ::mkdir((root / "listable/sub").c_str(), 0755);
    writeFile(root / "listable/sub/deeper", "");
    writeFile(root / "z.txt", "");
    ::chmod((root / "listable").c_str(), 0644);

    std::string const observed = walkAsNobody(root.path());
    ::chmod((root / "listable").c_str(), 0755);
    std::string const denied = std::to_string(EACCES);
    EXPECT_EQ(observed, "/listable\n/z.txt\nerror:/listable/a:" + denied + "\nerror:/listable/sub:" + denied + "\n");

    ::chmod(root.path().c_str(), 0311);
    std::string const unlistedRoot = walkAsNobody(root.path());
    ::chmod(root.path().c_str(), 0755);
    EXPECT_EQ(unlistedRoot, "error::" + denied + "\n");
}

// Proves the walk closes every descriptor it opened, when it runs to the end and when it is dropped midway
// inside nested folders.
TEST(DirectoryEnumeratorTests, ClosesItsDescriptors)
{
    TemporaryDirectory root;
    ::mkdir((root / "a").c_str(), 0755);
    ::mkdir((root / "a/b").c_str(), 0755);
    ::mkdir((root / "a/b/c").c_str(), 0755);
    writeFile(root / "a/b/c/file", "");
    writeFile(root / "a/b/c/more", "");
    std::size_t const before = openDescriptors();
    {
        auto enumerator = DirectoryEnumerator::open(root.path());
        ASSERT_TRUE(enumerator.has_value());
        for (int step = 0; step < 4; ++step) {
            ASSERT_TRUE(enumerator->next().has_value());
        }
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(walk(root.path()).entries.size(), 5u);
    EXPECT_EQ(openDescriptors(), before);
}

namespace {

Walk walkWith(const std::string& root, DirectoryEnumerator::Options options,
              const std::function<bool(const DirectoryEntry&)>& skip = {})
{
    Walk result;
    auto enumerator = DirectoryEnumerator::open(
        root, [&result](const EnumerationError& error) { result.errors.push_back(error); }, std::move(options));
    EXPECT_TRUE(enumerator.has_value());
    while (auto entry = enumerator->next()) {
        if (skip && skip(*entry)) {
            enumerator->skipDescendants();
        }
        result.entries.push_back(*entry);
    }
    return result;
}

// Everything a walk said, in its order: each item with its depth, kind, size and name's validity, each error.
std::vector<std::string> described(const Walk& walk)
{
    std::vector<std::string> lines;
    for (auto const& entry : walk.entries) {
        lines.push_back(entry.relativePath + " " + entry.path + " " + entry.name + " " + std::to_string(entry.depth) +
                        " " + std::to_string(static_cast<int>(entry.status.kind)) + " " +
                        std::to_string(entry.status.size) + " " + std::to_string(entry.status.inode) +
                        (entry.hasValidName ? "" : " invalid"));
    }
    for (auto const& error : walk.errors) {
        lines.push_back("error " + error.path + " " + error.relativePath + " " + std::to_string(error.error.systemError));
    }
    return lines;
}

// A tree with many folders at several depths, wide and narrow, with files, links, hidden and invalid names.
void makeBusyTree(const TemporaryDirectory& root)
{
    for (int top = 0; top < 24; ++top) {
        auto const folder = root / ("folder" + std::to_string(top));
        ::mkdir(folder.c_str(), 0755);
        for (int file = 0; file < top % 7; ++file) {
            writeFile(folder + "/file" + std::to_string(file), std::string(static_cast<std::size_t>(file), 'x'));
        }
        for (int sub = 0; sub < top % 4; ++sub) {
            auto const inner = folder + "/sub" + std::to_string(sub);
            ::mkdir(inner.c_str(), 0755);
            writeFile(inner + "/.hidden", "h");
            if (sub == 2) {
                ::mkdir((inner + "/deeper").c_str(), 0755);
                ::mkdir((inner + "/deeper/deepest").c_str(), 0755);
                writeFile(inner + "/deeper/deepest/leaf", "leaf");
            }
        }
        if (top % 5 == 0) {
            ::symlink(folder.c_str(), (folder + "/loop-link").c_str());
            ::mkdir((folder + "/bad\xff").c_str(), 0755);
            writeFile(folder + "/bad\xff/never", "");
        }
    }
    writeFile(root / "top.txt", "top");
}

}  // namespace

// Proves the walk on several threads returns exactly what the walk on one does, in the same order, at every
// depth, and that folders it reads ahead are entered relative to their parents as on one thread.
TEST(DirectoryEnumeratorTests, WalksOnSeveralThreadsAsOnOne)
{
    TemporaryDirectory root;
    makeBusyTree(root);

    auto const alone = described(walkWith(root.path(), {}));
    ASSERT_GT(alone.size(), 100u);
    for (unsigned threads : {2u, 4u, 8u}) {
        for (int round = 0; round < 5; ++round) {
            EXPECT_EQ(described(walkWith(root.path(), {.threads = threads, .descend = {}})), alone) << threads << " threads";
        }
    }
}

// Proves a tree larger than what the threads may hold listed ahead of the caller is still walked whole and in
// order: threads held back resume as the caller takes listings, and the caller lists what nobody has.
TEST(DirectoryEnumeratorTests, WalksATreeLargerThanItsReadAheadAsOnOneThread)
{
    TemporaryDirectory root;
    for (int top = 0; top < 40; ++top) {
        auto const folder = root / ("wide" + std::to_string(top));
        ::mkdir(folder.c_str(), 0755);
        for (int sub = 0; sub < 4; ++sub) {
            auto const inner = folder + "/sub" + std::to_string(sub);
            ::mkdir(inner.c_str(), 0755);
            for (int file = 0; file < 40; ++file) {
                writeFile(inner + "/f" + std::to_string(file), "");
            }
        }
    }

    auto const alone = described(walkWith(root.path(), {}));
    ASSERT_GT(alone.size(), 6000u);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(described(walkWith(root.path(), {.threads = 4, .descend = {}})), alone);
    }
}

// Proves a folder the caller declines is neither entered nor read, on one thread and on several, and that
// skipping a folder on several threads leaves out what was read below it.
TEST(DirectoryEnumeratorTests, EntersNoFolderItIsToldNotTo)
{
    TemporaryDirectory root;
    makeBusyTree(root);
    auto const notFolder3 = [](std::string_view name) { return name != "folder3" && name != "deeper"; };
    auto const skipFolder3 = [](const DirectoryEntry& entry) {
        return entry.name == "folder3" || entry.name == "deeper";
    };

    auto const skipped = described(walkWith(root.path(), {}, skipFolder3));
    ASSERT_EQ(std::ranges::count_if(skipped, [](auto const& line) { return line.starts_with("/folder3/"); }), 0);
    ASSERT_EQ(std::ranges::count_if(skipped, [](auto const& line) { return line.find("/deeper/") != std::string::npos; }), 0);
    ASSERT_EQ(std::ranges::count_if(skipped, [](auto const& line) { return line.starts_with("/folder3 "); }), 1);
    for (unsigned threads : {1u, 4u}) {
        EXPECT_EQ(described(walkWith(root.path(), {.threads = threads, .descend = notFolder3})), skipped) << threads;
        EXPECT_EQ(described(walkWith(root.path(), {.threads = threads, .descend = {}}, skipFolder3)), skipped) << threads;
    }
}

// Proves the walk on several threads reports a root that vanished before it was entered as the walk on one
// does: under the root's own path and the empty relative path.
TEST(DirectoryEnumeratorTests, ReportsAVanishedRootOnSeveralThreads)
{
    TemporaryDirectory parent;
    auto const root = parent / "root";
    std::vector<std::vector<std::string>> walks;
    for (unsigned threads : {1u, 4u}) {
        ::mkdir(root.c_str(), 0755);
        Walk walked;
        auto enumerator = DirectoryEnumerator::open(
            root, [&walked](const EnumerationError& error) { walked.errors.push_back(error); }, {.threads = threads, .descend = {}});
        ASSERT_TRUE(enumerator.has_value());
        ::rmdir(root.c_str());
        EXPECT_FALSE(enumerator->next().has_value());
        ASSERT_EQ(walked.errors.size(), 1u) << threads;
        EXPECT_EQ(walked.errors[0].relativePath, "");
        EXPECT_EQ(walked.errors[0].error.code, FileSystemErrorCode::notFound);
        walks.push_back(described(walked));
    }
    EXPECT_EQ(walks[0], walks[1]);
}

// Proves the walk on several threads closes every descriptor it opened, run to its end or dropped midway,
// and gives its threads back.
TEST(DirectoryEnumeratorTests, ClosesItsDescriptorsOnSeveralThreads)
{
    TemporaryDirectory root;
    makeBusyTree(root);
    std::size_t const before = openDescriptors();
    for (int steps : {0, 1, 3, 40}) {
        auto enumerator = DirectoryEnumerator::open(root.path(), [](const EnumerationError&) {}, {.threads = 4, .descend = {}});
        ASSERT_TRUE(enumerator.has_value());
        for (int step = 0; step < steps; ++step) {
            ASSERT_TRUE(enumerator->next().has_value());
        }
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_FALSE(walkWith(root.path(), {.threads = 4, .descend = {}}).entries.empty());
    EXPECT_EQ(openDescriptors(), before);
}
