#!/usr/bin/python3
"""Password guesses per second on every road that checks the device password.

printsrvd runs on a simulated board with a device password and an EPSON USB printer (so
that its ENPC responder answers) in a test network of its own. For each road in turn, a
guesser in the LAN namespace (192.0.2.1) tries wrong passwords as fast as it can for the
given seconds: FTP (USER/PASS over 8 connections at once), HTTP Basic (a protected page over
8 connections at once), SNMP Set (wrong communities, sent without waiting) and ENPC (the
password request, sent without waiting). Meanwhile the owner at another address
(192.0.2.2) gives the right password on the same road once a second and times the answer.

It prints per road the guesses sent, the wrong passwords the device checked (its own count
on the information page, read before and after), those checks per second, the guesses it
held back without checking, and the slowest answer to the owner's right password. Run as
root from the source tree:

    bench/password_guess_bench.py [--build build-release] [--seconds 20]
                                  [--only ftp,http,snmp,enpc]

The build is an optimised one (build-release of tools/test) holding printsrvd/printsrvd and
board/simprinter. Not a test: it prints its figures and exits.
"""
import argparse
import json
import os
import re
import sys
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
os.environ.setdefault("PRINTSRV_SOURCE", SOURCE)

PASSWORD = "Right-pw-7"
OWNER = "192.0.2.2"
EPSON_ID = "MFG:EPSON;CMD:ESCPL2,BDC;MDL:Stylus Photo;CLS:PRINTER;DES:EPSON Stylus Photo;"
MAC = "02005e100001"

# One road's guesser and owner, run in the LAN namespace:
#   argv = road, seconds, device address, guesser address, owner address, password, mac,
#   an SNMP Set with a wrong community and one with the password (hex).
# Prints one JSON line: {"sent": guesses sent, "answered": wrong answers seen,
# "owner": [seconds the owner's right password took, ...], "owner_failed": count}.
ROADS = r"""
import ftplib, http.client, base64, json, socket, struct, sys, threading, time
road, seconds, device, guesser, owner, password, mac, wrong_set, right_set = sys.argv[1:10]
wrong_set, right_set = bytes.fromhex(wrong_set), bytes.fromhex(right_set)
seconds = float(seconds)
mac = bytes.fromhex(mac)
end = time.monotonic() + seconds
lock = threading.Lock()
counts = {"sent": 0, "answered": 0}
owner_times, owner_failed = [], [0]

def count(key):
    with lock:
        counts[key] += 1

def enpc_password(text):
    data = mac + bytes([0xF0]) + struct.pack("!HH", 1, len(text)) + text.encode()
    return (b"EPSONS" + bytes([0, 0]) + struct.pack("!H", 0x0100) + b"\0\0" +
            struct.pack("!H", len(data)) + data)

def ftp_guesser(n):
    while time.monotonic() < end:
        try:
            s = socket.create_connection((device, 21), timeout=30, source_address=(guesser, 0))
            f = s.makefile("rb")
            f.readline()
            k = 0
            while time.monotonic() < end:
                s.sendall(b"USER x\r\n")
                f.readline()
                s.sendall(b"PASS wrong-%d-%d\r\n" % (n, k))
                count("sent")
                line = f.readline()
                if not line:
                    break
                if line.startswith(b"530"):
                    count("answered")
                k += 1
            s.close()
        except OSError:
            time.sleep(0.01)

def http_guesser(n):
    k = 0
    while time.monotonic() < end:
        try:
            c = http.client.HTTPConnection(device, 80, timeout=30, source_address=(guesser, 0))
            token = base64.b64encode(b"admin:wrong-%d-%d" % (n, k)).decode()
            c.request("GET", "/cgibin/configure_en", headers={"Authorization": "Basic " + token})
            count("sent")
            if c.getresponse().status == 401:
                count("answered")
            c.close()
        except OSError:
            time.sleep(0.01)
        k += 1

def udp_socket(source):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    # ENPC reads raw frames, where a veth leaves the UDP checksum unfinished: send none.
    s.setsockopt(socket.SOL_SOCKET, 11, 1)  # SO_NO_CHECK
    s.bind((source, 0))
    return s

def udp_guesser(port, packet_of, answered):
    s = udp_socket(guesser)
    s.setblocking(False)
    k = 0
    while time.monotonic() < end:
        try:
            s.sendto(packet_of(k), (device, port))
            count("sent")
        except BlockingIOError:
            pass
        k += 1
        while True:
            try:
                reply = s.recv(4096)
            except BlockingIOError:
                break
            if answered(reply):
                count("answered")
        if k % 64 == 0:
            time.sleep(0.001)  # let the replies come

def owner_once():
    start = time.monotonic()
    ok = False
    try:
        if road == "ftp":
            f = ftplib.FTP(timeout=30, source_address=(owner, 0))
            f.connect(device, 21)
            f.login("owner", password)
            f.quit()
            ok = True
        elif road == "http":
            c = http.client.HTTPConnection(device, 80, timeout=30, source_address=(owner, 0))
            token = base64.b64encode(("admin:" + password).encode()).decode()
            c.request("GET", "/cgibin/configure_en", headers={"Authorization": "Basic " + token})
            ok = c.getresponse().status == 200
            c.close()
        elif road == "snmp":
            s = udp_socket(owner)
            s.settimeout(5)
            s.sendto(right_set, (device, 161))
            ok = len(s.recv(4096)) > 0
            s.close()
        elif road == "enpc":
            s = udp_socket(owner)
            s.settimeout(5)
            s.sendto(enpc_password(password), (device, 3289))
            reply = s.recv(4096)
            ok = reply[10:12] == b"\0\0"
            s.close()
    except OSError:
        ok = False
    if ok:
        owner_times.append(time.monotonic() - start)
    else:
        owner_failed[0] += 1

threads = []
if road == "ftp":
    threads = [threading.Thread(target=ftp_guesser, args=(n,)) for n in range(8)]
elif road == "http":
    threads = [threading.Thread(target=http_guesser, args=(n,)) for n in range(8)]
elif road == "snmp":
    threads = [threading.Thread(target=udp_guesser, args=(
        161, lambda k: wrong_set, lambda reply: True))]
elif road == "enpc":
    threads = [threading.Thread(target=udp_guesser, args=(
        3289, lambda k: enpc_password("guess-%d" % k), lambda reply: reply[10:12] == b"\x10\0"))]
for t in threads:
    t.start()
while time.monotonic() < end - 1:
    owner_once()
    time.sleep(1)
for t in threads:
    t.join()
print(json.dumps({"sent": counts["sent"], "answered": counts["answered"],
                  "owner": owner_times, "owner_failed": owner_failed[0]}))
"""


def guard_counts(net, address):
    """(wrong, held) from the information page of the device, read from the LAN."""
    result = net.lan_run(["curl", "-s", "--max-time", "30", f"http://{address}/info"],
                         capture_output=True, text=True, errors="replace")
    found = re.search(r"Wrong passwords / held back<TD> (\d+)/(\d+)", result.stdout)
    if not found:
        raise RuntimeError("the information page shows no password counts")
    return int(found.group(1)), int(found.group(2))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build-release"))
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--only", default="ftp,http,snmp,enpc")
    options = parser.parse_args()
    os.environ["PRINTSRVD"] = os.path.join(options.build, "printsrvd", "printsrvd")
    os.environ["SIMPRINTER"] = os.path.join(options.build, "board", "simprinter")

    import simprinter as simprinter_module
    simprinter_module.SIMPRINTER = os.environ["SIMPRINTER"]
    from daemon import wait_until
    from netup_support import STATIC_IPV4, board_with, output, start_daemon
    from simprinter import SimPrinter
    from snmp_peer import set_message
    from testnet import DEVICE_ADDRESS, LAN_ADDRESS, TestNet, unique_name

    def start(mark):
        started = start_daemon(net, board)
        # ENPC answers once the EPSON printer is attached.
        printer.wait_log("get-port-status p1", 60, after=mark)
        wait_until(lambda: ":3289 " in output(net, "ss", "-H", "-uln") and
                   ":21 " in output(net, "ss", "-H", "-tln"), 60, "the device's services")
        return started

    board = board_with(STATIC_IPV4 + [("passwd", PASSWORD)])
    net = TestNet(unique_name("psg"))
    printer = daemon = None
    try:
        printer = SimPrinter(board, "--device-id", EPSON_ID)
        net.up()
        net.lan_run(["ip", "addr", "add", f"{OWNER}/24", "dev", "lan0"], check=True)
        daemon = start(printer.mark())
        print(f"password guesses from {LAN_ADDRESS}, {options.seconds:g} s a road; the right "
              f"password from {OWNER} once a second")
        print(f"{'road':<6}{'sent':>10}{'checked':>10}{'checked/s':>11}{'held':>10}"
              f"{'owner max':>11}{'owner fails':>13}")
        for road in options.only.split(","):
            before = guard_counts(net, DEVICE_ADDRESS)
            location = [("1.3.6.1.4.1.4417.2.1.20.0", 0x04, b"bench")]
            result = net.lan_run(["/usr/bin/python3", "-c", ROADS, road, str(options.seconds),
                                  DEVICE_ADDRESS, LAN_ADDRESS, OWNER, PASSWORD, MAC,
                                  set_message(location, "guess").hex(),
                                  set_message(location, PASSWORD).hex()],
                                 capture_output=True, text=True,
                                 timeout=options.seconds + 120)
            if result.returncode != 0:
                raise RuntimeError(f"{road}: {result.stderr}")
            figures = json.loads(result.stdout.splitlines()[-1])
            after = guard_counts(net, DEVICE_ADDRESS)
            checked = after[0] - before[0]
            held = after[1] - before[1]
            slowest = max(figures["owner"]) * 1000 if figures["owner"] else float("nan")
            print(f"{road:<6}{figures['sent']:>10}{checked:>10}"
                  f"{checked / options.seconds:>11.2f}{held:>10}{slowest:>9.1f}ms"
                  f"{figures['owner_failed']:>13}")
            # The guesser's address waits its turn until it is forgotten: the next road
            # starts as a stranger would.
            daemon.stop()
            daemon = start(printer.mark())
    finally:
        if daemon:
            daemon.stop()
        if printer:
            printer.stop()
        net.down()
        board.remove()


if __name__ == "__main__":
    main()
