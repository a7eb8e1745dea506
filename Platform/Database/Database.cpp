/*
 * Carries out the Database handle. Each handle owns one DatabaseConnection taken from
 * DatabaseConnectionPool and gives it back to the pool when destroyed or assigned over. Each query
 * is built as SQL text from names that pass isDatabaseIdentifier and are wrapped in double quotes,
 * plus a DatabaseQuery compiled into a WHERE clause and its bindings, and is run through the
 * connection's run. Writes require the connection's inWriteTransaction flag. beginWrite,
 * commitWrite and cancelWrite keep that flag in step with SQLite's autocommit state, and only a
 * successful commit tells DatabaseChangeMonitor under the connection's monitor key.
 */
#include "Platform/Database/Database.hpp"

#include "Platform/Database/DatabaseChangeMonitor.hpp"
#include "Platform/Database/DatabaseConnection.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <utility>

namespace Platform {

namespace {

// Every query method rejects a bad name with this same invalidQuery error, whichever name or query
// part caused it.
std::unexpected<DatabaseError> unusableQuery(std::string_view table)
{
    return std::unexpected(DatabaseError(DatabaseError::Code::invalidQuery,
        "unusable table, column or value in a query on " + std::string(table)));
}

// Both the table name and the query are checked before any SQL text is built from them.
std::expected<void, DatabaseError> checkTable(std::string_view table, const DatabaseQuery& query)
{
    if (!isDatabaseIdentifier(table) || !query.isValid())
        return unusableQuery(table);
    return {};
}

// No escaping happens here, so each name must pass isDatabaseIdentifier before reaching this. For
// example, quoted("files") yields "files" with the double quotes included.
std::string quoted(std::string_view name)
{
    return '"' + std::string(name) + '"';
}

} // namespace

Database::Database(std::unique_ptr<DatabaseConnection> connection)
    : m_impl(std::move(connection))
{
}

// Moving a unique_ptr leaves the source null, so the moved-from handle's destructor has nothing to
// give back.
Database::Database(Database&&) noexcept = default;

Database& Database::operator=(Database&& other) noexcept
{
    // The self-move check keeps the handle from giving its own connection back to the pool and
    // then taking an empty pointer.
    if (this != &other) {
        if (m_impl)
            DatabaseConnectionPool::checkIn(std::move(m_impl));
        m_impl = std::move(other.m_impl);
    }
    return *this;
}

Database::~Database()
{
    // A handle that was moved from holds null and returns nothing, so no connection is checked in
    // twice.
    if (m_impl)
        DatabaseConnectionPool::checkIn(std::move(m_impl));
}


std::expected<Database, DatabaseError> Database::open(const DatabaseConfiguration& configuration)
{
    // Any failure from the pool, whether cannotOpen, notADatabase or a schema mismatch, is passed
    // on unchanged.
    auto connection = DatabaseConnectionPool::checkOut(configuration);
    if (!connection)
        return std::unexpected(connection.error());
    return Database(std::move(*connection));
}

std::expected<void, DatabaseError> Database::removeFiles(const DatabaseConfiguration& configuration)
{
    // Pooled connections of this file are drained first, found by the same key the change monitor
    // uses for the file.
    DatabaseConnectionPool::drain(DatabaseChangeMonitor::keyFor(configuration.file));
    // The WAL first: with the main file gone first, a crash in between would
    // leave a WAL for whatever file is created next under that name.
    for (const char* suffix : {"-wal", "-shm", ""}) {
        std::error_code error;
        // For file "a.db" this removes "a.db-wal", then "a.db-shm", then "a.db".
        // filesystem::remove with an error_code reports a missing file by returning false without
        // setting the error, so missing files do not count as failures.
        std::filesystem::remove(configuration.file.string() + suffix, error);
        if (error)
            return std::unexpected(DatabaseError(DatabaseError::Code::cannotOpen,
                "cannot delete " + configuration.file.string() + suffix + ": " + error.message()));
    }
    return {};
}

DatabaseFactory Database::factory(DatabaseConfiguration configuration)
{
    // The configuration is captured by value, so every call of the factory opens a new handle of
    // its own.
    return [configuration = std::move(configuration)] { return Database::open(configuration); };
}

const DatabaseConfiguration& Database::configuration() const
{
    // Like every member below, this dereferences m_impl, so it must only be called on a handle
    // that has not been moved from.
    return m_impl->configuration;
}

bool Database::isInWriteTransaction() const
{
    return m_impl->inWriteTransaction;
}

std::expected<void, DatabaseError> Database::beginWrite()
{
    // The flag is tested before any SQL runs, so nesting reports transactionMisuse and not an
    // error from SQLite.
    if (m_impl->inWriteTransaction)
        return std::unexpected(
            DatabaseError(DatabaseError::Code::transactionMisuse, "beginWrite inside a write transaction"));
    // The flag is set only after BEGIN succeeds, so a busy failure leaves the handle outside any
    // transaction.
    if (auto begun = m_impl->run("BEGIN IMMEDIATE", {}); !begun)
        return begun;
    m_impl->inWriteTransaction = true;
    return {};
}

std::expected<void, DatabaseError> Database::commitWrite()
{
    if (!m_impl->inWriteTransaction)
        return std::unexpected(
            DatabaseError(DatabaseError::Code::transactionMisuse, "commitWrite without a write transaction"));
    auto committed = m_impl->run("COMMIT", {});
    if (!committed) {
        // A failed COMMIT may leave the transaction open; never leave it
        // half-done for the next caller of this handle.
        if (!sqlite3_get_autocommit(m_impl->connection))
            sqlite3_exec(m_impl->connection, "ROLLBACK", nullptr, nullptr, nullptr);
        m_impl->inWriteTransaction = false;
        // busy is passed on as busy, and every other failure becomes commitFailed, keeping the
        // message and SQLite's result code.
        auto code = committed.error().code() == DatabaseError::Code::busy ? DatabaseError::Code::busy
                                                                          : DatabaseError::Code::commitFailed;
        return std::unexpected(DatabaseError(code, committed.error().message(), committed.error().sqliteCode()));
    }
    m_impl->inWriteTransaction = false;
    // Observers are told only after a successful commit; a failed commit tells no one.
    DatabaseChangeMonitor::commitHappened(m_impl->monitorKey);
    return {};
}

void Database::cancelWrite()
{
    if (!m_impl->inWriteTransaction)
        return;
    // SQLite may already have rolled back by itself, so ROLLBACK is issued only while autocommit
    // is off.
    if (!sqlite3_get_autocommit(m_impl->connection))
        sqlite3_exec(m_impl->connection, "ROLLBACK", nullptr, nullptr, nullptr);
    m_impl->inWriteTransaction = false;
}

std::expected<void, DatabaseError> Database::selectRows(std::string_view table,
    const std::vector<std::string_view>& columns, const DatabaseQuery& query, std::int64_t limit,
    const std::function<void(const DatabaseRow&)>& onRow)
{
    if (auto checked = checkTable(table, query); !checked)
        return checked;
    auto compiled = query.compile();
    std::string sql = "SELECT ";
    // For columns {"id", "name"} this builds SELECT "id", "name".
    for (std::size_t index = 0; index < columns.size(); ++index)
        sql += (index ? ", " : "") + quoted(columns[index]);
    sql += " FROM " + quoted(table) + " WHERE " + compiled.whereClause;
    // A limit of 0 or less means no limit. The limit is bound after the WHERE bindings, because
    // its placeholder comes last in the text.
    if (limit > 0) {
        sql += " LIMIT ?";
        compiled.bindings.emplace_back(limit);
    }
    return m_impl->run(sql, compiled.bindings, onRow);
}

std::string Database::selectByKeyStatement(std::string_view table, const std::vector<std::string_view>& columns,
    std::string_view primaryKey)
{
    if (!isDatabaseIdentifier(table) || !isDatabaseIdentifier(primaryKey))
        return {};
    std::string sql = "SELECT ";
    for (std::size_t index = 0; index < columns.size(); ++index)
        sql += (index ? ", " : "") + quoted(columns[index]);
    // For table files, columns {id} and key id this yields SELECT "id" FROM "files" WHERE "id" = ?
    // LIMIT 1.
    return sql + " FROM " + quoted(table) + " WHERE " + quoted(primaryKey) + " = ? LIMIT 1";
}

std::expected<void, DatabaseError> Database::selectByKey(const std::string& statement, std::string_view table,
    const DatabaseValue& key, const std::function<void(const DatabaseRow&)>& onRow)
{
    // An empty statement is what selectByKeyStatement returns for a rejected name.
    if (statement.empty())
        return unusableQuery(table);
    // The key is the only binding, matching the single placeholder in the statement.
    return m_impl->run(statement, std::span(&key, 1), onRow);
}

void Database::releaseCachedPages() { sqlite3_db_release_memory(m_impl->connection); }

std::expected<std::int64_t, DatabaseError> Database::countRows(std::string_view table, const DatabaseQuery& query)
{
    if (auto checked = checkTable(table, query); !checked)
        return std::unexpected(checked.error());
    auto compiled = query.compile();
    std::int64_t count = 0;
    auto result = m_impl->run("SELECT count(*) FROM " + quoted(table) + " WHERE " + compiled.whereClause,
        compiled.bindings, [&](const DatabaseRow& row) { count = row.integer(0); });
    if (!result)
        return std::unexpected(result.error());
    return count;
}

std::expected<bool, DatabaseError> Database::existsRow(std::string_view table, const DatabaseQuery& query)
{
    if (auto checked = checkTable(table, query); !checked)
        return std::unexpected(checked.error());
    auto compiled = query.compile();
    bool found = false;
    // With LIMIT 1 the callback runs at most once, so found alone tells whether any row matched.
    auto result = m_impl->run("SELECT 1 FROM " + quoted(table) + " WHERE " + compiled.whereClause + " LIMIT 1",
        compiled.bindings, [&](const DatabaseRow&) { found = true; });
    if (!result)
        return std::unexpected(result.error());
    return found;
}

std::string Database::upsertStatement(std::string_view table, const std::vector<std::string_view>& columns)
{
    if (!isDatabaseIdentifier(table) || columns.empty())
        return {};
    // The reserve is an estimate: each column appears quoted up to three times, and the rest
    // covers keywords and separators. Table "files" with columns "id" and "name" gives 101 + 30 +
    // 36 = 167 bytes.
    std::size_t room = 96 + table.size();
    for (auto column : columns) {
        if (!isDatabaseIdentifier(column))
            return {};
        room += 3 * column.size() + 24;
    }
    std::string sql;
    sql.reserve(room);
    auto appendQuoted = [&sql](std::string_view name) { sql.append(1, '"').append(name).append(1, '"'); };
    sql += "INSERT INTO ";
    appendQuoted(table);
    sql += " (";
    for (std::size_t index = 0; index < columns.size(); ++index) {
        if (index)
            sql += ", ";
        appendQuoted(columns[index]);
    }
    sql += ") VALUES (";
    for (std::size_t index = 0; index < columns.size(); ++index)
        sql += index ? ", ?" : "?";
    // The conflict target is the first column, which the callers supply as the primary key.
    sql += ") ON CONFLICT(";
    appendQuoted(columns.front());
    sql += ") DO ";
    // With only the key column there is nothing to replace, so the loop below adds nothing. For
    // files(id, name) the result ends in ON CONFLICT("id") DO UPDATE SET "name" = excluded."name".
    if (columns.size() < 2)
        sql += "NOTHING";
    else
        sql += "UPDATE SET ";
    for (std::size_t index = 1; index < columns.size(); ++index) {
        if (index > 1)
            sql += ", ";
        appendQuoted(columns[index]);
        sql += " = excluded.";
        appendQuoted(columns[index]);
    }
    return sql;
}

std::expected<void, DatabaseError> Database::upsertRow(const std::string& statement, std::string_view table,
    const std::vector<DatabaseValue>& values)
{
    // The transaction check comes first, so a write outside a transaction reports
    // transactionMisuse even when the statement is unusable.
    if (auto checked = m_impl->requireWriteTransaction("add"); !checked)
        return checked;
    if (statement.empty())
        return unusableQuery(table);
    return m_impl->run(statement, values);
}

std::expected<std::int64_t, DatabaseError> Database::deleteRows(std::string_view table, const DatabaseQuery& query)
{
    if (auto checked = m_impl->requireWriteTransaction("remove"); !checked)
        return std::unexpected(checked.error());
    if (auto checked = checkTable(table, query); !checked)
        return std::unexpected(checked.error());
    auto compiled = query.compile();
    auto result = m_impl->run("DELETE FROM " + quoted(table) + " WHERE " + compiled.whereClause, compiled.bindings);
    if (!result)
        return std::unexpected(result.error());
    // sqlite3_changes64 counts the rows changed by the connection's latest statement, so it has to
    // be read right after the DELETE.
    return sqlite3_changes64(m_impl->connection);
}

std::expected<std::int64_t, DatabaseError> Database::updateRows(std::string_view table, std::string_view column,
    const DatabaseValue& value, const DatabaseQuery& query)
{
    if (auto checked = m_impl->requireWriteTransaction("update"); !checked)
        return std::unexpected(checked.error());
    // The column name goes into the SQL text too, so it is checked along with the table and the
    // query.
    if (auto checked = checkTable(table, query); !checked || !isDatabaseIdentifier(column))
        return std::unexpected(
            DatabaseError(DatabaseError::Code::invalidQuery, "unusable column in an update of " + std::string(table)));
    auto compiled = query.compile();
    // The new value is bound first because its placeholder after SET comes before those in the
    // WHERE clause.
    std::vector<DatabaseValue> bindings {value};
    bindings.insert(bindings.end(), compiled.bindings.begin(), compiled.bindings.end());
    auto result = m_impl->run(
        "UPDATE " + quoted(table) + " SET " + quoted(column) + " = ? WHERE " + compiled.whereClause, bindings);
    if (!result)
        return std::unexpected(result.error());
    return sqlite3_changes64(m_impl->connection);
}

std::expected<std::int64_t, DatabaseError> Database::dataVersion()
{
    return m_impl->integer("PRAGMA data_version");
}

std::expected<std::string, DatabaseError> Database::integrityCheck()
{
    std::string report;
    char* message = nullptr;
    // sqlite3_exec calls this once per result row. The rows' first columns are joined with
    // newlines, and a null value adds an empty line.
    auto collect = [](void* context, int columns, char** values, char**) -> int {
        auto& text = *static_cast<std::string*>(context);
        if (!text.empty())
            text += '\n';
        text += columns > 0 && values[0] ? values[0] : "";
        return 0;
    };
    int code = sqlite3_exec(m_impl->connection, "PRAGMA integrity_check", collect, &report, &message);
    if (code == SQLITE_OK)
        return report;
    // SQLite allocates the error text and it must be freed with sqlite3_free, which does nothing
    // when given null.
    std::string text = message ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    return std::unexpected(databaseError(nullptr, code, "integrity_check: " + text));
}

std::expected<void, DatabaseError> Database::execute(std::string_view sql)
{
    char* message = nullptr;
    // sqlite3_exec runs every statement in the text in turn and stops at the first error; no write
    // transaction is checked here.
    int code = sqlite3_exec(m_impl->connection, std::string(sql).c_str(), nullptr, nullptr, &message);
    if (code == SQLITE_OK)
        return {};
    std::string text = message ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    return std::unexpected(databaseError(nullptr, code, "execute: " + text));
}

std::expected<DatabaseObservation, DatabaseError> Database::observe(DatabaseExecutor executor,
    std::function<void()> onChange) const
{
    // The observation is built from this handle's configuration and does not take part in the
    // handle's own connection.
    return DatabaseObserver::observe(m_impl->configuration, std::move(executor), std::move(onChange));
}

} // namespace Platform
