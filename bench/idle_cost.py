"""Idle cost under Wine: the real program left alone with the daily schedule
on (build time an hour in the past, so the timer is ~23 h away), and what it
costs over the span:
  - CPU time of the Linux process that runs quillon.exe: utime + stime from
    /proc/<pid>/stat (clock ticks), and the on-CPU time of all its threads
    from /proc/<pid>/task/*/schedstat (nanoseconds), as a share of one core;
  - loop wake-ups: a second instance, started the same way and left alone
    over the same span, runs with Wine's relay trace limited to
    user32.MsgWaitForMultipleObjects(Ex), the one call in which the loop
    blocks; each return of it is one wake-up of the loop. (The program has
    no counter of its own.) The trace costs CPU, so that instance's CPU
    time is not used;
  - voluntary context switches of the first instance's main thread
    (/proc/<pid>/task/<pid>/status), for context: a thread counts one each
    time it blocks, which under Wine is every wait and also every round trip
    to the wineserver, so it is larger than the wake-up count.

Usage: python3 bench/idle_cost.py [SECONDS]   (through idle-cost.sh; default 120)
"""

import re
import sys
import time

import wine_bench as wb

def schedule_on(app, tag):
    """Tags the title with tag, sets the build time an hour back and switches
    the schedule on, as a user would."""
    hour = (time.localtime().tm_hour + 23) % 24
    driver = app.driver
    driver.set_text(1010, tag)
    driver.set_text(1009, str(hour))
    driver.set_text(1008, "0")
    driver.click(1006)
    if driver.control(1006)["check"] != 1:
        raise RuntimeError("the schedule did not switch on")
    driver.wait_title("Quillon - %s (idle)" % tag)


def relay_returns(path):
    text = path.read_bytes().decode("latin-1", "replace")
    return len(re.findall(r"Ret\s+user32\.MsgWaitForMultipleObjects(?:Ex)?\(", text))


def main(seconds):
    print(wb.machine())
    session = wb.harness.session()
    wb.trace_loop_wait(session)

    plain = wb.harness.Quillon(session, wb.bench_folder(session, "idle-plain"))
    schedule_on(plain, "idle-plain")
    traced_folder = wb.bench_folder(session, "idle-traced")
    traced = wb.harness.Quillon(session, traced_folder, extra_env={"WINEDEBUG": "-all,+relay"},
                                title_prefix="Quillon - Unknown")
    schedule_on(traced, "idle-traced")
    # From here on nothing talks to either window.
    plain.driver.close()
    traced.driver.close()

    pid = wb.linux_pid(plain)
    wb.linux_pid(traced)
    trace = traced_folder / "quillon-stderr.txt"
    time.sleep(2.0)  # let the last replies to the driver settle
    start = time.monotonic()
    ticks0, ms0, ns0 = wb.proc_cpu(pid)
    switches0 = wb.proc_status_field(pid, "voluntary_ctxt_switches", task=pid)
    returns0 = relay_returns(trace)
    time.sleep(seconds)
    ticks1, ms1, ns1 = wb.proc_cpu(pid)
    switches1 = wb.proc_status_field(pid, "voluntary_ctxt_switches", task=pid)
    returns1 = relay_returns(trace)
    span = time.monotonic() - start
    if returns1 == 0:
        raise RuntimeError("the relay trace shows no MsgWaitForMultipleObjects call; see %s" % trace)

    cpu_ms = ms1 - ms0
    cpu_ns_ms = (ns1 - ns0) / 1e6
    minutes = span / 60.0
    print("idle cost over %.1f s with the schedule on (Linux pid %d)" % (span, pid))
    print("CPU, utime+stime: %d ticks = %.0f ms = %.4f %% of one core  (goal < 0.05 %%)"
          % (ticks1 - ticks0, cpu_ms, 100.0 * cpu_ms / 1000.0 / span))
    print("CPU, schedstat:   %.1f ms = %.4f %% of one core" % (cpu_ns_ms, 100.0 * cpu_ns_ms / 1000.0 / span))
    print("loop wake-ups (returns of MsgWaitForMultipleObjects, traced instance): %d = %.1f per minute"
          "  (goal <= 12)" % (returns1 - returns0, (returns1 - returns0) / minutes))
    print("voluntary context switches of the main thread: %d = %.1f per minute"
          % (switches1 - switches0, (switches1 - switches0) / minutes))
    plain.close()
    traced.close()


if __name__ == "__main__":
    main(float(sys.argv[1]) if len(sys.argv) > 1 else 120.0)
