// The one seam for a radio driver's private commands: the ioctl SIOCDEVPRIVATE + 1 with which
// the nl80211 back-end passes a text command to the radio's kernel driver.
//
// On the device the request (the interface name and a pointer to the command record:
// buffer, used length, total length) goes to the kernel on the back-end's socket, and the
// driver may overwrite the buffer with its reply. On the simulated board (PRINTSRV_ROOT set)
// the buffer's bytes go to simair as "priv IFNAME HEX" on ROOT/sim/air, from a datagram
// socket of the seam's own bound at ROOT/sim/priv-IFNAME; simair answers "OK HEX" with the
// reply buffer or "FAIL ERRNO" (a negative number), which is then the ioctl's result.
#pragma once

#include <cstddef>
#include <cstdint>

namespace board {

// The record the private ioctl points at.
struct PrivCommandRecord {
    char* buf; // the command text; the driver's reply replaces it
    int32_t used_len;
    int32_t total_len;
};

constexpr unsigned long PRIV_CMD_IOCTL = 0x89F1; // SIOCDEVPRIVATE + 1

// Issues the private command of buf (buf_len bytes, the text and what follows it) to the
// interface on the socket: 0 with the reply in buf, or a negative errno.
int priv_ioctl(int sock, const char* ifname, char* buf, size_t buf_len);

// The device's form, whatever the board: the ioctl itself on the socket.
int priv_ioctl_device(int sock, const char* ifname, char* buf, size_t buf_len);

} // namespace board
