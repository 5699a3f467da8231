"""The Wi-Fi LED of the hardware projects that have one (304): its patterns as the board's
GPIO log (/dev/gpio) records them, and the log's LED lines."""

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
