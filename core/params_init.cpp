// Start-up of the parameters: which keys the hardware has, its defaults, the stored values,
// and the files derived from them.
#include "core/params.h"

#include "board/board_path.h"
#include "core/addr_text.h"
#include "core/flash_stream.h"
#include "core/param_internal.h"
#include "core/param_partition.h"
#include "core/product_params.h"
#include "core/unique_fd.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Constant-initialised, so the slots are already null when other static initialisers run; callers
// test a slot before using it.
constinit ParamsHooks hooks = {};

void unhide_all(std::initializer_list<const char*> names) {
    for (const char* name : names)
        param_unhide(name);
}

bool is_label_family(uint32_t project) {
    return project == 297 || project == 298 || project == 302;
}

// The keys each letter of device_types shows.
void port_kinds_from_device_types() {
    // The letter's position is the port index: "US" makes port 0 USB and port 1 serial. Keys are
    // only shown here, never hidden, so a device with mixed ports gets the keys of all its
    // letters.
    for (int index = 0; index < PRINTER_PORTS_MAX && product.device_types[index]; ++index) {
        switch (product.device_types[index]) {
        case 'U':
            port_kinds[index] = PORT_KIND_USB;
            break;
        case 'C':
            port_kinds[index] = PORT_KIND_PARALLEL;
            break;
        case 'S':
            port_kinds[index] = PORT_KIND_SERIAL;
            unhide_all({"_baudrate", "_parity", "_databits", "_stopbits", "_flowcontrol",
                        "_fifolevel", "_port_mode", "sp_mode", "epson_monitor", "enpcCache"});
            break;
        case 'B':
            port_kinds[index] = PORT_KIND_TYPE_B;
            unhide_all({"epson_monitor", "enpcCache"});
            param_block.epson_monitor = 1;
            break;
        case 'R':
            port_kinds[index] = PORT_KIND_LUVO;
            unhide_all({"_port_mode", "_panel", "_pjl", "_1284_4", "dch2p_qlimit", "cch2p_qlimit",
                        "ccp2h_qlimit"});
            break;
        case 'E':
            // The letter still takes up a port position, although it gives that port no kind.
            port_kinds[index] = PORT_KIND_NONE;
            param_unhide("hp_httpd");
            break;
        default:
            port_kinds[index] = PORT_KIND_NONE;
            break;
        }
    }
}

// A host record copied into another: the name gets a text-store copy of its own, so that
// setting one of the two keys later never frees the other's name.
void host_copy(HostAddr* to, const HostAddr& from) {
    const char* name = from.name;
    *to = from;
    // After the struct copy both records share one name pointer. If no copy can be made, the name
    // becomes empty rather than staying shared.
    if (param_text_set(&to->name, name) < 0) to->name = "";
}

void text_copy(const char** to, const char* from) {
    if (param_text_set(to, from) < 0) *to = "";
}

void mail_host_defaults() {
    ParamBlock& block = param_block;
    // The order matters. SMTP borrows the POP3 host only when its own fails the lookup and the
    // POP3 one passes; the reverse step below asks only whether the POP3 name is empty. With just
    // an SMTP name set, POP3 therefore receives it even if it doesn't resolve. The lookups also
    // let the resolver hook fill in the addresses of both records.
    if (!host_lookup_ok(&block.nf_smtp_srv) && host_lookup_ok(&block.nf_pop3_srv))
        host_copy(&block.nf_smtp_srv, block.nf_pop3_srv);
    if (!*block.nf_smtp_sndr && *block.nf_pop3_user)
        text_copy(&block.nf_smtp_sndr, block.nf_pop3_user);
    if (!*block.nf_pop3_srv.name && *block.nf_smtp_srv.name)
        host_copy(&block.nf_pop3_srv, block.nf_smtp_srv);
    if (!*block.nf_pop3_user && *block.nf_smtp_sndr)
        text_copy(&block.nf_pop3_user, block.nf_smtp_sndr);
}

bool write_text(int fd, const char* text) {
    size_t length = strlen(text);
    return write(fd, text, length) == ssize_t(length);
}

} // namespace

void params_hooks_set(const ParamsHooks& new_hooks) {
    // The whole set is replaced, so a slot left null in the new set becomes empty even if it was
    // registered before.
    hooks = new_hooks;
}

const ParamsHooks& params_hooks() {
    return hooks;
}

const char* params_mail_signature() {
    if (hooks.mail_signature) return hooks.mail_signature();
    return param_block.nf_smtp_sign;
}

int host_lookup_ok(HostAddr* record) {
    if (!record->name || !*record->name) return 0;
    // Without a resolver hook, the addresses already in the record decide the result.
    if (hooks.host_resolve) hooks.host_resolve(record);
    return record->ipv6 || record->ipv4 != 0;
}

void resolv_conf_write(const char* key_name) {
    // The prefix test accepts "dns" itself as well as names such as "dns_primary".
    if (!key_name || strncmp(key_name, "dns", 3)) return;
    std::string path = board::path("/var/resolv.conf");
    // Must come before the open, whose O_TRUNC would otherwise empty the file that is to be kept
    // as ".old". A failed rename, for instance when no file exists yet, is ignored.
    rename(path.c_str(), (path + ".old").c_str());
    // With mask 022 the requested 0666 becomes 0644 whatever mask the process had; the old mask is
    // restored right after the open.
    mode_t old_mask = umask(022);
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    umask(old_mask);
    // With dns off, the freshly created file stays empty, so no earlier name server remains in it.
    if (!fd || !param_block.dns) return;
    char line[300];
    if (*param_block.dns_domain) {
        snprintf(line, sizeof line, "domain %s\n", param_block.dns_domain);
        write_text(fd.get(), line);
    }
    for (uint32_t server : {param_block.dns_primary, param_block.dns_secondary}) {
        if (server == 0) continue;
        uint8_t bytes[4];
        // The address is passed on as its four bytes in memory order, without byte swapping.
        memcpy(bytes, &server, 4);
        snprintf(line, sizeof line, "nameserver %s\n", ipv4_text(bytes));
        write_text(fd.get(), line);
    }
}

void params_wifi_visibility(WifiState wifi_state) {
    for (const char* name : {"# Wireless Parameters", "wifi_mode", "wifi_name", "wifi_encrypt",
                             "wifi_keyid", "wifi_wepkey1", "wifi_wepkey2", "wifi_wepkey3",
                             "wifi_wepkey4", "wifi_psk", "wifi_roaming"}) {
        // Each key is set either way, so a later call with another state undoes the earlier
        // choice.
        if (wifi_state != WIFI_STATE_NONE)
            param_unhide(name);
        else
            param_hide(name);
    }
    uint16_t* modes = param_block.link_modes;
    if (wifi_state == WIFI_STATE_ACTIVE) {
        param_hide("eth_conf");
        param_block.link_mode_choice = 0;
        // An end marker in the first slot makes the list of offered modes empty.
        modes[0] = LINK_MODES_END;
        return;
    }
    param_unhide("eth_conf");
    param_block.link_mode_choice = 1;
    int count = 0;
    // Types 4 and 8 offer a single mode and also force eth_conf to it. Other types offer 0 to 4,
    // and type 7 adds 5, giving 0,1,2,3,4,5 and the end marker: seven entries, the longest list
    // built here. Since params_init calls this before loading, a stored eth_conf can still replace
    // the forced value until the next call.
    if (product.network_type == 4) {
        modes[count++] = 4;
        param_block.eth_conf = 4;
    } else if (product.network_type == 8) {
        modes[count++] = 0;
        param_block.eth_conf = 0;
    } else {
        for (uint16_t mode = 0; mode <= 4; ++mode)
            modes[count++] = mode;
        if (product.network_type == 7) modes[count++] = 5;
    }
    modes[count] = LINK_MODES_END;
}

void params_init() {
    ParamBlock& block = param_block;
    image_update_state_set(0);
    // Comes first because the steps below change keys and block values on top of what it sets up.
    param_store_init();

    // The block takes the pointers held by product, not copies. As these are set before the load,
    // stored records can replace them.
    block.product_name = product.product_name;
    block.device_name = product.default_name;
    block.sys_name = product.default_name;
    block.nf_pop3_user = product.default_name;

    port_kinds_from_device_types();

    bool label_family = is_label_family(product.hw_project);
    if (label_family) {
        edition_flags[EDITION_LABEL_FAMILY] = 1;
        if (product.hw_project == 298) {
            param_unhide("_ecp");
            block.pp[0].ecp = 1;
        }
        block.pp[0].ieee1284_4 = 1;
    } else if (product.usb_ports_phy > 0) {
        unhide_all(
            {"_1284_4", "_pjl", "_mode", "sp_mode", "_port_mode", "epson_monitor", "enpcCache"});
        block.epson_monitor = 1;
    }

    int ports = int(product.printer_ports);
    if (ports > 1) {
        for (int lp = 1; lp < LP_COUNT; ++lp) {
            // With 3 ports, lp 1 and 2 get ports 1 and 2, and any higher lp falls back to port 0.
            // Entry 0 isn't touched.
            block.lp[lp].prt_port = uint8_t(lp < ports ? lp : 0);
            block.lp[lp].crlf = 0;
            block.lp[lp].hexdump = 0;
            block.lp[lp].banner = 0;
            block.lp[lp].ascii_ps = 0;
        }
        param_unhide("_prt_port");
    }

    unhide_all({"ipv6", "ipv6_addr", "ipv6_plen", "ipv6_gate", "ipv6_auto"});
    block.ipv6 = 1;

    params_wifi_visibility(WIFI_STATE_WIRED);

    if (label_family) {
        // Applies to the whole label family, although "_ecp" was shown only for project 298.
        // Hiding "sp_mode" has to follow the port letters, since an 'S' port shows it.
        block.pp[0].ecp = 1;
        block.pp[0].ieee1284_4 = 1;
        block.pp[0].panel = 1;
        block.pp[0].port_mode = 0;
        param_hide("sp_mode");
        param_unhide("_panel");
    }

    {
        ParamPartition partition;
        bool opened = partition.open() == 0;
        // Hidden keys are skipped by the load, so all showing and hiding, and all hardware
        // defaults, must be done by now; a stored value then overrides the default.
        if (opened) params_load(partition.view(), partition.end());
        // The resolver file follows the settings even when no DNS key is stored.
        resolv_conf_write("dns");
        // Without a partition the resolver file is still written from the defaults, but the steps
        // below are left out.
        if (!opened) return;
    }

    // Runs after the load because it fills only gaps the stored values leave, and after the scope
    // above has ended the partition object.
    mail_host_defaults();
    // A stored port mode of 2 is turned into 0 in the block only; its record in the partition
    // stays as it is.
    for (PortParams& port : block.pp)
        if (port.port_mode == 2) port.port_mode = 0;
    if (hooks.mib_ipaddr_index_update) hooks.mib_ipaddr_index_update();
}
