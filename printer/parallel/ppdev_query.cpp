// The parallel port's queries: status word and table, the data socket, and the transfer-mode
// switch with its ECP channel addresses.
#include "printer/parallel/ppdev_port.h"

#include "board/ppdev_io.h"
#include "core/text_writer.h"
#include "printer/port/epson_status.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Bounds how long a channel change waits for data queued earlier; if the queue has not drained by
// then, the change fails and the old channel stays.
constexpr int32_t ADDRESS_DRAIN_TICKS = 100;

// The name of a mode, its flag bits (device ID, address, extensibility link) ignored.
const char* mode_name(int mode) {
    // Without the mask a mode such as 0x2010, ECP with the address flag, would match no case and
    // come out as "?".
    switch (mode & ~(IEEE1284_DEVICEID | IEEE1284_ADDR | IEEE1284_EXT_LINK)) {
    case IEEE1284_MODE_NIBBLE:
        return "NIBBLE";
    case IEEE1284_MODE_BYTE:
        return "BYTE";
    case IEEE1284_MODE_ECP:
        return "ECP";
    case IEEE1284_MODE_ECPRLE:
        return "ECPRLE";
    case IEEE1284_MODE_EPP:
        return "EPP";
    case IEEE1284_MODE_COMPAT:
        return "COMPAT";
    case IEEE1284_MODE_BECP:
        return "BECP";
    case IEEE1284_MODE_ECPSWE:
        return "ECPSWE";
    case IEEE1284_MODE_EPPSL:
        return "EPPSL";
    case IEEE1284_MODE_EPPSWE:
        return "EPPSWE";
    default:
        return "?";
    }
}

const char* phase_name(int phase) {
    // Indexed by the kernel's phase number, so the order matters: 1 is FWD_IDLE. Numbers outside
    // the table give "?".
    static const char* const names[] = {
        "FWD_DATA",  "FWD_IDLE",       "TERMINATE",      "NEGOTIATION",
        "HBUSY_DNA", "REV_IDLE",       "HBUSY_DAVAIL",   "REV_DATA",
        "ECP_SETUP", "ECP_FWD_TO_REV", "ECP_REV_TO_FWD", "ECP_DIR_UNKNOWN",
    };
    return phase >= 0 && phase < int(sizeof names / sizeof names[0]) ? names[phase] : "?";
}

char flag(bool on, char letter) {
    return on ? letter : '-';
}

} // namespace

// Sends the channel address as a single byte in ECP address mode, then returns to ECP data mode.
// The write queue is drained first, so blocks already waiting still go to the old channel.
// ecp_channel changes only once each step has succeeded.
int Ieee1284_Ppdev::set_ecp_channel(intptr_t address) {
    if (mode != PPDEV_ECP || address < 0 || address > 127) return -1;
    if (!write_queue_drain(&queue, ADDRESS_DRAIN_TICKS)) return -1;
    board::PpdevIo& io = board::ppdev_io();
    if (io.negotiate(fd, IEEE1284_MODE_ECP | IEEE1284_ADDR) != 0) {
        perror("PPNEGOT");
        return -1;
    }
    // In ECP a command byte with the top bit set is a channel address, which leaves seven bits for
    // the number: channel 2 goes out as 0x82.
    uint8_t byte = uint8_t(0x80 | address);
    // The result is kept for later, because the port must go back to data mode even when the
    // address byte was not taken.
    bool sent = io.write(fd, &byte, 1) == 1;
    if (io.negotiate(fd, IEEE1284_MODE_ECP) != 0) {
        perror("PPNEGOT");
        return -1;
    }
    if (!sent) return -1;
    ecp_channel = int32_t(address);
    return 0;
}

void Ieee1284_Ppdev::status_table(char* text, size_t capacity) {
    if (!text || capacity < 128) return;
    // The table goes after the text already there. A buffer without a terminator, or with room for
    // nothing but one, is left as it is.
    size_t used = strnlen(text, capacity);
    if (used >= capacity - 1) return;
    TextWriter out(text + used, capacity - used);
    uint8_t status = status_byte();
    // E, B and A stand for lines whose bit is clear, S and P for bits that are set: 0xD8 prints
    // (S----), 0xB8 prints (S--AP).
    out.format("<table><tr><td>PPRSTATUS<td>%02X<td>(%c%c%c%c%c)", status,
               flag(status & PP_STATUS_SELECT, 'S'), flag(!(status & PP_STATUS_NFAULT), 'E'),
               flag(!(status & PP_STATUS_BUSY), 'B'), flag(!(status & PP_STATUS_NACK), 'A'),
               flag(status & PP_STATUS_PAPEROUT, 'P'));
    board::PpdevIo& io = board::ppdev_io();
    int value = 0;
    // With no open descriptor the device is not asked, so errno would be stale; EBADF is reported
    // instead.
    if (fd < 0 || io.get_mode(fd, &value) != 0)
        out.format("<tr><td>PPGETMODE<td>failed:<td>%s", strerror(fd < 0 ? EBADF : errno));
    else
        out.format("<tr><td>PPGETMODE<td>%X<td>(%s)", unsigned(value), mode_name(value));
    if (fd < 0 || io.get_phase(fd, &value) != 0)
        out.format("<tr><td>PPGETPHASE<td>failed:<td>%s", strerror(fd < 0 ? EBADF : errno));
    else
        out.format("<tr><td>PPGETPHASE<td>%X<td>(%s)", unsigned(value), phase_name(value));
    out.format("<tr><td>compliant1284<td>%s</table>", compliant ? "yes" : "no");
}

int Ieee1284_Ppdev::query(int handle, int code, PortQuery& argument) {
    switch (code) {
    case QUERY_STATUS_WORD:
        if (!argument.out) return -1;
        *static_cast<uint32_t*>(argument.out) = status_word_now();
        return 0;
    case QUERY_STATUS_TEXT:
        status_table(argument.text, argument.capacity);
        return 0;
    case QUERY_EPSON_STATUS:
    case QUERY_EPSON_RESTART:
        return epson_reader_query(this, code, argument);
    case QUERY_DATA_SOCKET:
        if (!argument.out) return -1;
        *static_cast<NetSocket**>(argument.out) = &dev_socket;
        return 0;
    case QUERY_STROBE:
    case QUERY_SETHOLD:
    case 17:
    case 18:
    case 19:
        return -1;
    // Switches the transfer mode: 1 enters ECP, 0 leaves it and fails when ECP is not on, other
    // values are refused. HANDLE_SWITCHED_ECP plays no part here, so closing a channel does not
    // undo this switch.
    case 14:
        if (argument.value == 1) {
            if (!negotiate(PPDEV_ECP)) return -1;
            mode = PPDEV_ECP;
            return 0;
        }
        if (argument.value == 0) {
            if (mode != PPDEV_ECP) return -1;
            terminate();
            // Success is judged by the mode that terminate() leaves behind.
            return mode == PPDEV_COMPAT ? 0 : -1;
        }
        return -1;
    case 15:
        return set_ecp_channel(argument.value);
    default:
        return PeripheralIO::query(handle, code, argument);
    }
}
