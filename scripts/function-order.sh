#!/usr/bin/env bash
# Writes cmake/ExecutedFunctions.txt: the functions of our programs that a
# first sync down and up (the client of bench/ServiceSyncBenchmarks, 1,000
# files) and the tray application's logged-out start run, one a line. The
# release link places them first and together (cmake/ProjectOptions.cmake),
# so that the code a running client touches is a few dense megabytes rather
# than pages spread over all of it. Run it again after larger changes: a
# function missing from the list is only placed among the others, as before.
# The list is not among a link's inputs: programs built before it changed
# keep the old order until they are linked again.
#   bash scripts/function-order.sh [release build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
for program in valgrind python3; do
    command -v "$program" >/dev/null || { echo "$program is missing" >&2; exit 1; }
done
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVELLA_BUILD_BENCHMARKS=ON
fi
cmake --build "$build" --target ServiceSyncBenchmarks orvella
build="$(cd "$build" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/function-order.XXXXXX")"
trap 'rm -rf "$work"' EXIT

profiler="valgrind --tool=callgrind --demangle=no --dump-instr=no"
for direction in Down Up; do
    SERVICE_SYNC_CLIENT_WRAPPER="$profiler --callgrind-out-file=$work/client-$direction.out" \
        "$build/bench/ServiceSyncBenchmarks" --benchmark_filter="FirstSync$direction/files:1000/tmpfs:1/" >"$work/$direction.log" 2>&1
done

# The tray application as it starts without a login, headless, in a home of
# its own and without a session bus; ended as the desktop ends it.
home="$work/home"
mkdir -p "$home/run"
chmod 700 "$home/run"
HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" \
    ORVELLA_GROUP_CONTAINER="$home/group" \
    $profiler --callgrind-out-file="$work/tray.out" "$build/bin/orvella" >"$work/tray.log" 2>&1 &
tray=$!
sleep 40
kill -TERM "$tray"
wait "$tray" || true

{
    python3 scripts/executed_functions.py "$build/bench/ServiceSyncClient" "$work/client-Down.out" "$work/client-Up.out"
    python3 scripts/executed_functions.py "$build/bin/orvella" "$work/tray.out"
} | LC_ALL=C sort -u >cmake/ExecutedFunctions.txt
wc -l cmake/ExecutedFunctions.txt
