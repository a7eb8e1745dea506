/*
 * Exercises the query layer of Database against a fresh file for each test: lookups by key and by
 * column, replacing adds, counted updates and removals inside write transactions, literal prefix
 * matching, membership lists larger than one statement's variable limit, and refusal of column
 * names that are not plain identifiers. The fixture opens the database in SetUp and owns it for
 * the test. addStatuses writes a batch in one transaction, and pathsWithPrefix turns a prefix,
 * optionally narrowed to one status, into the list of matching paths.
 */
#include "Platform/Database/Database.hpp"
#include "Platform/Database/Tests/TestObjects.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Platform;
using namespace Platform::DatabaseTesting;

namespace {

// The status table under a key name that would reach SQL as written.
struct StatusUnderUnusableKey {
    std::string filePath;
    std::int64_t status = 0;

    // A real table name, so only the key name below can make a read by key fail.
    static constexpr std::string_view objectTypeName = "FileStatus";
    static constexpr auto properties()
    {
        // The first property serves as the key, and its name carries a quote and spaces, so it is
        // no plain identifier.
        return std::tuple {DatabaseProperty {"filePath\" OR 1=1 --", &StatusUnderUnusableKey::filePath},
            DatabaseProperty {"status", &StatusUnderUnusableKey::status}};
    }
};

class DatabaseQueryTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT inside SetUp ends the test before its body runs, so every test body can
        // dereference m_database.
        auto opened = Database::open(testConfiguration(m_directory));
        ASSERT_TRUE(opened) << opened.error().description();
        m_database.emplace(std::move(*opened));
    }

    // All rows go in one write transaction; the first failing add returns its error, which rolls
    // back the rows added before it. ASSERT in this void helper only leaves the helper, so the
    // calling test goes on.
    void addStatuses(const std::vector<StoredStatus>& rows)
    {
        auto written = m_database->write([&]() -> std::expected<void, DatabaseError> {
            for (const auto& row : rows) {
                if (auto added = m_database->add(row); !added)
                    return added;
            }
            return {};
        });
        ASSERT_TRUE(written) << written.error().description();
    }

    std::vector<std::string> pathsWithPrefix(const std::string& prefix, std::optional<std::int64_t> status = {})
    {
        auto query = DatabaseQuery::hasPrefix("filePath", prefix);
        // Both conditions must hold: with status 0, "/c/a" keeps only the rows under that prefix
        // whose status is 0.
        if (status)
            query = query && DatabaseQuery::equal("status", *status);
        auto rows = m_database->objects<StoredStatus>(query);
        // EXPECT rather than ASSERT, so a failed read is reported and then yields an empty list
        // instead of leaving the helper without a value.
        EXPECT_TRUE(rows) << rows.error().description();
        std::vector<std::string> paths;
        for (const auto& row : rows.value_or(std::vector<StoredStatus> {}))
            paths.push_back(row.filePath);
        return paths;
    }

    // Declared before m_database, so it is destroyed after it: the database closes before its
    // directory is removed.
    TemporaryDirectory m_directory;
    std::optional<Database> m_database;
};

} // namespace

TEST_F(DatabaseQueryTests, primaryKeyColumnAndUpsert)
{
    // Lookups by key and by column find exactly the matching rows; add replaces the row with the same key.
    addStatuses({{"/b", 1}, {"/a", 2}, {"/c", 1}});
    // Same key "/a" again: the row is replaced, so the count stays 3 and its status becomes 0.
    addStatuses({{"/a", 0}});

    auto a = m_database->object<StoredStatus>(std::string("/a"));
    ASSERT_TRUE(a && a->has_value());
    EXPECT_EQ((*a)->status, 0);
    // A missing key is a successful read holding no value, not an error.
    EXPECT_FALSE(m_database->object<StoredStatus>(std::string("/A"))->has_value()) << "keys are case-sensitive";
    EXPECT_EQ(*m_database->count<StoredStatus>(), 3);

    auto syncing = m_database->objects<StoredStatus>(DatabaseQuery::equal("status", std::int64_t {1}));
    ASSERT_TRUE(syncing);
    EXPECT_EQ(*syncing, (std::vector<StoredStatus> {{"/b", 1}, {"/c", 1}}));
    // The second argument limits the rows read, here to 2 of the 3.
    EXPECT_EQ(m_database->objects<StoredStatus>(DatabaseQuery::all(), 2)->size(), 2u);

    auto updated = m_database->write([&]() -> std::expected<void, DatabaseError> {
        auto changed = m_database->update<StoredStatus>("status", std::int64_t {0},
            DatabaseQuery::equal("status", std::int64_t {1}));
        if (!changed)
            return std::unexpected(changed.error());
        // "/b" and "/c" had status 1, so exactly 2 rows change.
        EXPECT_EQ(*changed, 2);
        auto removed = m_database->remove<StoredStatus>(std::string("/b"));
        EXPECT_TRUE(removed && *removed);
        auto again = m_database->remove<StoredStatus>(std::string("/b"));
        // A second remove of the same key succeeds but reports that nothing was removed.
        EXPECT_TRUE(again && !*again);
        return {};
    });
    ASSERT_TRUE(updated);
    EXPECT_FALSE(*m_database->exists<StoredStatus>(DatabaseQuery::equal("status", std::int64_t {1})));
    // Left are "/a" and "/c", both now with status 0.
    EXPECT_EQ(*m_database->count<StoredStatus>(), 2);
}

TEST_F(DatabaseQueryTests, prefixIsLiteralCaseSensitiveAndStopsAtTheSeparator)
{
    // "%" and "_" in a prefix match only themselves, letter case counts, and a folder prefix with "/" excludes siblings.
    addStatuses({{"/c/%", 1}, {"/c/%x", 1}, {"/c/abc", 1}, {"/c/_", 1}, {"/c/a_c", 1}, {"/c/A/x", 1},
        {"/c/a/x", 1}, {"/c/ab", 1}, {"/c/a", 0}, {"/c/ä/x", 1}, {"/d/a/x", 1}});

    // "%" is no wildcard here: "/c/abc" and "/c/_" are not matched.
    EXPECT_EQ(pathsWithPrefix("/c/%"), (std::vector<std::string> {"/c/%", "/c/%x"}));
    EXPECT_EQ(pathsWithPrefix("/c/_"), (std::vector<std::string> {"/c/_"}));
    // "_" matches only itself, so "/c/abc" drops out and "/c/a_c" stays.
    EXPECT_EQ(pathsWithPrefix("/c/a_"), (std::vector<std::string> {"/c/a_c"}));
    // The trailing "/" keeps out the sibling file "/c/a" and "/c/ab".
    EXPECT_EQ(pathsWithPrefix("/c/a/"), (std::vector<std::string> {"/c/a/x"}));
    EXPECT_EQ(pathsWithPrefix("/c/A/"), (std::vector<std::string> {"/c/A/x"}));
    EXPECT_EQ(pathsWithPrefix("/c/ä/"), (std::vector<std::string> {"/c/ä/x"}));
    EXPECT_EQ(pathsWithPrefix("/c/a", 0), (std::vector<std::string> {"/c/a"}));
    EXPECT_TRUE(pathsWithPrefix("/c/x").empty());
    // An empty prefix matches each of the 11 rows.
    EXPECT_EQ(pathsWithPrefix("").size(), 11u);
}

TEST_F(DatabaseQueryTests, membershipHandlesTenThousandKeysAndAwkwardText)
{
    // One membership query with 10,000 keys (more than SQLite's bound-variable limit) finds exactly the stored ones, quotes and control characters included.
    std::vector<StoredStatus> rows;
    // Stores the even indices 0 to 11998, 6000 rows, with status 1 for multiples of 4.
    for (int index = 0; index < 12000; index += 2)
        rows.push_back({"/f/" + std::to_string(index), index % 4 == 0 ? 1 : 2});
    rows.push_back({"/f/\"quoted\" \\ \n\t", 1});
    addStatuses(rows);

    std::vector<DatabaseValue> keys;
    for (int index = 0; index < 10000; ++index)
        keys.emplace_back("/f/" + std::to_string(index));
    keys.emplace_back(std::string("/f/\"quoted\" \\ \n\t"));
    auto found = m_database->objects<StoredStatus>(DatabaseQuery::isIn("filePath", keys));
    ASSERT_TRUE(found) << found.error().description();
    // Of the keys 0 to 9999, the 5000 even ones are stored, plus the quoted path: 5001.
    EXPECT_EQ(found->size(), 5001u);
    EXPECT_TRUE(std::any_of(found->begin(), found->end(),
        [](const StoredStatus& row) { return row.filePath == "/f/\"quoted\" \\ \n\t"; }));

    auto syncing = m_database->count<StoredStatus>(
        DatabaseQuery::isIn("filePath", keys) && DatabaseQuery::equal("status", std::int64_t {1}));
    ASSERT_TRUE(syncing);
    // Multiples of 4 below 10000 give 2500 rows with status 1, plus the quoted path with status 1:
    // 2501.
    EXPECT_EQ(*syncing, 2501);

    // An empty list is a valid query matching no row.
    auto empty = m_database->objects<StoredStatus>(DatabaseQuery::isIn("filePath", {}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    std::vector<DatabaseValue> ids {std::int64_t {3}, std::int64_t {5}};
    auto written = m_database->write([&]() -> std::expected<void, DatabaseError> {
        for (std::int64_t id = 1; id <= 5; ++id) {
            // Appending instead of "/" + to_string keeps g++ 12's false -Wrestrict quiet.
            std::string path = "/";
            path += std::to_string(id);
            if (auto added = m_database->add(StoredFile {id, path, {}}); !added)
                return added;
        }
        return {};
    });
    ASSERT_TRUE(written);
    // Integer keys work too: of files 1 to 5, ids 3 and 5 match.
    EXPECT_EQ(*m_database->count<StoredFile>(DatabaseQuery::isIn("remoteFileID", ids)), 2);
}

TEST_F(DatabaseQueryTests, unusableColumnsAndValuesAreRefused)
{
    // A column that is not a plain identifier, or bytes in a membership list, fail as invalidQuery instead of reaching SQL.
    auto injected = m_database->objects<StoredStatus>(DatabaseQuery::equal("status\" OR 1=1 --", std::int64_t {1}));
    ASSERT_FALSE(injected);
    EXPECT_EQ(injected.error().code(), DatabaseError::Code::invalidQuery);
    // A blob is refused inside a membership list even though the column exists.
    auto bytes = m_database->count<StoredStatus>(DatabaseQuery::isIn("filePath", {DatabaseBlob {1, 2}}));
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().code(), DatabaseError::Code::invalidQuery);
    // A read by key goes the same way when its type's key is no plain identifier.
    auto byKey = m_database->object<StatusUnderUnusableKey>(std::string("/a"));
    ASSERT_FALSE(byKey);
    EXPECT_EQ(byKey.error().code(), DatabaseError::Code::invalidQuery);
}
