"""EAPOL on the LAN side of the Wi-Fi test network: tcpdump writes every 0x888e frame on lan0
(where the station's wlan0 leads) to a file of the board, and tshark reads the EAPOL-Key
message numbers back in order. Retransmissions are kept, for the test to count."""
import os
import signal
import subprocess
import time

from scapy.utils import RawPcapReader

from testnet import LAN_INTERFACE


def mac_text(address):
    return ":".join(f"{byte:02x}" for byte in address)


class EapolCapture:
    def __init__(self, device, name="eapol"):
        self.path = device.board.path(f"/{name}.{time.monotonic_ns()}.pcap")
        # tcpdump writes its "listening on" line in four pieces, each at the offset of the
        # open file it shares with this one; a seek to the start here between two pieces made
        # it write the third over the first two. The file is read through an opening of its own.
        self.errors_path = self.path + ".err"
        self.errors = open(self.errors_path, "wb")
        # -U writes each frame as it comes, so the file can be read while tcpdump runs, and
        # in immediate mode the kernel hands it each frame at once, not a buffer's worth up
        # to a second later. Immediate mode gives every frame a slot of the snapshot length
        # in the kernel's ring: with the default length (256 KB) a 2 MB ring holds eight, and
        # a burst of frames (an access point's forged messages) overflowed it while tcpdump
        # waited for a busy processor. An EAPOL frame fits 4 KB; the ring holds 8 MB.
        self.process = device.net.lan_popen(
            ["tcpdump", "-U", "--immediate-mode", "-s", "4096", "-B", "8192", "-n", "-i",
             LAN_INTERFACE, "-w", self.path, "ether proto 0x888e"],
            stdout=subprocess.DEVNULL, stderr=self.errors)
        device.parts.append(self.stop)
        deadline = time.monotonic() + 60
        while b"listening" not in self.error_text():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"tcpdump on {LAN_INTERFACE}: {self.error_text()!r}")
            time.sleep(0.05)

    def error_text(self):
        with open(self.errors_path, "rb") as errors:
            return errors.read()

    def key_messages(self):
        """The EAPOL-Key frames so far in order: (message number 1-4 of the 4-way handshake,
        or 0 when tshark gives none, source, destination)."""
        if not os.path.exists(self.path) or os.path.getsize(self.path) == 0:
            return []
        result = subprocess.run(["tshark", "-r", self.path, "-Y", "eapol.type == 3", "-T",
                                 "fields", "-e", "wlan_rsna_eapol.keydes.msgnr", "-e", "eth.src",
                                 "-e", "eth.dst"],
                                capture_output=True, text=True, timeout=120)
        messages = []
        for line in result.stdout.splitlines():
            number, source, destination = (line.split("\t") + ["", "", ""])[:3]
            messages.append((int(number) if number.isdigit() else 0, source, destination))
        return messages

    def frames(self):
        """The EAPOL frames so far in order: (source, destination, the frame from its version
        byte on)."""
        if not os.path.exists(self.path) or os.path.getsize(self.path) == 0:
            return []
        frames = []
        reader = RawPcapReader(self.path)
        try:
            for data, _ in reader:
                if len(data) > 14:
                    frames.append((mac_text(data[6:12]), mac_text(data[0:6]), bytes(data[14:])))
        except EOFError:
            pass  # a frame tcpdump is still writing
        finally:
            reader.close()
        return frames

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(10)
        self.errors.close()


def handshake_order(messages):
    """Where each of messages 1 to 4 first appears (None when it never does), and how often
    each came again: an access point sends message 1 again while no message 2 answers it,
    and the station answers each message 1 it takes, so repeats may cross later messages."""
    first, repeats = {}, {}
    for position, (number, _, _) in enumerate(messages):
        if number in first:
            repeats[number] = repeats.get(number, 0) + 1
        else:
            first[number] = position
    return [first.get(number) for number in (1, 2, 3, 4)], repeats
