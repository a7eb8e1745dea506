// Opening the tree: the mirror loaded from the database, contents an earlier
// run left half placed finished, damaged ones noted; and its checkpoint.

#include "LocalCloud/Tree/FileTree.hpp"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <system_error>
#include <thread>
#include <vector>

namespace LocalCloud {

std::expected<std::unique_ptr<FileTree>, std::string> FileTree::open(const std::filesystem::path& dataFolder,
    ServiceClock clock)
{
    auto database = Platform::Database::open(serviceDatabaseConfiguration(dataFolder));
    if (!database)
        return std::unexpected("cannot open the service database: " + database.error().message());
    std::unique_ptr<FileTree> tree(new FileTree(dataFolder / "content", std::move(*database), std::move(clock)));
    if (auto loaded = tree->load(); !loaded)
        return std::unexpected(loaded.error());
    return tree;
}

FileTree::FileTree(std::filesystem::path contentFolder, Platform::Database database, ServiceClock clock)
    : m_contents(std::move(contentFolder))
    , m_database(std::move(database))
    , m_random(std::random_device {}())
    , m_clock(std::move(clock))
{
}

std::expected<void, std::string> FileTree::load()
{
    m_contents.removeTemporaries();
    std::vector<ItemRecord> records;
    auto read = m_database.forEachObject<ItemRecord>(Platform::DatabaseQuery::all(),
        [&](ItemRecord record) { records.push_back(std::move(record)); });
    if (!read)
        return std::unexpected("cannot read the trees: " + read.error().message());
    for (auto& record : records) {
        m_lastIdentifier = std::max(m_lastIdentifier, record.id);
        auto identifier = record.id;
        m_nodes[identifier].record = std::move(record);
    }
    // Parents first would need an order the table does not keep; attaching after all are loaded needs none.
    for (const auto& [identifier, node] : m_nodes)
        attach(node.record);
    finishStoredContents();
    checkStoredContents();
    auto counter = m_database.object<CounterRecord>(std::string("item"));
    if (!counter)
        return std::unexpected("cannot read the identifier counter: " + counter.error().message());
    if (*counter)
        m_lastIdentifier = std::max(m_lastIdentifier, (*counter)->value);
    return {};
}

std::filesystem::path FileTree::contentPath(std::int64_t identifier) const
{
    return m_contents.contentPath(identifier);
}

void FileTree::finishStoredContents()
{
    // New content that an earlier run had not yet put in place: it is the
    // file's when the database names it, and nobody's otherwise.
    m_contents.finishWaiting([this](std::int64_t identifier) -> std::optional<ContentFiles::Recorded> {
        auto node = m_nodes.find(identifier);
        if (node == m_nodes.end() || !node->second.record.listed() || node->second.record.folder())
            return std::nullopt;
        return ContentFiles::Recorded { node->second.record.size, node->second.record.hash };
    });
}

void FileTree::checkStoredContents()
{
    // Hashing is what finds a file of the right size that holds zeros; above
    // this size the start would take too long for it.
    constexpr std::int64_t hashLimit = 16 * 1024 * 1024;
    std::vector<const ItemRecord*> files;
    for (const auto& [identifier, node] : m_nodes) {
        if (node.record.listed() && !node.record.folder())
            files.push_back(&node.record);
    }
    // One file after another, a million take several seconds; they are
    // independent of each other, so several threads read them at once.
    std::vector<std::optional<std::string>> damage(files.size());
    constexpr std::size_t batch = 256;
    std::atomic<std::size_t> next { 0 };
    auto check = [&] {
        for (std::size_t first; (first = next.fetch_add(batch)) < files.size();) {
            for (auto index = first; index < std::min(first + batch, files.size()); ++index) {
                const auto& record = *files[index];
                damage[index] = m_contents.damage(record.id, { record.size, record.hash }, hashLimit);
            }
        }
    };
    {
        const auto workers = std::min<std::size_t>({ std::max(1u, std::thread::hardware_concurrency()), 8,
            files.size() / batch + 1 });
        std::vector<std::jthread> threads;
        for (std::size_t worker = 1; worker < workers; ++worker) {
            // Fewer threads only take longer: this one checks whatever is left.
            try {
                threads.emplace_back(check);
            } catch (const std::system_error&) {
                break;
            }
        }
        check();
    }
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (!damage[index])
            continue;
        const auto& record = *files[index];
        std::cerr << "❗️ LocalCloud: file " << record.id << " of " << record.account << " is damaged: "
                  << *damage[index] << "; its content is not served until it is uploaded again\n";
        m_damaged.emplace(record.id, std::move(*damage[index]));
    }
}

std::filesystem::path FileTree::temporaryContentPath()
{
    std::lock_guard lock(m_mutex);
    return m_contents.temporaryPath(m_random());
}

std::expected<void, ServiceError> FileTree::flush()
{
    std::lock_guard lock(m_mutex);
    if (auto checkpointed = m_database.execute("PRAGMA wal_checkpoint(TRUNCATE)"); !checkpointed)
        return std::unexpected(ServiceErrors::databaseFailure(checkpointed.error()));
    return {};
}

} // namespace LocalCloud
