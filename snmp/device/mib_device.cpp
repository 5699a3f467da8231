// The rows of 1.3.6.1.4.1.4417.2, column by column. Per-port, per-printer and per-job rows
// take the index as their last sub-identifier and the key with that number ("lp#_tcp_port"
// is lp2_tcp_port at 3.2.1.5.2).
#include "snmp/device/mib_device.h"

#include "snmp/device/device_columns.h"
#include "snmp/device/device_facts.h"

namespace {

using namespace device_columns;

// A row over one int32_t of the facts record. The fixed type and length must match the storage,
// which the pointer type enforces: default_name, mac and the uint32_t mail counters do not fit and
// go through mib_given directly. Only the address enters the table, so a read shows what
// device_facts_refresh() last put there.
constexpr MibColumn fact(const char* suffix, const int32_t* storage) {
    return mib_given(suffix, storage, SNMP_INTEGER, 4);
}
// One column of the job table. The column number is the one device_job_handler switches on, and
// the type must suit what the handler writes there: MIB_TEXT for columns 4, 5 and 7, an integer
// for the others. For example, job(4, MIB_TEXT, 128) yields 22.2.1.4.n, and 22.2.1.4.2 is the name
// of the second newest job.
constexpr MibColumn job(int column, uint8_t type = SNMP_INTEGER, uint16_t length = 4) {
    // The empty entry 0 lets the column number serve as the index without an offset. Valid columns
    // are 1 to 11. A further column needs an entry here and a case in device_job_handler; in a
    // constexpr table an index past the end does not compile.
    constexpr const char* SUFFIXES[] = {"",         "22.2.1.1", "22.2.1.2",  "22.2.1.3",
                                        "22.2.1.4", "22.2.1.5", "22.2.1.6",  "22.2.1.7",
                                        "22.2.1.8", "22.2.1.9", "22.2.1.10", "22.2.1.11"};
    // The rows are fixed at 64 whatever the list holds. With two jobs, instances 3 to 64 still
    // lead to the handler, which answers SNMP_NO_SUCH_NAME for them. A 65th job would be counted
    // by 22.1.0 but have no row.
    return mib_handled(SUFFIXES[column], MIB_HANDLER_JOBS, type, length).each(1, 64);
}

// The tables use the addresses of this record's members, not their values, so they can be constant
// although the record changes at run time. The refresh has to keep filling this same global
// object, because the rows do not follow a copy.
constexpr const DeviceFacts& facts = device_facts;

// Several rows share one fact: 1.4.0, 1.5.0 and 1.7.0 show hw_project, and 1.6.0, 1.8.0, 1.12.0,
// 1.13.0, 1.14.0 and 1.33.0 show firmware. A change to either in device_facts_refresh() therefore
// shows in all of its rows. default_name offers 16 characters of a 17-byte array, whose last byte
// is left for the terminator; mac is six raw bytes without one and so is typed SNMP_OCTETS.
constexpr MibColumn GENERAL[] = {
    mib_text_key("1.1.0", "sys_descr", 128),
    mib_given("1.2.0", facts.default_name, MIB_TEXT, 16),
    mib_given("1.3.0", facts.mac, SNMP_OCTETS, 6),
    fact("1.4.0", &facts.hw_project),
    fact("1.5.0", &facts.hw_project),
    fact("1.6.0", &facts.firmware),
    fact("1.7.0", &facts.hw_project),
    fact("1.8.0", &facts.firmware),
    fact("1.9.0", &facts.serial_no),
    fact("1.10.0", &facts.year),
    fact("1.11.0", &facts.month),
    fact("1.12.0", &facts.firmware),
    fact("1.13.0", &facts.firmware),
    fact("1.14.0", &facts.firmware),
    emulation("1.15.0", "sp_mode").absent(),
    fact("1.16.0", &facts.hw_major),
    fact("1.17.0", &facts.hw_minor),
    secret("1.18.0", "passwd", 16),
    on_off("1.19.0", "access_control"),
    mib_text_key("1.20.0", "info_txt", 64),
    mib_text_key("1.21.0", "info_url", 64),
    mib_text_key("1.22.0", "language", 2),
    on_off("1.23.0", "hp_jetadmin"),
    on_off("1.24.0", "epson_monitor").absent(),
    mib_text_key("1.25.0", "group", 255),
    fact("1.26.0", &facts.firmware_update_error),
    mib_number_key("1.27.0", "job_rcvtmout", 2),
    mib_number_key("1.29.0", "tp_port", 2),
    on_off("1.30.0", "hp_httpd").absent(),
    mib_constant("1.31.0", 0).named("baseline"),
    mib_number_key("1.32.0", "eth_conf", 2).absent(),
    fact("1.33.0", &facts.firmware),
    fact("1.34.0", &facts.network_type),
    mib_number_key("1.36.0", "zebra_port", 2),
    mib_handled("1.37.0", MIB_HANDLER_SERVICE_INFO, MIB_TEXT, 64).named("service_info"),
    fact("1.40.0", &facts.button_events).named("buttCntr"),
};

// The columns 3, 15, 16, 17 and 24 are numbers that device_port_text_handler switches on, so
// renumbering one means changing its case as well. Columns 7 to 10 and 11 to 14 hold the first and
// the second mail destination. They exist for instance 1 only, which is why their suffixes end in
// .1 and have no each(). Their keys appear again in MAIL: nf_mail_pr2 is both 2.2.1.11.1 and
// 25.2.1.2.2. The serial columns step by 3 from 1 to 4, giving pp1_baudrate and pp4_baudrate and
// nothing between.
constexpr MibColumn PORTS[] = {
    fact("2.1.0", &facts.port_count),
    mib_index("2.2.1.1", "pprtIndex.#").each(1, 8).present_to(1),
    mib_handled("2.2.1.2", MIB_HANDLER_EPSON_STATUS).named("pprtError.#").each(1, 8).present_to(1),
    mib_handled("2.2.1.3", MIB_HANDLER_PORT_TEXT).named("pprtType.#").each(1, 8).present_to(1),
    on_off("2.2.1.4", "pp#_ecp").each(1, 3).absent(),
    on_off("2.2.1.5", "pp#_panel").each(1, 3).absent(),
    on_off("2.2.1.7.1", "nf_mail_pr1"),
    mib_text_key("2.2.1.8.1", "nf_mail_addr1", 128),
    host_address("2.2.1.9.1", "nf_smtp_srv"),
    mib_number_key("2.2.1.10.1", "nf1_mail_mask1", 2),
    on_off("2.2.1.11.1", "nf_mail_pr2"),
    mib_text_key("2.2.1.12.1", "nf_mail_addr2", 128),
    host_address("2.2.1.13.1", "nf_smtp_srv"),
    mib_number_key("2.2.1.14.1", "nf1_mail_mask2", 2),
    mib_port_text("2.2.1.15", "pprtModel.#", 256).each(1, 8).present_to(1),
    mib_port_text("2.2.1.16", "pprtManufacturer.#", 256).each(1, 8).present_to(1),
    mib_port_text("2.2.1.17", "pprtEmulations.#", 256).each(1, 8).present_to(1),
    // The serial settings of ports 1 and 4.
    mib_number_key("2.2.1.19", "pp#_baudrate", 4).each(1, 4, 3).absent(),
    mib_text_key("2.2.1.20", "pp#_parity", 32).each(1, 4, 3).absent(),
    mib_number_key("2.2.1.21", "pp#_databits", 2).each(1, 4, 3).absent(),
    mib_number_key("2.2.1.22", "pp#_stopbits", 2).each(1, 4, 3).absent(),
    mib_text_key("2.2.1.23", "pp#_flowcontrol", 32).each(1, 4, 3).absent(),
    mib_port_text("2.2.1.24", "pprtDeviceID.#", 512).each(1, 8).present_to(1),
    on_off("2.2.1.25", "pp#_1284_4").each(1, 8).absent(),
    mib_number_key("2.2.1.26", "pp#_port_mode", 2).each(1, 8).absent(),
    on_off("2.2.1.27", "pp#_pjl").each(1, 8).absent(),
};

// The constant at 3.1.0 tells a manager how many logical printers to expect and must equal the
// upper bound of each() in the columns below it. lp#_prt_port is one byte counted from 0, and its
// handler adds 1 on reading: when lp3_prt_port holds 0, 3.2.1.4.3 shows 1. Its length of 1 matches
// the single byte the handler reads.
constexpr MibColumn LOGICAL_PRINTERS[] = {
    mib_constant("3.1.0", 8),
    mib_index("3.2.1.1").each(1, 8),
    mib_text_key("3.2.1.2", "lp#_job_start", 256).each(1, 8),
    mib_text_key("3.2.1.3", "lp#_job_end", 256).each(1, 8),
    mib_key("3.2.1.4", "lp#_prt_port", SNMP_INTEGER, 1, MIB_HANDLER_PRINTER_PORT).each(1, 8),
    mib_number_key("3.2.1.5", "lp#_tcp_port", 2).each(1, 8),
    on_off("3.2.1.6", "lp#_crlf").each(1, 8),
    on_off("3.2.1.7", "lp#_hexdump").each(1, 8),
    on_off("3.2.1.8", "lp#_banner").each(1, 8),
    on_off("3.2.1.9", "lp#_ascii_ps").each(1, 8),
    emulation("3.2.1.10", "lp#_mode").each(1, 8).absent(),
    mib_text_key("3.2.1.13", "lp#_search", 64).each(1, 8),
    mib_text_key("3.2.1.14", "lp#_replace", 64).each(1, 8),
    on_off("3.2.1.15", "lp#_binary_ps").each(1, 8),
};

// One key may stand behind two rows: 4.8.0 and 4.20.0 both name ip_zconf, so a Set of one is seen
// through the other. The constant at 4.17.0 is the row count of the table 4.18.1 and has to change
// together with its each(1, 8). There ip3_sender, for example, is 4.18.1.2.3.
constexpr MibColumn TCP_IP[] = {
    mib_address_key("4.1.0", "ip_addr"),
    mib_address_key("4.2.0", "ip_mask"),
    mib_address_key("4.3.0", "ip_gate"),
    on_off("4.4.0", "ip_bootp"),
    on_off("4.7.0", "ip_dhcp"),
    on_off("4.8.0", "ip_zconf"),
    mib_number_key("4.9.0", "ip_set_by", 2).read_only(),
    on_off("4.13.0", "dns"),
    mib_text_key("4.14.0", "dns_domain", 255),
    mib_address_key("4.15.0", "dns_primary"),
    mib_address_key("4.16.0", "dns_secondary"),
    mib_constant("4.17.0", 8),
    mib_index("4.18.1.1").each(1, 8),
    mib_text_key("4.18.1.2", "ip#_sender", 255).each(1, 8),
    on_off("4.19.0", "ip_auto_gate"),
    on_off("4.20.0", "ip_zconf"),
    on_off("4.21.0", "http"),
    on_off("4.22.0", "ipv6").absent(),
    mib_text_key("4.23.0", "ipv6_addr", 40).absent(),
    mib_number_key("4.24.0", "ipv6_plen", 2).absent(),
    mib_text_key("4.25.0", "ipv6_gate", 40).absent(),
    on_off("4.26.0", "ipv6_auto").absent(),
    // NetWare: the parameter table has no such key, so a Set of it is refused.
    mib_text_key("5.1.0", "nw_name", 128),
};

// The trap settings appear twice, as single rows and as a table by destination: nf_trap_ip2 is
// both 7.2.0 and 7.9.1.2.2. The host_address rows depend on host_record() in the handlers knowing
// their key, which it does for destinations 1 and 2 only; a third would need a record there. The
// command row points at a single uint8_t, hence its length of 1. It is the one row over given
// storage here that takes a Set, and its handler runs the command instead of storing the number
// received.
constexpr MibColumn BONJOUR_TRAPS_UPDATE[] = {
    on_off("6.14.0", "bonjour"),
    fact("6.20.0", &facts.port_count),
    mib_text_key("6.21.1.10", "pp#_rdzv_name", 63).each(1, 8).present_to(1),
    mib_handled("6.21.1.11", MIB_HANDLER_BONJOUR_NAME, MIB_TEXT, 129)
        .named("pp#_rdzv_currname")
        .each(1, 8)
        .present_to(1),
    host_address("7.1.0", "nf_trap_ip1"),
    host_address("7.2.0", "nf_trap_ip2"),
    mib_text_key("7.5.0", "nf_trap_com1", 16),
    on_off("7.6.0", "nf_trap_aut1"),
    on_off("7.7.0", "nf_trap_pr1"),
    mib_constant("7.8.0", 2),
    mib_index("7.9.1.1").each(1, 2),
    host_address("7.9.1.2", "nf_trap_ip#").each(1, 2),
    on_off("7.9.1.4", "nf_trap_aut#").each(1, 2),
    on_off("7.9.1.5", "nf_trap_pr#").each(1, 2),
    mib_number_key("7.9.1.6", "nf1_trap_mask#", 2).each(1, 2),
    mib_text_key("7.9.1.7", "nf_trap_com#", 16).each(1, 2),
    // The agent's own setting: its second read community, a secret.
    secret("7.10.0", "read_community2", 16),
    mib_given("8.1.0", &mib_command_result, SNMP_INTEGER, 1)
        .with_handler(MIB_HANDLER_COMMAND)
        .writable(),
    on_off("8.10.0", "dyn_update"),
    mib_text_key("8.11.0", "dyn_update_url", 255),
    on_off("8.12.0", "dyn_proxy"),
    mib_text_key("8.13.0", "dyn_proxy_url", 255),
};

// The number of jobs and the job columns share device_job_handler, which tells them apart by the
// second sub-identifier, 1 or 2. The columns typed MIB_TEXT are those the handler fills with text:
// the name, the sender and the start time. The lengths of the others stay at the default of 4,
// wide enough for the byte count that the handler scales to fit.
constexpr MibColumn RETIRED_SNTP_JOBS[] = {
    mib_text("20.20.0", "", 255).absent(),
    mib_text("20.21.0", "", 255).absent(),
    mib_text("20.42.0", "", 255).absent(),
    mib_text("20.43.0", "", 255).absent(),
    on_off("21.1.0", "sntp"),
    mib_text_key("21.2.0", "sntp_server", 255),
    mib_handled("21.4.0", MIB_HANDLER_TIME, MIB_TEXT, 64),
    mib_text_key("21.5.0", "time_zone", 64),
    mib_handled("22.1.0", MIB_HANDLER_JOBS),
    job(1),
    job(2),
    job(3),
    job(4, MIB_TEXT, 128),
    job(5, MIB_TEXT, 128),
    job(6),
    job(7, MIB_TEXT, 64),
    job(8),
    job(9),
    job(10),
    job(11),
};

// A row over one of the mail service's counters. The position must follow the order of
// DeviceFacts::mail_counters, since nothing ties the name to it: a wrong number would show another
// counter under this name. The storage is uint32_t, which fact() does not accept.
constexpr MibColumn mail_counter(const char* suffix, const char* name, int which) {
    return mib_given(suffix, &facts.mail_counters[which], SNMP_INTEGER, 4).named(name);
}

constexpr MibColumn MAIL[] = {
    mib_constant("25.1.0", 2),
    mib_index("25.2.1.1").each(1, 2),
    on_off("25.2.1.2", "nf_mail_pr#").each(1, 2),
    mib_text_key("25.2.1.3", "nf_mail_addr#", 128).each(1, 2),
    mib_text_key("25.2.1.4", "nf_smtp_srv", 255).each(1, 2),
    mib_text_key("25.2.1.10", "nf_trap_ip#", 255).each(1, 2),
    on_off("25.2.1.12", "nf_trap_aut#").each(1, 2),
    on_off("25.2.1.13", "nf_trap_pr#").each(1, 2),
    mib_text_key("25.2.1.14", "nf_trap_com#", 16).each(1, 2),
    on_off("25.2.1.15", "nf_mAccHist#").each(1, 2),
    mib_number_key("25.2.1.16", "nf_mAccHistTime#", 2).each(1, 2),
    mib_number_key("25.2.1.17", "nf_mAccHistCnt#", 2).each(1, 2),
    fact("25.5.0", &facts.port_count),
    mib_index("25.6.1.1").each(1, 5),
    mib_number_key("25.6.1.2", "nf#_mail_mask1", 2).each(1, 5),
    mib_number_key("25.6.1.3", "nf#_mail_mask2", 2).each(1, 5),
    mib_number_key("25.6.1.20", "nf#_trap_mask1", 2).each(1, 5),
    mib_number_key("25.6.1.21", "nf#_trap_mask2", 2).each(1, 5),
    on_off("25.6.1.22", "nf#_mAccPCnt1").each(1, 5),
    on_off("25.6.1.23", "nf#_mAccPCnt2").each(1, 5),
    mib_number_key("25.6.1.24", "nf#_mAccPCntTime1", 2).each(1, 5),
    mib_number_key("25.6.1.25", "nf#_mAccPCntTime2", 2).each(1, 5),
    mib_number_key("25.6.1.26", "nf#_mAccPCntCnt1", 2).each(1, 5),
    mib_number_key("25.6.1.27", "nf#_mAccPCntCnt2", 2).each(1, 5),
    mib_text_key("25.6.1.31", "nf#_mail_list1", 64).each(1, 8).absent(),
    mib_text_key("25.6.1.32", "nf#_mail_list2", 64).each(1, 8).absent(),
    mib_text_key("25.6.1.33", "nf#_trap_list1", 64).each(1, 8).absent(),
    mib_text_key("25.6.1.34", "nf#_trap_list2", 64).each(1, 8).absent(),
    mib_number_key("25.6.1.35", "nf#_mAccPCntIdx1", 2).each(1, 5),
    mib_number_key("25.6.1.36", "nf#_mAccPCntIdx2", 2).each(1, 5),
    mib_text_key("25.7.0", "nf_smtp_srv", 255),
    on_off("25.8.1.0", "nf_pop3"),
    mib_number_key("25.8.2.0", "nf_pop3_poll", 2),
    mib_text_key("25.8.3.0", "nf_pop3_srv", 128),
    mib_number_key("25.8.4.0", "nf_pop3_port", 2),
    mib_text_key("25.8.5.0", "nf_smtp_srv", 128),
    mib_number_key("25.8.6.0", "nf_smtp_port", 2),
    mib_text_key("25.8.7.0", "nf_pop3_user", 128),
    secret("25.8.8.0", "nf_pop3_passwd", 128),
    mib_number_key("25.8.9.0", "nf_pop3_secure", 2),
    on_off("25.8.10.0", "nf_pop3_mdel"),
    mib_number_key("25.8.11.0", "nf_pop3_limit", 2),
    mib_key("25.8.12.0", "nf_smtp_sign", MIB_TEXT, 128, MIB_HANDLER_MAIL_SIGNATURE),
    mib_text_key("25.8.13.0", "nf_smtp_user", 128),
    secret("25.8.14.0", "nf_smtp_pwd", 128),
    mib_text_key("25.8.15.0", "nf_smtp_sndr", 128),
    on_off("25.8.16.0", "nf_smtp_ssl"),
    on_off("25.8.17.0", "nf_smtp_asp3"),
    mail_counter("25.8.20.0", "nf_pop3_p3his", 0),
    mail_counter("25.8.21.0", "nf_pop3_smtphis", 1),
    mail_counter("25.8.22.0", "nf_pop3_p3ctr", 2),
    mail_counter("25.8.23.0", "nf_pop3_smtpctr", 3),
    mail_counter("25.8.24.0", "nf_pop3_p3err", 4),
    mail_counter("25.8.25.0", "nf_pop3_smtperr", 5),
    mib_handled("25.8.26.0", MIB_HANDLER_MAIL_DUE).named("nf_pop3_p3next"),
};

// Address translation, ThinPrint and the remote-support keys. The translation and
// remote-support rows are absent in every edition.
constexpr MibColumn NAT_THINPRINT_LRS[] = {
    mib_address_key("26.1.0", "nat_local").absent(),
    mib_address_key("26.2.0", "nat_remote").absent(),
    mib_number_key("26.3.0", "http_port", 2).absent(),
    mib_constant("26.9.0", 24).named("natTidx").absent(),
    mib_index("26.10.1.1", "natTidx_#").each(1, 24).absent(),
    mib_number_key("26.10.1.2", "nat#_src", 2).each(1, 24).absent(),
    mib_number_key("26.10.1.3", "nat#_dst", 2).each(1, 24).absent(),
    on_off("26.10.1.4", "nat#_tcp").each(1, 24).absent(),
    on_off("26.10.1.5", "nat#_udp").each(1, 24).absent(),
    mib_constant("30.1.0", 8).named("MaxIndex"),
    mib_index("30.2.1.1", "tp#_Index").each(1, 8),
    mib_text_key("30.2.1.2", "lp#_prt_name", 32).each(1, 8),
    mib_text_key("30.2.1.3", "lp#_prt_class", 8).each(1, 8),
    mib_text_key("30.2.1.4", "lp#_prt_driver", 64).each(1, 8),
    on_off("30.5.0", "tp_bandwidth"),
    mib_number_key("30.6.0", "tp_bandwidthval", 4),
    secret("31.1.0", "lrs_key", 256).absent(),
    mib_number_key("31.2.0", "lrs_type", 2).absent(),
    mib_number_key("31.3.0", "lrs_port", 2).absent(),
    on_off("31.4.0", "lrs_install_key").absent(),
    on_off("31.5.0", "lrs_change_key").absent(),
    mib_number_key("31.6.0", "lrs_printer_port", 2).absent(),
};

// IPsec. The keys are hidden: the rows read them, and a Set is refused. The predefined
// templates (address templates 1-3, service template 1, key exchange 1) are read-only.
constexpr MibColumn IPSEC[] = {
    on_off("42.1.0", "ipsec"),
    mib_number_key("42.2.0", "ipsec_config", 2),
    mib_number_key("42.3.0", "ipsec_def_action", 2),
    mib_constant("42.4.0", 4),
    mib_index("42.5.1.1").each(1, 4),
    on_off("42.5.1.2", "ipsec_rule#_enabled").each(1, 4),
    mib_number_key("42.5.1.3", "ipsec_rule#_iaddr_tmpl", 2).each(1, 4),
    mib_number_key("42.5.1.4", "ipsec_rule#_iserv_tmpl", 2).each(1, 4),
    mib_number_key("42.5.1.5", "ipsec_rule#_ipsec_tmpl", 2).each(1, 4),
    mib_number_key("42.5.1.6", "ipsec_rule#_action", 2).each(1, 4),
    mib_constant("42.6.0", 8),
    mib_index("42.7.1.1").each(1, 4),
    mib_text_key("42.7.1.2", "iaddr_tmpl#_name", 64).each(1, 8).read_only_to(3),
    mib_text_key("42.7.1.3", "iaddr_tmpl#_ip_remote", 18).each(1, 8).read_only_to(3),
    mib_text_key("42.7.1.4", "iaddr_tmpl#_ip6_local", 44).each(1, 8),
    mib_text_key("42.7.1.5", "iaddr_tmpl#_ip6_remote", 44).each(1, 8),
    mib_constant("42.8.0", 4),
    mib_index("42.9.1.1").each(1, 4),
    mib_text_key("42.9.1.2", "iserv_tmpl#_name", 16).each(1, 4).read_only_to(1),
    mib_text_key("42.9.1.3", "iserv_tmpl#_services", 128).each(1, 4).read_only_to(1),
    mib_constant("42.10.0", 4),
    mib_index("42.11.1.1").each(1, 4),
    mib_text_key("42.11.1.2", "ipsec_tmpl#_name", 16).each(1, 4),
    mib_number_key("42.11.1.3", "ipsec_tmpl#_certificate", 2).each(1, 4),
    on_off("42.11.1.4", "ipsec_tmpl#_verify").each(1, 4),
    secret("42.11.1.5", "ipsec_tmpl#_psk", 16).each(1, 4),
    mib_number_key("42.11.1.6", "ipsec_tmpl#_key_exchange", 2).each(1, 4),
    mib_constant("42.12.0", 4),
    mib_index("42.13.1.1").each(1, 4),
};

// The key-exchange templates: template 1 is predefined and read-only.
constexpr MibColumn key_exchange(const char* suffix, const char* key, uint8_t type,
                                 uint16_t length) {
    return mib_key(suffix, key, type, length).each(1, 4).read_only_to(1);
}

// Continues the table 42.13.1 whose index column ends IPSEC, so the two arrays belong next to each
// other in the join. The with_ah column is an on/off key and is built by on_off() instead of
// key_exchange(); it therefore repeats the range and the read-only bound, which must change along
// with the helper's. The rows from 42.14.0 on are single settings outside the templates.
constexpr MibColumn KEY_EXCHANGE_TEMPLATES[] = {
    key_exchange("42.13.1.2", "ipsec_key_exchange#_name", MIB_TEXT, 16),
    key_exchange("42.13.1.3", "ipsec_key_exchange#_modes", MIB_TEXT, 128),
    key_exchange("42.13.1.4", "ipsec_key_exchange#_dh_group", SNMP_INTEGER, 2),
    key_exchange("42.13.1.5", "ipsec_key_exchange#_encryption_algo_ph1", SNMP_INTEGER, 2),
    key_exchange("42.13.1.6", "ipsec_key_exchange#_hash_algo_ph1", SNMP_INTEGER, 2),
    key_exchange("42.13.1.7", "ipsec_key_exchange#_lifetime_ph1", MIB_TEXT, 10),
    key_exchange("42.13.1.8", "ipsec_key_exchange#_encapsulation_mode", SNMP_INTEGER, 2),
    key_exchange("42.13.1.9", "ipsec_key_exchange#_pfs_group", SNMP_INTEGER, 2),
    key_exchange("42.13.1.10", "ipsec_key_exchange#_encryption_algo_ph2", MIB_TEXT, 128),
    key_exchange("42.13.1.11", "ipsec_key_exchange#_auth_algo_ph2", MIB_TEXT, 128),
    on_off("42.13.1.12", "ipsec_key_exchange#_with_ah").each(1, 4).read_only_to(1),
    key_exchange("42.13.1.13", "ipsec_key_exchange#_lifetime_ph2", MIB_TEXT, 10),
    on_off("42.14.0", "ipsec_dhcp"),
    on_off("42.15.0", "ipsec_netbios"),
    on_off("42.16.0", "ipsec_bonjour"),
    on_off("42.17.0", "ipsec_slp"),
    on_off("42.18.0", "ipsec_ftp"),
    on_off("42.19.0", "ipsec_testmode"),
};

// The arrays are joined in rising order of their suffixes, from group 1 up to group 42, with WIFI
// supplying group 11 between 8 and 20. A new array belongs at the place its suffixes call for. The
// result is constexpr because it serves as a template argument below, so every column has to be a
// constant expression; this is why the tables hold addresses of facts and not their values.
constexpr auto DEVICE =
    mib_join(GENERAL, PORTS, LOGICAL_PRINTERS, TCP_IP, BONJOUR_TRAPS_UPDATE, WIFI,
             RETIRED_SNTP_JOBS, MAIL, NAT_THINPRINT_LRS, IPSEC, KEY_EXCHANGE_TEMPLATES);

} // namespace

// Gives the agent the rows made from DEVICE. Nothing is added here at run time, so a new row has
// to go into one of the joined arrays.
MibTableRef mib_device_table() {
    return mib_expanded<DEVICE>();
}
