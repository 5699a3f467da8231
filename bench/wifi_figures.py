"""What the Wi-Fi benchmarks share: a figure (its runs measured beside the floor the air
sets, and its goal), the table they print, and what they read of the daemon in /proc.

A figure's floor is what the medium costs on simair (its dwell, its delivery time, the
protocols' timers), in the figure's unit; None where the medium sets none (CPU, memory).
"""
import os
import statistics
from dataclasses import dataclass, field


@dataclass
class Figure:
    name: str
    unit: str                  # "ms", "KB", "% of a core"
    runs: list                 # one value per run
    floor: float | None = None
    goal: str = ""             # as the table shows it, e.g. "<= 1.5x floor and < 50 ms"
    met: bool | None = None    # the goal held on the median; None where there is no goal
    note: str = ""             # what the figure is made of, or why it misses

    @property
    def median(self):
        return statistics.median(self.runs) if self.runs else float("nan")

    @property
    def ratio(self):
        return self.median / self.floor if self.floor else None


def _cell(value):
    if value is None:
        return "-"
    if isinstance(value, float):
        return f"{value:.3g}" if abs(value) < 100 else f"{value:.0f}"
    return str(value)


def print_table(figures, out=None):
    """One line per figure: min/median/max of its runs, the floor, the ratio, the goal."""
    rows = [("figure", "unit", "min", "median", "max", "floor", "ratio", "goal", "met")]
    for f in figures:
        ratio = f"{f.ratio:.2f}x" if f.ratio is not None else "-"
        met = {True: "yes", False: "NO", None: "-"}[f.met]
        rows.append((f.name, f.unit, _cell(min(f.runs) if f.runs else None), _cell(f.median),
                     _cell(max(f.runs) if f.runs else None), _cell(f.floor), ratio, f.goal, met))
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    for row in rows:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip(), file=out)
    for f in figures:
        if f.note:
            print(f"  {f.name}: {f.note}", file=out)


def daemon_pid(launcher_pid):
    """The daemon's own process: the child of `ip netns exec` when there is one."""
    try:
        with open(f"/proc/{launcher_pid}/task/{launcher_pid}/children") as children:
            pids = children.read().split()
    except OSError:
        pids = []
    return int(pids[0]) if pids else int(launcher_pid)


def wifi_thread(pid):
    """The daemon's one thread beside its main thread: the Wi-Fi thread."""
    tids = sorted(int(t) for t in os.listdir(f"/proc/{pid}/task") if int(t) != pid)
    return tids[0] if tids else None


def thread_cpu_ms(pid, tid):
    """The time the thread has run on a CPU, in milliseconds: the scheduler's own count in
    nanoseconds where the kernel keeps it (schedstat), else user plus system time in clock
    ticks (10 ms each: too coarse for one join)."""
    try:
        with open(f"/proc/{pid}/task/{tid}/schedstat") as schedstat:
            return int(schedstat.read().split()[0]) / 1e6
    except (OSError, ValueError, IndexError):
        pass
    with open(f"/proc/{pid}/task/{tid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime
    return ticks * 1000.0 / os.sysconf("SC_CLK_TCK")


def own_memory_kb(pid):
    """The daemon's own memory in KB: its private pages, anonymous or of a file (pages it
    shares with other processes, the libraries' code among them, are not its own)."""
    kb = {}
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":"):
                kb[parts[0][:-1]] = int(parts[1]) if parts[1].isdigit() else 0
    return kb.get("Private_Clean", 0) + kb.get("Private_Dirty", 0)
