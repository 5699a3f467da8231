/*
 * Turns the kernel's text files and interface ioctls into row arrays that can be searched and
 * walked by SNMP index. Each loader first counts the data lines to size the array, then reads the
 * file again, parses a line into a row and appends the index parts in the order the MIB names
 * them. Lines that do not parse are dropped, so the row count may end below the capacity. Rows are
 * finally put in OID order, which GetNext depends on; the interface table already comes out that
 * way.
 */
#include "snmp/mib2/mib2_tables.h"

#include "core/unique_fd.h"
#include "net/snmp/ber.h"
#include "snmp/mib2/mib2.h"

#include <arpa/inet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Allocates rows for the data lines of a file (after skip heading lines); returns their
// number, 0 when there are none or memory runs out.
int allocate(ProcTable* table, const char* path, int skip) {
    // Emptied first, so a table that is loaded again holds no old rows if this load fails.
    table->rows.reset();
    table->count = 0;
    // The file is opened again for the real reading and may have grown by then, which is why the
    // loaders also stop at this capacity.
    int lines = proc_line_count(path, skip);
    if (lines < 1) return 0;
    table->rows.reset(new (std::nothrow) ProcRow[size_t(lines)]);
    return table->rows ? lines : 0;
}

// The sort is stable so that rows with the same index keep the kernel's order, and a lookup then
// gives the first of them each time.
void sort_rows(ProcTable* table) {
    std::stable_sort(table->rows.get(), table->rows.get() + table->count,
                     [](const ProcRow& a, const ProcRow& b) {
                         return oid_compare(a.index, a.index_length, b.index, b.index_length) < 0;
                     });
}

// The bytes of an address that the kernel prints as the hexadecimal value of its 32-bit
// word in the host's byte order.
void address_of_word(uint32_t word, uint8_t address[4]) {
    memcpy(address, &word, 4);
}

// The interface names of /proc/net/dev in order, each with its numbers.
template <typename Each> void for_each_interface(Each each) {
    ProcLines file(mib2_files().dev);
    char line[PROC_LINE_SIZE];
    for (int skip = 0; skip < 2; ++skip)
        if (!file.next(line, sizeof line)) return;
    int position = 0;
    while (file.next(line, sizeof line)) {
        // Counted before the line is checked, so a skipped line still uses up its number. Both
        // tables built from this list thus give an interface the same index.
        ++position;
        char* colon = strchr(line, ':');
        if (!colon) continue;
        *colon = 0;
        const char* name = line;
        while (*name == ' ')
            ++name;
        // The name and the numbers point into the line buffer and hold only during the call; a
        // callback must copy what it keeps.
        each(position, name, colon + 1);
    }
}

int if_ioctl(int fd, unsigned long request, const char* name, ifreq* request_record) {
    memset(request_record, 0, sizeof *request_record);
    interface_name_copy(request_record->ifr_name, name);
    return ioctl(fd, request, request_record);
}

void ioctl_address(int fd, unsigned long request, const char* name, uint8_t address[4]) {
    ifreq record;
    if (fd >= 0 && if_ioctl(fd, request, name, &record) == 0) {
        // The address, netmask and broadcast replies share the same place in the ifreq union, so
        // this one field reads all three. A failed request gives 0.0.0.0.
        const auto* in = reinterpret_cast<const sockaddr_in*>(&record.ifr_addr);
        memcpy(address, &in->sin_addr, 4);
    } else {
        memset(address, 0, 4);
    }
}

// The ARP cache rows shared by atTable and ipNetToMediaTable.
void arp_rows_load(ProcTable* table) {
    const char* path = mib2_files().arp;
    int capacity = allocate(table, path, 1);
    if (!capacity) return;
    ProcLines file(path);
    char line[PROC_LINE_SIZE];
    if (!file.next(line, sizeof line)) return;
    while (table->count < capacity && file.next(line, sizeof line)) {
        int a[4];
        unsigned flags;
        unsigned hardware[6];
        char device[21];
        int fields = sscanf(line, "%d.%d.%d.%d 0x%*x 0x%x %x:%x:%x:%x:%x:%x %*[^ ] %20s", &a[0],
                            &a[1], &a[2], &a[3], &flags, &hardware[0], &hardware[1], &hardware[2],
                            &hardware[3], &hardware[4], &hardware[5], device);
        // All twelve stored fields must be there, which drops entries whose hardware address is
        // not six bytes. Flags of 0 mark an entry that is not resolved yet.
        if (fields != 12 || flags == 0) continue;
        ProcRow& row = table->rows[table->count];
        row = ProcRow{};
        for (int i = 0; i < 4; ++i)
            row.address[i] = uint8_t(a[i]);
        for (int i = 0; i < 6; ++i)
            row.hardware[i] = uint8_t(hardware[i]);
        row.flags = flags;
        row.if_index = netdev_if_index(device, int(strlen(device)));
        if (row.if_index >= 0) proc_index_add_number(&row, uint32_t(row.if_index));
        proc_index_add_address(&row, row.address);
        // 0x2 marks a completed entry and 0x4 a permanent one: flags 0x6 give static (4), 0x2
        // gives dynamic (3).
        if (!(flags & 0x2))
            row.type = 2; // invalid
        else
            row.type = (flags & 0x4) ? 4 : 3; // static, dynamic
        ++table->count;
    }
    sort_rows(table);
}

// Rows of /proc/net/tcp or /proc/net/udp.
void socket_rows_load(ProcTable* table, const char* path, bool with_remote) {
    int capacity = allocate(table, path, 1);
    if (!capacity) return;
    ProcLines file(path);
    char line[PROC_LINE_SIZE];
    if (!file.next(line, sizeof line)) return;
    while (table->count < capacity && file.next(line, sizeof line)) {
        unsigned local, local_port, remote, remote_port, state;
        int user;
        int fields = sscanf(line, "%*d: %x:%x %x:%x %x %*X:%*X %*X:%*X %*X %d", &local, &local_port,
                            &remote, &remote_port, &state, &user);
        // The user id is read only to prove that the line is complete; it is not stored.
        if (fields != 6) continue;
        ProcRow& row = table->rows[table->count];
        row = ProcRow{};
        address_of_word(local, row.address);
        address_of_word(remote, row.second);
        row.local_port = int(local_port & 0xFFFF);
        row.remote_port = int(remote_port & 0xFFFF);
        row.type = tcp_conn_state(state);
        proc_index_add_address(&row, row.address);
        proc_index_add_number(&row, uint32_t(row.local_port));
        // TCP rows are told apart by both ends, UDP rows by the local end alone. The longest TCP
        // index takes 22 bytes, two addresses of 8 and two ports of 3, and so fits in
        // PROC_INDEX_MAX.
        if (with_remote) {
            proc_index_add_address(&row, row.second);
            proc_index_add_number(&row, uint32_t(row.remote_port));
        }
        ++table->count;
    }
    sort_rows(table);
}

} // namespace

void proc_index_add_address(ProcRow* row, const uint8_t address[4]) {
    // Each address byte is a sub-identifier of its own, and those from 128 up take two bytes, so
    // an address adds four to eight bytes.
    for (int i = 0; i < 4; ++i)
        proc_index_add_number(row, address[i]);
}

void proc_index_add_number(ProcRow* row, uint32_t number) {
    row->index_length +=
        oid_subid_encode(number, row->index + row->index_length, row->index + PROC_INDEX_MAX);
}

void interface_name_copy(char* destination, const char* name) {
    // At most 15 characters are taken, which leaves room for the terminator in a buffer of
    // IFNAMSIZ.
    size_t length = strnlen(name, IFNAMSIZ - 1);
    memcpy(destination, name, length);
    destination[length] = 0;
}

int tcp_conn_state(unsigned kernel_state) {
    // Indexed by the kernel's state number: 1 (established) gives 5, 10 (listening) gives 2.
    // Numbers past the table give 2 as well.
    static const int states[] = {1, 5, 3, 4, 6, 7, 11, 1, 8, 9, 2, 10};
    unsigned state = kernel_state % 16;
    return state < std::size(states) ? states[state] : 2;
}

void interfaces_table_load(ProcTable* table) {
    const char* path = mib2_files().dev;
    int capacity = allocate(table, path, 2);
    if (!capacity) return;
    // No sort is needed afterwards, since the positions that form the index already ascend.
    for_each_interface([&](int position, const char* name, char* numbers) {
        if (table->count >= capacity) return;
        ProcRow& row = table->rows[table->count];
        row = ProcRow{};
        row.if_index = position;
        interface_name_copy(row.name, name);
        char* cursor = numbers;
        for (uint32_t& counter : row.counters) {
            char* after;
            unsigned long long number = strtoull(cursor, &after, 10);
            // No digits were found, so the remaining counters keep their zero.
            if (after == cursor) break;
            // Keeps the low 32 bits, so the counter wraps as an SNMP counter does: 5000000000
            // becomes 705032704.
            counter = uint32_t(number);
            cursor = after;
        }
        proc_index_add_number(&row, uint32_t(position));
        ++table->count;
    });
}

void at_table_load(ProcTable* table) {
    arp_rows_load(table);
}

void ntm_table_load(ProcTable* table) {
    arp_rows_load(table);
}

void ipaddr_table_load(ProcTable* table) {
    const char* path = mib2_files().dev;
    int capacity = allocate(table, path, 2);
    if (!capacity) return;
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    for_each_interface([&](int position, const char* name, char*) {
        // Skipped interfaces take no row, but their position was already counted, so the others
        // keep the index they have in the interfaces table.
        if (table->count >= capacity || !strncmp(name, "lo", 2)) return;
        ifreq record;
        if (fd.get() < 0 || if_ioctl(fd.get(), SIOCGIFFLAGS, name, &record) != 0 ||
            !(record.ifr_flags & IFF_UP))
            return;
        ProcRow& row = table->rows[table->count];
        row = ProcRow{};
        row.if_index = position;
        ioctl_address(fd.get(), SIOCGIFADDR, name, row.address);
        ioctl_address(fd.get(), SIOCGIFNETMASK, name, row.second);
        ioctl_address(fd.get(), SIOCGIFBRDADDR, name, row.third);
        proc_index_add_address(&row, row.address);
        ++table->count;
    });
    sort_rows(table);
}

void route_table_load(ProcTable* table) {
    const char* path = mib2_files().route;
    int capacity = allocate(table, path, 1);
    if (!capacity) return;
    ProcLines file(path);
    char line[PROC_LINE_SIZE];
    if (!file.next(line, sizeof line)) return;
    while (table->count < capacity && file.next(line, sizeof line)) {
        char device[PROC_LINE_SIZE];
        unsigned destination, gateway, flags, references, mask;
        int use, metric;
        int fields = sscanf(line, "%1023s %x %x %x %u %d %d %x", device, &destination, &gateway,
                            &flags, &references, &use, &metric, &mask);
        if (fields != 8) continue;
        ProcRow& row = table->rows[table->count];
        row = ProcRow{};
        address_of_word(destination, row.address);
        address_of_word(gateway, row.second);
        address_of_word(mask, row.third);
        row.if_index = netdev_if_index(device, int(strlen(device)));
        // Taken from the gateway flag: 1 through a gateway, 0 for a directly attached network. The
        // metric read from the line only helps to check that the line is complete.
        row.metric = (flags & 0x2) ? 1 : 0;
        if (!(flags & 0x1))
            row.type = 2; // invalid
        else
            row.type = (flags & 0x2) ? 4 : 3; // indirect, direct
        // 0x10 marks a route made by a redirect, reported as icmp (4); the rest are local (2).
        row.protocol = (flags & 0x10) ? 4 : 2;
        proc_index_add_address(&row, row.address);
        ++table->count;
    }
    sort_rows(table);
}

void tcp_table_load(ProcTable* table) {
    socket_rows_load(table, mib2_files().tcp, true);
}

void udp_table_load(ProcTable* table) {
    socket_rows_load(table, mib2_files().udp, false);
}
