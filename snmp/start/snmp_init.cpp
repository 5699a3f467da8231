/*
 * Turns the MIB's built-in tables into what this particular device serves. snmp_init does it once:
 * it fills in the device's values, binds rows to their keys, switches whole groups on or off,
 * sorts the rows, and last turns on the single rows that depend on printer ports and hardware.
 * Those rows are found by name through mib_set_present. The choices come from product and
 * param_block, so the parameters must be loaded before the first call. The system description and
 * the port rows can also be produced on their own.
 */
#include "snmp/start/snmp_init.h"

#include "core/param_block.h"
#include "core/param_table.h"
#include "core/params.h"
#include "core/product_params.h"
#include "net/ip/net_init.h"
#include "net/snmp/ber.h"
#include "snmp/agent/snmp_agent.h"
#include "snmp/device/device_facts.h"
#include "snmp/emulation/emulation.h"
#include "snmp/mib/mib.h"
#include "snmp/mib/mib_table.h"
#include "snmp/mib2/mib_standard.h"
#include "snmp/printer_mib/printer_mib.h"

#include <cstdio>
#include <cstring>

namespace {

// Set on entry to snmp_init and not cleared here, so parameters that change later do not lead to a
// second initialisation.
bool initialised = false;

// Turns on a numbered row: "pp%d_ecp" with 2 gives "pp2_ecp". The format must hold exactly one %d,
// and the finished name must fit in 47 characters, or it is cut and no longer matches its row.
// With one-digit numbers the longest used here, "prt1ConsoleNumberOfDisplayLines", has 31.
void set_present(const char* format, int number) {
    char name[48];
    snprintf(name, sizeof name, format, number);
    mib_set_present(name);
}

// Chooses by the number of ports first: more than one port takes the first branch even on hardware
// 298, and with no port no row is turned on.
void enable_printer_rows() {
    int ports = int(product.printer_ports);
    bool label_hardware = product.hw_project == 298;
    if (ports > 1) {
        snmp_enable_port_rows(ports);
        for (const char* name : {"epson_monitor", "sp_mode"})
            mib_set_present(name);
        // These rows are counted by LP_COUNT, not by ports, so a device with two ports still gets
        // them all.
        for (int n = 1; n <= LP_COUNT; ++n) {
            set_present("lp%d_mode", n);
            set_present("lp%d_prt_port", n);
        }
        for (int p = 1; p <= ports; ++p)
            for (const char* format : {"pp%d_ecp", "pp%d_1284_4", "pp%d_pjl", "pp%d_rdzv_name",
                                       "pp%d_rdzv_currname", "pp%d_port_mode"})
                set_present(format, p);
        // Starts at 2, so with three ports pprtIndex.2 and pprtIndex.3 are turned on, and the rows
        // ending in .1 are left as they are.
        for (int p = 2; p <= ports; ++p)
            for (const char* format :
                 {"pprtIndex.%d", "pprtError.%d", "pprtType.%d", "pprtModel.%d",
                  "pprtManufacturer.%d", "pprtEmulations.%d", "pprtDeviceID.%d"})
                set_present(format, p);
    } else if (ports == 1 && label_hardware) {
        // Unlike the branch for several ports, this one leaves the lp%d_prt_port rows alone.
        for (int n = 1; n <= LP_COUNT; ++n)
            set_present("lp%d_mode", n);
        for (const char* name : {"pp1_ecp", "pp1_1284_4", "pp1_port_mode", "sp_mode", "pp1_pjl"})
            mib_set_present(name);
        snmp_enable_port_rows(1);
        mib_set_present("epson_monitor");
    } else if (ports == 1) {
        // The one printer has its Host Resources, Printer MIB and port monitor rows like
        // each printer of a larger device: a manager that looks for a printer there (CUPS's
        // SNMP backend reads hrDeviceType.1) finds it.
        snmp_enable_port_rows(1);
    }
}

void enable_feature_rows() {
    // The Wi-Fi keys are visible only on a device with Wi-Fi hardware.
    if (param_lookup("wifi_name")) {
        for (const char* name :
             {"wifi_mode", "wifi_name", "wifi_encrypt", "wifi_wepkey1", "wifi_wepkey2",
              "wifi_wepkey3", "wifi_wepkey4", "wifi_keyid", "wifi_psk"})
            mib_set_present(name);
        for (const char* name : {"wvlan_level", "wvlan_speed", "wvlan_status", "wvlan_manufacturer",
                                 "wvlan_current_name", "wvlan_pcmcia_serial"})
            mib_set_present(name);
    }
    if (param_block.link_mode_choice) mib_set_present("eth_conf");
    // These rows depend on no hardware or setting and come on for every device.
    for (const char* name : {"ipv6", "ipv6_addr", "ipv6_plen", "ipv6_gate", "ipv6_auto"})
        mib_set_present(name);
}

} // namespace

// The label edition is tested first, so it keeps the serial number form even when hp_jetadmin is
// set. The serial number joins fixed-width fields: project 298, year 2024, month 3 and serial 42
// give "SN 29820240300042". A missing product name becomes an empty text, because %s must not get
// a null pointer. Text that is too long is cut to size, which must be positive.
void snmp_system_description(char* buffer, int size) {
    const char* product_name = param_block.product_name ? param_block.product_name : "";
    bool label_edition = edition_flags[EDITION_LABEL_FAMILY] != 0;
    if (!label_edition && param_block.hp_jetadmin) {
        snprintf(buffer, size_t(size),
                 product.printer_ports > 1 ? "%s,HP ETHERNET MULTI-ENVIRONMENT,JETDIRECT EX,J"
                                           : "%s,HP,JETDIRECT,J",
                 product_name);
        return;
    }
    snprintf(buffer, size_t(size), "%s %s; SN %03d%04d%02d%05u, HW %d.%d, SYS %d",
             label_edition ? "BRAVILL DavidEzezaz" : "ORV", product_name, int(product.hw_project),
             int(product.year), int(product.month), unsigned(product.serial_no),
             int(product.hw_major), int(product.hw_minor), int(SOFTWARE_RELEASE));
}

void snmp_init() {
    if (initialised) return;
    initialised = true;
    // Comes after the check above, so a repeated call does not restart the uptime.
    snmp_uptime_start();

    sys_services = 72;
    for (int i = 0; i < int(sizeof mib_index_bytes); ++i)
        mib_index_bytes[i] = uint8_t(i);
    snmp_system_description(sys_descr_text, SYS_DESCR_SIZE);
    const char* object_id =
        param_block.hp_jetadmin ? "1.3.6.1.4.1.11.2.3.9.1" : "1.3.6.1.4.1.4417.2.1.1.0";
    sys_object_id.length = uint8_t(oid_from_text(object_id, sys_object_id.content, SNMP_OID_MAX));
    mib_frame_counters_refresh();
    mib_bind_keys();
    mib_ipaddr_index_update();
    device_facts_refresh();
    emulation_facts_fill(wifi_state() == WIFI_STATE_ACTIVE);
    pwg_counts.ports = int32_t(product.printer_ports);
    // Three port entries for each printer port: two printers give 6.
    pwg_counts.port_entries = 3 * pwg_counts.ports;

    if (product.hw_project == 298) {
        // The label hardware serves its EPSON setup group from its own table.
        mib_group_enable("1.3.6.1.4.1.1248.1.1", 1);
        uint8_t oid[MIB_GROUP_OID_MAX];
        int length = oid_from_text("1.3.6.1.4.1.1248.1.1", oid, int(sizeof oid));
        // The lookup takes the encoded OID, hence the conversion above. Replacing the pointer
        // changes the entry in the shared table of mib_groups, which starts this group with the
        // EPSON handlers.
        if (MibGroup* group = mib_group_find(oid, length)) group->handlers = &mib_table_handlers;
    }
    // Must stay before the block below, which switches the same group off again when hp_jetadmin
    // is off. 1.3.6.1.4.1.11.2.4.1 is not in that list and keeps its state.
    mib_group_enable("1.3.6.1.4.1.11.2.4.2", 1);
    if (!param_block.hp_jetadmin)
        for (const char* group :
             {"1.3.6.1.4.1.11.2.3.9.1.1", "1.3.6.1.4.1.11.2.3.9.4.2", "1.3.6.1.4.1.11.2.4.2",
              "1.3.6.1.4.1.11.2.4.3", "1.3.6.1.4.1.11.2.13", "1.3.6.1.4.1.11.2.15"})
            mib_group_enable(group, 0);

    // Both bounds are inclusive, so 7 rows are sorted as 0 to 6. Groups without rows are skipped.
    for (MibGroup& group : mib_groups())
        if (group.rows) mib_rows_sort(group.rows, 0, group.count - 1);

    enable_printer_rows();
    enable_feature_rows();
}

// Printers count from 1, and a count of 0 turns nothing on. It only turns rows on: a smaller count
// in a later call does not take back rows from an earlier one.
void snmp_enable_port_rows(int count) {
    for (int i = 1; i <= count; ++i) {
        for (const char* format :
             {"prt%dMarkerLifeCount", "prt%dConsoleNumberOfDisplayLines",
              "prt%dConsoleNumberOfDisplayChars", "prt%dConsoleDisplayBufferText1",
              "prt%dConsoleDisplayBufferText2", "prt%dConsoleDisplayBufferText3",
              "prt%dConsoleDisplayBufferText4"})
            set_present(format, i);
        // The name carries no printer number, so each pass repeats the same row. Inside the loop
        // it stays untouched when count is 0.
        mib_set_present("prtGeneralSerial");
        for (const char* format : {"hrStorageIndex.%d",
                                   "hrStorageDescr.%d",
                                   "hrStorageSize.%d",
                                   "hrStorageUsed.%d",
                                   "hrDeviceIndex.%d",
                                   "hrDeviceType.%d",
                                   "hrDeviceDescr.%d",
                                   "hrDeviceId.%d",
                                   "hrDeviceStatus.%d",
                                   "hrDeviceErrors.%d",
                                   "hrPrinterStatus.%d",
                                   "hrPrinterDetectedErrorState.%d",
                                   "ppmPrinterName.%d",
                                   "ppmPrinterIEEE1284DeviceId.%d",
                                   "ppmPrinterNumberOfPorts.%d",
                                   "ppmPrinterPreferredPortIndex.%d",
                                   "ppmPrinterHrDeviceIndex.%d",
                                   "ppmPrinterSnmpCommunityName.%d",
                                   "ppmPrinterSnmpQueryEnabled.%d",
                                   "ppmPortEnabled.%d",
                                   "ppmPortName.%d",
                                   "ppmPortServiceNameOrURI.%d",
                                   "ppmPortProtocolType.%d",
                                   "ppmPortProtocolTargetPort.%d",
                                   "ppmPortProtocolAltSrcEnabled.%d",
                                   "ppmPortPrtChannelIndex.%d",
                                   "ppmPortLprByteCountEnabled.%d"})
            set_present(format, i);
    }
}
