/*
 * Answers discovery datagrams on a multicast UDP socket and carries out address and restart
 * requests. The task receives a datagram, has zebra_request_handle turn it into an action, and
 * performs that action itself; the handler only reads the request and updates the holds. The hold
 * table lives for the whole process and has no lock, so requests must be handled one at a time.
 * The reply is built from the current parameters for each discover.
 */
#include "services/zebra/zebra.h"

#include "core/param_block.h"
#include "core/product_params.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "net/guard/reply_limit.h"
#include "net/ip/ipv4_settings.h"
#include "net/link/mii.h"
#include "net/socket/datagram.h"
#include "printer/port/ports.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint8_t REQUEST_MARK[3] = {0x2E, 0x2C, 0x3A};
constexpr uint8_t REPLY_MARK[3] = {0x3A, 0x2C, 0x2E};
// The mark, the command byte and the two bytes that a discover uses as its count.
constexpr size_t REQUEST_MIN = 6;
// Four bytes of mark and command, three of the MAC and four of the address; a restart ends after
// the MAC, at 7.
constexpr size_t SET_ADDRESS_LENGTH = 11;
constexpr size_t RESTART_LENGTH = 7;
constexpr int KNOWN_MAX = 180;
// ZEBRA_REPLY_MAX has room for exactly this many entries, so raising it here alone would overflow
// the callers' buffers.
constexpr int PRINTERS_MAX = 4;

// Address and port stay in network order, as they came with the datagram, and are only compared
// for equality.
struct Hold {
    uint32_t address = 0;
    uint16_t port = 0;
    Tick since = 0; // 0: free
};
Hold holds[ZEBRA_HOLDS];

// A text as long as the field or longer is cut and leaves no NUL, so a reader must go by the
// field's size.
void text_field(uint8_t* field, size_t size, const char* text) {
    memset(field, 0, size);
    memcpy(field, text, std::min(size, strlen(text)));
}

bool own_mac_suffix(const uint8_t* three) {
    return memcmp(three, product.mac + 3, 3) == 0;
}

// Address and port must both match, so two tools on one host are held separately.
Hold* hold_of(const sockaddr_in& from) {
    for (Hold& hold : holds)
        if (hold.since != 0 && hold.address == from.sin_addr.s_addr && hold.port == from.sin_port)
            return &hold;
    return nullptr;
}

// Renews the requester's own entry if there is one, else takes the first free slot, else replaces
// the oldest hold.
void hold(const sockaddr_in& from) {
    Hold* slot = hold_of(from);
    if (!slot) {
        slot = &holds[0];
        for (Hold& candidate : holds) {
            if (candidate.since == 0) {
                slot = &candidate;
                break;
            }
            if (tick_before(candidate.since, slot->since)) slot = &candidate;
        }
    }
    *slot = {from.sin_addr.s_addr, from.sin_port, ticks_now()};
}

// Held: a discover from a requester that knew the device less than 300 seconds ago. The
// first request after that ends the hold.
bool held(const sockaddr_in& from) {
    Hold* entry = hold_of(from);
    if (!entry) return false;
    // With 30000 ticks a requester is still held at 29999 and is free again at 30000.
    if (tick_before(ticks_now(), tick_add(entry->since, ZEBRA_HOLD_TICKS))) return true;
    *entry = Hold{};
    return false;
}

// Reads the count at bytes 4 and 5 without a check, so the caller must have made sure of
// REQUEST_MIN bytes.
bool knows_device(const uint8_t* data, size_t length) {
    int count = std::min<int>(data[4] | data[5] << 8, KNOWN_MAX);
    for (int n = 0; n < count; ++n) {
        size_t at = 6 + 3 * size_t(n);
        if (at + 3 > length) break; // an entry counts only when its three bytes are there
        if (own_mac_suffix(data + at)) return true;
    }
    return false;
}

} // namespace

// Must run upwards: each step uses the byte before it in its scrambled form. With key 10 and a
// zero field the first byte becomes 0x0A and the second 0x0A XOR (0x0A + 0x2D) = 0x3D.
void zebra_scramble(uint8_t field[ZEBRA_FIELD], uint8_t key) {
    field[0] ^= key;
    for (size_t n = 1; n < ZEBRA_FIELD; ++n)
        field[n] ^= uint8_t(key ^ uint8_t(field[n - 1] + ZEBRA_SCRAMBLE_ADDEND));
}

size_t zebra_reply_build(uint8_t* reply) {
    int printers = std::min(port_count(), PRINTERS_MAX);
    // 357 fixed bytes, 18 for each printer and a closing zero: two printers give 394. The buffer
    // is cleared over this length, so gaps such as byte 71 go out as zero.
    size_t length = 358 + 18 * size_t(printers);
    memset(reply, 0, length);
    memcpy(reply, REPLY_MARK, 3);
    reply[3] = 0x03;
    char text[160];
    snprintf(text, sizeof text, "%u", unsigned(product.hw_project));
    text_field(reply + 4, 8, text);
    text_field(reply + 12, 20, product.product_name);
    // Last digit of the year, then the month times 30 in three places: December 2026 gives
    // "6360A", and January would give a blank before the 30.
    snprintf(text, sizeof text, "%d%3d%c", int(product.year % 10), int(product.month * 30), 'A');
    text_field(reply + 32, 7, text);
    uint32_t release = SOFTWARE_RELEASE;
    // The size 10 is the field's, not the buffer's: a longer text is cut to nine characters and a
    // NUL. The release holds its parts in 8, 8 and 16 bits, so 0x0A040011 reads "10.4.17B".
    snprintf(text, 10, "%d.%d.%d%s", int(release >> 24), int((release >> 16) & 0xFF),
             int(release & 0xFFFF), "B");
    text_field(reply + 39, 10, text);
    text_field(reply + 49, 5, "ZBR");
    memcpy(reply + 54, product.mac, 6);
    snprintf(text, sizeof text, "%03u%05u", unsigned(product.hw_project),
             unsigned(product.serial_no));
    text_field(reply + 60, 10, text);
    reply[70] = param_block.ip_dhcp ? 1 : 0;
    memcpy(reply + 72, &param_block.ip_addr, 4);
    memcpy(reply + 76, &param_block.ip_mask, 4);
    memcpy(reply + 80, &param_block.ip_gate, 4);
    char link[96];
    net_interface(link, sizeof link, 0);
    std::string name = std::string(product.default_name) + "@" + link;
    // The field runs from 84 to the community at 212, so 128 bytes is the most that fits.
    memcpy(reply + 84, name.data(), std::min<size_t>(name.size(), 128));

    // The first and the last byte of the device's address are the keys of the two community
    // fields.
    const uint8_t* address = reinterpret_cast<const uint8_t*>(&param_block.ip_addr);
    text_field(reply + 212, ZEBRA_FIELD, "public");
    zebra_scramble(reply + 212, address[0]);
    // The second field would carry the device password to anyone who asks: with a password
    // set it stays empty.
    text_field(reply + 244, ZEBRA_FIELD, password_set() ? "" : "public");
    // Runs for the empty text too, so the field then carries scrambled zeros rather than plain
    // ones.
    zebra_scramble(reply + 244, address[3]);
    text_field(reply + 276, 80, "None");
    reply[356] = uint8_t(printers);
    for (int n = 0; n < printers; ++n) {
        uint8_t* entry = reply + 357 + 18 * n;
        entry[0] = 1;
        entry[1] = 1;
        text_field(entry + 2, 16, port_model(n).c_str());
    }
    reply[357 + 18 * printers] = 0;
    return length;
}

ZebraAction zebra_request_handle(const uint8_t* data, size_t length, const sockaddr_in& from,
                                 uint32_t* address) {
    // Has to come first, since the code below reads bytes 3 to 5 without another check.
    if (length < REQUEST_MIN || memcmp(data, REQUEST_MARK, 3) != 0) return ZebraAction::None;
    switch (data[3]) {
    case 1:
        // Asked before the list is read, so a repeated discover does not extend a running hold.
        if (held(from)) return ZebraAction::None;
        if (knows_device(data, length)) {
            hold(from);
            return ZebraAction::None;
        }
        return ZebraAction::Reply;
    case 2:
        if (length < SET_ADDRESS_LENGTH || !own_mac_suffix(data + 4) || password_set())
            return ZebraAction::None;
        memcpy(address, data + 7, 4);
        // A request for the address already in use gives no action and thus no restart. The
        // caller's variable is written either way and means something only with SetAddress.
        return *address != param_block.ip_addr ? ZebraAction::SetAddress : ZebraAction::None;
    case 3:
        if (length < RESTART_LENGTH || !own_mac_suffix(data + 4) || password_set())
            return ZebraAction::None;
        return ZebraAction::Restart;
    default: return ZebraAction::None;
    }
}

void zebra_holds_clear() {
    for (Hold& entry : holds)
        entry = Hold{};
}

void zebra_discovery_task(intptr_t, intptr_t) {
    in_addr group{};
    group.s_addr = htonl(0xE0000137); // 224.0.1.55
    int port = param_block.zebra_port;
    NetSocket* socket = multicast_socket_open(group, port);
    if (!socket) task_exit();
    sock_routed_replies(socket);
    for (;;) {
        DataBlock block;
        int result = udp_receive(socket, &block, 0, nullptr);
        if (result == IO_CLOSED) continue; // an empty datagram
        if (result <= 0) break;
        uint32_t address = 0;
        ZebraAction action =
            zebra_request_handle(block.data, size_t(block.length), socket->remote.in, &address);
        // The handler has copied the address out by now, so the datagram is no longer needed for
        // the action below.
        data_block_release(&block);
        // A discover's reply only while the requester's address has its share: its source
        // may be forged, and the reply is larger than the question.
        if (action == ZebraAction::Reply && reply_allowed(&socket->remote.sa)) {
            uint8_t reply[ZEBRA_REPLY_MAX];
            size_t length = zebra_reply_build(reply);
            // From the receiving socket (bound to the port): a second socket bound there
            // could take a request that arrives meanwhile and lose it.
            sendto(socket->fd, reply, length, MSG_NOSIGNAL | MSG_DONTWAIT, &socket->remote.sa,
                   socket->remote_length);
        } else if (action == ZebraAction::SetAddress) {
            ip_setaddr(address, 1, IP_SET_BY_ZEBRA);
            shutdown_request(SHUTDOWN_RESTART);
        } else if (action == ZebraAction::Restart) {
            shutdown_request(SHUTDOWN_RESTART);
        }
    }
    delete socket;
    task_exit();
}
