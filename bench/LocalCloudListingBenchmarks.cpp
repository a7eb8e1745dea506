// The `localcloud` program over a large tree: how long it takes to listen
// after its start, and to answer a first sync's recursive listing (its first
// byte and the whole answer), with the program's peak memory. With
// LOCALCLOUD_BASELINE_PROGRAM naming another build of the program, each
// iteration runs it over the same data folder too, interleaved with this
// build (baseline, own, own, baseline), so that a shared machine's load
// weighs on both alike; "ratio_*" are this build's sums over the baseline's.
//
// The tree (folders of 100 files, as in ServiceSyncBenchmarks) is seeded once
// per size in LOCALCLOUD_BENCH_FOLDER (the temporary folder when unset;
// /dev/shm leaves the disk out). The million (some 4 GiB of data folder) runs
// only when named: --benchmark_filter=files:1000000

#include "LocalCloud/Server/LocalCloudServer.hpp"
#include "LocalCloud/TestSupport/LocalCloudProcess.hpp"
#include "DefaultFilter.hpp"
#include "PlainRequest.hpp"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* login = "bench@example.org";
constexpr const char* password = "Geheim-123";

// The data folder with `files` files, seeded on first use and removed at the end.
class SeededFolders {
public:
    ~SeededFolders()
    {
        for (const auto& [files, folder] : m_folders)
            std::filesystem::remove_all(folder);
    }

    std::optional<std::filesystem::path> folder(std::int64_t files)
    {
        if (auto found = m_folders.find(files); found != m_folders.end())
            return found->second;
        const char* parent = std::getenv("LOCALCLOUD_BENCH_FOLDER");
        auto folder = (parent ? std::filesystem::path(parent) : std::filesystem::temp_directory_path())
            / ("localcloud-listing-bench-" + std::to_string(::getpid()) + "-" + std::to_string(files));
        std::filesystem::remove_all(folder);
        auto seeding = LocalCloud::LocalCloudServer::start({ .dataFolder = folder, .testControls = true });
        if (!seeding)
            return std::nullopt;
        (*seeding)->accounts().addUser(login, password);
        static_cast<void>((*seeding)->rootIdentifier(login));
        std::vector<LocalCloud::SeedEntry> entries;
        for (std::int64_t index = 0; index * 100 < files; ++index)
            entries.push_back({ "/F" + std::to_string(index) + "/" });
        for (std::int64_t index = 0; index < files; ++index)
            entries.push_back({ "/F" + std::to_string(index / 100) + "/f" + std::to_string(index) + ".txt",
                "content " + std::to_string(index) });
        if (!(*seeding)->seedTree(login, entries))
            return std::nullopt;
        m_folders[files] = folder;
        return folder;
    }

private:
    std::map<std::int64_t, std::filesystem::path> m_folders;
};

SeededFolders& seededFolders()
{
    static SeededFolders folders;
    return folders;
}

struct ListingRun {
    double startSeconds = 0;
    double firstByteSeconds = 0;
    double answerSeconds = 0;
    double peakMiB = 0;
    std::size_t bytes = 0;
};

// The child's peak resident memory so far, in MiB.
double peakMiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

// Starts `program` over `folder`, logs in and asks for everything once; nothing when a step failed.
std::optional<ListingRun> runListing(const std::string& program, const std::filesystem::path& folder)
{
    ListingRun run;
    auto start = Clock::now();
    LocalCloud::Testing::LocalCloudProcess process(program, folder);
    if (!process.isRunning() || !process.waitUntilAccepting(std::chrono::minutes(5)))
        return std::nullopt;
    run.startSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    std::string answer;
    auto base = process.baseURL() + "/";
    bool answered = plainRequest(handle, base + "login",
                        "POST", std::string("{\"world\":\"2\",\"login\":\"") + login + "\",\"password\":\"" + password + "\"}",
                        "application/json")
            == 200
        && plainRequest(handle, base + "files?depth=-1", "GET", {}, nullptr, &answer) == 200;
    curl_off_t firstByte = 0;
    curl_off_t total = 0;
    curl_easy_getinfo(handle, CURLINFO_STARTTRANSFER_TIME_T, &firstByte);
    curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &total);
    curl_easy_cleanup(handle);
    run.firstByteSeconds = double(firstByte) / 1e6;
    run.answerSeconds = double(total) / 1e6;
    run.peakMiB = peakMiB(process.pid());
    run.bytes = answer.size();
    process.stop(SIGTERM);
    if (!answered)
        return std::nullopt;
    return run;
}

void add(ListingRun& sum, const ListingRun& run)
{
    sum.startSeconds += run.startSeconds;
    sum.firstByteSeconds += run.firstByteSeconds;
    sum.answerSeconds += run.answerSeconds;
    sum.peakMiB = std::max(sum.peakMiB, run.peakMiB);
    sum.bytes = run.bytes;
}

void report(benchmark::State& state, const std::string& prefix, const ListingRun& sum, int runs)
{
    state.counters[prefix + "start_seconds"] = sum.startSeconds / runs;
    state.counters[prefix + "first_byte_seconds"] = sum.firstByteSeconds / runs;
    state.counters[prefix + "answer_seconds"] = sum.answerSeconds / runs;
    state.counters[prefix + "peak_MiB"] = sum.peakMiB;
}

void LocalCloudListing_StartAndRecursiveListing(benchmark::State& state)
{
    const auto files = state.range(0);
    auto folder = seededFolders().folder(files);
    if (!folder) {
        state.SkipWithError("cannot seed the tree");
        return;
    }
    const char* baseline = std::getenv("LOCALCLOUD_BASELINE_PROGRAM");
    ListingRun own;
    ListingRun other;
    int runs = 0;
    for (auto _ : state) {
        for (bool ownTurn : { false, true, true, false }) {
            if (!ownTurn && !baseline)
                continue;
            auto run = runListing(ownTurn ? LOCALCLOUD_PROGRAM : baseline, *folder);
            if (!run) {
                state.SkipWithError(ownTurn ? "the listing failed" : "the baseline's listing failed");
                return;
            }
            add(ownTurn ? own : other, *run);
        }
        runs += 2;
        state.SetIterationTime(own.answerSeconds / runs);
    }
    report(state, "", own, runs);
    state.counters["answer_bytes"] = double(own.bytes);
    state.counters["files_per_second"] = double(files) * runs / own.answerSeconds;
    if (!baseline)
        return;
    report(state, "baseline_", other, runs);
    state.counters["ratio_start"] = own.startSeconds / other.startSeconds;
    state.counters["ratio_first_byte"] = own.firstByteSeconds / other.firstByteSeconds;
    state.counters["ratio_answer"] = own.answerSeconds / other.answerSeconds;
    state.counters["ratio_peak"] = own.peakMiB / other.peakMiB;
}

} // namespace

BENCHMARK(LocalCloudListing_StartAndRecursiveListing)
    ->ArgName("files")
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The million is only run when asked for by name.
    Bench::runSelected(argc, argv, "--benchmark_filter=-files:1000000/");
    curl_global_cleanup();
    return 0;
}
