// The parameter block: every setting of the print server in one global record that every
// module reads directly.
//
// Settings change only through params_set (core/params.h); run-time values such as the
// current IPv4 address are written into the block directly by their owners. Text fields
// point to constant defaults or to copies owned by the text store, never to caller memory.
// IPv4 addresses are 32-bit values holding the four bytes in network order.
#pragma once

#include <cstdint>
#include <netinet/in.h>

// A configurable server: its name as set, and the addresses the resolver found for it.
struct HostAddr {
    const char* name = "";   // empty: no host configured
    uint8_t ipv6 = 0;        // 1 when name is an IPv6 literal and address6 is valid
    uint32_t ipv4 = 0;       // resolved address, network order; 0 = none
    sockaddr_in6 address6{}; // AF_INET6, port 0, the parsed literal
    char text[16] = {};      // dotted-quad text made by the resolver for display
};

// One physical printer port ("pp1" .. "pp8").
struct PortParams {
    uint8_t ieee1284_4 = 0; // _1284_4
    uint8_t pjl = 0;
    uint8_t ecp = 0;
    uint8_t rev_imm = 0;
    uint16_t compat_poll = 0;
    uint16_t wq_limit = 0;
    uint16_t rq_limit = 0;
    uint16_t strobe = 0;
    uint16_t sethold = 0;
    uint8_t panel = 0;
    const char* rdzv_name = "";
    int32_t baudrate = 0;
    const char* parity = "";
    uint16_t databits = 0;
    uint16_t stopbits = 0;
    const char* flowcontrol = "";
    uint16_t fifolevel = 0;
    uint32_t critical_error = 0;
    uint16_t port_mode = 0;
};

// One logical printer ("lp1" .. "lp8").
struct LogicalPrinterParams {
    uint8_t prt_port = 0; // 0-based physical port
    uint16_t tcp_port = 0;
    uint8_t mode = 0; // a PrintMode
    const char* job_start = "";
    const char* job_end = "";
    const char* search = "";
    const char* replace = "";
    uint8_t crlf = 0;
    uint8_t banner = 0;
    uint8_t ascii_ps = 0;
    uint8_t hexdump = 0;
    uint8_t binary_ps = 0;
    const char* prt_name = "";
    const char* prt_class = "";
    const char* prt_driver = "";
};

// One entry of the IP access list ("ip1" .. "ip8").
struct SenderParams {
    const char* sender = "";
};

// One notification group, per printer port ("nf1" .. "nf8").
struct NotifyParams {
    uint16_t mail_mask1 = 0;
    uint16_t mail_mask2 = 0;
    const char* mail_list1 = "";
    const char* mail_list2 = "";
    uint8_t mAccPCnt1 = 0;
    uint8_t mAccPCnt2 = 0;
    uint16_t mAccPCntTime1 = 0;
    uint16_t mAccPCntTime2 = 0;
    uint16_t mAccPCntCnt1 = 0;
    uint16_t mAccPCntCnt2 = 0;
    uint16_t mAccPCntIdx1 = 0;
    uint16_t mAccPCntIdx2 = 0;
    uint16_t trap_mask1 = 0;
    uint16_t trap_mask2 = 0;
    const char* trap_list1 = "";
    const char* trap_list2 = "";
};

// One address-translation entry ("nat1" .. "nat24").
struct NatParams {
    uint16_t src = 0;
    uint16_t dst = 0;
    uint8_t tcp = 0;
    uint8_t udp = 0;
};

// The IPsec groups.
struct IpsecRuleParams { // "ipsec_rule1" .. "ipsec_rule4"
    uint8_t enabled = 0;
    uint16_t iaddr_tmpl = 0;
    uint16_t iserv_tmpl = 0;
    uint16_t ipsec_tmpl = 0;
    uint16_t action = 0;
};

struct IpsecAddressTemplate { // "iaddr_tmpl1" .. "iaddr_tmpl8"
    const char* name = "";
    const char* ip_remote = "";
    const char* ip6_local = "";
    const char* ip6_remote = "";
};

struct IpsecServiceTemplate { // "iserv_tmpl1" .. "iserv_tmpl4"
    const char* name = "";
    const char* services = "";
};

struct IpsecTemplate { // "ipsec_tmpl1" .. "ipsec_tmpl4"
    const char* name = "";
    uint16_t certificate = 0;
    uint8_t verify = 0;
    const char* psk = "";
    uint16_t key_exchange = 0;
};

struct IpsecKeyExchange { // "ipsec_key_exchange1" .. "ipsec_key_exchange4"
    const char* name = "";
    const char* modes = "";
    uint16_t dh_group = 0;
    uint16_t encryption_algo_ph1 = 0;
    uint16_t hash_algo_ph1 = 0;
    const char* lifetime_ph1 = "";
    uint16_t encapsulation_mode = 0;
    uint16_t pfs_group = 0;
    const char* encryption_algo_ph2 = "";
    const char* auth_algo_ph2 = "";
    uint8_t with_ah = 0;
    const char* lifetime_ph2 = "";
};

constexpr int PP_COUNT = 8;
constexpr int LP_COUNT = 8;
constexpr int IP_COUNT = 8;
constexpr int NF_COUNT = 8;
constexpr int NAT_COUNT = 24;
constexpr int IPSEC_RULE_COUNT = 4;
constexpr int IADDR_TMPL_COUNT = 8;
constexpr int ISERV_TMPL_COUNT = 4;
constexpr int IPSEC_TMPL_COUNT = 4;
constexpr int IPSEC_KEY_EXCHANGE_COUNT = 4;

// Print modes of sp_mode and lpN_mode.
enum PrintMode : uint8_t {
    PRINT_MODE_ASCII = 0,
    PRINT_MODE_POSTSCRIPT = 1,
    PRINT_MODE_QUILLET = 2,
    PRINT_MODE_AUTO = 5,
    PRINT_MODE_DATAMAX = 6,
    PRINT_MODE_BRAVILL_Z = 7,
};

// The link modes offered for eth_conf end with this value.
constexpr uint16_t LINK_MODES_END = 7;

struct ParamBlock {
    // General
    const char* info_txt = "";
    const char* info_url = "";
    const char* group = "";
    const char* language = "";
    uint8_t sp_mode = 0;
    uint8_t hp_jetadmin = 0;
    uint8_t hp_httpd = 0;
    uint32_t hp_ens = 0;
    uint16_t idelay = 0;
    uint8_t epson_monitor = 0;
    uint8_t enpcCache = 0;
    uint16_t tp_port = 0;
    uint8_t tp_bandwidth = 0;
    int32_t tp_bandwidthval = 0;
    uint16_t zebra_port = 0;
    uint8_t kuio_dma = 0;
    uint8_t kuio_sreport = 0;
    uint8_t lp_redirect = 0;
    uint16_t job_rcvtmout = 0;
    uint16_t eth_conf = 0;
    // Token ring
    uint8_t tr_etr = 0;
    uint8_t tr_sri = 0;
    uint8_t tr_laa[6] = {};
    // Wireless
    uint16_t wifi_mode = 0;
    const char* wifi_name = "";
    uint16_t wifi_encrypt = 0;
    uint16_t wifi_keyid = 0;
    const char* wifi_wepkey1 = "";
    const char* wifi_wepkey2 = "";
    const char* wifi_wepkey3 = "";
    const char* wifi_wepkey4 = "";
    const char* wifi_psk = "";
    uint8_t wifi_roaming = 0;
    uint16_t wifi_dbm2roam = 0;
    // Printer ports
    PortParams pp[PP_COUNT];
    // TCP/IP
    uint32_t ip_addr = 0;
    uint32_t ip_mask = 0;
    uint32_t ip_gate = 0;
    uint8_t ip_dhcp = 0;
    uint8_t ip_bootp = 0;
    uint16_t ip_set_by = 0;
    uint8_t ip_auto_gate = 0;
    uint8_t ip_zconf = 0;
    uint32_t ip_bootp_addr = 0;
    uint16_t tcp_mss = 0;
    uint8_t ipv6 = 0;
    const char* ipv6_addr = "";
    uint16_t ipv6_plen = 0;
    const char* ipv6_gate = "";
    uint8_t ipv6_auto = 0;
    const char* sys_name = "";
    const char* sys_descr = "";
    const char* sys_contact = "";
    const char* sys_location = "";
    // IPsec
    uint8_t ipsec = 0;
    uint8_t ipsec_testmode = 0;
    uint16_t ipsec_config = 0;
    uint8_t ipsec_dhcp = 0;
    uint8_t ipsec_netbios = 0;
    uint8_t ipsec_bonjour = 0;
    uint8_t ipsec_slp = 0;
    uint8_t ipsec_ftp = 0;
    uint16_t ipsec_def_action = 0;
    IpsecRuleParams ipsec_rule[IPSEC_RULE_COUNT];
    IpsecAddressTemplate iaddr_tmpl[IADDR_TMPL_COUNT];
    IpsecServiceTemplate iserv_tmpl[ISERV_TMPL_COUNT];
    IpsecTemplate ipsec_tmpl[IPSEC_TMPL_COUNT];
    IpsecKeyExchange ipsec_key_exchange[IPSEC_KEY_EXCHANGE_COUNT];
    uint32_t nat_local = 0;
    uint32_t nat_remote = 0;
    uint16_t http_port = 0;
    NatParams nat[NAT_COUNT];
    // Bonjour, DNS, SNTP
    uint8_t bonjour = 0;
    uint8_t dns = 0;
    const char* dns_domain = "";
    uint32_t dns_primary = 0;
    uint32_t dns_secondary = 0;
    uint8_t sntp = 0;
    HostAddr sntp_server;
    const char* time_zone = "";
    int32_t sntp_tzone = 0;
    uint32_t sntp_update = 0;
    // Notification
    NotifyParams nf[NF_COUNT];
    const char* nf_mail_addr1 = "";
    const char* nf_mail_addr2 = "";
    uint8_t nf_mail_pr1 = 0;
    uint8_t nf_mail_pr2 = 0;
    uint8_t nf_mAccHist1 = 0;
    uint8_t nf_mAccHist2 = 0;
    uint16_t nf_mAccHistTime1 = 0;
    uint16_t nf_mAccHistTime2 = 0;
    uint16_t nf_mAccHistCnt1 = 0;
    uint16_t nf_mAccHistCnt2 = 0;
    HostAddr nf_trap_ip1; // the trap destinations
    HostAddr nf_trap_ip2;
    const char* nf_trap_com1 = "";
    const char* nf_trap_com2 = "";
    uint8_t nf_trap_aut1 = 0;
    uint8_t nf_trap_aut2 = 0;
    uint8_t nf_trap_pr1 = 0;
    uint8_t nf_trap_pr2 = 0;
    // SMTP
    HostAddr nf_smtp_srv;
    uint16_t nf_smtp_port = 0;
    const char* nf_smtp_user = "";
    const char* nf_smtp_pwd = "";
    const char* nf_smtp_sndr = "";
    uint8_t nf_smtp_ssl = 0;
    uint8_t nf_smtp_asp3 = 0;
    const char* nf_smtp_sign = "";
    // POP3
    uint8_t nf_pop3 = 0;
    uint16_t nf_pop3_poll = 0;
    HostAddr nf_pop3_srv;
    uint16_t nf_pop3_port = 0;
    const char* nf_pop3_user = "";
    const char* nf_pop3_passwd = "";
    uint16_t nf_pop3_secure = 0;
    uint8_t nf_pop3_mdel = 0;
    uint16_t nf_pop3_limit = 0;
    // Protection
    const char* passwd = "";
    uint8_t access_control = 0;
    const char* read_community2 = ""; // the agent's second read community; empty: off
    SenderParams ip[IP_COUNT];
    uint8_t http = 0;
    const char* loo_print_file = "";
    // EAP authentication
    uint16_t eap_auth_type = 0;
    const char* eap_auth_name = "";
    const char* eap_auth_pwd = "";
    const char* eap_auth_anonymous_name = "";
    uint16_t eap_auth_inner = 0;
    uint16_t eap_auth_opt = 0;
    const char* eap_auth_wpa_addon = "";
    // Dynamic update
    uint8_t dyn_update = 0;
    const char* dyn_update_url = "";
    uint8_t dyn_proxy = 0;
    const char* dyn_proxy_url = "";
    const char* dyn_ftp_passwd = ""; // "": the device name, '@' and a mail domain
    uint8_t monitor_job = 0;
    HostAddr monitor_host;
    uint16_t monitor_port = 0;
    uint8_t fake_printer = 0;
    // Logical printers
    LogicalPrinterParams lp[LP_COUNT];
    uint32_t debug_flags = 0;
    uint32_t dch2p_qlimit = 0;
    uint32_t cch2p_qlimit = 0;
    uint32_t ccp2h_qlimit = 0;
    uint16_t mse_timeout = 0;
    uint16_t mcr_setup = 0;
    // LRS
    const char* lrs_key = "";
    uint16_t lrs_type = 0;
    uint16_t lrs_port = 0;
    uint8_t lrs_install_key = 0;
    uint8_t lrs_change_key = 0;
    uint16_t lrs_printer_port = 0;

    // Set by params_init, not keys of the table.
    const char* product_name = "";             // the product description's product_name
    const char* device_name = "";              // the product description's default_name
    uint8_t link_mode_choice = 0;              // 1 when the web interface offers a link-mode choice
    uint16_t link_modes[8] = {LINK_MODES_END}; // eth_conf modes offered, ended by 7
};

// The one parameter block.
extern constinit ParamBlock param_block;

// True when the device has a password: the services then ask for it.
inline bool password_set() {
    return param_block.passwd && param_block.passwd[0] != '\0';
}

// Edition flags: byte 3 is 1 from the start; byte 9 is the label-printer family flag set
// by params_init; bytes 10 and 11 come from the printer's device ID.
constexpr int EDITION_FLAGS = 15;
constexpr int EDITION_LABEL_FAMILY = 9;
constexpr int EDITION_FOREIGN_PRINTER = 10; // the printer is not of the device's own make
constexpr int EDITION_PRINTER_TITLE = 11;   // the printer's title replaces the device's
extern constinit uint8_t edition_flags[EDITION_FLAGS];
