#!/usr/bin/env python3
# Runs a fuzz driver (the arguments are its command) while its process gets
# the engine's own timer signal every few milliseconds, so that the driver's
# waits are interrupted far more often than in a long run. Passes when the
# driver ends on its own and succeeds.
import signal
import subprocess
import sys
import threading
import time

driver = subprocess.Popen(sys.argv[1:], stderr=subprocess.PIPE, text=True, errors="replace")
# Until the engine has set its handler the signal would end the process, so
# it is sent only once the engine reports its corpus read.
started = threading.Event()


def relay():
    for line in driver.stderr:
        sys.stderr.write(line)
        if "INITED" in line:
            started.set()
    started.set()


relay_thread = threading.Thread(target=relay)
relay_thread.start()
started.wait()
signals = 0
while driver.poll() is None:
    try:
        driver.send_signal(signal.SIGALRM)
        signals += 1
    except ProcessLookupError:
        break
    time.sleep(0.002)
relay_thread.join()
print(f"{signals} timer signals sent; the driver ended with {driver.returncode}", file=sys.stderr)
sys.exit(0 if driver.returncode == 0 else 1)
