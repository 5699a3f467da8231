// The one seam for the radio kill switches: the RF-kill device and the sysfs links that tie
// a switch to its radio.
//
// On the device these are "/dev/rfkill" (opened read-only and non-blocking; each read gives
// one 8-byte event) and the links "/sys/class/net/IFNAME/phy80211" and
// "/sys/class/rfkill/rfkillN/device", resolved as they are. On the simulated board
// (PRINTSRV_ROOT set) ROOT/dev/rfkill is a UNIX sequenced-packet socket whose server sends
// every connection an add event per switch, then one end-of-list message, then change
// events, one message each (board/rfkill_sim_wire.h); both links resolve under ROOT/sys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace board {

// Opens the RF-kill device for non-blocking reads: the descriptor, or -1 with errno set.
int rfkill_open();

// Reads one event into the buffer: the bytes read, or -1 with errno set (EAGAIN when no event
// is waiting). On the simulated board the events the server sends at the connection are all
// read before the first EAGAIN: until the end-of-list message arrives (a few seconds at
// most), a read waits for the next message, and the end-of-list message itself reads as
// EAGAIN.
ssize_t rfkill_read(int fd, void* buffer, size_t length);

// Closes a descriptor of rfkill_open.
void rfkill_close(int fd);

// The resolved path of the radio of a network interface, or an empty text when the
// interface has no radio link.
std::string rfkill_radio_path(const char* ifname);

// The resolved path of the device of RF-kill switch index, or an empty text.
std::string rfkill_switch_path(uint32_t index);

} // namespace board
