#!/usr/bin/python3
"""HTTP and HTTPS requests per second of printsrvd's web server against lighttpd, side by
side, with printsrvd's system calls per request, its idle CPU and its own memory around
100,000 requests.

Both servers run in the device namespace of a test network of their own (192.0.2.10) and
serve the same bytes: printsrvd its home page, lighttpd (packages lighttpd and
lighttpd-mod-openssl) that page's bytes from a file, keep-alive off, with the same key and
certificate for HTTPS. ab (package apache2-utils) in each LAN namespace makes the requests
(one request per connection, as the device serves them); the rounds alternate between the
two servers and the best round of each counts. strace (package strace) counts printsrvd's
system calls over a run of its own, so its overhead stays out of the rates.

    bench/http_rate.py BUILD_DIR [--requests N] [--tls-requests N] [--concurrency C]
                       [--rounds R] [--memory-requests N]

BUILD_DIR holds printsrvd/printsrvd (an optimised build, for example build-release of
tools/run-board). Run as root; lighttpd runs in the benchmark's namespaces in the
foreground with its own configuration, never as a system service. Not a test: it prints
its figures and exits.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
os.environ.setdefault("PRINTSRV_SOURCE", os.path.join(HERE, ".."))

from raw_port_bench import cpu_seconds  # noqa: E402

LIGHTTPD_CONFIG = """\
server.document-root = "{root}"
server.bind = "{address}"
server.port = 80
server.errorlog = "{directory}/lighttpd.log"
server.max-keep-alive-requests = 0
server.modules = ("mod_openssl")
index-file.names = ("index.html")
mimetype.assign = (".html" => "text/html")
$SERVER["socket"] == "{address}:443" {{
    ssl.engine = "enable"
    ssl.pemfile = "{certificate}"
    ssl.privkey = "{key}"
}}
"""


def parse():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--requests", type=int, default=20000, help="HTTP requests per round")
    parser.add_argument("--tls-requests", type=int, default=2000,
                        help="HTTPS requests per round")
    parser.add_argument("--concurrency", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--memory-requests", type=int, default=100000)
    return parser.parse_args()


def rss_anon_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("RssAnon:"):
                return int(line.split()[1])
    return -1


class Ab:
    """ab in the LAN namespace of a test network."""

    def __init__(self, net, concurrency):
        self.net = net
        self.concurrency = concurrency

    def run(self, url, requests):
        """Requests per second and ab's report; fails unless every answer was whole."""
        result = self.net.lan_run(["ab", "-q", "-r", "-n", str(requests),
                                   "-c", str(self.concurrency), url],
                                  capture_output=True, text=True)
        report = result.stdout
        if result.returncode != 0:
            raise RuntimeError(f"ab {url} failed: {result.stderr}{report}")
        failed = re.search(r"^Failed requests:\s+(\d+)", report, re.M)
        if not failed or int(failed.group(1)) != 0 or "Non-2xx" in report:
            raise RuntimeError(f"ab {url}: not every answer was whole\n{report}")
        rate = re.search(r"^Requests per second:\s+([\d.]+)", report, re.M)
        return float(rate.group(1)), report


def report_field(report, name):
    found = re.search(rf"^{name}:\s+(.*)$", report, re.M)
    return found.group(1).strip() if found else "?"


def wait_for_port(net, port):
    deadline = time.monotonic() + 40
    while net.lan_run(["nc", "-z", "-w", "1", "192.0.2.10", str(port)]).returncode != 0:
        if time.monotonic() > deadline:
            raise RuntimeError(f"no server on port {port}")
        time.sleep(0.2)


def syscalls_per_request(pid, ab, url, requests, directory):
    """(calls per request, [(calls per request, name)] of the most frequent) while ab makes
    the requests; every thread of the process counts."""
    output = os.path.join(directory, "strace.out")
    tracer = subprocess.Popen(["strace", "-c", "-f", "-q", "-o", output, "-p", str(pid)],
                              stderr=subprocess.DEVNULL)
    time.sleep(1.0)  # attached to every thread
    ab.run(url, requests)
    tracer.send_signal(signal.SIGINT)
    tracer.wait(30)
    total = 0
    rows = []
    with open(output) as f:
        for line in f:
            fields = line.split()
            if len(fields) < 5 or not fields[3].isdigit():
                continue
            if fields[-1] == "total":
                total = int(fields[3])
            else:
                rows.append((int(fields[3]) / requests, fields[-1]))
    rows.sort(reverse=True)
    return total / requests, rows


def main():
    arguments = parse()
    build = os.path.abspath(arguments.build)
    os.environ["PRINTSRVD"] = os.path.join(build, "printsrvd", "printsrvd")
    import daemon
    from netup_support import STATIC_IPV4, board_with, start_daemon
    from testnet import DEVICE_ADDRESS, TestNet, unique_name
    from test_web import device_certificate
    daemon.PRINTSRVD = os.environ["PRINTSRVD"]
    for tool in ("ab", "lighttpd", "strace"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is not installed (tools/install-deps)")

    directory = tempfile.mkdtemp(prefix="pshttp", dir="/tmp")
    board = board_with(STATIC_IPV4)
    device_certificate(board)
    device_net = TestNet(unique_name("bhd"))
    peer_net = TestNet(unique_name("bhp"))
    server = peer = None
    try:
        device_net.up()
        peer_net.up()
        server = start_daemon(device_net, board)
        pid = server.process.pid
        wait_for_port(device_net, 80)
        wait_for_port(device_net, 443)

        home = device_net.lan_run(["curl", "-sS", "--max-time", "10", f"http://{DEVICE_ADDRESS}/"],
                                  capture_output=True, check=True).stdout
        root = os.path.join(directory, "www")
        os.makedirs(root)
        with open(os.path.join(root, "index.html"), "wb") as f:
            f.write(home)
        config = os.path.join(directory, "lighttpd.conf")
        with open(config, "w") as f:
            f.write(LIGHTTPD_CONFIG.format(root=root, address=DEVICE_ADDRESS, directory=directory,
                                           certificate=board.path("/etc/certs/cert_srv.pem"),
                                           key=board.path("/etc/certs/cert_pkey.pem")))
        peer = peer_net.device_popen(["lighttpd", "-D", "-f", config],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_port(peer_net, 80)
        wait_for_port(peer_net, 443)

        clients = {"printsrvd": Ab(device_net, arguments.concurrency),
                   "lighttpd": Ab(peer_net, arguments.concurrency)}
        print(f"the home page: {len(home)} bytes; ab -n N -c {arguments.concurrency}, "
              "one request per connection", flush=True)
        ratios = {}
        for scheme, requests in (("http", arguments.requests), ("https", arguments.tls_requests)):
            url = f"{scheme}://{DEVICE_ADDRESS}/"
            best = {"printsrvd": 0.0, "lighttpd": 0.0}
            details = {}
            for round_number in range(arguments.rounds):
                for label, ab in clients.items():
                    rate, report = ab.run(url, requests)
                    best[label] = max(best[label], rate)
                    details[label] = (report_field(report, "Document Length"),
                                      report_field(report, "SSL/TLS Protocol"))
                    print(f"round {round_number + 1} {scheme:5s} {label:9s} {requests} requests: "
                          f"{rate:8.0f}/s", flush=True)
            if details["printsrvd"][0] != details["lighttpd"][0]:
                raise RuntimeError(f"the servers sent bodies of other lengths: {details}")
            if scheme == "https":
                print(f"https: printsrvd {details['printsrvd'][1]}, "
                      f"lighttpd {details['lighttpd'][1]}")
            ratios[scheme] = best["printsrvd"] / best["lighttpd"]
            print(f"best {scheme}: printsrvd {best['printsrvd']:.0f}/s, "
                  f"lighttpd {best['lighttpd']:.0f}/s, ratio {ratios[scheme]:.2f}", flush=True)

        for scheme, requests in (("http", 2000), ("https", 500)):
            per_request, rows = syscalls_per_request(pid, clients["printsrvd"],
                                                     f"{scheme}://{DEVICE_ADDRESS}/", requests,
                                                     directory)
            top = ", ".join(f"{name} {calls:.2f}" for calls, name in rows[:12])
            print(f"printsrvd system calls per {scheme} request: {per_request:.1f} ({top})",
                  flush=True)

        before_cpu = cpu_seconds(pid)
        time.sleep(5)
        idle = (cpu_seconds(pid) - before_cpu) / 5 * 100
        print(f"printsrvd idle CPU: {idle:.2f} %", flush=True)

        before = rss_anon_kb(pid)
        clients["printsrvd"].run(f"http://{DEVICE_ADDRESS}/", arguments.memory_requests)
        after = rss_anon_kb(pid)
        print(f"printsrvd RssAnon: {before} kB before, {after} kB after "
              f"{arguments.memory_requests} requests")
        print(f"ratio printsrvd/lighttpd: http {ratios['http']:.2f}, "
              f"https {ratios['https']:.2f}")
    finally:
        if peer and peer.poll() is None:
            peer.terminate()
            peer.wait()
        if server:
            server.stop()
        peer_net.down()
        device_net.down()
        board.remove()
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
