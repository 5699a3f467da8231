// The parallel port's IEEE 1284 link: the status lines and what they say, the negotiation
// of the modes, the device-ID read and its probes, and the link check.
#include "printer/parallel/ppdev_port.h"

#include "board/ppdev_io.h"
#include "core/param_block.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// One call of read_parport brings at most this many bytes. The text buffer in read_parport_id has
// the same size and therefore holds any ID that passes the length check there.
constexpr int PPDEV_READ_PIECE = 1024;

// The PPNEGOT argument of each mode, -1 for a mode without one.
int negotiation_argument(int wanted) {
    // PPDEV_COMPAT has no argument here because the way back to it is terminate, not negotiate.
    switch (wanted) {
    case PPDEV_DEVICE_ID:
        return IEEE1284_MODE_NIBBLE | IEEE1284_DEVICEID;
    case PPDEV_NIBBLE:
        return IEEE1284_MODE_NIBBLE;
    case PPDEV_ECP:
        return IEEE1284_MODE_ECP;
    case PPDEV_BYTE:
        return IEEE1284_MODE_BYTE;
    default:
        return -1;
    }
}

} // namespace

bool Ieee1284_Ppdev::label_hardware() const {
    return edition_flags[EDITION_LABEL_FAMILY] != 0;
}

uint8_t Ieee1284_Ppdev::status_byte() {
    uint8_t status = 0;
    if (fd >= 0) {
        if (board::ppdev_io().read_status(fd, &status) == 0) return status;
        perror("PPRSTATUS");
    }
    return label_hardware() ? 0 : 0x78;
}

bool Ieee1284_Ppdev::parport_absent(uint8_t status) const {
    // On label hardware the port counts as empty only when both lines are low; either one high
    // means a printer.
    if (label_hardware()) return !(status & PP_STATUS_SELECT) && !(status & PP_STATUS_BUSY);
    // Floating lines read high.
    constexpr uint8_t floating =
        PP_STATUS_NFAULT | PP_STATUS_SELECT | PP_STATUS_PAPEROUT | PP_STATUS_NACK;
    // All four lines must be high, which is 0x78. A status of 0x58, with only the paper-out line
    // low, is a printer that is present.
    return (status & floating) == floating;
}

// A port in one special mode cannot go straight to another: it has to be back in compatibility
// mode first. Since mode is not changed here, a caller that gets 1 must set it, or later calls
// will judge the port by the old mode.
int Ieee1284_Ppdev::negotiate(int wanted) {
    if (!claimed) return 0;
    if (mode == wanted) return 1;
    if (mode != PPDEV_COMPAT || !compliant) return 0;
    int argument = negotiation_argument(wanted);
    if (argument < 0) return 0;
    if (board::ppdev_io().negotiate(fd, argument) == 0) return 1;
    // errno is saved first, because reading the status lines or printing may overwrite it.
    int error = errno;
    if (error == EIO) {
        // The printer did not answer; unplugged, it takes the port down with it.
        if (parport_absent(status_byte())) connected = 0;
        return 0;
    }
    fprintf(stderr, "Ieee1284_Ppdev::%s() ioctl(%d, PPNEGOT, %x): %s\n", "negotiate", fd,
            unsigned(argument), strerror(error));
    return 0;
}

// mode changes only when the port accepts the request. After an early return or a failure it keeps
// its old value, which is why stop and close_channel set it themselves afterwards.
void Ieee1284_Ppdev::terminate() {
    if (!connected || !compliant || !claimed) return;
    if (board::ppdev_io().negotiate(fd, IEEE1284_MODE_COMPAT) == 0) {
        mode = PPDEV_COMPAT;
        ecp_channel = 0;
    } else {
        perror("PPNEGOT");
    }
}

// The lines are read as printer status only in compatibility mode. In the reverse phases a low
// NFAULT means waiting data, so in the other modes a connected port reports 0 instead of a false
// error.
uint32_t Ieee1284_Ppdev::status_word_now() {
    uint32_t word = 0;
    if (!connected) {
        word = PRT_NO_SELECT;
    } else if (mode == PPDEV_COMPAT) {
        uint8_t status = status_byte();
        if (status & PP_STATUS_PAPEROUT) word |= PRT_PAPER_EMPTY;
        if (!(status & PP_STATUS_NFAULT)) word |= PRT_MISC_ERROR;
        if (!(status & PP_STATUS_SELECT)) word |= PRT_NO_SELECT;
    }
    status_word = word;
    return word;
}

int Ieee1284_Ppdev::read_parport(int limit) {
    // Asking for no more than the ring can take means that no byte is read from the device and
    // then lost.
    int room = BackChannelRing::MAX_UNREAD - rx_ring.unread();
    if (room <= 0 || fd < 0) return 0;
    int wanted = room < PPDEV_READ_PIECE ? room : PPDEV_READ_PIECE;
    if (limit > 0 && limit < wanted) wanted = limit;
    uint8_t buffer[PPDEV_READ_PIECE];
    ssize_t count = board::ppdev_io().read(fd, buffer, size_t(wanted));
    if (count < 0) {
        // Nothing there yet is not an error of the device.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EBUSY && errno != EINTR)
            perror("::read");
        return 0;
    }
    return rx_ring.put(buffer, int(count));
}

void Ieee1284_Ppdev::read_parport_id() {
    rx_ring.reset();
    read_parport(2);
    uint8_t head[2];
    if (rx_ring.read(head, 2) == 2) {
        rx_ring.reset();
        // The length counts its own two bytes. One shorter than that, or one announcing
        // more than the read brings, gives no ID.
        int length = head[0] << 8 | head[1];
        int rest = length - 2;
        // A header of 00 0A means 10 bytes, so 8 more must come in a single read. 00 02 leaves a
        // rest of 0 and must skip the read, since read_parport takes a limit of 0 as no limit.
        if (rest >= 0 && (rest == 0 || read_parport(rest) == rest)) {
            char text[PPDEV_READ_PIECE];
            int count = rx_ring.read(reinterpret_cast<uint8_t*>(text), rest);
            device_id_set(text, size_t(count));
        }
    }
    // Whatever was left over is dropped, so that pieces of an ID cannot be taken for back-channel
    // data.
    rx_ring.reset();
}

void Ieee1284_Ppdev::probe_device_id() {
    if (device_id_end != 0) return;
    Tick now = ticks_now();
    // A probe_start of 0 means that no series is running. Once the series has run its
    // PROBE_SERIES_TICKS, calls return here until start or link_check sets it back to 0.
    if (probe_start == 0)
        probe_start = now;
    else if (tick_reached(now, tick_add(probe_start, PROBE_SERIES_TICKS)))
        return;
    // Both are assumed before the attempt because negotiate refuses a port that is not compliant,
    // and terminate needs both. What the probe finds then clears them.
    connected = compliant = 1;
    if (!negotiate(PPDEV_DEVICE_ID)) {
        compliant = 0;
    } else {
        mode = PPDEV_DEVICE_ID;
        read_parport_id();
        terminate();
        if (device_id_end == 0) compliant = 0;
    }
    status_word_now();
    // negotiate may have cleared connected when the port turned out to be empty.
    if (connected) scan_device_id();
}

int Ieee1284_Ppdev::link_check() {
    if (!connected) return 0;
    // A compliant or locked port is only looked at, never probed. Outside compatibility mode even
    // the lines say nothing about presence, so the printer is taken to be there.
    if (compliant || lock.count > 0) {
        if (mode != PPDEV_COMPAT) return 1;
        if (parport_absent(status_byte())) {
            probe_start = 0;
            return 0;
        }
        return 1;
    }
    if (mode == PPDEV_COMPAT && parport_absent(status_byte())) {
        // Emptying the ID and ending the series makes the next probe start afresh, so a newly
        // attached printer is not taken for the old one.
        device_id_set("", 0);
        probe_start = 0;
    }
    probe_device_id();
    return connected;
}
