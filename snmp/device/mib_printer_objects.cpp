// The rows of 1.3.6.1.4.1.4417.3: the address, the password, the command variable and the
// Wi-Fi rows a managing printer reads, and the host channel tables. The print channel is
// the LUVO port's kernel print channel; the stream channels are memory cells.
#include "snmp/device/mib_device.h"

#include "printer/port_kinds/luvo_channel.h"
#include "snmp/device/device_columns.h"
#include "snmp/device/device_facts.h"

namespace {

using namespace device_columns;

// A constexpr reference can bind only to an object with static storage, which is also what lets
// the addresses of its fields stand in the constexpr rows below.
constexpr LuvoPrintChannel& channel = luvo_print_channel;

// The row is given the address of the starting tick rather than a value, so the tick can move on
// while the table stays constant.
constexpr MibColumn age(const char* suffix, const char* name, const Tick* since) {
    return mib_given(suffix, since, SNMP_INTEGER, 4).with_handler(MIB_HANDLER_TIME).named(name);
}
// There is no tick to point at here, so the row is built on a constant 0. each(1, 8) makes one row
// per channel, and the # in the name stands for its number.
constexpr MibColumn stream_age(const char* suffix, const char* name) {
    return mib_constant(suffix, 0).with_handler(MIB_HANDLER_TIME).named(name).each(1, 8);
}

constexpr MibColumn SETTINGS[] = {
    mib_given("1.3.0", device_facts.mac, SNMP_OCTETS, 6),
    secret("1.18.0", "passwd", 16),
    mib_address_key("4.1.0", "ip_addr"),
    mib_address_key("4.2.0", "ip_mask"),
    mib_address_key("4.3.0", "ip_gate"),
    on_off("4.4.0", "ip_bootp"),
    on_off("4.7.0", "ip_dhcp"),
    mib_given("8.1.0", &mib_command_result, SNMP_INTEGER, 1)
        .with_handler(MIB_HANDLER_COMMAND)
        .writable(),
};

// Of the print channel's rows only the open flag takes a Set. The six stream columns cover eight
// channels each, 48 rows in all, with peer address and port fixed at 0.
constexpr MibColumn CHANNELS[] = {
    mib_constant("21.1.1.1", 1, SNMP_INTEGER, 1).named("hostPrintChannelIndex.1"),
    mib_given("21.1.2.1", &channel.open, SNMP_INTEGER, 1).writable(),
    mib_given("21.1.3.1", &channel.peer_ipv4, SNMP_IPADDRESS, 4)
        .named("hostPrintChannelPeerAddr.1"),
    mib_given("21.1.4.1", &channel.peer_port, SNMP_INTEGER, 2).named("hostPrintChannelPeerPort.1"),
    age("21.1.5.1", "hostPrintChannelUpTime.1", &channel.opened),
    age("21.1.6.1", "hostPrintChannelIdleTime.1", &channel.last_data),
    mib_index("22.1.1", "hostStreamChannelIndex.#").each(1, 8),
    mib_cell("22.1.2", 0, 4).each(1, 8),
    mib_constant("22.1.3", 0, SNMP_IPADDRESS).named("hostStreamChannelPeerAddr.#").each(1, 8),
    mib_constant("22.1.4", 0, SNMP_INTEGER, 2).named("hostStreamChannelPeerPort.#").each(1, 8),
    stream_age("22.1.5", "hostStreamChannelUpTime.#"),
    stream_age("22.1.6", "hostStreamChannelIdleTime.#"),
};

constexpr auto PRINTER_OBJECTS = mib_join(SETTINGS, WIFI, CHANNELS);

} // namespace

MibTableRef mib_printer_objects_table() {
    return mib_expanded<PRINTER_OBJECTS>();
}
