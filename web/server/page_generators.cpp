/*
 * Maps a page index to the function that builds that page. The Page values are positions in the
 * table of page_table.cpp, so an entry moved there must be moved here as well. area_page_generator
 * first tests the index ranges that share a generator, then switches over the single pages; the
 * ranges do not overlap, so their order is free. The lookup depends on the index alone and keeps
 * no state. A generator receives only the request, in which page_resolve has stored the index.
 */
#include "web/server/page_generators.h"

#include "web/certs/cert_pages.h"
#include "web/config/config_pages.h"
#include "web/forms/configure.h"
#include "web/forms/ipsec_files.h"
#include "web/forms/uploads.h"
#include "web/general/general_pages.h"
#include "web/images/builtin_images.h"
#include "web/info/info_pages.h"
#include "web/status/status_pages.h"
#include "web/wifi/wifi_pages.h"

namespace {

// Numbers missing here, such as 25, 30 and 36, are nameless entries of the page table, while 0, 2
// and 139 to 155 are named pages for which the lookup gives nullptr.
enum Page : int {
    HOME = 3,
    IMAGE_FIRST = 5, // logo1.png .. flags.png
    IMAGE_LAST = 20,
    MANUALS = 21,
    OPEN_SOURCE = 22,
    COPYRIGHT = 23,
    STATUS_GENERAL = 24,
    STATUS_WAVELAN = 26,
    CONFIG_ROOT_CERT = 27,
    CONFIG_ROOT_CERT_PROTECT = 28,
    STATUS_PPORT = 29,
    STATUS_BONJOUR = 31,
    STATUS_MAIL = 32,
    STATUS_JOBS = 33,
    STATUS_IPV6 = 34,
    CONFIG_GENERAL = 35,
    CONFIG_WAVLAN = 37,
    CONFIG_PPRINTER = 38,
    CONFIG_TCP = 39,
    CONFIG_IPV6 = 40,
    STATUS_IPSEC = 41,
    CONFIG_IPSEC = 42,
    CONFIG_IPSEC_RULES = 43,
    CONFIG_IADDR_TMPL = 44,
    CONFIG_ISERV_TMPL = 45, // the base; 46-49 are templates 1-4
    CONFIG_ISERV_TMPL_LAST = 49,
    CONFIG_IPSEC_TMPL = 50, // 51-54
    CONFIG_IPSEC_TMPL_LAST = 54,
    CONFIG_IPSEC_IKE = 55, // 56-59
    CONFIG_IPSEC_IKE_LAST = 59,
    CONFIG_IPSEC_FILES = 60,
    IPSEC_FILES = 61,
    CONFIG_DNS = 65,
    CONFIG_MAIL = 66,
    CONFIG_NTP = 67,
    CONFIG_NOTIFY = 68,
    CONFIG_BONJOUR = 69,
    CONFIG_MAILNF = 70, // 71-75 are mailnf1 to mailnf5
    CONFIG_MAILNF_LAST = 75,
    CONFIG_SNMP = 76, // 77-81 are snmp1 to snmp5
    CONFIG_SNMP_LAST = 81,
    CONFIG_PROTECTION = 82,
    CONFIG_AUTHENTICATE = 83,
    CONFIG_LPRINTER = 84, // the base page; 85-92 are lprinter1 to lprinter8
    CONFIG_LPRINTER_LAST = 92,
    CONFIG_THINPRINT = 93,
    CONFIG_CERTS = 94,
    CONFIG_LRS = 95,
    CONFIG_CERT = 96,
    CONFIG_CERT_PROTECT = 97,
    RESTART_CONFIRM = 98,
    DEFAULT_CONFIRM = 99,
    // In the page table 100 is action/update.html, and 101 and 102 are action/update1.html and
    // action/update2.html.
    DOWNLOAD_AREA = 100,
    UPDATE = 101,
    UPDATE2 = 102,
    PRINT_FILE_FORM = 103,
    LOAD_PARAMS_FORM = 104,
    RESTART = 105,
    POP3NOW = 106,
    CLEAR_HISTORY = 107,
    DEFAULT = 108,
    // 109 answers at cgibin/update, 110 at cgibin/print_file and 111 at cgibin/load_params.
    UPLOAD_FIRMWARE = 109,
    UPLOAD_PRINT_FILE = 110,
    UPLOAD_PARAMS = 111,
    CONFIGURE = 112,
    SCAN_WIFI = 113,
    LICENCE_FIRST = 114,
    LICENCE_LAST = 117,
    // The range also covers 123, 127, 134 and 135, which have no name in the page table, so
    // page_lookup never returns them.
    INFO_FIRST = 118,
    INFO_RAWPARAMS = 122, // a plain-text header only, served by the server itself
    INFO_NAT = 126,       // a configuration page
    INFO_LAST = 138,      // info/dir
};

} // namespace

PageGenerator area_page_generator(int index) {
    if (index >= IMAGE_FIRST && index <= IMAGE_LAST) return builtin_image;
    if (index >= LICENCE_FIRST && index <= LICENCE_LAST) return licence_page;
    // The two exceptions go on to the switch: 126 gets nat_page there, while 122 reaches the
    // default and gives nullptr. 139, info/file, lies just past INFO_LAST and gives nullptr too.
    if (index >= INFO_FIRST && index <= INFO_LAST && index != INFO_RAWPARAMS && index != INFO_NAT)
        return info_page;
    if (index >= CONFIG_LPRINTER && index <= CONFIG_LPRINTER_LAST) return config_lprinter_page;
    // One generator serves the base page and its numbered ones and can tell them apart by the
    // request's page index: config/mailnf2.html is 72, and 72 - CONFIG_MAILNF is 2.
    if (index >= CONFIG_MAILNF && index <= CONFIG_MAILNF_LAST) return config_mailnf_page;
    if (index >= CONFIG_SNMP && index <= CONFIG_SNMP_LAST) return config_snmp_page;
    if (index >= CONFIG_ISERV_TMPL && index <= CONFIG_ISERV_TMPL_LAST)
        return config_iserv_tmpl_page;
    if (index >= CONFIG_IPSEC_TMPL && index <= CONFIG_IPSEC_TMPL_LAST)
        return config_ipsec_tmpl_page;
    if (index >= CONFIG_IPSEC_IKE && index <= CONFIG_IPSEC_IKE_LAST) return config_ipsec_ike_page;
    switch (index) {
    case HOME:
        return home_page;
    case MANUALS:
        return manuals_page;
    case OPEN_SOURCE:
        return opensource_page;
    case COPYRIGHT:
        return copyright_page;
    case STATUS_GENERAL:
        return general_status_page;
    case STATUS_PPORT:
        return pport_status_page;
    case STATUS_BONJOUR:
        return bonjour_status_page;
    case STATUS_MAIL:
        return mail_status_page;
    case STATUS_JOBS:
        return jobs_status_page;
    case STATUS_IPV6:
        return ipv6_status_page;
    case STATUS_IPSEC:
        return get_status_ipsec;
    // Both addresses share a generator and differ in the page table, where the _protect one is
    // LEVEL_PASSWORD and so needs the password even while access control is off. The same holds
    // for CONFIG_CERT and CONFIG_CERT_PROTECT below.
    case CONFIG_ROOT_CERT:
    case CONFIG_ROOT_CERT_PROTECT:
        return root_cert_page;
    case CONFIG_CERTS:
        return certs_menu_page;
    case CONFIG_CERT:
    case CONFIG_CERT_PROTECT:
        return get_config_certs;
    case CONFIG_MAIL:
        return config_mail_page;
    case CONFIG_NOTIFY:
        return config_notify_page;
    case POP3NOW:
        return pop3now_action;
    case CONFIG_IPSEC:
        return config_ipsec_page;
    case CONFIG_IPSEC_RULES:
        return config_ipsec_rules_page;
    case CONFIG_IADDR_TMPL:
        return config_iaddr_tmpl_page;
    case CONFIG_IPSEC_FILES:
        return config_ipsec_files_page;
    case IPSEC_FILES:
        return get_cgibin_ipsec_files;
    case CONFIG_GENERAL:
        return config_general_page;
    case CONFIG_PPRINTER:
        return config_pprinter_page;
    case CONFIG_TCP:
        return config_tcp_page;
    case CONFIG_IPV6:
        return config_ipv6_page;
    case CONFIG_DNS:
        return config_dns_page;
    case CONFIG_NTP:
        return config_ntp_page;
    case CONFIG_BONJOUR:
        return config_bonjour_page;
    case CONFIG_PROTECTION:
        return config_protection_page;
    case CONFIG_THINPRINT:
        return config_thinprint_page;
    case CONFIG_LRS:
        return config_lrs_page;
    case UPDATE2:
        return dynamic_update_page;
    case INFO_NAT:
        return nat_page;
    case RESTART_CONFIRM:
        return restart_confirm_page;
    case DEFAULT_CONFIRM:
        return default_confirm_page;
    case DOWNLOAD_AREA:
        return download_area_page;
    case UPDATE:
        return update_page;
    case PRINT_FILE_FORM:
        return print_file_form;
    case LOAD_PARAMS_FORM:
        return load_params_form;
    case RESTART:
        return action_restart;
    case CLEAR_HISTORY:
        return clrhistory_action;
    case DEFAULT:
        return action_default;
    case UPLOAD_FIRMWARE:
        return upload_firmware;
    case UPLOAD_PRINT_FILE:
        return upload_print_file;
    case UPLOAD_PARAMS:
        return upload_params;
    case CONFIGURE:
        return configure_submit;
    case STATUS_WAVELAN:
        return get_status_wavelan;
    case SCAN_WIFI:
        return scanwifi_action;
    case CONFIG_WAVLAN:
        return get_config_wavelan;
    case CONFIG_AUTHENTICATE:
        return get_config_authenticate;
    // Also reached by 0, 2 and the printer pages from 140 on, so a caller must test for nullptr
    // before calling the result.
    default:
        return nullptr;
    }
}
