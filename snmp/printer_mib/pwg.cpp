// The PWG port monitor MIB (1.3.6.1.4.1.2699.1.2.1): the general group, one printer entry
// per printer (1-5) and three port entries per printer (raw port, LPR, IPP), with the
// handlers 11 and 12 that fill them from the printer ports and the logical printers.
#include "snmp/printer_mib/printer_mib.h"

#include "core/addr_text.h"
#include "core/param_block.h"
#include "printer/port/ports.h"
#include "snmp/mib/mib_columns.h"
#include "snmp/mib/mib_special.h"

#include <cstdio>
#include <cstring>

// The rows 1.2.0 and 1.3.0 hold the addresses of its fields, so it needs static storage, and a
// change to a field shows in the next answer without any handler.
PwgCounts pwg_counts;

namespace {

// The row length 4 has to match the size of the counter fields the rows point to.
constexpr MibColumn PWG_GENERAL[] = {
    mib_text("1.1.0", "en-US", 8),
    mib_given("1.2.0", &pwg_counts.ports, SNMP_GAUGE, 4),
    mib_given("1.3.0", &pwg_counts.port_entries, SNMP_GAUGE, 4),
};

// Appends the printer number as the last subidentifier, which is where pwg_printer_handler looks
// for it: "1.2" becomes 1.2.1 to 1.2.5.
constexpr MibColumn printer(MibColumn column, const char* name) {
    return column.named(name).each(1, 5).absent();
}
// The length counts a terminating byte, so 128 leaves room for 127 characters in text_cut().
constexpr MibColumn printer_text(const char* suffix, const char* name, uint16_t length) {
    return printer(mib_handled(suffix, MIB_HANDLER_PWG_PRINTER, MIB_TEXT, length), name);
}

// Columns 2, 3 and 7 go to the handler and need a matching case there, or they answer noSuchName.
// The constant 3 in column 4 matches the three port entries per printer in PWG_PORTS.
constexpr MibColumn PRINTERS[] = {
    printer_text("1.2", "ppmPrinterName.#", 128),
    printer_text("1.3", "ppmPrinterIEEE1284DeviceId.#", 512),
    printer(mib_constant("1.4", 3), "ppmPrinterNumberOfPorts.#"),
    printer(mib_constant("1.5", 1), "ppmPrinterPreferredPortIndex.#"),
    printer(mib_index("1.6"), "ppmPrinterHrDeviceIndex.#"),
    printer_text("1.7", "ppmPrinterSnmpCommunityName.#", 16),
    printer(mib_constant("1.8", 2), "ppmPrinterSnmpQueryEnabled.#"),
};

// The port entries 1.c.p.j: j = 1 the raw port, 2 LPR, 3 IPP.
constexpr MibColumn port(MibColumn column, const char* name) {
    return column.named(name).each(1, 5).absent();
}
constexpr MibColumn port_handled(const char* suffix, const char* name) {
    return port(mib_handled(suffix, MIB_HANDLER_PWG_PORT), name);
}
// The row's value is a printf format, not the answer. It must take a string and then an int, in
// the order in which pwg_port_handler passes the address and the printer number.
constexpr MibColumn port_uri(const char* suffix, const char* format) {
    return port(mib_given(suffix, format, MIB_TEXT, 128).with_handler(MIB_HANDLER_PWG_PORT),
                "ppmPortServiceNameOrURI.#");
}

// The 24 columns make 120 rows. Of the target ports only the raw one needs the handler, because it
// depends on the logical printers' settings.
constexpr MibColumn PWG_PORTS[] = {
    port_handled("1.2.#.1", "ppmPortEnabled.#"),
    port_handled("1.2.#.2", "ppmPortEnabled.#"),
    port_handled("1.2.#.3", "ppmPortEnabled.#"),
    port(mib_text("1.3.#.1", "RAW", 8), "ppmPortName.#"),
    port(mib_text("1.3.#.2", "LPR", 8), "ppmPortName.#"),
    port(mib_text("1.3.#.3", "IPP", 8), "ppmPortName.#"),
    port(mib_text("1.4.#.1", "", 128), "ppmPortServiceNameOrURI.#"),
    port_uri("1.4.#.2", "lpr://%s/lp%d"),
    port_uri("1.4.#.3", "http://%s/ipp/lp%d"),
    port(mib_constant("1.5.#.1", 38), "ppmPortProtocolType.#"),
    port(mib_constant("1.5.#.2", 38), "ppmPortProtocolType.#"),
    port(mib_constant("1.5.#.3", 38), "ppmPortProtocolType.#"),
    port_handled("1.6.#.1", "ppmPortProtocolTargetPort.#"),
    port(mib_constant("1.6.#.2", 515), "ppmPortProtocolTargetPort.#"),
    port(mib_constant("1.6.#.3", 515), "ppmPortProtocolTargetPort.#"),
    port(mib_constant("1.7.#.1", 2), "ppmPortProtocolAltSrcEnabled.#"),
    port(mib_constant("1.7.#.2", 2), "ppmPortProtocolAltSrcEnabled.#"),
    port(mib_constant("1.7.#.3", 2), "ppmPortProtocolAltSrcEnabled.#"),
    port(mib_constant("1.8.#.1", 0), "ppmPortPrtChannelIndex.#"),
    port(mib_constant("1.8.#.2", 0), "ppmPortPrtChannelIndex.#"),
    port(mib_constant("1.8.#.3", 0), "ppmPortPrtChannelIndex.#"),
    port(mib_constant("1.9.#.1", 2), "ppmPortLprByteCountEnabled.#"),
    port(mib_constant("1.9.#.2", 2), "ppmPortLprByteCountEnabled.#"),
    port(mib_constant("1.9.#.3", 2), "ppmPortLprByteCountEnabled.#"),
};

void text_cut(SnmpValue* value, const MibVar* row, const std::string& text) {
    // Without the test for 0 the subtraction would wrap to a huge capacity and nothing would be
    // cut.
    size_t capacity = row->length > 0 ? size_t(row->length) - 1 : 0;
    value->set_bytes(value->type, text.data(), int(std::min(text.size(), capacity)));
}

// The raw port of printer p: the TCP port of the first logical printer that prints on it.
int32_t raw_port_of(int printer) {
    // prt_port counts from 0 and printer from 1, so printer 2 matches prt_port 1.
    for (const LogicalPrinterParams& lp : param_block.lp)
        if (lp.prt_port + 1 == printer) return lp.tcp_port;
    // No logical printer on this port: the row still answers, with 0.
    return 0;
}

} // namespace

MibTableRef mib_pwg_general_table() {
    return mib_expanded<PWG_GENERAL>();
}

MibTableRef mib_pwg_printer_table() {
    return mib_expanded<PRINTERS>();
}

MibTableRef mib_pwg_port_table() {
    return mib_expanded<PWG_PORTS>();
}

// Subidentifiers count from the end. For 1.3.4 the first is printer 4, so port index 3, and the
// second is column 3, the device ID.
int pwg_printer_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (is_set) return SNMP_READ_ONLY;
    int port = mib_suffix_subid(row, 1) - 1;
    switch (mib_suffix_subid(row, 2)) {
    case 2:
        text_cut(value, row, port_model(port));
        return SNMP_NO_ERROR;
    case 3:
        text_cut(value, row, port_device_id(port));
        return SNMP_NO_ERROR;
    case 7:
        // Shows only whether a password is set, never its text. The pointer is tested before its
        // first character is read.
        mib_value_text(value, param_block.passwd && *param_block.passwd ? "*****" : "public");
        return SNMP_NO_ERROR;
    default:
        return SNMP_NO_SUCH_NAME;
    }
}

// The suffix 1.c.p.j is one level longer than a printer row's, so the printer is the second from
// the end and the column the third. j is not read: the row's own format tells LPR from IPP.
int pwg_port_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (is_set) return SNMP_READ_ONLY;
    int printer = mib_suffix_subid(row, 2);
    switch (mib_suffix_subid(row, 3)) {
    case 2:
        // SNMP truth values: 1 when the port has a printer model, 2 when the model is empty.
        value->set_integer(value->type, port_model(printer - 1).empty() ? 2 : 1);
        return SNMP_NO_ERROR;
    case 4: {
        uint8_t address[4];
        memcpy(address, &param_block.ip_addr, 4);
        char text[128];
        snprintf(text, sizeof text, static_cast<const char*>(row->value), ipv4_text(address),
                 printer);
        mib_value_text(value, text);
        return SNMP_NO_ERROR;
    }
    case 6:
        // Only j = 1 arrives here, as the other two rows of column 6 are constants.
        value->set_integer(value->type, raw_port_of(printer));
        return SNMP_NO_ERROR;
    default:
        return SNMP_NO_SUCH_NAME;
    }
}
