/*
 * Drives a helper Python program that mounts a FUSE file system imitating power loss, reading its
 * standard output through a pipe and signalling it. `mount` checks for root and /dev/fuse, makes
 * the backing, aside and mount folders, and calls `start`, which spawns python3 with the model and
 * waits for the line "mounted". `awaitLine` is the one reader of that pipe; the last line it
 * passes over stays in `m_pending`, which `start` reports as the skip reason when the program
 * exits with 77. `cutAndRemount` and `remountUnderAnotherDevice` both run `unmount` and then
 * `start` again over the same backing folder, and the destructor unmounts any program still
 * running.
 */
#include "Platform/FileSystem/TestSupport/PowerCutMount.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace Platform::Testing {

namespace {

// What the program says when it cannot run here.
constexpr int skipStatus = 77;

// Passes the current environment plus `extraEnvironment`, and sends the child's standard output to
// `outputTo` when that is not -1. The pointers taken from `arguments` and `extraEnvironment` stay
// valid because both are owned here until posix_spawnp returns. Returns -1 when the spawn fails.
pid_t spawn(std::vector<std::string> arguments, int outputTo = -1, std::vector<std::string> extraEnvironment = {})
{
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable)
        environment.push_back(*variable);
    for (auto& variable : extraEnvironment)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputTo >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputTo, STDOUT_FILENO);
    pid_t child = -1;
    // posix_spawnp searches PATH, which is why "python3", "mount" and "umount" are given by bare
    // name.
    if (::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environment.data()) != 0)
        child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

int waitFor(pid_t child)
{
    int status = 0;
    // Retries only when a signal interrupted the wait; the raw status is returned for the WIF
    // macros.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A child killed by a signal, or one exiting non-zero, does not count.
bool succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

} // namespace

std::expected<PowerCutMount, PowerCutMount::Failure> PowerCutMount::mount(const std::filesystem::path& base, Model model)
{
    // Both checks set `unavailable`, so a test skips instead of failing.
    if (::geteuid() != 0)
        return std::unexpected(Failure { "the power-cut file system needs root", true });
    if (int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC); fuse < 0)
        return std::unexpected(Failure { std::string("/dev/fuse cannot be opened: ") + std::strerror(errno), true });
    else
        ::close(fuse);
    PowerCutMount mount(base, model);
    std::error_code error;
    for (const auto& folder : { base / "backing", base / "aside", mount.m_path })
        std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected(Failure { "cannot make the folders below " + base.string() + ": " + error.message() });
    // The move constructor leaves this local with no process, so its destructor does not unmount
    // what the returned copy now owns.
    if (auto started = mount.start(); !started)
        return std::unexpected(started.error());
    return mount;
}

PowerCutMount::PowerCutMount(std::filesystem::path base, Model model)
    : m_base(std::move(base))
    , m_path(m_base / "mount")
    , m_model(model)
{
}

// Taking the process and pipe with -1 left behind keeps the moved-from object's destructor from
// unmounting or closing them.
PowerCutMount::PowerCutMount(PowerCutMount&& other) noexcept
    : m_base(std::move(other.m_base))
    , m_path(std::move(other.m_path))
    , m_model(other.m_model)
    , m_process(std::exchange(other.m_process, -1))
    , m_output(std::exchange(other.m_output, -1))
    , m_pending(std::move(other.m_pending))
{
}

PowerCutMount::~PowerCutMount()
{
    if (m_process > 0)
        static_cast<void>(unmount());
}

std::expected<void, PowerCutMount::Failure> PowerCutMount::start()
{
    int pipe[2];
    // The read end is close-on-exec so no child inherits it; the child gets the write end as its
    // standard output through dup2.
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::unexpected(Failure { std::string("no pipe: ") + std::strerror(errno) });
    // Both strict models pass "--model strict", and `failingFolderSyncs` runs as ext4; the
    // differences are carried only by the environment variables.
    const bool strict = m_model == Model::strict || m_model == Model::strictAttributes;
    std::vector<std::string> environment;
    if (m_model == Model::strictAttributes)
        environment.push_back("POWERCUT_ATTRIBUTES_AT_SYNC=1");
    if (m_model == Model::failingFolderSyncs)
        environment.push_back("POWERCUT_FOLDER_SYNCS_FAIL=1");
    m_process = spawn({ "python3", POWERCUT_FS_SCRIPT, "--backing", (m_base / "backing").string(), "--aside",
                          (m_base / "aside").string(), "--model", strict ? "strict" : "ext4", m_path.string() },
        pipe[1], environment);
    ::close(pipe[1]);
    m_output = pipe[0];
    m_pending.clear();
    if (m_process < 0) {
        ::close(m_output);
        m_output = -1;
        return std::unexpected(Failure { "python3 cannot be started", true });
    }
    auto mounted = awaitLine("mounted", std::chrono::seconds(60));
    if (mounted)
        return {};
    ::close(m_output);
    m_output = -1;
    ::kill(m_process, SIGKILL);
    int status = waitFor(m_process);
    m_process = -1;
    bool skipped = WIFEXITED(status) && WEXITSTATUS(status) == skipStatus;
    return std::unexpected(Failure { skipped ? m_pending : mounted.error(), skipped });
}

// Returns as soon as a line equals `wanted`; text read past that line is not kept for the next
// call. The deadline is fixed once, so each `poll` waits only for what is left: with 60 seconds
// and 59.5 already gone, it waits at most 500 ms.
std::expected<void, std::string> PowerCutMount::awaitLine(const std::string& wanted, std::chrono::seconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string buffered;
    while (true) {
        for (auto newline = buffered.find('\n'); newline != std::string::npos; newline = buffered.find('\n')) {
            auto line = buffered.substr(0, newline);
            buffered.erase(0, newline + 1);
            if (line == wanted)
                return {};
            m_pending = line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::unexpected("the power-cut file system did not say \"" + wanted + "\" in time");
        pollfd waiting { m_output, POLLIN, 0 };
        int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // A `poll` timeout (0) goes back to the deadline check, which then returns the timeout
        // error.
        if (ready <= 0)
            continue;
        char chunk[512];
        auto count = ::read(m_output, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        // End of file means every write end is closed, so the program has exited.
        if (count <= 0)
            return std::unexpected("the power-cut file system ended before it said \"" + wanted + "\"");
        buffered.append(chunk, static_cast<std::size_t>(count));
    }
}

std::expected<void, std::string> PowerCutMount::unmount()
{
    // Forced first: that aborts the connection, so the program ends even while
    // this process keeps files open there (a pooled database connection, a
    // watch); those see only errors from then on, as on a dead machine.
    for (const char* how : { "-f", "-l" }) {
        // Both the forced and the lazy unmount run in turn, and their failures are ignored.
        if (pid_t umount = spawn({ "umount", how, m_path.string() }); umount > 0)
            waitFor(umount);
    }
    // The program ends once the kernel lets go of the mount; its output ends with it.
    auto ended = awaitLine("\x01never said", std::chrono::seconds(120));
    ::close(m_output);
    m_output = -1;
    // On end of file the program has already exited and is only reaped; on the timeout it is
    // killed first.
    if (ended || ended.error().find("did not say") != std::string::npos)
        ::kill(m_process, SIGKILL);
    int status = waitFor(m_process);
    m_process = -1;
    // A program ended by SIGKILL also counts as a failure here.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::unexpected("the power-cut file system ended with status " + std::to_string(status));
    return {};
}

// Syncs the new folder and each folder above it up to the mount root: for "a/b" that is mount/a/b,
// then mount/a, then mount. Folders that cannot be opened are skipped, and `create_directories`
// throws if it cannot make the folder.
std::filesystem::path PowerCutMount::durableFolder(const std::filesystem::path& relative) const
{
    auto folder = m_path / relative;
    std::filesystem::create_directories(folder);
    for (auto current = folder;; current = current.parent_path()) {
        if (int descriptor = ::open(current.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); descriptor >= 0) {
            ::fsync(descriptor);
            ::close(descriptor);
        }
        if (current == m_path || !current.has_relative_path())
            break;
    }
    return folder;
}

std::expected<void, std::string> PowerCutMount::cutAndRemount()
{
    if (m_process <= 0)
        return std::unexpected("not mounted");
    ::kill(m_process, SIGUSR1);
    // SIGUSR1 asks the program to cut the power, and "cut" confirms it before the unmount.
    if (auto cut = awaitLine("cut", std::chrono::seconds(60)); !cut)
        return cut;
    if (auto unmounted = unmount(); !unmounted)
        return unmounted;
    // Only the message is kept; the `unavailable` flag of the failure is dropped.
    if (auto started = start(); !started)
        return std::unexpected(started.error().message);
    return {};
}

std::expected<void, std::string> PowerCutMount::remountUnderAnotherDevice()
{
    if (m_process <= 0)
        return std::unexpected("not mounted");
    struct stat before {};
    if (::stat(m_path.c_str(), &before) != 0)
        return std::unexpected(std::string("the mount cannot be looked at: ") + std::strerror(errno));
    if (auto unmounted = unmount(); !unmounted)
        return unmounted;
    // A new mount gets the lowest free anonymous device number, which is most
    // likely the one just let go: small mounts take every free number up to
    // it until the file system is mounted again.
    std::vector<std::string> holders;
    // Only for an anonymous device (major 0). Each holder is a 4 KiB tmpfs; the loop stops when
    // the old minor is taken or passed. With the old minor at 50 and 47 and 50 free, holders take
    // 47, then 50, so the new mount gets another number.
    while (::major(before.st_dev) == 0 && holders.size() < 4096) {
        auto holder = (m_base / ("hold-" + std::to_string(holders.size()))).string();
        std::filesystem::create_directories(holder);
        pid_t mounting = spawn({ "mount", "-t", "tmpfs", "-o", "size=4k,nr_inodes=4", "powercut-hold", holder });
        if (mounting <= 0 || !succeeded(waitFor(mounting)))
            break;
        holders.push_back(holder);
        struct stat held {};
        if (::stat(holder.c_str(), &held) != 0 || ::major(held.st_dev) != 0
            || ::minor(held.st_dev) >= ::minor(before.st_dev))
            break;
    }
    // The program starts while the holders are still mounted; they are unmounted whether or not it
    // started.
    auto started = start();
    for (const auto& holder : holders)
        if (pid_t unmounting = spawn({ "umount", holder }); unmounting > 0)
            waitFor(unmounting);
    if (!started)
        return std::unexpected(started.error().message);
    struct stat after {};
    if (::stat(m_path.c_str(), &after) != 0 || after.st_dev == before.st_dev)
        return std::unexpected("the mount came back under its old device number");
    return {};
}

} // namespace Platform::Testing
