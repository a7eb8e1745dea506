#include "Platform/Foundation/ThreadTimes.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

namespace {

// None when the file cannot be read to its end. Read with plain system
// calls: a thread that ends between the open and the read fails the read
// (ESRCH), which a file stream turns into an exception.
std::optional<std::string> readText(const std::string& path)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(file);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(buffer, std::size_t(got));
    }
    ::close(file);
    return text;
}

template<class Number>
std::optional<Number> number(std::string_view text)
{
    Number value {};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<ThreadTimes> threadTimesFromStat(std::string_view stat, long ticksPerSecond)
{
    // The name ends at the last ')': it may hold ')' itself, the fields after it never do.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open || ticksPerSecond <= 0)
        return std::nullopt;
    ThreadTimes times;
    times.name = std::string(stat.substr(open + 1, close - open - 1));
    // After the name: state (field 3), then on to utime (field 14) and stime (field 15).
    std::string_view rest = stat.substr(close + 1);
    std::optional<std::uint64_t> userTicks;
    std::optional<std::uint64_t> systemTicks;
    for (int field = 3; field <= 15; ++field) {
        const auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(start);
        const auto end = std::min(rest.find(' '), rest.size());
        const auto word = rest.substr(0, end);
        if (field == 14)
            userTicks = number<std::uint64_t>(word);
        else if (field == 15)
            systemTicks = number<std::uint64_t>(word);
        rest.remove_prefix(end);
    }
    if (!userTicks || !systemTicks)
        return std::nullopt;
    times.cpuSeconds = double(*userTicks + *systemTicks) / double(ticksPerSecond);
    return times;
}

std::optional<std::uint64_t> waitsFromStatus(std::string_view status)
{
    constexpr std::string_view key = "voluntary_ctxt_switches:";
    for (std::size_t at = 0; at < status.size();) {
        auto end = status.find('\n', at);
        if (end == std::string_view::npos)
            end = status.size();
        auto line = status.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(key))
            continue;
        line.remove_prefix(key.size());
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return std::nullopt;
        return number<std::uint64_t>(line.substr(start));
    }
    return std::nullopt;
}

std::vector<ThreadTimes> processThreadTimes()
{
    std::vector<ThreadTimes> threads;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return threads;
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    while (const dirent* entry = ::readdir(tasks)) {
        const std::string_view id(entry->d_name);
        if (id == "." || id == "..")
            continue;
        const std::string folder = "/proc/self/task/" + std::string(id);
        const auto stat = readText(folder + "/stat");
        const auto status = readText(folder + "/status");
        if (!stat || !status)
            continue;
        auto times = threadTimesFromStat(*stat, ticksPerSecond);
        if (!times)
            continue;
        times->waits = waitsFromStatus(*status).value_or(0);
        threads.push_back(std::move(*times));
    }
    ::closedir(tasks);
    return threads;
}

std::map<std::string, ThreadTimes> threadTimesByName(const std::vector<ThreadTimes>& threads)
{
    std::map<std::string, ThreadTimes> byName;
    for (const auto& thread : threads) {
        auto& sum = byName[thread.name];
        sum.name = thread.name;
        sum.cpuSeconds += thread.cpuSeconds;
        sum.waits += thread.waits;
    }
    return byName;
}

} // namespace Platform
