/*
 * Answers service requests that arrive on a UDP socket and can move the device to another address.
 * slp_task receives datagrams and passes plausible ones to slp_request_answer, which lets
 * slp_reply_build parse the request and build the reply, sends it, and only then applies the
 * address change. The parser changes no settings itself: it reports the wanted change through
 * SlpAddressChange, and a request without a reply reports none. The task keeps one socket at a
 * time and opens it anew when the device's address changes.
 */
#include "services/slp/slp.h"

#include "core/big_endian.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/task.h"
#include "net/ip/ipv4_settings.h"
#include "net/guard/reply_limit.h"
#include "net/ip/net_init.h"
#include "net/socket/datagram.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <strings.h>

namespace {

// Also the smallest request: 12 fixed bytes, 2 for the length of the previous-responder list and 2
// for the predicate length, with both parts empty.
constexpr size_t HEADER = 16; // up to the length of the previous-responder list
constexpr size_t DATAGRAM_MIN = 13;
constexpr size_t SLP_NAME_MAX = 120;
constexpr char SERVICE_TYPE[] = "service:x-orvps:";

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Four decimal numbers 0-255 joined by dots, nothing else: the address in network order.
bool dotted_quad(std::string_view text, uint32_t* address) {
    uint8_t bytes[4];
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') return false;
            text.remove_prefix(1);
        }
        int value = 0;
        int digits = 0;
        // At most three digits are taken, so in "1234" the 4 is left where a dot or the end must
        // be, and the text is refused.
        while (!text.empty() && text.front() >= '0' && text.front() <= '9' && digits < 3) {
            value = value * 10 + (text.front() - '0');
            text.remove_prefix(1);
            ++digits;
        }
        if (digits == 0 || value > 255) return false;
        bytes[part] = uint8_t(value);
    }
    if (!text.empty()) return false;
    // Written only when all four parts are good; on failure the caller's value stays as it was.
    memcpy(address, bytes, 4);
    return true;
}

struct Terms {
    bool named = false;
    bool name_matches = false;
    bool address_given = false;
    SlpAddressChange given; // the address, mask and gateway as the terms give them
};

void read_term(std::string_view term, Terms* terms) {
    size_t equals = term.find("==");
    if (equals == std::string_view::npos) return;
    std::string_view name = trim(term.substr(0, equals));
    std::string_view value = trim(term.substr(equals + 2));
    if (equal_nocase(name, "X-ORV-NAME")) {
        terms->named = true;
        terms->name_matches = equal_nocase(value.substr(0, SLP_NAME_MAX), product.default_name);
    } else if (equal_nocase(name, "X-ORV-IP")) {
        // A repeated term replaces the earlier one. If the later value is malformed, the flag
        // turns false while the old address stays in place, so the address counts only together
        // with its flag.
        terms->address_given = dotted_quad(value, &terms->given.address);
    } else if (equal_nocase(name, "X-ORV-IPMASK")) {
        terms->given.mask_given = dotted_quad(value, &terms->given.mask);
    } else if (equal_nocase(name, "X-ORV-IPGATE")) {
        terms->given.gate_given = dotted_quad(value, &terms->given.gate);
    }
}

// The where clause of the predicate: after "service:x-orvps:", a "/", the scope and a
// second "/", up to the next "/". False when a part is missing.
bool where_clause(std::string_view predicate, std::string_view* where) {
    size_t type = predicate.find(SERVICE_TYPE);
    if (type == std::string_view::npos) return false;
    size_t first = predicate.find('/', type + sizeof SERVICE_TYPE - 1);
    if (first == std::string_view::npos) return false;
    size_t second = predicate.find('/', first + 1);
    if (second == std::string_view::npos) return false;
    *where = predicate.substr(second + 1);
    *where = where->substr(0, where->find('/'));
    return true;
}

bool limited_access() {
    return param_block.access_control && password_set();
}

int url_write(char* url, size_t size, uint32_t address) {
    // The address is in network order, so its bytes in memory are already in the order they are
    // printed. In the release the top 8 bits, the next 8 and the low 16 are separate numbers:
    // 0x0A040011 prints as 10.4.17.
    const uint8_t* a = reinterpret_cast<const uint8_t*>(&address);
    uint32_t release = SOFTWARE_RELEASE;
    // snprintf returns the length the full text needs, so a result of size or more tells the
    // caller that the URL was cut.
    return snprintf(url, size,
                    "%s//%d.%d.%d.%d;x-orv-name=%s;x-orv-mode=prot;x-orv-ver=%d.%d.%d;"
                    "x-orv-nettype=%s;x-orv-swid=%d;x-orv-product=%s;x-orv-project=%04x:%d.%d%s",
                    SERVICE_TYPE, a[0], a[1], a[2], a[3], product.default_name,
                    int(release >> 24), int((release >> 16) & 0xFF), int(release & 0xFFFF),
                    wifi_state() == WIFI_STATE_ACTIVE ? "WLAN" : "ETHER", 1, product.product_name,
                    unsigned(product.hw_project), int(product.hw_major), int(product.hw_minor),
                    limited_access() ? ";x-limited-access" : "");
}

} // namespace

size_t slp_reply_build(const uint8_t* request, size_t length, uint8_t* reply, size_t size,
                       SlpAddressChange* change) {
    *change = SlpAddressChange{};
    if (length < HEADER || request[0] != 1 || request[1] != 1) return 0;
    size_t previous = get16(request + 12);
    // Subtracting 14 cannot wrap, because at least 16 bytes are there. A list of 5 in a 20-byte
    // datagram fails: 6 bytes remain and 7 are needed for the list and the predicate length.
    if (length - 14 < previous + 2) return 0;
    size_t predicate_length = get16(request + 14 + previous);
    // The check above guarantees that length is at least 16 + previous, so this subtraction cannot
    // wrap either.
    if (predicate_length > SLP_PREDICATE_MAX || length - HEADER - previous < predicate_length)
        return 0;
    std::string_view predicate(reinterpret_cast<const char*>(request + HEADER + previous),
                               predicate_length);
    predicate = predicate.substr(0, predicate.find('\0'));
    std::string_view where;
    if (!where_clause(predicate, &where)) return 0;

    Terms terms;
    while (!where.empty()) {
        size_t comma = where.find(',');
        read_term(where.substr(0, comma), &terms);
        where = comma == std::string_view::npos ? std::string_view() : where.substr(comma + 1);
    }
    if (terms.named && !terms.name_matches) return 0;

    // Moving the device needs its name; with a password set nothing moves it, access control
    // on or off (the request carries no credential), as Zebra's address change.
    uint32_t address = param_block.ip_addr;
    if (terms.named && terms.address_given && terms.given.address != 0 &&
        terms.given.address != address && !password_set()) {
        *change = terms.given;
        // Set after the copy, which has just overwritten move with the false from the terms. The
        // URL below then announces the new address.
        change->move = true;
        address = change->address;
    }

    char url[SLP_REPLY_MAX];
    int url_length = url_write(url, sizeof url, address);
    // A URL that was cut or does not fit into reply gives no answer, and the move is withdrawn
    // with it.
    if (url_length < 0 || size_t(url_length) >= sizeof url || size < 20 + size_t(url_length)) {
        *change = SlpAddressChange{};
        return 0;
    }
    size_t reply_length = 20 + size_t(url_length);
    reply[0] = 1;
    reply[1] = 2;
    put16(reply + 2, uint16_t(reply_length));
    reply[4] = 0;
    memcpy(reply + 5, request + 5, 7); // dialect, language, encoding, XID
    put16(reply + 12, 0);              // error code
    put16(reply + 14, 1);              // URL count
    put16(reply + 16, SLP_LIFETIME);
    put16(reply + 18, uint16_t(url_length));
    memcpy(reply + 20, url, size_t(url_length));
    return reply_length;
}

int slp_request_answer(NetSocket* socket, const DataBlock* datagram) {
    uint8_t reply[SLP_REPLY_MAX + 20];
    SlpAddressChange change;
    size_t length = slp_reply_build(datagram->data, size_t(datagram->length), reply, sizeof reply,
                                    &change);
    // A reply (and the change it announces) only while the requester has its share.
    if (length == 0 || !reply_allowed(&socket->remote.sa)) return 0;
    // From the receiving socket (bound to 427): a second socket bound there could take a
    // request that arrives meanwhile and lose it.
    ssize_t sent = sendto(socket->fd, reply, length, MSG_NOSIGNAL | MSG_DONTWAIT,
                          &socket->remote.sa, socket->remote_length);
    // Without a complete send the device keeps its address, since the requester would not learn of
    // the move.
    if (sent != ssize_t(length)) return 0;
    if (change.move) {
        ip_setaddr(change.address, 1, IP_SET_BY_SLP);
        if (change.mask_given) ip_setmask(change.mask, 1);
        if (change.gate_given) ip_setgate(change.gate, 1);
    }
    return 1;
}

void slp_task(intptr_t, intptr_t) {
    in_addr group{};
    group.s_addr = htonl(0xE0000116); // 224.0.1.22
    for (;;) {
        NetSocket* socket = multicast_socket_open(group, SLP_PORT);
        if (!socket) task_exit();
        sock_routed_replies(socket);
        for (;;) {
            // Set again in each round, because udp_receive gets a pointer to it and the test below
            // reads what came back.
            uint32_t events = EV_DHCP_COMMITTED;
            DataBlock block;
            int result = udp_receive(socket, &block, 0, &events);
            if (result > 0) {
                if (block.length >= int32_t(DATAGRAM_MIN) && block.data[0] == 1 &&
                    block.data[1] == 1)
                    slp_request_answer(socket, &block);
                data_block_release(&block);
                continue;
            }
            if (result == IO_CLOSED) continue; // an empty datagram
            if (result == IO_WOKEN && (events & EV_DHCP_COMMITTED)) break;
            delete socket;
            task_exit();
        }
        delete socket; // a new address: join the group again on it
    }
}
