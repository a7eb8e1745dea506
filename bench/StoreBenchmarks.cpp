// The sync stores under the engine's bulk work: marking 100,000 files' status
// in one transaction, storing 100,000 records (one transaction each, as the
// engine stores them one change at a time), reading the whole stored
// state back, and reading one folder's records among them. Reports records
// per second and the process's peak resident memory so far (run one benchmark
// alone with --benchmark_filter for its own peak).
// Beside them, the records' byte form written straight against the same bytes
// made through a JSON tree, in the same process, with the ratio of the two.

#include "Sync/Store/CloudDatabaseSchema.hpp"
#include "Platform/Foundation/PathString.hpp"
#include "Reactive/Schedulers/ImmediateScheduler.hpp"
#include "Sync/Archive/KeyedArchive.hpp"
#include "Sync/Status/RealmFileSyncStatusStore.hpp"
#include "Sync/Store/RealmFileStore.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/resource.h>

using namespace Sync;

namespace {

// STORE_BENCH_FILES overrides the count for a quick run.
std::int64_t fileCount = std::getenv("STORE_BENCH_FILES") ? std::atoll(std::getenv("STORE_BENCH_FILES")) : 100000;

class ScratchDatabase {
public:
    ScratchDatabase()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvella-store-bench-XXXXXX").string();
        m_directory = ::mkdtemp(pattern.data());
    }
    ~ScratchDatabase() { std::filesystem::remove_all(m_directory); }
    Platform::DatabaseFactory factory() const
    {
        return Platform::Database::factory(Sync::cloudDatabaseConfiguration(m_directory / "Cloud.realm"));
    }

private:
    std::filesystem::path m_directory;
};

void reportPeakMemory(benchmark::State& state)
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRSS_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::vector<FileRef> makeFiles()
{
    std::vector<FileRef> files;
    files.reserve(fileCount);
    for (std::int64_t id = 1; id <= fileCount; ++id) {
        std::string path = "/Projekt ";
        path += std::to_string(id / 100);
        path += "/Datei ";
        path += std::to_string(id);
        path += ".pdf";
        auto name = Platform::lastPathComponent(path);
        files.push_back(std::make_shared<FileWrapperItem>(FileWrapperItem::Fields {
            .syncFileID = SyncFileID(id),
            .path = path,
            .fileName = name,
            .syncParentID = SyncFileID(id / 100),
            .lastModifiedDate = Platform::Date::fromWholeSecondsSince1970(1700000000),
            .syncEtag = std::string("\"etag-") + std::to_string(id) + '"',
            .type = FileType::file("application/pdf"),
            .fileHash = "0123456789abcdef0123456789abcdef01234567"
        }));
    }
    return files;
}

void markStatusOfAllFilesInOneTransaction(benchmark::State& state)
{
    ScratchDatabase scratch;
    RealmFileSyncStatusStore store(scratch.factory(), Reactive::ImmediateScheduler::shared());
    auto files = makeFiles();
    auto cloud = Platform::URL::fileURL("/home/nutzer/Cloud", Platform::URL::IsDirectory::Yes);
    auto status = FileSyncStatus::syncing;
    for (auto _ : state) {
        store.mark(files, status, cloud);
        status = status == FileSyncStatus::syncing ? FileSyncStatus::upToDate : FileSyncStatus::syncing;
    }
    state.SetItemsProcessed(state.iterations() * fileCount);
    reportPeakMemory(state);
}

void storeRecordsOneByOne(benchmark::State& state)
{
    auto files = makeFiles();
    for (auto _ : state) {
        state.PauseTiming();
        ScratchDatabase scratch;
        RealmFileStore store(scratch.factory(), Reactive::ImmediateScheduler::shared());
        state.ResumeTiming();
        for (const auto& file : files)
            store.add(*file);
    }
    state.SetItemsProcessed(state.iterations() * fileCount);
    reportPeakMemory(state);
}

void readWholeStoredState(benchmark::State& state)
{
    ScratchDatabase scratch;
    RealmFileStore store(scratch.factory(), Reactive::ImmediateScheduler::shared());
    auto files = makeFiles();
    for (const auto& file : files)
        store.add(*file);
    for (auto _ : state) {
        auto stored = store.files();
        if (stored.size() != static_cast<std::size_t>(fileCount))
            state.SkipWithError("read back fewer records than stored");
        benchmark::DoNotOptimize(stored);
    }
    state.SetItemsProcessed(state.iterations() * fileCount);
    reportPeakMemory(state);
}

// Before a server delete of a folder, the records of every file below it are
// compared with the disk. Reads the 100 records of one folder among all of
// them in one prefix read, beside the same records looked up path by path
// (the baseline: each lookup reads the whole table, as the path has no index).
void readAFoldersRecords(benchmark::State& state)
{
    ScratchDatabase scratch;
    RealmFileStore store(scratch.factory(), Reactive::ImmediateScheduler::shared());
    auto files = makeFiles();
    for (const auto& file : files)
        store.add(*file);
    const std::string folder = "/Projekt " + std::to_string(fileCount / 200) + "/";
    std::vector<std::string> paths;
    for (const auto& file : files)
        if (file->path().starts_with(folder))
            paths.push_back(file->path());
    double atOnceSeconds = 0;
    double pathByPathSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto below = store.loadFilesBelow(folder);
        atOnceSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!below || below->size() != paths.size())
            state.SkipWithError("the folder's records were not all read");
        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        for (const auto& path : paths)
            benchmark::DoNotOptimize(store.fileAtPath(path));
        pathByPathSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["records"] = static_cast<double>(paths.size());
    state.counters["at once ms"] = atOnceSeconds / runs * 1e3;
    state.counters["path by path ms"] = pathByPathSeconds / runs * 1e3;
    state.counters["ratio"] = atOnceSeconds / pathByPathSeconds;
    reportPeakMemory(state);
}

// Each record's dictionary written to bytes as storing it does, the tree's
// writer and the straight one taking turns (tree, straight, straight, tree)
// so that both see the same machine; "ratio" is straight over tree.
void archiveRecords(benchmark::State& state)
{
    auto files = makeFiles();
    std::vector<ArchiveDictionary> dictionaries;
    dictionaries.reserve(files.size());
    for (const auto& file : files)
        dictionaries.push_back(static_cast<const FileWrapperItem&>(*file).dictionary());
    using Clock = std::chrono::steady_clock;
    auto timed = [&](auto write) {
        std::size_t bytes = 0;
        auto start = Clock::now();
        for (const auto& dictionary : dictionaries)
            bytes += write(dictionary).size();
        benchmark::DoNotOptimize(bytes);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto tree = [](const ArchiveDictionary& dictionary) { return KeyedArchive::archivedDataThroughTree(dictionary); };
    auto straight = [](const ArchiveDictionary& dictionary) { return KeyedArchive::archivedData(dictionary); };
    double treeSeconds = 0;
    double straightSeconds = 0;
    for (auto _ : state) {
        treeSeconds += timed(tree);
        double own = timed(straight);
        own += timed(straight);
        straightSeconds += own;
        treeSeconds += timed(tree);
        state.SetIterationTime(own / 2);
    }
    const double records = static_cast<double>(state.iterations()) * 2 * static_cast<double>(fileCount);
    state.counters["straight_ns_per_record"] = straightSeconds / records * 1e9;
    state.counters["tree_ns_per_record"] = treeSeconds / records * 1e9;
    state.counters["ratio"] = straightSeconds / treeSeconds;
    state.SetItemsProcessed(state.iterations() * fileCount);
}

} // namespace

BENCHMARK(readAFoldersRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(archiveRecords)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(markStatusOfAllFilesInOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(storeRecordsOneByOne)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(readWholeStoredState)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
