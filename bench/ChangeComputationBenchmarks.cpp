// Cost of computing the change list of a sync phase over large trees: a
// local phase where 1% of the files were edited or renamed, and an initial
// sync where every file is new. Time and heap use should grow close to
// linearly. The baseline, timed in the same process on the same views, is
// the least a comparison by path does: every stored path into a hash set,
// every scanned path looked up in it.

#include "Sync/Changes/ChangeComputation.hpp"
#include "Sync/Changes/IdentityResolution.hpp"
#include "Sync/Model/FileWrapperItem.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <unordered_set>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <sys/resource.h>

namespace {

// Heap bytes in use and their high-water mark, so that a run can report the
// extra memory the computation needed beyond its inputs.
std::atomic<long long> bytesInUse { 0 };
std::atomic<long long> peakBytes { 0 };
std::atomic<long long> allocations { 0 };

void noteAllocation(void* pointer)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    auto now = bytesInUse.fetch_add(static_cast<long long>(malloc_usable_size(pointer)), std::memory_order_relaxed)
        + static_cast<long long>(malloc_usable_size(pointer));
    auto peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) { }
}

} // namespace

// Never inlined, so the compiler does not pair malloc and free across them.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    void* pointer = std::malloc(size == 0 ? 1 : size);
    if (!pointer)
        throw std::bad_alloc();
    noteAllocation(pointer);
    return pointer;
}

[[gnu::noinline]] void operator delete(void* pointer) noexcept
{
    if (pointer)
        bytesInUse.fetch_sub(static_cast<long long>(malloc_usable_size(pointer)), std::memory_order_relaxed);
    std::free(pointer);
}

[[gnu::noinline]] void operator delete(void* pointer, std::size_t) noexcept
{
    operator delete(pointer);
}

using namespace Sync;

namespace {

constexpr int filesPerFolder = 100;
constexpr int foldersPerFolder = 10;

std::string hashOf(long long index)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hash(40, '0');
    for (int position = 39; position >= 0 && index > 0; --position, index /= 16)
        hash[static_cast<std::size_t>(position)] = digits[index % 16];
    return hash;
}

// A tree of `count` files in folders of 100 files, ten folders per parent,
// as the stored state holds it: remote ids, whole-second dates.
struct Tree {
    std::vector<FileRef> folders;
    std::vector<FileRef> files;
};

Tree storedTree(long long count)
{
    Tree tree;
    long long nextID = 2;
    long long folderCount = (count + filesPerFolder - 1) / filesPerFolder;
    std::vector<std::pair<std::string, long long>> folderInfo;
    for (long long folder = 0; folder < folderCount; ++folder) {
        // Folder n lives in folder n / 10, so the tree is a few levels deep.
        long long parentIndex = folder == 0 ? -1 : (folder - 1) / foldersPerFolder;
        std::string parentPath = parentIndex < 0 ? "" : folderInfo[static_cast<std::size_t>(parentIndex)].first;
        long long parentID = parentIndex < 0 ? 1 : folderInfo[static_cast<std::size_t>(parentIndex)].second;
        std::string name = "Folder " + std::to_string(folder);
        std::string path = parentPath + "/" + name;
        long long id = nextID++;
        folderInfo.emplace_back(path, id);
        tree.folders.push_back(std::make_shared<FileWrapperItem>(FileWrapperItem::Fields {
            .syncFileID = SyncFileID(id),
            .path = path,
            .fileName = name,
            .syncParentID = SyncFileID(parentID),
            .lastModifiedDate = Platform::Date::fromWholeSecondsSince1970(1'700'000'000),
            .syncEtag = std::string("etag"),
            .type = FileType::folder(),
            .fileHash = ""
        }));
    }
    for (long long file = 0; file < count; ++file) {
        const auto& [folderPath, folderID] = folderInfo[static_cast<std::size_t>(file / filesPerFolder)];
        std::string name = "document " + std::to_string(file) + ".txt";
        tree.files.push_back(std::make_shared<FileWrapperItem>(FileWrapperItem::Fields {
            .syncFileID = SyncFileID(nextID++),
            .path = folderPath + "/" + name,
            .fileName = name,
            .syncParentID = SyncFileID(folderID),
            .lastModifiedDate = Platform::Date::fromWholeSecondsSince1970(1'700'000'000 + file),
            .type = FileType::file("text/plain"),
            .fileHash = hashOf(file)
        }));
    }
    return tree;
}

// What a disk scan of the same tree gives: new local ids, no etags; 1% of the
// files changed: every 200th file edited, and every 200th (offset by 100)
// renamed, which the reference mapping recognises (its binding is already
// in the item here: the mapping's cost is the disk's, not the computation's).
using Scanned = std::vector<std::shared_ptr<FileWrapperItem>>;

Scanned scannedView(const Tree& stored)
{
    Scanned view;
    view.reserve(stored.folders.size() + stored.files.size());
    for (const auto& folder : stored.folders)
        view.push_back(std::make_shared<FileWrapperItem>(FileWrapperItem::Fields {
            .syncFileID = SyncFileID(),
            .path = folder->path(),
            .fileName = std::string(folder->fileName()),
            .syncParentID = SyncFileID(),
            .lastModifiedDate = folder->lastModifiedDate(),
            .type = FileType::folder(),
            .fileHash = ""
        }));
    for (std::size_t index = 0; index < stored.files.size(); ++index) {
        const auto& file = stored.files[index];
        bool edited = index % 200 == 0;
        bool renamed = index % 200 == 100;
        std::string hash = edited ? hashOf(static_cast<long long>(index) + 1'000'000'000) : std::string(file->fileHash());
        auto name = renamed ? std::string(file->fileName()) + " renamed" : std::string(file->fileName());
        auto path = renamed ? file->path() + " renamed" : file->path();
        auto id = renamed ? file->syncFileID() : SyncFileID();
        auto parent = renamed ? file->syncParentID() : SyncFileID();
        view.push_back(std::make_shared<FileWrapperItem>(FileWrapperItem::Fields {
            .syncFileID = id,
            .path = path,
            .fileName = name,
            .syncParentID = parent,
            .lastModifiedDate = file->lastModifiedDate(),
            .type = file->type(),
            .fileHash = hash
        }));
    }
    return view;
}

std::vector<FileRef> wholeTree(const Tree& tree)
{
    std::vector<FileRef> view = tree.folders;
    view.insert(view.end(), tree.files.begin(), tree.files.end());
    return view;
}

// The baseline's time for one pass over the views, in seconds.
double pathSetSeconds(const std::vector<FileRef>& stored, const Scanned& scanned)
{
    auto start = std::chrono::steady_clock::now();
    std::unordered_set<std::string> paths;
    paths.reserve(stored.size());
    for (const auto& file : stored)
        paths.insert(file->path());
    std::size_t found = 0;
    for (const auto& file : scanned)
        found += paths.contains(file->path()) ? 1 : 0;
    benchmark::DoNotOptimize(found);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The setup's frees, the baseline's most of all, leave the allocator a
// million small free chunks that it sorts out at its next big request; that
// work is theirs, not the computation's timed next. A request of 64 KiB,
// above the small sizes and below those mapped on their own, has it done now.
void settleAllocator()
{
    void* block = std::malloc(64 * 1024);
    benchmark::DoNotOptimize(block);
    std::free(block);
}

void report(benchmark::State& state, long long files, std::size_t changes, long long baseline)
{
    state.counters["files"] = static_cast<double>(files);
    state.counters["changes"] = static_cast<double>(changes);
    state.counters["ns/file"] = benchmark::Counter(static_cast<double>(files),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peakExtraMB"] = static_cast<double>(peakBytes.load() - baseline) / (1024.0 * 1024.0);
    state.counters["inputMB"] = static_cast<double>(baseline) / (1024.0 * 1024.0);
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["maxRSSMB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Local phase: the disk scan against the stored state, 1% of the files
// changed; identities resolved, then the changes computed.
void localPhaseOnePercentChanged(benchmark::State& state)
{
    auto count = state.range(0);
    auto tree = storedTree(count);
    auto stored = wholeTree(tree);
    std::size_t changes = 0;
    long long baseline = 0;
    double computed = 0;
    double walked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Resolution writes into the scanned items, so every run needs a fresh scan.
        auto scanned = scannedView(tree);
        walked += pathSetSeconds(stored, scanned);
        settleAllocator();
        baseline = bytesInUse.load();
        peakBytes.store(baseline);
        auto start = std::chrono::steady_clock::now();
        state.ResumeTiming();
        auto views = resolveIdentities(std::move(scanned), stored, 1, {});
        auto result = computeChanges(views.diskFiles, views.storedFiles, MergePolicy::TakeLocal);
        benchmark::DoNotOptimize(result.data());
        state.PauseTiming();
        computed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        changes = result.size();
        result.clear();
        views = {};
        state.ResumeTiming();
    }
    report(state, count, changes, baseline);
    state.counters["baselineMs"] = walked * 1000.0 / static_cast<double>(state.iterations());
    state.counters["xBaseline"] = computed / walked;
}

// Initial sync, remote phase: an empty stored state against the full listing.
void remotePhaseAllNew(benchmark::State& state)
{
    auto count = state.range(0);
    auto listing = wholeTree(storedTree(count));
    std::size_t changes = 0;
    long long baseline = bytesInUse.load();
    for (auto _ : state) {
        peakBytes.store(bytesInUse.load());
        auto result = computeChanges({}, listing, MergePolicy::TakeRemote);
        benchmark::DoNotOptimize(result.data());
        changes = result.size();
    }
    report(state, count, changes, baseline);
}

// Initial upload, local phase: a full disk scan against an empty stored state.
void localPhaseAllNew(benchmark::State& state)
{
    auto count = state.range(0);
    auto tree = storedTree(count);
    std::size_t changes = 0;
    long long baseline = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scanned = scannedView(tree);
        settleAllocator();
        baseline = bytesInUse.load();
        peakBytes.store(baseline);
        state.ResumeTiming();
        auto views = resolveIdentities(std::move(scanned), {}, 1, {});
        auto result = computeChanges(views.diskFiles, views.storedFiles, MergePolicy::TakeLocal);
        benchmark::DoNotOptimize(result.data());
        changes = result.size();
        state.PauseTiming();
        result.clear();
        views = {};
        state.ResumeTiming();
    }
    report(state, count, changes, baseline);
}

// The two local ids a scan gives every item: no allocation of their own.
void newLocalIdentifiers(benchmark::State& state)
{
    auto before = allocations.load();
    for (auto _ : state) {
        SyncFileID id;
        benchmark::DoNotOptimize(&id);
    }
    state.counters["allocs/id"] = static_cast<double>(allocations.load() - before)
        / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(newLocalIdentifiers);
// Small sizes take more iterations: one pass at 10k is short enough for the
// noise of a shared machine to show.
BENCHMARK(localPhaseOnePercentChanged)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(localPhaseOnePercentChanged)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(localPhaseOnePercentChanged)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(remotePhaseAllNew)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(localPhaseAllNew)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
