/*
 * Answers ENPC requests. enpc_request_handle checks the header, applies the subnet and password
 * gates and hands an Exchange to configuration, device or printer by the request's family; these
 * append reply data and set a status, from which the reply header is completed. A shared unlock
 * window, opened by a password request, lets one peer send set requests for a limited time.
 * Restart and factory reset are not carried out here but reported to the caller as an action.
 */
#include "services/enpc/enpc.h"

#include "core/addr_text.h"
#include "core/big_endian.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/ticks.h"
#include "core/version.h"
#include "net/guard/password_guard.h"
#include "printer/port/epson_status.h"
#include "printer/port/port_snmp.h"
#include "printer/port/ports.h"

#include <netinet/in.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Reply status values.
constexpr uint16_t NOT_HANDLED = 0xFFFF;
constexpr uint16_t DONE = 0x0000;
constexpr uint16_t REFUSED = 0x2000; // another MAC address, or set commands locked
constexpr uint16_t SET_MARK = 0x1000; // wrong password; the mark of some set replies
constexpr uint16_t IDENTITY = 0xE000;
constexpr uint16_t NO_PRINTER_DATA = 0x00F0;

// Bits of the 16-bit flags field in an address set request; address_settings reads it at data
// offset 7.
constexpr uint16_t FLAG_BOOTP = 0x0002;
constexpr uint16_t FLAG_DHCP = 0x0004;
constexpr uint16_t FLAG_STATIC = 0x8000;

// The unlock window and who opened it.
struct Unlock {
    bool open = false;
    Tick until = 0;
    EnpcPeer owner{};
} unlock;

// The password guard identifies a client by a sockaddr, so the peer's IPv4 address is wrapped in
// one. It is already in network order and goes in unchanged.
GuardSource peer_source(const EnpcPeer& peer) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = peer.address;
    return guard_source(reinterpret_cast<const sockaddr*>(&address));
}

bool unlocked_for(const EnpcPeer& peer) {
    if (!unlock.open) return false;
    // The window has no timer; it is closed by the first check at or after its end.
    if (!tick_before(ticks_now(), unlock.until)) {
        unlock.open = false;
        return false;
    }
    // Both the IP address and the MAC address must be those of the peer that opened the window.
    return unlock.owner.address == peer.address && memcmp(unlock.owner.mac, peer.mac, 6) == 0;
}

// One request being answered: its fields and the reply data it builds.
struct Exchange {
    char letter; // lower case
    int family;
    int code;
    const uint8_t* data;
    int data_length;
    const EnpcPeer& peer;
    uint8_t* out; // reply data
    int out_length = 0;
    // Stays so unless a handler sets something else; an unknown code therefore gets a reply
    // without data.
    uint16_t status = NOT_HANDLED;
    EnpcAction action = EnpcAction::None;
    bool silent = false; // no reply at all

    bool is_set() const { return letter == 's' || letter == 'i'; }
    bool own_mac(const uint8_t* mac) const { return memcmp(mac, product.mac, 6) == 0; }
    // What does not fit below ENPC_DATA_MAX is dropped without notice, so out_length never passes
    // that limit.
    void put(const void* bytes, int count) {
        count = std::min(count, ENPC_DATA_MAX - out_length);
        if (count <= 0) return;
        memcpy(out + out_length, bytes, size_t(count));
        out_length += count;
    }
    void byte(uint8_t value) { put(&value, 1); }
    void zeros(int count) {
        count = std::min(count, ENPC_DATA_MAX - out_length);
        memset(out + out_length, 0, size_t(count));
        out_length += count;
    }
    void mac() { put(product.mac, 6); }
    void address(uint32_t network_order) { put(&network_order, 4); }
    // Fixed data: zeros with the given bytes set.
    void fixed(int size, std::initializer_list<std::pair<int, uint8_t>> set) {
        // Offsets count from the start of this field, not of the reply data. They must lie below
        // size, and size must fit in the room left.
        int start = out_length;
        zeros(size);
        for (auto [offset, value] : set) out[start + offset] = value;
    }
};

// The last three bytes of the MAC address as six digits: 1A, 02, FF gives "1A02FF".
std::string mac_tail() {
    char text[8];
    snprintf(text, sizeof text, "%02X%02X%02X", product.mac[3], product.mac[4], product.mac[5]);
    return text;
}

void identity(Exchange& x) {
    char name[12];
    memcpy(name, "EP______ENPC", 12);
    std::string tail = mac_tail();
    // Seven bytes fill positions 2 to 8, so the NUL replaces the second E: with the tail 1A02FF
    // the field holds EP1A02FF, a NUL and NPC.
    memcpy(name + 2, tail.c_str(), 7); // the six digits and their NUL
    x.put(name, 12);
    x.zeros(20);
    x.put("\x00\x04\x00\x01", 4);
    x.byte(uint8_t(product.hw_major));
    x.byte(uint8_t(product.hw_minor));
    x.byte(uint8_t(version_major(SOFTWARE_RELEASE)));
    x.byte(uint8_t(version_minor(SOFTWARE_RELEASE)));
    x.mac();
    x.fixed(8, {{3, 1}, {7, 1}});
    x.byte(0x38);
    x.zeros(6);
    x.byte(3);
    x.status = IDENTITY;
}

// A switch that already has the wanted value is not stored again.
void set_switch(const char* name, bool on, bool current) {
    if (on != current) params_set(name, on ? "on" : "off");
}

void set_address(const char* name, const uint8_t* address, ParamsForce force) {
    // Room for four groups of three digits, three dots and the NUL: 12 + 3 + 1 = 16.
    char text[16];
    ip4_format(address, text, Ip4Padding::ZeroPadded);
    params_set(name, text, force);
}

void address_settings(Exchange& x) {
    bool static_taken = false;
    x.status = DONE;
    if (x.is_set()) {
        // The set data holds the MAC address at 1-6 and the flags at 7-8; a static set adds
        // address, mask and gateway at 9, 13 and 17, hence 21 bytes.
        if (x.data_length < 9) return void(x.status = NOT_HANDLED);
        uint16_t flags = get16(x.data + 7);
        if ((flags & FLAG_STATIC) && x.data_length < 21) return void(x.status = NOT_HANDLED);
        // A request naming another unit's MAC address changes nothing here, but the reply still
        // carries this unit's settings.
        if (!x.own_mac(x.data + 1)) {
            x.status = REFUSED;
        } else {
            set_switch("ip_bootp", flags & FLAG_BOOTP, param_block.ip_bootp);
            set_switch("ip_dhcp", flags & FLAG_DHCP, param_block.ip_dhcp);
            if (flags & FLAG_STATIC) {
                // The address and the note of who set it are written only when the address
                // differs; mask and gateway are written in either case.
                if (memcmp(x.data + 9, &param_block.ip_addr, 4) != 0) {
                    params_set("ip_set_by", "10");
                    set_address("ip_addr", x.data + 9, PARAMS_FORCE);
                }
                set_address("ip_mask", x.data + 13, PARAMS_FORCE);
                set_address("ip_gate", x.data + 17, PARAMS_FORCE);
                static_taken = true;
            }
        }
    }
    x.byte(static_taken ? 0 : 1);
    x.mac();
    x.byte(0x80);
    // The same bit values as FLAG_DHCP and FLAG_BOOTP, so both switched on gives 6. The settings
    // are read after the changes above.
    x.byte(uint8_t((param_block.ip_dhcp ? 4 : 0) + (param_block.ip_bootp ? 2 : 0)));
    x.address(param_block.ip_addr);
    x.address(param_block.ip_mask);
    x.address(param_block.ip_gate);
    x.byte(0x80);
    x.byte(15);
}

void password_and_lock(Exchange& x) {
    uint8_t echo = 0;
    x.status = DONE;
    if (x.is_set()) {
        // The layout is MAC address at 0-5, action at 6, seconds at 7-8, password length at 9-10
        // and the password from 11.
        if (x.data_length < 11) return void(x.status = NOT_HANDLED);
        int given_length = std::min<int>(get16(x.data + 9), 64);
        if (x.data_length < 11 + given_length) return void(x.status = NOT_HANDLED);
        // One byte more than the longest copy and filled with zeros, so the password ends in NUL.
        // The early returns above come before the copy and leave nothing to wipe.
        char given[65] = {};
        memcpy(given, x.data + 11, size_t(given_length));
        uint8_t action = x.data[6];
        PasswordVerdict verdict = PasswordVerdict::Right;
        // The guard is asked only when the request names this unit, a password is set and the peer
        // has no open window. A request meant for another unit thus does not count as a guess
        // here.
        if (x.own_mac(x.data) && param_block.passwd[0] && !unlocked_for(x.peer))
            verdict = password_check(peer_source(x.peer), given, GuardWait::No);
        if (!x.own_mac(x.data)) {
            x.status = REFUSED;
        } else if (verdict == PasswordVerdict::Held) {
            // A guesser that must wait for its turn hears nothing.
            x.silent = true;
        } else if (verdict == PasswordVerdict::Wrong) {
            x.status = SET_MARK;
        } else {
            switch (action) {
            case 0:
                unlock.open = false;
                break;
            case 1:
                // A password the store refuses (control characters, too long) is refused
                // like a locked set, and nothing restarts.
                if (given_length < 64 && params_store("passwd", given) == ParamsOutcome::Refused)
                    x.status = REFUSED;
                else
                    x.action = EnpcAction::Restart;
                break;
            case 0xF0: {
                // The wish is capped before it is turned into ticks, at 100 per second: 30 seconds
                // give 3000 ticks.
                int32_t seconds = std::min<int32_t>(get16(x.data + 7), ENPC_UNLOCK_MAX_SECONDS);
                unlock.open = true;
                unlock.until = tick_add(ticks_now(), 100 * seconds);
                // There is one window only, so a new unlock replaces an earlier one and its owner.
                unlock.owner = x.peer;
                echo = 0xF0;
                break;
            }
            case 0xFE:
                // Only noted here; enpc_request_handle passes it to the caller along with the
                // reply.
                x.action = EnpcAction::FactoryReset;
                break;
            case 0xFF:
                x.action = EnpcAction::Restart;
                break;
            default:
                break;
            }
        }
        // A plain memset just before the buffer goes out of scope could be optimised away; this
        // call is not.
        OPENSSL_cleanse(given, sizeof given);
    }
    x.mac();
    x.byte(echo);
    x.zeros(4);
}

void configuration(Exchange& x) {
    uint16_t set_mark = x.is_set() ? SET_MARK : DONE;
    // Cases that break end with DONE. Those that return have set their own status, and an unknown
    // code returns with NOT_HANDLED.
    switch (x.code) {
    case 0x0000:
        return identity(x);
    case 0x0001:
        x.put("\x00\x00\x01\x00\x02\x00\xFF\xFF", 8);
        break;
    case 0x0002:
        x.fixed(14, {{3, 1}, {5, 2}, {12, 1}});
        break;
    case 0x0003:
        x.zeros(256);
        break;
    case 0x0006:
        x.mac();
        x.fixed(26, {{0, 3}, {3, 1}, {4, 1}, {6, 4}, {12, 1}, {17, 1}, {20, 1}, {21, 1}, {24, 1}});
        return void(x.status = set_mark);
    case 0x0007:
        x.mac();
        x.fixed(22, {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}, {7, 1}, {11, 0x15}, {17, 7},
                     {21, 7}});
        break;
    case 0x0008:
        x.mac();
        x.fixed(24, {{3, 1}, {7, 1}, {11, 1}});
        break;
    case 0x0010:
        return address_settings(x);
    case 0x0011: {
        int port = epson_port_find();
        int start = x.out_length;
        // 317 bytes: a zero, the port number counted from 1, up to 314 characters of name, and a
        // last zero that remains as the name's NUL.
        x.zeros(317);
        x.out[start + 1] = uint8_t(port + 1);
        std::string name = port_model(port) + "-" + mac_tail();
        memcpy(x.out + start + 2, name.c_str(), std::min<size_t>(name.size(), 314));
        break;
    }
    case 0x0019:
        x.mac();
        x.put("\x00\x01\x01", 3);
        break;
    case 0x0040:
        x.zeros(46);
        break;
    case 0x0080:
        x.mac();
        x.zeros(2);
        break;
    case 0x0100:
        return password_and_lock(x);
    default:
        return;
    }
    x.status = DONE;
}

void device(Exchange& x) {
    uint16_t set_mark = x.is_set() ? SET_MARK : DONE;
    // Here each case sets its status itself, so an unknown code leaves NOT_HANDLED.
    switch (x.code) {
    case 0x0000:
        x.put("\x0F\x0F\x01\x00\x0F\x00\x00\x00", 8);
        x.status = DONE;
        break;
    case 0x0001:
        x.mac();
        x.byte(1);
        x.status = set_mark;
        break;
    case 0x0002:
        x.mac();
        x.zeros(3);
        x.status = set_mark;
        break;
    case 0x0040:
        x.put("EPSON", 5);
        x.zeros(8);
        x.status = DONE;
        break;
    default:
        break;
    }
}

int printer_level(int port) {
    int32_t level = 0;
    PortQuery query;
    query.out = &level;
    // A failed query counts as level 0, which the callers treat like a printer without status
    // data.
    return port_query(port, QUERY_EPSON_LEVEL, query) == 0 ? level : 0;
}

// Family 2 codes 0x0011-0x0013: the device ID or the status record, by the request.
void printer_record(Exchange& x, int port, int level) {
    // Set first, so that each early return below reports that there is no printer data.
    x.status = NO_PRINTER_DATA;
    if (level <= 1 || x.data_length < 3) return;
    const uint8_t* asked = x.data;
    bool want_id = asked[0] == 0 && asked[1] == 0 && asked[2] == 0;
    bool want_status = asked[0] == 1 && asked[1] == 0 && asked[2] == 0;
    uint8_t record[EPSON_CACHE_SIZE];
    int length = 0;
    if (want_id) {
        std::string id = port_device_id(port);
        // With the type byte and two length bytes, 509 bytes of data make 512.
        length = int(std::min<size_t>(id.size(), 509));
        memcpy(record, id.data(), size_t(length));
    } else if (want_status) {
        DataBlock block;
        // Lends the local array to the query, which fills it in place; there is no heap block to
        // release.
        block.data = record;
        block.size = sizeof record;
        PortQuery query;
        query.out = &block;
        if (port_query(port, QUERY_EPSON_STATUS, query) != 0) return;
        length = std::min(block.length, 509);
    } else {
        return;
    }
    if (x.code == 0x0013) x.byte(0);
    x.byte(want_id ? 0x40 : 0x41);
    uint8_t size[2];
    put16(size, uint32_t(length));
    x.put(size, 2);
    x.put(record, length);
    x.status = DONE;
}

void printer(Exchange& x) {
    int port = epson_port_find();
    int level = printer_level(port);
    std::string id = port_device_id(port);
    std::string model = port_model(port);
    switch (x.code) {
    case 0x0000: {
        uint8_t head[5] = {1, 0, uint8_t(level > 1 ? 1 : 0), 0, 0};
        // The length counts its own two bytes, as in an IEEE 1284 device ID: 100 characters give
        // 102. Without an ID it stays 0.
        if (!id.empty()) put16(head + 3, uint32_t(id.size() + 2));
        x.put(head, 5);
        x.put(id.data(), int(id.size()));
        x.put(model.c_str(), int(model.size() + 1));
        x.status = DONE;
        break;
    }
    case 0x0001: {
        // ID and model share 492 bytes, and the ID is the one to be cut: a model of 20 characters
        // leaves 472 for it. The inner min keeps the unsigned subtraction from wrapping.
        size_t part = std::min(id.size(), size_t(492 - std::min<size_t>(model.size(), 492)));
        x.mac();
        x.byte(4);
        x.byte(0);
        x.byte(level > 2 ? 2 : 1);
        // The length as 16 bits over bytes 9-10, so a long device ID does not wrap it.
        uint8_t size[2];
        put16(size, uint32_t(part + 2));
        x.put(size, 2);
        x.put(id.data(), int(part));
        x.put(model.c_str(), int(model.size() + 1));
        x.status = DONE;
        break;
    }
    case 0x0010:
        x.byte(0); // no meaning is given to this byte
        x.status = DONE;
        break;
    case 0x0011:
    case 0x0012:
    case 0x0013:
        printer_record(x, port, level);
        break;
    default:
        break;
    }
}

} // namespace

bool enpc_password_request(const uint8_t* payload, int length) {
    if (!payload || length < ENPC_HEADER) return false;
    // Setting bit 0x20 makes the letter lower case, so S and s are treated alike.
    char letter = char(payload[5] | 0x20);
    return (letter == 's' || letter == 'i') && payload[6] == 0 && get16(payload + 8) == 0x0100;
}

void enpc_lock_reset() {
    unlock = Unlock{};
}

int enpc_request_handle(const uint8_t* request, int length, const EnpcPeer& peer,
                        uint8_t* reply, EnpcAction* action) {
    *action = EnpcAction::None;
    if (length < ENPC_HEADER) return 0;
    // The data: the smaller of its length field and what arrived, at most 512 bytes.
    int data_length = std::min({int(get16(request + 12)), length - ENPC_HEADER,
                                ENPC_REQUEST_DATA_MAX});
    char letter = char(request[5]);
    // Requests carry upper-case letters and replies the lower-case ones: Q (0x51) becomes q
    // (0x71). The asterisk is kept.
    if (letter != '*') letter = char(letter + 0x20);
    if (letter == 'q') {
        uint32_t mask = param_block.ip_mask;
        // A query from outside this server's subnet gets no answer. With a mask of 0 both sides
        // become 0 and every query passes.
        if ((peer.address & mask) != (param_block.ip_addr & mask)) return 0;
    }
    memcpy(reply, request, 5);
    reply[5] = uint8_t(letter);
    reply[6] = request[6];
    reply[7] = 0;
    reply[8] = request[8];
    reply[9] = request[9];
    // The reply data is built directly behind the header, so the caller's buffer must hold
    // ENPC_HEADER + ENPC_DATA_MAX bytes.
    Exchange x{letter, request[6], get16(request + 8), request + ENPC_HEADER, data_length, peer,
               reply + ENPC_HEADER};
    // Exempt from the gate below, since this is the request that opens the window.
    bool password_request = x.family == 0 && x.code == 0x0100;
    if (x.is_set() && param_block.passwd[0] && !password_request && !unlocked_for(peer)) {
        x.status = REFUSED;
    } else if (x.family == 0) {
        configuration(x);
    } else if (x.family == 1) {
        device(x);
    } else if (x.family == 2) {
        printer(x);
    }
    if (x.silent) return 0;
    // Drops whatever a handler had already appended.
    if (x.status == NOT_HANDLED) x.out_length = 0;
    put16(reply + 10, x.status);
    put16(reply + 12, uint32_t(x.out_length));
    if (x.family == 0) *action = x.action;
    return ENPC_HEADER + x.out_length;
}
