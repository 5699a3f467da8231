"""The Wi-Fi LED of the hardware projects that have one (304): its patterns as the board's
GPIO log (/dev/gpio) records them, the log's LED lines, and the button pressed until the LED
answers."""
import time

from daemon import event_deadline

LED = {
    "searching": "write mask=00000008 value=33333333 steps=ffffffff repeat=1 time=200",
    "off": "write mask=00000008 value=00000000 steps=00000001 repeat=0 time=200",
    "connected": "write mask=00000008 value=00000001 steps=00000001 repeat=0 time=200",
    "wps": "write mask=00000008 value=000000aa steps=000000ff repeat=1 time=200",
    "group owner": "write mask=00000008 value=80808080 steps=ffffffff repeat=1 time=200",
    "station": "write mask=00000008 value=7f7f7f7f steps=ffffffff repeat=1 time=200",
}


def led_log(board):
    """The patterns written to the Wi-Fi LED so far, oldest first."""
    return [line for line in board.read("/dev/gpio").splitlines() if "mask=00000008" in line]


def press_until(board, pattern, seconds=60, again=10):
    """Presses the board's button until the LED shows the pattern after the press (a press
    the print server ignored, its last requests still out, is pressed again after `again`
    seconds); raises AssertionError when the pattern never comes."""
    before = len(led_log(board))
    deadline = event_deadline(seconds)
    while pattern not in led_log(board)[before:]:
        if time.monotonic() >= deadline:
            raise AssertionError(f"the button never gave {pattern!r}: {led_log(board)[before:]}")
        with open(board.path("/dev/button0"), "w") as button:
            button.write("0")
        pressed = time.monotonic()
        while pattern not in led_log(board)[before:] and time.monotonic() < pressed + again:
            time.sleep(0.1)
