#!/usr/bin/env bash
# Builds and runs every test: an AddressSanitizer + UndefinedBehaviorSanitizer
# Debug build runs all tests, a ThreadSanitizer build runs the concurrent
# modules' tests again. The desktop services' tests run twice: without a
# session bus (as on a server) and inside one (dbus-run-session); the tests
# that need a Secret Service or a notification server start buses of their own.
# The end-to-end tests (label e2e) run one at a time; the whole-application one
# brings its own Xvfb and a session bus that activates nothing, so no keyring
# daemon or notification daemon of the machine starts for it.
#
# The two builds run side by side, and each build's passes start as soon as
# it is built: every pass keeps its own processes, folders and buses, and its
# own test log (each pass's output is printed whole when it ends, in the
# order below).
set -euo pipefail
cd "$(dirname "$0")/.."

# ORVELLA_JOBS limits the parallel jobs on a shared machine.
jobs=${ORVELLA_JOBS:-$(nproc)}
half=$(( (jobs + 1) / 2 ))
quarter=$(( (jobs + 3) / 4 ))
tsan_modules="Reactive Sync PlatformDesktop OrvellaResolver QuarlinkModels OrvellaCore"
tsan_targets=$(for module in $tsan_modules; do printf '%sTests ' "$module"; done)
desktop_labels="^(PlatformDesktop|PlatformDesktopKeychain|OrvellaShared|OrvellaCore)\$"
apart_labels="^(PlatformDesktop|PlatformDesktopKeychain|OrvellaShared|OrvellaCore|e2e)\$"

# A fresh machine's compiler cache is empty and the two builds share no
# object, so filling it would only double what the builds hold on disk; and
# once linked, a build's objects are as large again as what the tests run.
# ORVELLA_KEEP_BUILD=1 keeps both for a developer's repeated runs.
keep_build=${ORVELLA_KEEP_BUILD:-0}
if [ "$keep_build" != 1 ]; then
    export CCACHE_DISABLE=1
fi
drop_objects() {
    if [ "$keep_build" != 1 ]; then
        find "$1" -name '*.o' -type f -delete
    fi
}

# The layers first: a misplaced include fails in a second, not after the builds.
bash scripts/check-layers.sh

# The sanitizers' reports need only each frame's function, file and line:
# the line tables of -g1 (inlined frames included) hold them. The types and
# variables of a full -g are most of the debug information, an eighth of
# each compilation and most of what the links read and compress.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DORVELLA_SANITIZE=address,undefined -DORVELLA_BUILD_BENCHMARKS=OFF
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DORVELLA_SANITIZE=thread -DORVELLA_BUILD_BENCHMARKS=OFF

logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# GLib is not built with ThreadSanitizer: its locks are hidden from it.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/Platform/Desktop/Tests/ThreadSanitizerGLib.supp"
export QT_QPA_PLATFORM=offscreen

# The passes over the AddressSanitizer build that run beside the first one
# each see it through a folder of their own, so that ctest keeps their logs
# and timings apart.
view_of_asan() {
    mkdir -p "build/$1"
    printf 'subdirs("%s")\n' "$PWD/build/asan" >"build/$1/CTestTestfile.cmake"
}
view_of_asan asan-desktop
view_of_asan asan-desktop-bus
view_of_asan asan-e2e

pass_titles=()
pass_pids=()
# start_pass <title> <command…>: runs the pass in the background into its log.
start_pass() {
    local index=${#pass_titles[@]}
    pass_titles+=("$1")
    shift
    "$@" >"$logs/pass-$index.log" 2>&1 &
    pass_pids+=($!)
}

# The ThreadSanitizer build, the smaller one, runs beside the other at a
# lower priority: it takes the processors the bigger build leaves idle (its
# links, its test listings), and once that one is built, those its tests
# leave idle (tests waiting on a process, a socket or a timer), and gives
# them back when they want them. With all the jobs, it has the whole machine
# to itself when nothing else wants it; the two builds' compilers stay
# within memory. Its pass follows it at the usual priority. The disk holds
# both builds' objects at once for a while: each build's go as soon as it
# is linked.
# GLib's own slice allocator reuses memory behind ThreadSanitizer's back, so it
# allocates with malloc there (only there: in-flight D-Bus messages at exit
# would otherwise show as leaks under AddressSanitizer).
tsan_pass() {
    nice -n 10 cmake --build build/tsan -j "$jobs" --target $tsan_targets >"$logs/tsan-build.log" 2>&1 || return 1
    drop_objects build/tsan
    env G_SLICE=always-malloc \
        ctest --test-dir build/tsan --output-on-failure -j "$half" -L "^($(echo $tsan_modules | tr ' ' '|'))\$"
}
start_pass "ThreadSanitizer: $tsan_modules" tsan_pass

# The AddressSanitizer build, then every pass over it at once. The first, with
# most of the tests, takes all the jobs; the others take a few each and fill
# what it leaves idle, the end-to-end tests one at a time.
status=0
if cmake --build build/asan -j "$jobs"; then
    drop_objects build/asan
    start_pass "Desktop services without a session bus" \
        env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY \
        ctest --test-dir build/asan-desktop --output-on-failure -j "$quarter" -L "$desktop_labels"
    start_pass "Desktop services inside a session bus" \
        env -u DISPLAY dbus-run-session -- \
        ctest --test-dir build/asan-desktop-bus --output-on-failure -j "$quarter" -L "$desktop_labels"
    # One at a time: each starts and ends glimmerd processes of the same program
    # (no other pass starts that program).
    start_pass "End-to-end: the extension with its file-manager module, the whole application" \
        env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
        ctest --test-dir build/asan-e2e --output-on-failure -L '^e2e$'

    # The first pass, the longest, shows its progress as it goes.
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer: all tests"
    ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE "$apart_labels" || status=1
else
    status=1
fi
for index in "${!pass_pids[@]}"; do
    wait "${pass_pids[$index]}" || status=1
    if [ "$index" = 0 ]; then
        cat "$logs/tsan-build.log"
    fi
    echo "== ${pass_titles[$index]}"
    cat "$logs/pass-$index.log"
done
exit $status
