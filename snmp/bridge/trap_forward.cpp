// The printer's traps: checked, mirrored into the cached tables, forwarded to the trap
// destinations and turned into mails.
#include "core/param_block.h"
#include "core/params.h"
#include "core/text_codecs.h"
#include "net/snmp/ber.h"
#include "snmp/agent/snmp_agent.h"
#include "snmp/agent/snmp_trap.h"
#include "snmp/bridge/bridge_mail.h"
#include "snmp/bridge/printer_tables.h"
#include "snmp/bridge/snmp_bridge_link.h"

#include <cstring>

namespace {

// 1.3.6.1.4.1.4417.4: the printer's enterprise.
constexpr uint8_t PRINTER_ENTERPRISE[] = {43, 6, 1, 4, 1, 0xA2, 0x41, 4};
constexpr int SPECIFIC_ALERT = 3;
constexpr int SPECIFIC_COUNTER = 4;
// The printer's varbind list is at most as long as its message; the 128 bytes more make room for
// the device's own, longer header.
constexpr int FORWARD_SIZE = BRIDGE_BUFFER + 128;

// The list is not copied here: the pointer leads into the received message, which must stay
// unchanged until the trap has been forwarded.
struct PrinterTrap {
    int specific = 0;
    const uint8_t* varbinds = nullptr; // the varbind list's TLV, copied unchanged
    int varbinds_length = 0;
};

// The cursor moves past the two bytes 05 00 on a match and stays where it was otherwise, so calls
// can be chained in field order.
bool null_at(const uint8_t*& p, const uint8_t* end) {
    if (end - p < 2 || p[0] != SNMP_NULL || p[1] != 0) return false;
    p += 2;
    return true;
}

bool integer_at(const uint8_t*& p, const uint8_t* end, int32_t* value) {
    if (p >= end || *p != SNMP_INTEGER) return false;
    int used = ber_int_decode(p, end, value);
    p += used;
    return used != 0;
}

// The trap's header; false for anything but a printer's alert or counter trap.
bool trap_header(const uint8_t* message, int length, PrinterTrap* trap) {
    const uint8_t* p = message;
    const uint8_t* end = message + length;
    uint8_t tag;
    uint32_t content;
    int used = ber_header_decode(p, end, &tag, &content);
    if (!used || tag != SNMP_TRAP) return false;
    // From here on the end is that of the PDU, so bytes behind it are ignored. The sum counts on
    // the header decoder refusing a length that runs past the message.
    end = p + used + content;
    p += used;
    used = ber_header_decode(p, end, &tag, &content);
    // The length is compared first, so that memcmp reads exactly the eight bytes present and a
    // longer OID with the same beginning is refused.
    if (!used || tag != SNMP_OID || content != sizeof PRINTER_ENTERPRISE ||
        memcmp(p + used, PRINTER_ENTERPRISE, sizeof PRINTER_ENTERPRISE))
        return false;
    p += used + content;
    int32_t generic, specific;
    // The order of the tests is the order of the fields, as each moves the cursor on: NULL for the
    // agent address, generic trap 6 (enterprise specific), the specific number, NULL for the time.
    if (!null_at(p, end) || !integer_at(p, end, &generic) || generic != 6 ||
        !integer_at(p, end, &specific) ||
        (specific != SPECIFIC_ALERT && specific != SPECIFIC_COUNTER) || !null_at(p, end))
        return false;
    used = ber_header_decode(p, end, &tag, &content);
    if (!used || tag != SNMP_SEQUENCE) return false;
    trap->specific = specific;
    // The cursor still stands on the list's own header, and the length includes it: 100 bytes of
    // varbinds give 102. The forwarded trap can thus take the list over whole.
    trap->varbinds = p;
    trap->varbinds_length = used + int(content);
    return true;
}

// One varbind of the list: the column and entry (the OID's last two bytes) and the value.
struct Binding {
    int column;
    int entry;
    SnmpValue value;
};

// Calls take for each binding; false when one is malformed (nothing taken then: the list
// is checked before the first call).
template <typename Take> bool each_binding(const PrinterTrap& trap, Take take) {
    // The first pass decodes without calling, the second calls. A broken last binding therefore
    // cannot leave a row half updated by the bindings before it.
    for (int pass = 0; pass < 2; ++pass) {
        const uint8_t* p = trap.varbinds;
        const uint8_t* end = p + trap.varbinds_length;
        uint8_t tag;
        uint32_t content;
        p += ber_header_decode(p, end, &tag, &content);
        while (p < end) {
            int used = ber_header_decode(p, end, &tag, &content);
            if (!used || tag != SNMP_SEQUENCE) return false;
            const uint8_t* binding_end = p + used + content;
            p += used;
            SnmpOid oid;
            used = ber_name_decode(p, binding_end, &oid);
            if (!used || oid.length < 2) return false;
            p += used;
            // An OID ending in .2.5 gives column 2, entry 5. The table is not taken from the OID:
            // the trap's specific number selects it.
            Binding binding{oid.content[oid.length - 2], oid.content[oid.length - 1], {}};
            if (!ber_value_decode(p, binding_end, &binding.value)) return false;
            // Continues at the binding's announced end, whatever the value used of it.
            p = binding_end;
            if (pass == 1) take(binding);
        }
    }
    return true;
}

// A value of another type leaves the text known so far in place.
void text_of(PrinterText& text, const SnmpValue& value) {
    if (value.type == SNMP_OCTETS || value.type == SNMP_BYTES)
        text.assign(value.data, value.length);
}

int32_t number_of(const SnmpValue& value) {
    return snmp_is_integer_type(value.type) ? value.integer() : 0;
}

// Builds the device's trap around the printer's varbind list: its bytes, 0 when too long.
int forward_build(uint8_t* out, const char* community, const PrinterTrap& trap) {
    const uint8_t* end = out + FORWARD_SIZE;
    SnmpOid enterprise;
    memcpy(enterprise.content, DEVICE_ENTERPRISE, sizeof DEVICE_ENTERPRISE);
    enterprise.length = sizeof DEVICE_ENTERPRISE;
    SnmpValue address;
    address.set_bytes(SNMP_IPADDRESS, &param_block.ip_addr, 4);
    int length = ber_oid_encode(out, end, &enterprise);
    int step;
    // A length of 0 doubles as the failure mark: a step that does not fit ends the loop, and the
    // check behind it returns 0.
    for (int field = 0; length && field < 4; ++field) {
        uint8_t* at = out + length;
        switch (field) {
        case 0:
            step = ber_value_encode(at, end, &address);
            break;
        case 1:
            step = ber_int_encode(at, end, SNMP_INTEGER, 6);
            break;
        case 2:
            // The alert number can be fixed because counter traps are not forwarded.
            step = ber_int_encode(at, end, SNMP_INTEGER, SPECIFIC_ALERT);
            break;
        default:
            step = ber_int_encode(at, end, SNMP_TIMETICKS, snmp_uptime());
            break;
        }
        length = step ? length + step : 0;
    }
    if (!length || end - (out + length) < trap.varbinds_length) return 0;
    memcpy(out + length, trap.varbinds, size_t(trap.varbinds_length));
    int pdu = ber_tlv_wrap(out, end, SNMP_TRAP, uint32_t(length + trap.varbinds_length));
    if (!pdu) return 0;

    // Version 0 (SNMPv1) takes 3 bytes and the string header 2, leaving 27 for the community. A
    // larger SNMP_COMMUNITY_MAX needs a larger array.
    uint8_t head[32];
    SnmpValue text;
    text.set_bytes(SNMP_OCTETS, community, int(strnlen(community, SNMP_COMMUNITY_MAX)));
    int head_length = ber_int_encode(head, head + sizeof head, SNMP_INTEGER, 0);
    head_length += ber_value_encode(head + head_length, head + sizeof head, &text);
    if (end - out < head_length + pdu) return 0;
    // Source and destination overlap, so memcpy would not do: with the community "public" the PDU
    // moves by just 11 bytes.
    memmove(out + head_length, out, size_t(pdu));
    memcpy(out, head, size_t(head_length));
    return ber_tlv_wrap(out, end, SNMP_SEQUENCE, uint32_t(head_length + pdu));
}

void forward_alert(int port, int entry, const PrinterTrap& trap) {
    const NotifyParams& lists = param_block.nf[port];
    for (int n = 1; n <= 2; ++n) {
        // Switch, host and community are device-wide, one set per destination; the list of alert
        // entries belongs to the port.
        bool wanted = n == 1 ? param_block.nf_trap_pr1 : param_block.nf_trap_pr2;
        const char* list = n == 1 ? lists.trap_list1 : lists.trap_list2;
        if (!wanted || !num_in_list(list, entry)) continue;
        HostAddr* host = n == 1 ? &param_block.nf_trap_ip1 : &param_block.nf_trap_ip2;
        const char* community = n == 1 ? param_block.nf_trap_com1 : param_block.nf_trap_com2;
        if (!host_lookup_ok(host)) continue;
        // Static keeps these 2,176 bytes off the task stack, but the trap tasks of the ports share
        // them. The message is built anew per destination, as the community differs, and no wait
        // may come between building and sending.
        static uint8_t message[FORWARD_SIZE];
        int length = forward_build(message, community ? community : "", trap);
        if (length) trap_datagram_send(host, message, length);
    }
}

} // namespace

int printer_trap_forward(int port, const uint8_t* message, int length) {
    if (port < 0 || port >= PP_COUNT || !message || length <= 0) return 0;
    PrinterTrap trap;
    if (!trap_header(message, length, &trap)) return 0;
    bool alert = trap.specific == SPECIFIC_ALERT;
    int entry = -1;
    bool have_value = false, have_name = false;
    bool well_formed = each_binding(trap, [&](const Binding& binding) {
        // Two entry numbers are in play: this one, from the OID, picks the cached row, while the
        // value of column 1 picks the lists and mails further down.
        int e = binding.entry;
        // An entry beyond the table gets no row but is still taken: alert 70 is not cached, yet it
        // can be forwarded.
        bool alert_row = alert && e < PRINTER_ALERTS;
        bool counter_row = !alert && e < PRINTER_COUNTERS;
        PrinterAlertEntry* a = alert_row ? &printer_alert_table[port][e] : nullptr;
        PrinterCounterEntry* c = counter_row ? &qamp_counter_table[port][e] : nullptr;
        switch (binding.column) {
        case 1:
            entry = number_of(binding.value);
            break;
        case 2:
            have_value = true;
            if (a) a->active = number_of(binding.value) != 0;
            if (c) c->value = uint32_t(number_of(binding.value));
            break;
        case 4:
            have_name = true;
            if (a) text_of(a->name, binding.value);
            if (c) text_of(c->name, binding.value);
            break;
        case 6:
            if (a) text_of(a->subject, binding.value);
            if (c) text_of(c->subject, binding.value);
            break;
        // Leaves before the row is marked as known, so column 3 or 5 alone does not make a row
        // valid; severity and unit keep what the table sync read.
        default:
            return;
        }
        if (a) a->entry = e;
        if (c) c->entry = e;
    });
    if (!well_formed) return 0;
    // The rows are updated by now; a trap without entry, value or name counts as well formed but
    // sends nothing.
    if (entry < 0 || !have_value || !have_name) return 1;
    if (alert) {
        // Sending comes after the rows are written, so a mail composed from the table shows the
        // state this trap reported.
        forward_alert(port, entry, trap);
        for (int j = 1; j <= 2; ++j)
            status_mail_send(port, j, entry);
    } else if (entry < PRINTER_COUNTERS) {
        // The bound on this branch tests the value of column 1, which the row check on the OID's
        // entry does not cover.
        counter_mails_check(port, entry);
    }
    return 1;
}
