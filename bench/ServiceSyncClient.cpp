// Only the client of the whole road, in a process of its own, as a
// command-line sync would run: ServiceSyncBenchmarks seeds the service and
// starts it, then starts this program over the same folder, so that the peak
// memory read here is the client's alone (no seeding, no benchmark harness,
// no baseline exchanges in it).
//
//   ServiceSyncClient <folder> <API base URL> <runs>
//
// Runs the engine `runs` times (the first sync, then idle runs) and prints
// one "name value" line per figure of the first run: seconds, requests,
// the process's peak resident memory up to its end (VmHWM), what was
// resident as it started (backed by files, anonymous), the CPU seconds;
// each kind of thread's CPU seconds and waits during the run
// ("threads_cpu_seconds.<name>", "threads_waits.<name>": the threads of one
// name summed, spaces in names as "_"; "threads_cpu_seconds.ended" for the
// threads that ended before it was read);
// the context switches of all its threads, voluntary and involuntary
// ("context_switches"), and its heap allocation calls ("allocations");
// and the seconds of every further run; last, the peak over its whole life.
// Exits with 1 when a run fails.
//
// SERVICE_SYNC_CLIENT_BEFORE_IDLE, a shell command run after the first sync
// and before the idle runs, with this process's id in SERVICE_SYNC_CLIENT_PID:
// to look at the idle runs alone, e.g. a profiler attached to the process
// ("perf record -p $SERVICE_SYNC_CLIENT_PID ... & sleep 1").

#include "AllocationCounter.hpp"
#include "PeakMemory.hpp"
#include "Platform/Foundation/ProcessMemory.hpp"
#include "Platform/Foundation/ThreadTimes.hpp"
#include "RoadClient.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Every thread's, the ended ones' included.
long contextSwitches()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

double timedRun(Bench::RoadClient& client, bool& failed)
{
    auto start = std::chrono::steady_clock::now();
    failed = !client.sync() || failed;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <folder> <API base URL> <runs>\n", argv[0]);
        return 2;
    }
    // As the application sets up its allocator.
    Platform::limitAllocatorArenas();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int status = 0;
    {
        Bench::RoadClient client(argv[1], argv[2]);
        if (!client.ready()) {
            std::fprintf(stderr, "the client did not log in\n");
            return 1;
        }
        const auto start = Bench::residentNow();
        const auto cpu = cpuSeconds();
        const auto threadsBefore = Platform::threadTimesByName(Platform::processThreadTimes());
        const auto switches = contextSwitches();
        const auto allocations = Bench::allocationCount();
        bool failed = false;
        const double seconds = timedRun(client, failed);
        const auto runAllocations = Bench::allocationCount() - allocations;
        const auto runSwitches = contextSwitches() - switches;
        const auto threadsAfter = Platform::threadTimesByName(Platform::processThreadTimes());
        std::printf("seconds %.6f\nrequests %zu\npeak_MiB %.3f\nstart_file_MiB %.3f\nstart_anon_MiB %.3f\ncpu_seconds %.6f\n",
            seconds, client.requests(), Bench::peakResidentMegabytes(), start.files, start.anonymous, cpuSeconds() - cpu);
        std::printf("context_switches %ld\nallocations %lld\n", runSwitches, runAllocations);
        // What each kind of thread did in the run alone: the threads made for
        // it, and what those there before added; "ended" is what threads that
        // ended during the run spent (the process's time less the others').
        double ended = cpuSeconds() - cpu;
        for (const auto& [name, after] : threadsAfter) {
            auto before = threadsBefore.find(name);
            const double threadCPU = after.cpuSeconds - (before != threadsBefore.end() ? before->second.cpuSeconds : 0);
            const auto waits = after.waits - (before != threadsBefore.end() ? before->second.waits : 0);
            ended -= threadCPU;
            std::string key = name;
            std::ranges::replace(key, ' ', '_');
            std::printf("threads_cpu_seconds.%s %.6f\nthreads_waits.%s %llu\n", key.c_str(), threadCPU, key.c_str(),
                static_cast<unsigned long long>(waits));
        }
        std::printf("threads_cpu_seconds.ended %.6f\n", std::max(0.0, ended));
        std::fflush(stdout);
        if (const char* command = std::getenv("SERVICE_SYNC_CLIENT_BEFORE_IDLE")) {
            ::setenv("SERVICE_SYNC_CLIENT_PID", std::to_string(::getpid()).c_str(), 1);
            if (std::system(command) != 0)
                std::fprintf(stderr, "the command before the idle runs failed\n");
        }
        for (int run = 1; run < std::atoi(argv[3]); ++run)
            std::printf("run%d_seconds %.6f\n", run + 1, timedRun(client, failed));
        std::fflush(stdout);
        status = failed ? 1 : 0;
    }
    curl_global_cleanup();
    // Read here, not from the parent's wait: a process spawned without a
    // copy of its parent's memory starts its count at the parent's peak.
    std::printf("process_peak_MiB %.3f\n", Bench::peakResidentMegabytes());
    return status;
}
