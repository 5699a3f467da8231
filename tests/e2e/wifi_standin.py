"""A stand-in for the wireless supplicant's control interface, for the Wi-Fi client's tests.

It plays the interface's control socket where a test needs what the real supplicant (on
the simulated air: test_wifi_air.py, test_wifi_p2p_go.py) never gives: a record of the order
of the client's requests, scan results and events made up on demand, replies and events no
supplicant would send, and a supplicant that goes away and comes back. It binds
the per-interface control socket BOARD/var/wifi/<interface> (a UNIX datagram socket), answers
each request datagram with one reply datagram as the supplicant does, records every request,
and sends "<3>" events to the clients that attached. Python's standard library only.

    with WifiStandIn(board_root) as supplicant:
        supplicant.add_bss(...)            # then "<3>CTRL-EVENT-BSS-ADDED <id> <bssid>"
        supplicant.event("CTRL-EVENT-CONNECTED - Connection to ... completed")
        supplicant.requests                # every request text, in order

From the command line it serves until end of input, printing each request; a line
"bss BSSID SSID [FLAGS]" read from standard input makes a BSS known (and announces it), any
other line is sent as an event:
    wifi_standin.py BOARD_ROOT [INTERFACE]
"""
import os
import socket
import sys
import threading
import time

from daemon import event_deadline

DEFAULT_STATUS = ("bssid=02:00:00:00:01:00\nfreq=2437\nssid=StandIn\nid=0\nmode=station\n"
                  "pairwise_cipher=CCMP\ngroup_cipher=CCMP\nkey_mgmt=WPA2-PSK\n"
                  "wpa_state=COMPLETED\np2p_device_address=02:00:00:00:00:10\n"
                  "address=02:00:00:00:00:10\nuuid=12345678-9abc-def0-1234-56789abcdef0\n")
# Commands answered "OK\n" as the supplicant accepts them from the print server.
OK_COMMANDS = ("ATTACH", "DETACH", "SET_NETWORK ", "ENABLE_NETWORK ", "AP_SCAN ", "SCAN",
               "WPS_PBC", "P2P_GROUP_ADD", "P2P_GROUP_REMOVE ", "SET ")


def bss_reply(bssid, bss_id=1, freq=2437, level=-50, noise=-92, flags="[ESS]", ssid=None,
              ie="", capabilities="0x0401"):
    """The reply to "BSS <bssid>": key=value lines as the supplicant writes them. Without
    ssid the line is left out (the client then takes the SSID from the elements)."""
    lines = [f"id={bss_id}", f"bssid={bssid}", f"freq={freq}", "beacon_int=100",
             f"capabilities={capabilities}", "qual=0", f"noise={noise}", f"level={level}",
             "tsf=0000000000000000", "age=1", f"ie={ie}", f"flags={flags}"]
    if ssid is not None:
        lines.append(f"ssid={ssid}")
    return ("\n".join(lines) + "\n").encode("latin-1")


def element(element_id, body):
    """One information element as hexadecimal text."""
    if isinstance(body, str):
        body = body.encode("latin-1")
    return bytes([element_id, len(body)]).hex() + body.hex()


class WifiStandIn:
    """The control socket of one interface, served from a thread of its own."""

    def __init__(self, board_root, interface="wlan0", monitors=()):
        """monitors: the clients attached to a stand-in before this one (a supplicant started
        again keeps its monitors here, so a test can go on sending events)."""
        self.path = os.path.join(board_root, "var", "wifi", interface)
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        if os.path.exists(self.path):
            os.unlink(self.path)
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)
        self.socket.settimeout(0.1)
        self.lock = threading.Lock()
        self.requests = []
        self.monitors = list(monitors)
        self.status = DEFAULT_STATUS.encode()
        self.bss = {}
        # Replies that take the place of the normal ones: a request prefix -> bytes, or None
        # for no reply at all.
        self.overrides = {}
        self.networks = 0
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.stop()
        return False

    def stop(self):
        """Closes the control socket and removes its file: the supplicant is gone."""
        if not self.running:
            return
        self.running = False
        self.thread.join(5)
        self.socket.close()
        if os.path.exists(self.path):
            os.unlink(self.path)

    def _serve(self):
        while self.running:
            try:
                data, sender = self.socket.recvfrom(8192)
            except socket.timeout:
                continue
            except OSError:
                return
            text = data.decode("latin-1")
            with self.lock:
                self.requests.append(text)
                reply = self._answer(text, sender)
            if reply is not None and sender:
                try:
                    self.socket.sendto(reply, sender)
                except OSError:
                    pass

    def _answer(self, text, sender):
        for prefix, reply in self.overrides.items():
            if text.startswith(prefix):
                return reply
        if text == "ATTACH" and sender not in self.monitors:
            self.monitors.append(sender)
        if text == "ADD_NETWORK":
            self.networks += 1
            return f"{self.networks - 1}\n".encode()
        if text == "STATUS":
            return self.status
        if text.startswith("BSS "):
            return self.bss.get(text[4:], b"")
        if text.startswith(OK_COMMANDS) or text in OK_COMMANDS:
            return b"OK\n"
        return b"UNKNOWN COMMAND\n"

    def raw(self, data):
        """Sends the datagram as it stands (empty, or garbage) to every attached client."""
        with self.lock:
            monitors = list(self.monitors)
        for monitor in monitors:
            try:
                self.socket.sendto(data, monitor)
            except OSError:
                pass

    def event(self, text):
        """Sends "<3>" and the text (str or bytes) to every attached client."""
        self.raw(b"<3>" + (text if isinstance(text, bytes) else text.encode("latin-1")))

    def add_bss(self, bssid, bss_id=1, **fields):
        """Makes the BSS known and tells the clients: CTRL-EVENT-BSS-ADDED."""
        with self.lock:
            self.bss[bssid] = bss_reply(bssid, bss_id, **fields)
        self.event(f"CTRL-EVENT-BSS-ADDED {bss_id} {bssid}")

    def remove_bss(self, bssid, bss_id=1):
        with self.lock:
            self.bss.pop(bssid, None)
        self.event(f"CTRL-EVENT-BSS-REMOVED {bss_id} {bssid}")

    def recorded(self):
        with self.lock:
            return list(self.requests)

    def clear(self):
        with self.lock:
            self.requests.clear()

    def wait_for(self, predicate, timeout=30, what="a request"):
        """Waits until predicate(requests) holds; returns the requests."""
        deadline = event_deadline(timeout)
        while time.monotonic() < deadline:
            requests = self.recorded()
            if predicate(requests):
                return requests
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}: {self.recorded()}")

    def wait_attached(self, timeout=60):
        self.wait_for(lambda requests: "ATTACH" in requests, timeout, "ATTACH")


def main(arguments):
    if not arguments:
        print(__doc__, file=sys.stderr)
        return 2
    interface = arguments[1] if len(arguments) > 1 else "wlan0"
    with WifiStandIn(arguments[0], interface) as supplicant:
        shown = 0

        def show():
            nonlocal shown
            requests = supplicant.recorded()
            for request in requests[shown:]:
                print(request, flush=True)
            shown = len(requests)

        def command(line):
            words = line.split()
            if len(words) >= 3 and words[0] == "bss":
                supplicant.bss_count = getattr(supplicant, "bss_count", 0) + 1
                supplicant.add_bss(words[1], supplicant.bss_count, ssid=words[2],
                                   flags=words[3] if len(words) > 3 else "[ESS]")
            else:
                supplicant.event(line)

        reader = threading.Thread(target=lambda: [command(line.rstrip("\n"))
                                                  for line in sys.stdin], daemon=True)
        reader.start()
        while reader.is_alive():
            show()
            time.sleep(0.2)
        show()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
