// The MIB-II groups from /proc: each group is a list of scalar objects and tables in OID
// order. Get answers one instance; GetNext walks the instances in order and answers the
// first one after the request that can be read, so a walk always moves forward.
#include "snmp/mib2/mib2.h"

#include "core/unique_fd.h"
#include "net/snmp/ber.h"
#include "snmp/mib/mib_table.h"
#include "snmp/mib2/mib2_tables.h"
#include "snmp/mib2/mib_standard.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstring>
#include <iterator>

namespace {

// How the two walkers see a table: load takes a fresh snapshot, and column turns one row and one
// column number into a value or an error. The columns array must ascend, because group_getnext
// visits it in array order and relies on that being OID order.
struct TableDef {
    void (*load)(ProcTable* table);
    const uint8_t* columns;
    int column_count;
    int (*column)(const ProcRow& row, int column, SnmpValue* value);
};

// An object of a group: a scalar (table nullptr) or a table, by its sub-identifier.
struct GroupObject {
    // Must stay below 0x80, since group_getnext writes it into the OID as a single content byte
    // without encoding it.
    uint8_t number;
    const TableDef* table;
};

// The nodes must ascend by number, tables and scalars mixed, or a walk would skip objects. The
// scalar reader is called for a node without a table, so a group that has such nodes needs a real
// one.
struct GroupDef {
    const GroupObject* nodes;
    int node_count;
    int (*scalar)(int number, SnmpValue* value);
};

// Bounds the decoding only. Lookups use the first three decoded numbers and compare the rest as
// raw bytes, so a longer request still compares in full.
constexpr int SUBIDS_MAX = 32;

// The part of a request after the group's own OID, both raw and decoded. The bytes pointer leads
// into the request's content, so it must not be used once set_oid has rewritten that OID.
struct Suffix {
    const uint8_t* bytes;
    int length;
    uint32_t subids[SUBIDS_MAX];
    int count;
};

// Cuts the group's OID off by length alone; the caller must already have matched the prefix. With
// a 6-byte group OID and an 8-byte request, two bytes remain. A request no longer than the group's
// OID gives an empty suffix with count 0, which GetNext takes as a start before the first object.
Suffix suffix_of(const SnmpOid* oid, const MibGroup* group) {
    Suffix suffix{};
    int skip = oid->length > group->oid_length ? group->oid_length : oid->length;
    suffix.bytes = oid->content + skip;
    suffix.length = oid->length - skip;
    const uint8_t* cursor = suffix.bytes;
    const uint8_t* end = suffix.bytes + suffix.length;
    while (cursor < end && suffix.count < SUBIDS_MAX)
        suffix.subids[suffix.count++] = oid_subid_read(&cursor, end);
    return suffix;
}

// Rewrites the request into the OID of the answered instance. The suffix comes from a local
// candidate buffer, never from the same OID, so the copies do not overlap. It runs only after a
// value was read, which leaves the request unchanged when GetNext fails.
void set_oid(SnmpOid* oid, const MibGroup* group, const uint8_t* suffix, int length) {
    memcpy(oid->content, group->oid, group->oid_length);
    memcpy(oid->content + group->oid_length, suffix, size_t(length));
    oid->length = uint8_t(group->oid_length + length);
}

const GroupObject* node_of(const GroupDef& def, uint32_t number) {
    for (int i = 0; i < def.node_count; ++i)
        if (def.nodes[i].number == number) return &def.nodes[i];
    return nullptr;
}

// Compares at 32 bits, so a requested column 257 does not pass for column 1, as it would if it
// were first narrowed to a byte.
bool serves_column(const TableDef& table, uint32_t column) {
    for (int i = 0; i < table.column_count; ++i)
        if (table.columns[i] == column) return true;
    return false;
}

// Answers exactly the instance asked for. A scalar goes to the group's reader; a table is loaded
// and searched for a row whose index bytes equal the rest of the request.
int group_get(const GroupDef& def, SnmpOid* oid, MibGroup* group, SnmpValue* value) {
    Suffix suffix = suffix_of(oid, group);
    if (suffix.count < 1) return SNMP_NO_SUCH_NAME;
    const GroupObject* node = node_of(def, suffix.subids[0]);
    if (!node) return SNMP_NO_SUCH_NAME;
    if (!node->table) return def.scalar(node->number, value);
    // table . entry 1 . column . index, the first three one byte each.
    if (suffix.count < 4 || suffix.subids[1] != 1 || suffix.bytes[1] != 1 ||
        suffix.bytes[2] >= 0x80 || !serves_column(*node->table, suffix.subids[2]))
        return SNMP_NO_SUCH_NAME;
    const uint8_t* index = suffix.bytes + 3;
    int index_length = suffix.length - 3;
    ProcTable table;
    node->table->load(&table);
    for (int i = 0; i < table.count; ++i) {
        const ProcRow& row = table.rows[i];
        // The lengths are compared first, which keeps memcmp within the row's index and stops a
        // shorter index from matching as a prefix. Among rows with equal indexes the first one
        // answers.
        if (row.index_length == index_length && !memcmp(row.index, index, size_t(index_length)))
            return node->table->column(row, int(suffix.subids[2]), value);
    }
    return SNMP_NO_SUCH_NAME;
}

int group_getnext(const GroupDef& def, SnmpOid* oid, MibGroup* group, SnmpValue* value) {
    Suffix suffix = suffix_of(oid, group);
    for (int n = 0; n < def.node_count; ++n) {
        const GroupObject& node = def.nodes[n];
        // Only smaller objects are passed over here. The requested object itself must still be
        // tried, since it may have later instances; an empty suffix starts at the first node.
        if (suffix.count >= 1 && suffix.subids[0] > node.number) continue;
        if (!node.table) {
            // The single instance of a scalar is its number followed by 0.
            uint8_t candidate[2] = {node.number, 0};
            // Strictly greater is what moves a walk on: after 1.0 the candidate 1.0 is equal and
            // skipped, while a request for plain 1 still gets 1.0.
            if (oid_compare(candidate, 2, suffix.bytes, suffix.length) <= 0) continue;
            if (def.scalar(node.number, value) != SNMP_NO_ERROR) continue;
            set_oid(oid, group, candidate, 2);
            return SNMP_NO_ERROR;
        }
        // The table is read anew for each request. The place in the walk is found by comparing
        // OIDs, not by a remembered row number, so rows that come or go between two requests do
        // not upset it.
        ProcTable table;
        node.table->load(&table);
        for (int c = 0; c < node.table->column_count; ++c) {
            // The first three bytes stay the same for the whole column. They are plain bytes
            // because object and column numbers here are all below 0x80.
            uint8_t candidate[3 + PROC_INDEX_MAX] = {node.number, 1, node.table->columns[c]};
            for (int i = 0; i < table.count; ++i) {
                const ProcRow& row = table.rows[i];
                // Bytes of a longer index from an earlier row may remain behind this one; length
                // keeps them out of the comparison and the answer.
                memcpy(candidate + 3, row.index, size_t(row.index_length));
                int length = 3 + row.index_length;
                if (oid_compare(candidate, length, suffix.bytes, suffix.length) <= 0) continue;
                // A cell that cannot be read is passed over, so it does not end the walk early.
                if (node.table->column(row, node.table->columns[c], value) != SNMP_NO_ERROR)
                    continue;
                set_oid(oid, group, candidate, length);
                return SNMP_NO_ERROR;
            }
        }
    }
    // Nothing readable follows the request in this group, and the OID is still the one that came
    // in.
    return SNMP_NO_SUCH_NAME;
}

// Value helpers.
int integer(SnmpValue* value, uint8_t type, int32_t number) {
    // Counters arrive cast from uint32_t with their bit pattern kept: 3000000000 is passed as
    // -1294967296. The type tells the two readings apart.
    value->set_integer(type, number);
    return SNMP_NO_ERROR;
}

int address(SnmpValue* value, const uint8_t bytes[4]) {
    value->set_bytes(SNMP_IPADDRESS, bytes, 4);
    return SNMP_NO_ERROR;
}

// One zero content byte is the BER form of the OID 0.0, the conventional answer where MIB-II asks
// for a reference to further definitions and there is none.
int null_oid(SnmpValue* value) {
    const uint8_t zero = 0;
    value->set_bytes(SNMP_OID, &zero, 1);
    return SNMP_NO_ERROR;
}

// /proc/net/snmp counters by name.
int counter_by_name(const char* section, const char* name, uint8_t type, SnmpValue* value) {
    // A counter that the kernel does not list becomes a missing object, which GetNext then steps
    // over.
    if (mib2_snmp_counter(section, name, value) != 0) return SNMP_NO_SUCH_NAME;
    // Set after the lookup, so the type the MIB gives the object replaces whatever the lookup left
    // there.
    value->type = type;
    return SNMP_NO_ERROR;
}

// interfaces --------------------------------------------------------------------------

int if_hardware(const char* name, int* hardware_type, uint8_t hardware[6]) {
    // Cleared before anything can fail, because the physical address column ignores the result and
    // reads these bytes anyway. The hardware type, in contrast, is left unset on failure.
    memset(hardware, 0, 6);
    // The socket is only a handle for the ioctl; nothing is sent through it.
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq record{};
    interface_name_copy(record.ifr_name, name);
    if (!fd || ioctl(fd.get(), SIOCGIFHWADDR, &record) != 0) return -1;
    *hardware_type = record.ifr_hwaddr.sa_family;
    memcpy(hardware, record.ifr_hwaddr.sa_data, 6);
    return 0;
}

int if_request(const char* name, unsigned long request, ifreq* record) {
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // The whole record is cleared so that no stack contents go into the request, and the name is
    // set afterwards for the same reason of order.
    memset(record, 0, sizeof *record);
    interface_name_copy(record->ifr_name, name);
    return fd && ioctl(fd.get(), request, record) == 0 ? 0 : -1;
}

int if_type_of(const char* name) {
    int hardware_type;
    uint8_t hardware[6];
    // ifType 1 is "other", the answer when the kernel gives no hardware type.
    if (if_hardware(name, &hardware_type, hardware) != 0) return 1;
    return mib2_if_type(hardware_type, name);
}

int if_column(const ProcRow& row, int column, SnmpValue* value) {
    const uint32_t* numbers = row.counters; // /proc/net/dev number k at [k - 1]
    switch (column) {
    case 1:
        return integer(value, SNMP_INTEGER, row.if_index);
    case 2:
        value->set_bytes(SNMP_OCTETS, row.name, int(strlen(row.name)));
        return SNMP_NO_ERROR;
    case 3:
        return integer(value, SNMP_INTEGER, if_type_of(row.name));
    case 4: {
        ifreq record;
        // A failed request gives an MTU of 0 and not an error, so the column stays present for
        // each interface.
        int mtu = if_request(row.name, SIOCGIFMTU, &record) == 0 ? record.ifr_mtu : 0;
        return integer(value, SNMP_INTEGER, mtu);
    }
    case 5: {
        // The speed follows from ifType: 4 Mbit/s for token ring (9), 10 Mbit/s for loopback (24),
        // and for Ethernet (6) whatever the link speed source reports. Other types, or Ethernet
        // without such a source, give 0.
        uint32_t speed = 0;
        switch (if_type_of(row.name)) {
        case 9:
            speed = 4000000;
            break;
        case 24:
            speed = 10000000;
            break;
        case 6:
            if (snmp_net_sources().link_speed) speed = snmp_net_sources().link_speed();
            break;
        default:
            break;
        }
        return integer(value, SNMP_GAUGE, int32_t(speed));
    }
    case 6: {
        int hardware_type;
        uint8_t hardware[6];
        // The result can be ignored: a failure leaves six zero bytes, which are answered just like
        // an interface without a hardware address, as an empty string.
        if_hardware(row.name, &hardware_type, hardware);
        static const uint8_t zero[6] = {};
        bool empty = !memcmp(hardware, zero, 6);
        value->set_bytes(SNMP_OCTETS, hardware, empty ? 0 : 6);
        return SNMP_NO_ERROR;
    }
    case 7:
    case 8: {
        ifreq record;
        // The administrative and the operational status share this one flag. 1 is up and 2 is
        // down; an interface that cannot be queried counts as down.
        bool up = if_request(row.name, SIOCGIFFLAGS, &record) == 0 && (record.ifr_flags & IFF_UP);
        return integer(value, SNMP_INTEGER, up ? 1 : 2);
    }
    case 9:
        return integer(value, SNMP_TIMETICKS, 0);
    case 10:
        return integer(value, SNMP_COUNTER, int32_t(numbers[0]));
    case 11:
        return integer(value, SNMP_COUNTER, int32_t(numbers[1]));
    case 13:
        // The kernel lists errors before drops, while the MIB has discards (13) before errors
        // (14), hence index 3 here and 2 below. Columns 19 and 20 cross over in the same way with
        // 11 and 10.
        return integer(value, SNMP_COUNTER, int32_t(numbers[3]));
    case 14:
        return integer(value, SNMP_COUNTER, int32_t(numbers[2]));
    case 16:
        return integer(value, SNMP_COUNTER, int32_t(numbers[8]));
    case 17:
        return integer(value, SNMP_COUNTER, int32_t(numbers[9]));
    case 19:
        return integer(value, SNMP_COUNTER, int32_t(numbers[11]));
    case 20:
        return integer(value, SNMP_COUNTER, int32_t(numbers[10]));
    // These three have no source here and answer a constant zero, which keeps the column in the
    // walk.
    case 12:
    case 15:
    case 18:
        return integer(value, SNMP_COUNTER, 0);
    case 21:
        return integer(value, SNMP_GAUGE, 0);
    case 22:
        return null_oid(value);
    default:
        return SNMP_NO_SUCH_NAME;
    }
}

const uint8_t if_columns[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                              12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
const TableDef if_table{interfaces_table_load, if_columns, int(std::size(if_columns)), if_column};

int if_scalar(int number, SnmpValue* value) {
    if (number != 1) return SNMP_NO_SUCH_NAME;
    // The two heading lines are not interfaces. A negative count means the file could not be read
    // and hides the object, whereas 0 is a valid answer.
    int count = proc_line_count(mib2_files().dev, 2);
    if (count < 0) return SNMP_NO_SUCH_NAME;
    return integer(value, SNMP_INTEGER, count);
}

const GroupObject if_nodes[] = {{1, nullptr}, {2, &if_table}};
const GroupDef if_group{if_nodes, int(std::size(if_nodes)), if_scalar};

// at and ipNetToMediaTable ---------------------------------------------------------------

int at_column(const ProcRow& row, int column, SnmpValue* value) {
    switch (column) {
    case 1:
        return integer(value, SNMP_INTEGER, row.if_index);
    case 2:
        value->set_bytes(SNMP_OCTETS, row.hardware, 6);
        return SNMP_NO_ERROR;
    case 3:
        return address(value, row.address);
    case 4:
        return integer(value, SNMP_INTEGER, row.type);
    default:
        return SNMP_NO_SUCH_NAME;
    }
}

const uint8_t at_columns[] = {1, 2, 3};
const TableDef at_table{at_table_load, at_columns, int(std::size(at_columns)), at_column};

// Fills the reader slot of a group whose only node is a table, so the walkers have no call to make
// here.
int no_scalar(int, SnmpValue*) {
    return SNMP_NO_SUCH_NAME;
}

const GroupObject at_nodes[] = {{1, &at_table}};
const GroupDef at_group{at_nodes, int(std::size(at_nodes)), no_scalar};

// ip --------------------------------------------------------------------------------------

int ipaddr_column(const ProcRow& row, int column, SnmpValue* value) {
    switch (column) {
    case 1:
        return address(value, row.address);
    case 2:
        return integer(value, SNMP_INTEGER, row.if_index);
    case 3:
        return address(value, row.second);
    case 4:
        return integer(value, SNMP_INTEGER, row.third[3] & 1);
    default:
        return SNMP_NO_SUCH_NAME;
    }
}

// Columns without a case are also absent from route_columns, so a walk goes from 3 straight to 7.
// A column added here must be added there too, in ascending place, to be served.
int route_column(const ProcRow& row, int column, SnmpValue* value) {
    switch (column) {
    case 1:
        return address(value, row.address);
    case 2:
        return integer(value, SNMP_INTEGER, row.if_index);
    case 3:
        return integer(value, SNMP_INTEGER, row.metric);
    case 7:
        return address(value, row.second);
    case 8:
        return integer(value, SNMP_INTEGER, row.type);
    case 9:
        return integer(value, SNMP_INTEGER, row.protocol);
    case 11:
        return address(value, row.third);
    case 13:
        return null_oid(value);
    default:
        return SNMP_NO_SUCH_NAME;
    }
}

const uint8_t ipaddr_columns[] = {1, 2, 3, 4};
const TableDef ipaddr_table{ipaddr_table_load, ipaddr_columns, int(std::size(ipaddr_columns)),
                            ipaddr_column};
const uint8_t route_columns[] = {1, 2, 3, 7, 8, 9, 11, 13};
const TableDef route_table{route_table_load, route_columns, int(std::size(route_columns)),
                           route_column};
const uint8_t ntm_columns[] = {1, 2, 3, 4};
const TableDef ntm_table{ntm_table_load, ntm_columns, int(std::size(ntm_columns)), at_column};

// The position is the object number, so slot 0 is a filler and the order must not change: number
// 10 reads OutRequests.
const char* const ip_names[] = {
    nullptr,        "Forwarding",    "DefaultTTL",      "InReceives",   "InHdrErrors",
    "InAddrErrors", "ForwDatagrams", "InUnknownProtos", "InDiscards",   "InDelivers",
    "OutRequests",  "OutDiscards",   "OutNoRoutes",     "ReasmTimeout", "ReasmReqds",
    "ReasmOKs",     "ReasmFails",    "FragOKs",         "FragFails",    "FragCreates",
};

int ip_scalar(int number, SnmpValue* value) {
    // Handled before the range check because 23 lies past the end of ip_names, whose last number
    // is 19.
    if (number == 23) return integer(value, SNMP_COUNTER, 0); // ipRoutingDiscards
    if (number < 1 || number >= int(std::size(ip_names))) return SNMP_NO_SUCH_NAME;
    // Forwarding, DefaultTTL and ReasmTimeout are settings and not running totals, so they are
    // plain integers.
    bool plain = number == 1 || number == 2 || number == 13;
    return counter_by_name("Ip", ip_names[number], plain ? SNMP_INTEGER : SNMP_COUNTER, value);
}

const GroupObject ip_nodes[] = {
    {1, nullptr},       {2, nullptr},     {3, nullptr},  {4, nullptr},  {5, nullptr},
    {6, nullptr},       {7, nullptr},     {8, nullptr},  {9, nullptr},  {10, nullptr},
    {11, nullptr},      {12, nullptr},    {13, nullptr}, {14, nullptr}, {15, nullptr},
    {16, nullptr},      {17, nullptr},    {18, nullptr}, {19, nullptr}, {20, &ipaddr_table},
    {21, &route_table}, {22, &ntm_table}, {23, nullptr},
};
const GroupDef ip_group{ip_nodes, int(std::size(ip_nodes)), ip_scalar};

// icmp --------------------------------------------------------------------------------------

const char* const icmp_names[] = {
    nullptr,        "InMsgs",          "InErrors",     "InDestUnreachs", "InTimeExcds",
    "InParmProbs",  "InSrcQuenchs",    "InRedirects",  "InEchos",        "InEchoReps",
    "InTimestamps", "InTimestampReps", "InAddrMasks",  "InAddrMaskReps", "OutMsgs",
    "OutErrors",    "OutDestUnreachs", "OutTimeExcds", "OutParmProbs",   "OutSrcQuenchs",
    "OutRedirects", "OutEchos",        "OutEchoReps",  "OutTimestamps",  "OutTimestampReps",
    "OutAddrMasks", "OutAddrMaskReps",
};

// The lower bound keeps the null name in slot 0 from reaching the lookup; the upper one follows
// the size of the array.
int icmp_scalar(int number, SnmpValue* value) {
    if (number < 1 || number >= int(std::size(icmp_names))) return SNMP_NO_SUCH_NAME;
    return counter_by_name("Icmp", icmp_names[number], SNMP_COUNTER, value);
}

const GroupObject icmp_nodes[] = {
    {1, nullptr},  {2, nullptr},  {3, nullptr},  {4, nullptr},  {5, nullptr},  {6, nullptr},
    {7, nullptr},  {8, nullptr},  {9, nullptr},  {10, nullptr}, {11, nullptr}, {12, nullptr},
    {13, nullptr}, {14, nullptr}, {15, nullptr}, {16, nullptr}, {17, nullptr}, {18, nullptr},
    {19, nullptr}, {20, nullptr}, {21, nullptr}, {22, nullptr}, {23, nullptr}, {24, nullptr},
    {25, nullptr}, {26, nullptr},
};
const GroupDef icmp_group{icmp_nodes, int(std::size(icmp_nodes)), icmp_scalar};

// tcp -----------------------------------------------------------------------------------------

int tcp_column(const ProcRow& row, int column, SnmpValue* value) {
    switch (column) {
    case 1:
        return integer(value, SNMP_INTEGER, row.type);
    case 2:
        return address(value, row.address);
    case 3:
        return integer(value, SNMP_INTEGER, row.local_port);
    case 4:
        return address(value, row.second);
    case 5:
        return integer(value, SNMP_INTEGER, row.remote_port);
    default:
        return SNMP_NO_SUCH_NAME;
    }
}

const uint8_t tcp_columns[] = {1, 2, 3, 4, 5};
const TableDef tcp_table{tcp_table_load, tcp_columns, int(std::size(tcp_columns)), tcp_column};

// Slot 13 is empty because object 13 is the connection table. Without the gap InErrs and OutRsts
// would answer under 13 and 14 instead of 14 and 15.
const char* const tcp_names[] = {
    nullptr,        "RtoAlgorithm", "RtoMin",      "RtoMax",    "MaxConn", "ActiveOpens",
    "PassiveOpens", "AttemptFails", "EstabResets", "CurrEstab", "InSegs",  "OutSegs",
    "RetransSegs",  nullptr,        "InErrs",      "OutRsts",
};

int tcp_scalar(int number, SnmpValue* value) {
    if (number < 1 || number >= int(std::size(tcp_names)) || !tcp_names[number])
        return SNMP_NO_SUCH_NAME;
    // The first four are settings. CurrEstab (9) can fall as connections close, so it is a gauge;
    // the others only count up.
    uint8_t type = number <= 4 ? SNMP_INTEGER : number == 9 ? SNMP_GAUGE : SNMP_COUNTER;
    return counter_by_name("Tcp", tcp_names[number], type, value);
}

const GroupObject tcp_nodes[] = {
    {1, nullptr},  {2, nullptr},  {3, nullptr},     {4, nullptr},  {5, nullptr},
    {6, nullptr},  {7, nullptr},  {8, nullptr},     {9, nullptr},  {10, nullptr},
    {11, nullptr}, {12, nullptr}, {13, &tcp_table}, {14, nullptr}, {15, nullptr},
};
const GroupDef tcp_group{tcp_nodes, int(std::size(tcp_nodes)), tcp_scalar};

// udp -----------------------------------------------------------------------------------------

int udp_column(const ProcRow& row, int column, SnmpValue* value) {
    // Just the local end is served; the remote end that the loader also stores in the row is not
    // part of this table.
    if (column == 1) return address(value, row.address);
    if (column == 2) return integer(value, SNMP_INTEGER, row.local_port);
    return SNMP_NO_SUCH_NAME;
}

const uint8_t udp_columns[] = {1, 2};
const TableDef udp_table{udp_table_load, udp_columns, int(std::size(udp_columns)), udp_column};

const char* const udp_names[] = {nullptr, "InDatagrams", "NoPorts", "InErrors", "OutDatagrams"};

int udp_scalar(int number, SnmpValue* value) {
    if (number < 1 || number >= int(std::size(udp_names))) return SNMP_NO_SUCH_NAME;
    return counter_by_name("Udp", udp_names[number], SNMP_COUNTER, value);
}

// The table is the last node, so a walk reaches it after the four scalars.
const GroupObject udp_nodes[] = {{1, nullptr}, {2, nullptr}, {3, nullptr}, {4, nullptr}, {5, &udp_table}};
const GroupDef udp_group{udp_nodes, int(std::size(udp_nodes)), udp_scalar};

} // namespace

// Makes the Get and GetNext functions of one group and the handler set that holds them, with the
// shared read-only handler for Set. The unnamed int is ignored. A const object at namespace scope
// is local to its source file unless an extern declaration came before, so the sets need one to be
// used elsewhere.
#define MIB2_HANDLERS(prefix, def)                                                                 \
    int mib2_##prefix##_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int) {                \
        return group_get(def, oid, group, value);                                                  \
    }                                                                                              \
    int mib2_##prefix##_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int) {            \
        return group_getnext(def, oid, group, value);                                              \
    }                                                                                              \
    const MibHandlerSet mib2_##prefix##_handlers{mib2_##prefix##_get, mib_readonly_set,            \
                                                 mib2_##prefix##_getnext};

// The keyword works as a prefix because it is only ever pasted into longer names, such as
// mib2_if_get.
MIB2_HANDLERS(if, if_group)
MIB2_HANDLERS(at, at_group)
MIB2_HANDLERS(ip, ip_group)
MIB2_HANDLERS(icmp, icmp_group)
MIB2_HANDLERS(tcp, tcp_group)
MIB2_HANDLERS(udp, udp_group)
