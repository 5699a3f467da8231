/*
 * Turns names into IPv4 addresses and keeps the results in a small table shared by all callers.
 * dns_resolve settles literals and live cache entries itself before dns_query opens one UDP socket
 * and walks the configured servers; ask_server sends the question, has the answer checked against
 * it and stores an accepted address through cache_store. The same table serves the reverse lookup
 * and the status page. An expiry of 0 marks a free slot, and expired entries stay in place until
 * they are overwritten.
 */
#include "net/dns/dns.h"

#include "core/addr_text.h"
#include "core/html_text.h"
#include "core/param_block.h"
#include "core/task.h"
#include "core/text_writer.h"
#include "net/dns/dns_message.h"
#include "net/socket/conn_manager.h"
#include "net/socket/datagram.h"
#include "net/socket/net_socket.h"

#include <sys/random.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

DnsCacheEntry cache[DNS_CACHE_ENTRIES];

bool live(const DnsCacheEntry& entry, Tick now) {
    return entry.expiry != 0 && !tick_before(entry.expiry, now);
}

// A query identifier nobody on the way can guess.
uint16_t random_id() {
    uint16_t id;
    // Does not wait: while the kernel's random pool is not ready the call fails, and the xorshift
    // below, stirred with the current tick, supplies the identifier.
    if (getrandom(&id, sizeof id, GRND_NONBLOCK) == ssize_t(sizeof id)) return id;
    static uint32_t state = 0x9E3779B9u;
    state ^= uint32_t(ticks_now()) * 2654435761u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return uint16_t(state);
}

// Four decimal numbers of one to three digits, each up to 255, separated by points.
bool dotted_quad(const char* text, uint32_t* out) {
    uint8_t bytes[4];
    const char* at = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *at++ != '.') return false;
        int digits = 0;
        int value = 0;
        // Reads up to four digits so that a fourth is seen and refused below; the value stays
        // under 10000 and cannot overflow.
        while (*at >= '0' && *at <= '9' && digits < 4) {
            value = value * 10 + (*at++ - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        bytes[part] = uint8_t(value);
    }
    if (*at != '\0') return false;
    // The bytes lie in text order, which is network order on any host.
    memcpy(out, bytes, 4);
    return true;
}

bool digits_and_points(const char* text) {
    for (const char* at = text; *at; ++at)
        if ((*at < '0' || *at > '9') && *at != '.') return false;
    return true;
}

// Chooses the slot in three steps: the one already holding the name, even if expired, so that a
// name does not fill two; then a free one; then the one that expires first, the lower index
// winning a tie.
void cache_store(const char* name, uint32_t address, uint32_t ttl) {
    DnsCacheEntry* slot = nullptr;
    for (DnsCacheEntry& entry : cache)
        if (entry.expiry != 0 && strcmp(entry.name, name) == 0) {
            slot = &entry;
            break;
        }
    if (!slot) {
        for (DnsCacheEntry& entry : cache)
            if (entry.expiry == 0) {
                slot = &entry;
                break;
            }
    }
    if (!slot) {
        slot = &cache[0];
        for (DnsCacheEntry& entry : cache)
            if (tick_before(entry.expiry, slot->expiry)) slot = &entry;
    }
    // dns_cache_reverse hands out pointers to these names, so the caller's text may be this very
    // slot, and strncpy must not copy a buffer onto itself.
    if (slot->name != name) {
        strncpy(slot->name, name, DNS_CACHE_NAME - 1);
        slot->name[DNS_CACHE_NAME - 1] = '\0';
    }
    slot->address = address;
    // dns_answer_read limits the TTL to 604800, so the product is at most 60480000 at 100 ticks a
    // second and fits an int32_t.
    Tick expiry = tick_add(ticks_now(), int32_t(ttl) * TICKS_PER_SECOND);
    // A sum that wraps to exactly 0 would mark the slot as free, so it becomes 1.
    slot->expiry = expiry == 0 ? 1 : expiry;
}

// One query to one server: 1 with the address, 0 when the server gave none, -1 when the
// socket could not be connected (the query then ends).
int ask_server(NetSocket* socket, uint32_t server, const char* name, uint32_t* out) {
    sock_set_remote_ipv4(socket, server, DNS_PORT);
    if (!sock_connect(socket, 0)) return -1;
    uint8_t query[DNS_QUERY_MAX];
    // Each server gets a fresh identifier, so a late answer to the previous query normally fails
    // the identifier check.
    int length = dns_query_build(name, random_id(), query, sizeof query);
    if (length == 0) return 0;
    if (sock_send(socket, query, length, WriteMode::Wait) != length) return 0;
    DataBlock answer;
    // Takes a single datagram; if it is refused, this server counts as having given no answer and
    // the caller goes on to the next.
    int received = udp_receive(socket, &answer, DNS_ANSWER_TICKS, nullptr);
    int result = 0;
    uint32_t address = 0;
    uint32_t ttl = 0;
    if (received > 0 &&
        dns_answer_read(answer.data, answer.length, query, length, name, &address, &ttl)) {
        *out = address;
        cache_store(name, address, ttl);
        result = 1;
    }
    data_block_release(&answer);
    return result;
}

} // namespace

int dns_resolve(const char* name, uint32_t* out) {
    if (!name || !*name) return 0;
    if (dotted_quad(name, out)) return 1;
    if (digits_and_points(name)) return 0;
    if (!param_block.dns) return 0;
    Tick now = ticks_now();
    for (const DnsCacheEntry& entry : cache)
        if (live(entry, now) && strcmp(entry.name, name) == 0) {
            *out = entry.address;
            return 1;
        }
    return dns_query(name, out);
}

int dns_query(const char* name, uint32_t* out) {
    if (task_current() < 0) return 0;
    std::unique_ptr<NetSocket> socket(new (std::nothrow) NetSocket);
    if (!socket || !sock_create(socket.get(), AF_INET, SOCK_DGRAM, 0) ||
        !sock_set_nonblock(socket.get()))
        return 0;
    socket->owner = task_current();
    manager_link(socket.get());

    uint32_t servers[2] = {};
    int count = 0;
    const ParamBlock& block = param_block;
    // At most two servers are listed, and the gateway stands in only when neither is configured.
    if (block.dns_primary) {
        servers[count++] = block.dns_primary;
        if (block.dns_secondary) servers[count++] = block.dns_secondary;
    } else if (block.dns_secondary) {
        servers[count++] = block.dns_secondary;
    } else if (block.ip_gate) {
        servers[count++] = block.ip_gate;
    }
    for (int n = 0; n < count; ++n) {
        int result = ask_server(socket.get(), servers[n], name, out);
        if (result < 0) return 0;
        if (result > 0) return 1;
    }
    return 0;
}

int dns_cache_reverse(uint32_t address, HostAddr* record) {
    if (address == 0 || !param_block.dns) return 0;
    Tick now = ticks_now();
    for (DnsCacheEntry& entry : cache)
        if (entry.address == address && live(entry, now)) {
            // Borrowed, not copied: the text changes when cache_store reuses the slot.
            record->name = entry.name;
            return 1;
        }
    return 0;
}

int dns_cache_page(char* buffer, size_t size, int format) {
    TextWriter out(buffer, size);
    Tick now = ticks_now();
    if (format == 2) {
        out.format("<HR><H3>%s</H3>\n%s", "DNS Cache",
                   "<TABLE BORDER=\"0\" CELLPADDING=\"2\"><tbody valign=\"top\">\n");
        static const int widths[] = {50, 100, 100, 100, 0};
        char row[160];
        html_th_row(row, sizeof row, widths);
        out.append(row);
        out.format("<TR ALIGN=LEFT><TH>#<TH>%-32s<TH>%s<TH>%s\n", "name", "IP address",
                   "ttl (secs)");
    } else {
        char line[65];
        memset(line, '-', 63);
        line[63] = '\n';
        line[64] = '\0';
        out.append(line);
        // The padding is 28 wide, so "name" and the blanks fill the 32 columns of the names below.
        out.format("DNS Cache\n\n#   name%*c   IP Address        ttl (secs)\n\n", 28, ' ');
    }
    for (int n = 0; n < DNS_CACHE_ENTRIES; ++n) {
        const DnsCacheEntry& entry = cache[n];
        uint8_t bytes[4];
        memcpy(bytes, &entry.address, 4);
        const char* address = ipv4_text(bytes, Ip4Padding::ZeroPadded);
        // Rounded up, so one remaining tick shows as 1 second; on the expiry tick itself, and for
        // expired or unused entries, it shows 0.
        int seconds = live(entry, now)
                          ? int((int32_t(uint32_t(entry.expiry) - uint32_t(now)) + 99) / 100)
                          : 0;
        if (format == 2)
            out.format("<TR><TD>%d<TD>%-32s<TD>%s<TD>%d\n", n, entry.name, address, seconds);
        else
            out.format("%d   %-32s   %s   %d\n", n, entry.name, address, seconds);
    }
    if (format == 2) out.append("</tbody></TABLE>\n");
    return int(out.length());
}

const DnsCacheEntry* dns_cache_entries() {
    return cache;
}

void dns_cache_clear() {
    memset(cache, 0, sizeof cache);
}
