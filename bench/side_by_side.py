"""The set-up the benchmarks share: printsrvd and a peer server side by side, each in the
device namespace of a test network of its own, both printing to one simulated printer.
printsrvd prints to the simulated USB printer "p1"; the peer writes into a FIFO that the
same simulator drains, under a name of its own. The simulator keeps only each job's length
and Adler-32 (--keep digest), which a benchmark checks against the file it sent.

    with SideBySide(build, "peer", peer_script, [515], [9100], size_mb) as bench:
        ... bench.device_net, bench.peer_net, bench.printer, bench.path, bench.digest ...

peer_script(fifo, scratch) is the shell command that starts the peer (in the foreground,
with a private mount namespace); size_mb random megabytes are written to bench.path.

Other boards: ports names the printer ports (as board/mkboard takes them), settings are
stored before the daemon starts, printer_options may be a function of the board,
peer_sink "pty" gives the peer a pty (the simulator drains it as it drains the FIFO),
job_gap_ms is the simulator's job gap, and attached(bench) returns once the daemon's ports
have their printers.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
os.environ.setdefault("PRINTSRV_SOURCE", os.path.join(HERE, ".."))

MB = 1024 * 1024


def adler32(file_path):
    digest = zlib.adler32(b"")
    with open(file_path, "rb") as f:
        while piece := f.read(MB):
            digest = zlib.adler32(piece, digest)
    return digest


def use_build(build):
    """Runs the daemon and the simulated printer of the build directory."""
    build = os.path.abspath(build)
    os.environ["PRINTSRVD"] = os.path.join(build, "printsrvd", "printsrvd")
    os.environ["SIMPRINTER"] = os.path.join(build, "board", "simprinter")
    import daemon
    import simprinter
    daemon.PRINTSRVD = os.environ["PRINTSRVD"]
    simprinter.SIMPRINTER = os.environ["SIMPRINTER"]
    return simprinter


def wait_for_port(net, port, timeout=30):
    """Waits until a server listens on the port of the test network's device."""
    from testnet import DEVICE_ADDRESS
    deadline = time.monotonic() + timeout
    while net.lan_run(["nc", "-z", "-w", "1", DEVICE_ADDRESS, str(port)]).returncode != 0:
        if time.monotonic() > deadline:
            raise RuntimeError(f"no server on port {port}")
        time.sleep(0.2)


class SideBySide:
    def __init__(self, build, peer_name, peer_script, device_ports, peer_ports, size_mb,
                 prefixes=("bsd", "bsp"), printer_options=(), ports="U", settings=(),
                 peer_sink="fifo", job_gap_ms=600000, attached=None):
        self.simprinter = use_build(build)
        self.peer_name = peer_name
        self.peer_script = peer_script
        self.ports = (device_ports, peer_ports)
        self.size = size_mb * MB
        self.prefixes = prefixes
        self.printer_options = printer_options
        self.board_ports = ports
        self.settings = list(settings)
        self.peer_sink = peer_sink
        self.job_gap_ms = job_gap_ms
        self.attached = attached or (lambda bench: bench.printer.wait_log("get-port-status p1", 60))
        self.server = self.peer = self.printer = self.board = None
        self.device_net = self.peer_net = None

    def __enter__(self):
        from netup_support import STATIC_IPV4, board_with, start_daemon
        from testnet import DEVICE_ADDRESS, TestNet, unique_name
        self.address = DEVICE_ADDRESS
        self.scratch = tempfile.mkdtemp(prefix="psbench", dir="/tmp")
        try:
            self.board = board_with(STATIC_IPV4 + self.settings, 303, self.board_ports)
            self.fifo = self.board.path(f"/sim/{self.peer_name}.{self.peer_sink}")
            os.makedirs(self.board.path("/sim"), exist_ok=True)
            options = self.printer_options
            if callable(options):
                options = options(self.board)
            elif "U" in self.board_ports:
                options = ["--printer", "p1", *options]
            self.printer = self.simprinter.SimPrinter(
                self.board, "--keep", "digest", *options,
                f"--{self.peer_sink}", f"{self.fifo}={self.peer_name}", job_gap_ms=self.job_gap_ms)
            self.device_net = TestNet(unique_name(self.prefixes[0]))
            self.peer_net = TestNet(unique_name(self.prefixes[1]))
            self.device_net.up()
            self.peer_net.up()
            self.server = start_daemon(self.device_net, self.board)
            self.peer = self.peer_net.device_popen(
                ["unshare", "-m", "--propagation", "private", "sh", "-c",
                 self.peer_script(self.fifo, self.scratch)],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            self.attached(self)
            for net, ports in zip((self.device_net, self.peer_net), self.ports):
                for port in ports:
                    self.wait_port(net, port)
            self.path = os.path.join(self.scratch, "job.bin")
            with open(self.path, "wb") as f:
                for _ in range(self.size // MB):
                    f.write(os.urandom(MB))
            self.digest = adler32(self.path)
        except BaseException:
            self.__exit__()
            raise
        return self

    def wait_port(self, net, port):
        wait_for_port(net, port)

    def __exit__(self, *exception):
        if self.peer and self.peer.poll() is None:
            os.killpg(self.peer.pid, 15)  # the peer's own session: its helpers go too
            self.peer.wait()
        if self.server:
            self.server.stop()
        if self.printer:
            self.printer.stop()
        for net in (self.peer_net, self.device_net):
            if net:
                net.down()
        if self.board:
            self.board.remove()
        shutil.rmtree(self.scratch, ignore_errors=True)
        return False
