/*
 * Helpers shared by the sync engine tests: they turn a run's events into comparable text, build
 * listing entries for the server double, and check that disk, server and store agree and that a
 * further run does nothing. Paths are compared after Unicode precomposition and sorting, so
 * composed and decomposed spellings of one name match and order does not matter.
 */
#include "Sync/Tests/SyncEngineTestSupport.hpp"

#include "Platform/Foundation/Digest.hpp"
#include "Platform/Foundation/Unicode.hpp"

#include <algorithm>

namespace Sync::Testing {

namespace {

// Takes the paths by value, so the caller's list keeps its own spelling and order.
std::vector<std::string> precomposedSorted(std::vector<std::string> paths)
{
    for (auto& path : paths) {
        path = Platform::precomposed(path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

std::vector<std::string> changesWith(const TestCloud::RunResult& run, SyncEvent::Kind kind)
{
    std::vector<std::string> changes;
    for (const auto& [event, change] : run.events) {
        if (event.kind() == kind) {
            changes.push_back(change.description());
        }
    }
    return changes;
}

std::vector<std::string> errorsOf(const TestCloud::RunResult& run)
{
    std::vector<std::string> errors;
    for (const auto& [event, change] : run.events) {
        if (event.isError()) {
            errors.push_back(change.description() + ": " + event.error()->description());
        }
    }
    return errors;
}

std::shared_ptr<RemoteFile> listingEntry(std::int64_t id, std::int64_t parentID, std::string path,
    const std::string& content)
{
    RemoteFile::Fields fields;
    fields.id = id;
    fields.parentID = parentID;
    // Only paths longer than one character that end in "/" are folders, so a lone "/" stays a
    // file; for "/F/" the name becomes "/F" and the file name "F".
    const bool folder = path.size() > 1 && path.ends_with('/');
    auto name = folder ? path.substr(0, path.size() - 1) : path;
    // With no "/" in the name, rfind gives npos and npos + 1 wraps to 0, so the whole name is
    // kept.
    fields.fileName = name.substr(name.rfind('/') + 1);
    fields.path = std::move(path);
    fields.type = folder ? FileType::folder() : FileType::file("text/plain");
    fields.fileHash = folder ? std::string() : Platform::sha1Hex(content);
    fields.lastModifiedDate = Platform::Date::fromWholeSecondsSince1970(1'760'000'000);
    fields.etag = "odd-" + std::to_string(id);
    return std::make_shared<RemoteFile>(std::move(fields));
}

void expectInStep(const TestCloud& cloud)
{
    const auto disk = precomposedSorted(cloud.diskPaths());
    EXPECT_EQ(disk, precomposedSorted(cloud.server->paths()));
    EXPECT_EQ(disk, precomposedSorted(cloud.storedPaths()));
    // Walks the disk's own spellings so readFile finds them; folders skip the content check but
    // must still read up to date.
    for (const auto& path : cloud.diskPaths()) {
        if (!path.ends_with('/')) {
            EXPECT_EQ(cloud.readFile(path), cloud.server->contentAt(path)) << path;
        }
        EXPECT_EQ(cloud.status(path), FileSyncStatus::upToDate) << path;
    }
}

void expectIdle(TestCloud& cloud)
{
    // Counts are cleared first so only this run's calls are checked.
    cloud.server->resetCounts();
    auto run = cloud.sync();
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(changesWith(run, SyncEvent::Kind::Started), std::vector<std::string>());
    EXPECT_EQ(cloud.server->mutationCount(), 0);
    EXPECT_EQ(cloud.server->callCount(InMemorySyncServer::Call::download), 0);
}

void expectPathsLike(const std::vector<std::string>& paths, const std::vector<std::string>& patterns)
{
    ASSERT_EQ(paths.size(), patterns.size()) << ::testing::PrintToString(paths);
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const auto& expected = patterns[index];
        const auto star = expected.find('*');
        // Only the first "*" is a wildcard; the length check stops prefix and suffix from
        // overlapping, so "ab*ba" rejects "aba" (3 < 4) but accepts "abba".
        EXPECT_TRUE(star == std::string::npos ? paths[index] == expected
                : paths[index].size() >= expected.size() - 1 && paths[index].starts_with(expected.substr(0, star))
                    && paths[index].ends_with(expected.substr(star + 1)))
            << paths[index];
    }
}

} // namespace Sync::Testing
