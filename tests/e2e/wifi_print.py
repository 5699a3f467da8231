"""A job printed from the LAN namespace through the device's Wi-Fi (an access point's or a
Wi-Fi Direct group's data path, the LAN's traffic coming from a joined station whose radio
takes lan0's address): sent with nc to the raw port 9100, it must arrive whole in the
simulated printer's capture."""
import os
import shutil
import tempfile

from daemon import wait_until
from testnet import DEVICE_ADDRESS
from wifi_scan_support import EVENT_WAIT


def print_from_lan(test, net, printer, size, source=None):
    """Sends size random bytes from the LAN namespace (from the source address, when given)
    to the device's port 9100 once it answers there, and checks the printer's capture."""
    def lan(command, **options):
        return net.lan_run(command, capture_output=True, text=True, timeout=120, **options)
    bind = ["-s", source] if source else []
    printer.wait_log("get-port-status p1", EVENT_WAIT)
    wait_until(lambda: net.lan_connects(DEVICE_ADDRESS, 9100, source), EVENT_WAIT,
               "the raw port through the Wi-Fi")
    scratch = tempfile.mkdtemp(prefix="wifi-print", dir="/tmp")
    test.addCleanup(shutil.rmtree, scratch)
    data = os.urandom(size)
    with open(os.path.join(scratch, "job.bin"), "wb") as job:
        job.write(data)
    mark = printer.mark()
    sent = lan(["sh", "-c", f"nc -N -w 30 {' '.join(bind)} {DEVICE_ADDRESS} 9100 < job.bin"],
               cwd=scratch)
    test.assertEqual(sent.returncode, 0, sent.stderr)
    ended = printer.wait_log("job-end p1 ", EVENT_WAIT, after=mark)
    test.assertEqual(printer.capture(int(ended.split()[2])), data)
