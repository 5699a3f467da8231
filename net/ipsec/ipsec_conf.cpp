/*
 * Turns the IPsec settings in param_block into the text that setkey and racoon read. Both public
 * writers go through the rules by index and follow 1-based template numbers to the address,
 * service, SA and IKE settings, so a rule has to pass ipsec_rule_complete before its templates are
 * touched. The policy file gets the bypasses, then host rules, network rules and the defaults. The
 * racoon file gets sections per peer address, with the keys going to a second stream. Writing the
 * policy file can also change the settings, since it switches off an enabled rule that is
 * incomplete.
 */
#include "net/ipsec/ipsec_conf.h"

#include "core/addr_text.h"
#include "core/param_block.h"
#include "core/params.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Row order is output order: a template that lists "IPP,ALL" still gets its ALL policies first.
const IpsecService IPSEC_SERVICES[IPSEC_SERVICE_COUNT] = {
    {"ALL", 0, 0},       {"IPP", 6, 631},   {"LPR", 6, 515},
    {"ICMP", 1, 0},      {"SNMP", 17, 161}, {"Socketprinting", 6, -1},
    {"ThinPrint", 6, 0}, {"HTTP", 6, 80},   {"SNTP", 17, 123},
};

namespace {

enum class Family { V4, V6 };

constexpr int BYPASS_GROUP_COUNT = 8;
constexpr const char* BYPASS_GROUPS[BYPASS_GROUP_COUNT] = {
    "224.0.0.1",  "224.0.0.251", "224.0.1.22", "224.0.1.60",
    "224.0.1.35", "224.0.1.55",  "224.0.2.3",  "239.255.255.253",
};
constexpr const char* MODP_GROUPS[] = {"modp768",  "modp1024", "modp1536", "modp2048",
                                       "modp3072", "modp4096", "modp6144", "modp8192"};
constexpr const char* PHASE1_CIPHERS[] = {"des", "3des", "aes"};
constexpr const char* PHASE1_HASHES[] = {"md5", "sha1"};
constexpr int LIFETIME_MINIMUM = 600;

template <size_t N> const char* table_word(const char* const (&table)[N], int index) {
    // The sign is tested before the cast, as a negative index would turn into a huge size_t. A
    // group number of 0 arrives here as -1 and gives the empty word.
    return index >= 0 && size_t(index) < N ? table[index] : "";
}

const IpsecRuleParams& rule_params(int rule) {
    return param_block.ipsec_rule[rule];
}

// Valid only for a rule that passed ipsec_rule_complete, as the number is not checked here.
// Numbers count from 1: setting 4 is element 3, and 0 would reach in front of the array.
const IpsecAddressTemplate& address_template(int rule) {
    return param_block.iaddr_tmpl[rule_params(rule).iaddr_tmpl - 1];
}

const IpsecServiceTemplate& service_template(int rule) {
    return param_block.iserv_tmpl[rule_params(rule).iserv_tmpl - 1];
}

// The SA template of a complete rule, or none (a rule without action 2 may have none).
const IpsecTemplate* sa_template(int rule) {
    int index = rule_params(rule).ipsec_tmpl;
    return index >= 1 && index <= IPSEC_TMPL_COUNT ? &param_block.ipsec_tmpl[index - 1] : nullptr;
}

// The IKE template of a rule's SA template; an unnamed empty one when it has none.
const IpsecKeyExchange& key_exchange(int rule) {
    // Static, so that the returned reference outlives the call.
    static const IpsecKeyExchange none;
    const IpsecTemplate* sa = sa_template(rule);
    if (!sa || sa->key_exchange < 1 || sa->key_exchange > IPSEC_KEY_EXCHANGE_COUNT) return none;
    return param_block.ipsec_key_exchange[sa->key_exchange - 1];
}

const char* remote_text(int rule, Family family) {
    const IpsecAddressTemplate& address = address_template(rule);
    const char* text = family == Family::V4 ? address.ip_remote : address.ip6_remote;
    // A null text becomes an empty one, so callers need only look at the first character to see
    // whether the family is used.
    return text ? text : "";
}

// The two families take the device's side from different places: IPv4 from the device's current
// address, IPv6 from the rule's address template.
const char* local_text(int rule, Family family) {
    if (family == Family::V6) {
        const char* text = address_template(rule).ip6_local;
        return text ? text : "";
    }
    return ipv4_text(reinterpret_cast<const uint8_t*>(&param_block.ip_addr));
}

// True when the text carries a prefix length below the family's host length.
bool is_network(const char* remote, Family family) {
    const char* slash = strchr(remote, '/');
    if (!slash) return false;
    return atoi(slash + 1) < (family == Family::V4 ? 32 : 64);
}

const char* action_word(int action) {
    if (action == ACTION_IPSEC) return "ipsec";
    return action == ACTION_DISCARD ? "discard" : "none";
}

// The services of the rule's template in table order, a name listed twice counting twice.
template <typename Visit> void for_each_service(int rule, Visit visit) {
    // The table is the outer loop and the list the inner one, which gives the table order. Names
    // must match exactly, case included: "SNTP,ipp,SNTP" visits SNTP twice and IPP not at all. A
    // null or empty list visits nothing.
    const char* list = service_template(rule).services;
    for (const IpsecService& service : IPSEC_SERVICES) {
        std::string copy = list ? list : "";
        size_t start = 0;
        // With start equal to the size, one last empty piece is compared and matches no name; the
        // next start is past the end and stops the loop. A start beyond the size would make
        // compare throw.
        while (start <= copy.size()) {
            size_t end = copy.find(',', start);
            if (end == std::string::npos) end = copy.size();
            if (copy.compare(start, end - start, service.name) == 0) visit(service);
            start = end + 1;
        }
    }
}

class SetkeyWriter {
public:
    explicit SetkeyWriter(FILE* file) : m_file(file) {}

    void bypasses();
    void rule_lines(int rule, Family family);
    void defaults(bool keep_v4, bool keep_v6);

private:
    // Adds the tail of a statement between its action word and the closing semicolon, so it must
    // be called once for each direction. Rules that discard or pass traffic get no tail.
    void requirement(int rule) {
        if (rule_params(rule).action != ACTION_IPSEC) return;
        fputs(" esp/transport//require", m_file);
        if (key_exchange(rule).with_ah) fputs(" ah/transport//require", m_file);
    }
    void service_lines(int rule, Family family, const IpsecService& service);

    FILE* m_file;
};

// Writes pass policies for the switched-on protocols ahead of any rule. They come in pairs, one
// for each direction, with the port on the device's side in both.
void SetkeyWriter::bypasses() {
    const char* own = ipv4_text(reinterpret_cast<const uint8_t*>(&param_block.ip_addr));
    const struct {
        uint8_t on;
        int port;
    } broadcast[] = {{param_block.ipsec_dhcp, 67}, {param_block.ipsec_netbios, 137}};
    for (const auto& bypass : broadcast) {
        if (!bypass.on) continue;
        fprintf(m_file, "spdadd 255.255.255.255 %s[%d] 17 -P in none;\n", own, bypass.port);
        fprintf(m_file, "spdadd %s[%d] 255.255.255.255 17 -P out none;\n", own, bypass.port);
    }
    const struct {
        uint8_t on;
        int port;
    } multicast[] = {{param_block.ipsec_bonjour, 5353}, {param_block.ipsec_slp, 427}};
    for (const auto& bypass : multicast) {
        if (!bypass.on) continue;
        // A switched-on protocol writes two lines for each of the eight groups, 16 in all.
        for (const char* group : BYPASS_GROUPS) {
            fprintf(m_file, "spdadd %s %s[%d] 17 -P in none;\n", group, own, bypass.port);
            fprintf(m_file, "spdadd %s[%d] %s 17 -P out none;\n", own, bypass.port, group);
        }
    }
}

// Writes one inbound and one outbound policy for a service. Remote and local change places between
// the two, and the port stays with the local address, so traffic is matched by the device's port
// whichever way it goes.
void SetkeyWriter::service_lines(int rule, Family family, const IpsecService& service) {
    const char* remote = remote_text(rule, family);
    const char* local = local_text(rule, family);
    const char* action = action_word(rule_params(rule).action);
    // A negative port stands for the printers' own ports, so the pair is repeated for each logical
    // printer: a printer on 9100 gives "[9100] 6" inbound and outbound.
    if (service.port < 0) {
        for (const LogicalPrinterParams& printer : param_block.lp) {
            fprintf(m_file, "spdadd %s %s[%d] 6 -P in %s", remote, local, printer.tcp_port, action);
            requirement(rule);
            fprintf(m_file, ";\nspdadd %s[%d] %s 6 -P out %s", local, printer.tcp_port, remote,
                    action);
            requirement(rule);
            fputs(";\n", m_file);
        }
        return;
    }
    // Zero leaves the port out and turns the protocol into "any". HTTP gives "[80]" and " 6", ICMP
    // no port and " 1", ALL no port and " any".
    char port[16] = "";
    if (service.port > 0) snprintf(port, sizeof port, "[%d]", service.port);
    char protocol[16] = " any";
    if (service.protocol > 0) snprintf(protocol, sizeof protocol, " %d", service.protocol);
    fprintf(m_file, "spdadd %s %s%s%s -P in %s", remote, local, port, protocol, action);
    requirement(rule);
    fprintf(m_file, ";\nspdadd %s%s %s%s -P out %s", local, port, remote, protocol, action);
    requirement(rule);
    fputs(";\n", m_file);
}

void SetkeyWriter::rule_lines(int rule, Family family) {
    bool has_all = false;
    for_each_service(rule, [&](const IpsecService& service) {
        // Both values have to be zero: ICMP and ThinPrint also have port 0 but cover a single
        // protocol.
        has_all = has_all || (service.port == 0 && service.protocol == 0);
        service_lines(rule, family, service);
    });
    // Extra pass policies matter only when the default drops what no rule matched. A rule with ALL
    // covers all traffic of the peer already, so it gets none.
    if (param_block.ipsec_def_action != ACTION_DISCARD || has_all) return;
    const char* remote = remote_text(rule, family);
    const char* local = local_text(rule, family);
    // The FTP setting opens all traffic with the peer, not one port, so a discarding rule is kept
    // out of it and gets the port 443 pair instead.
    if (param_block.ipsec_ftp && rule_params(rule).action != ACTION_DISCARD) {
        fprintf(m_file, "spdadd %s %s any -P in none;\n", remote, local);
        fprintf(m_file, "spdadd %s %s any -P out none;\n", local, remote);
    } else {
        fprintf(m_file, "spdadd %s %s[443] 6 -P in none;\n", remote, local);
        fprintf(m_file, "spdadd %s[443] %s 6 -P out none;\n", local, remote);
    }
}

// Writes the catch-all policies, which have to come after the rules. A family is left out when a
// rule already discards all of it. Default actions other than discard are written as "none".
void SetkeyWriter::defaults(bool keep_v4, bool keep_v6) {
    const char* word = param_block.ipsec_def_action == ACTION_DISCARD ? "discard" : "none";
    if (keep_v4) {
        fprintf(m_file, "spdadd 0.0.0.0/0 0.0.0.0/0 any -P in %s;\n", word);
        fprintf(m_file, "spdadd 0.0.0.0/0 0.0.0.0/0 any -P out %s;\n", word);
    }
    if (keep_v6) {
        fprintf(m_file, "spdadd ::/0 ::/0 any -P in %s;\n", word);
        fprintf(m_file, "spdadd ::/0 ::/0 any -P out %s;\n", word);
    }
}

bool rule_in_use(int rule) {
    return rule_params(rule).enabled && ipsec_rule_complete(rule);
}

// Writes racoon sections for one peer at a time and shares one flag across the rules. It owns
// neither stream; the caller closes them.
class RacoonWriter {
public:
    RacoonWriter(FILE* racoon, FILE* psk) : m_racoon(racoon), m_psk(psk) {}

    void side(int rule, Family family);

private:
    void peer_section(int rule, Family family, const char* name);
    void phase2_body(const IpsecKeyExchange& ike);
    void anonymous(int rule, Family family) {
        // The anonymous section appears at most once in a file: the first rule that needs it
        // supplies its values, and later calls do nothing.
        if (m_anonymous_written) return;
        m_anonymous_written = true;
        peer_section(rule, family, "anonymous");
    }

    FILE* m_racoon;
    FILE* m_psk;
    bool m_anonymous_written = false;
};

// Completes a sainfo block whose header and opening brace the caller has just written; the closing
// brace is written here, so each header needs exactly one call.
void RacoonWriter::phase2_body(const IpsecKeyExchange& ike) {
    if (ike.pfs_group != 0)
        fprintf(m_racoon, "        pfs_group %s;\n", table_word(MODP_GROUPS, ike.pfs_group - 1));
    // A lifetime below 600 seconds is left out: 599 writes no line, 600 does. A null text counts
    // as 0.
    if (atoi(ike.lifetime_ph2 ? ike.lifetime_ph2 : "") >= LIFETIME_MINIMUM)
        fprintf(m_racoon, "        lifetime time %s sec;\n", ike.lifetime_ph2);
    fprintf(m_racoon, "        encryption_algorithm %s;\n",
            ike.encryption_algo_ph2 ? ike.encryption_algo_ph2 : "");
    fprintf(m_racoon, "        authentication_algorithm %s;\n",
            ike.auth_algo_ph2 ? ike.auth_algo_ph2 : "");
    fputs("        compression_algorithm deflate;\n}\n\n", m_racoon);
}

// Writes the key or certificate path, the remote block with its proposal, and the sainfo blocks
// that go with it. The name is an address or the word "anonymous"; the latter adds the passive
// settings and gets a single sainfo block instead of one for each service.
void RacoonWriter::peer_section(int rule, Family family, const char* name) {
    const IpsecTemplate* sa = sa_template(rule);
    // True only with an SA template, which is what allows sa->verify to be read further down.
    bool certificate = sa && sa->certificate == 1;
    const IpsecKeyExchange& ike = key_exchange(rule);
    bool anonymous = !strcmp(name, "anonymous");
    if (certificate)
        fprintf(m_racoon, "path certificate \"%s\";\n\n", "/flash");
    else
        fprintf(m_racoon, "path pre_shared_key \"%s\";\n\n", "/etc/psk.txt");
    fprintf(m_racoon, "remote %s {\n", name);
    fprintf(m_racoon, "        exchange_mode %s;\n", ike.modes ? ike.modes : "");
    if (anonymous) fputs("        generate_policy on;\n        passive on;\n", m_racoon);
    if (atoi(ike.lifetime_ph1 ? ike.lifetime_ph1 : "") >= LIFETIME_MINIMUM)
        fprintf(m_racoon, "        lifetime time %s sec;\n", ike.lifetime_ph1);
    if (certificate) {
        fputs("        certificate_type x509 \"cert_srv.pem\" \"cert_pkey.pem\";\n", m_racoon);
        fprintf(m_racoon, "        verify_cert %s;\n", sa->verify ? "on" : "off");
        fputs("        my_identifier asn1dn;\n        peers_identifier asn1dn;\n", m_racoon);
    }
    fputs("        proposal {\n", m_racoon);
    fprintf(m_racoon, "                encryption_algorithm %s;\n",
            table_word(PHASE1_CIPHERS, ike.encryption_algo_ph1));
    fprintf(m_racoon, "                hash_algorithm %s;\n",
            table_word(PHASE1_HASHES, ike.hash_algo_ph1));
    fprintf(m_racoon, "                authentication_method %s;\n",
            certificate ? "rsasig" : "pre_shared_key");
    // Group numbers count from 1, unlike the cipher and hash numbers above, which index their
    // tables directly: group 2 is modp1024, cipher 2 is aes.
    fprintf(m_racoon, "                dh_group %s;\n", table_word(MODP_GROUPS, ike.dh_group - 1));
    fputs("        }\n}\n\n", m_racoon);

    if (anonymous) {
        fputs("sainfo anonymous {\n", m_racoon);
        phase2_body(ike);
        return;
    }
    const char* local = local_text(rule, family);
    const char* remote = remote_text(rule, family);
    for_each_service(rule, [&](const IpsecService& service) {
        if (service.port < 0) {
            for (const LogicalPrinterParams& printer : param_block.lp) {
                fprintf(m_racoon, "sainfo address %s [%d] 6 address %s 6 {\n", local,
                        printer.tcp_port, remote);
                phase2_body(ike);
            }
            // Ends the visit of this service only; the remaining services are still written.
            return;
        }
        fprintf(m_racoon, "sainfo address %s", local);
        if (service.port > 0) fprintf(m_racoon, "[%d]", service.port);
        if (service.protocol > 0)
            fprintf(m_racoon, " %d address %s %d {\n", service.protocol, remote, service.protocol);
        else
            fprintf(m_racoon, " any address %s any {\n", remote);
        phase2_body(ike);
    });
}

void RacoonWriter::side(int rule, Family family) {
    std::string address = remote_text(rule, family);
    if (address.empty()) return;
    if (is_network(address.c_str(), family)) anonymous(rule, family);
    size_t slash = address.find('/');
    if (slash != std::string::npos) address.resize(slash);
    if (address == (family == Family::V4 ? "0.0.0.0" : "::")) {
        anonymous(rule, family);
        return;
    }
    peer_section(rule, family, address.c_str());
    const IpsecTemplate* sa = sa_template(rule);
    if (sa && sa->certificate == 0)
        fprintf(m_psk, "%s    %s\n", address.c_str(), sa->psk ? sa->psk : "");
}

} // namespace

int ipsec_rule_complete(int rule) {
    // The index is checked before rule_params uses it. Template numbers of 0 mean none chosen and
    // fail the range tests below.
    if (rule < 0 || rule >= IPSEC_RULE_COUNT) return 0;
    const IpsecRuleParams& params = rule_params(rule);
    if (params.iaddr_tmpl < 1 || params.iaddr_tmpl > IADDR_TMPL_COUNT) return 0;
    if (params.iserv_tmpl < 1 || params.iserv_tmpl > ISERV_TMPL_COUNT) return 0;
    if (params.action == ACTION_IPSEC && !sa_template(rule)) return 0;
    return 1;
}

void ipsec_setkey_conf_write(FILE* file, const char* path) {
    fprintf(file, "# setkey configuration file %s\n\n", path);
    // The flushes come first, so that loading the file replaces the policies in force instead of
    // adding to them.
    fputs("# Flush the SAD and SPD\nflush;\nspdflush;\n\n", file);
    SetkeyWriter writer(file);
    writer.bypasses();

    // Hosts first, so that their policies come before the networks that contain them.
    for (int rule = 0; rule < IPSEC_RULE_COUNT; ++rule) {
        if (!rule_params(rule).enabled) continue;
        if (!ipsec_rule_complete(rule)) {
            char key[32];
            // Rules are numbered from 1 in the settings: index 0 gives "ipsec_rule1_enabled".
            snprintf(key, sizeof key, "%s%d%s", "ipsec_rule", rule + 1, "_enabled");
            params_set(key, "off");
            continue;
        }
        for (Family family : {Family::V4, Family::V6}) {
            const char* remote = remote_text(rule, family);
            if (remote[0] && !is_network(remote, family)) writer.rule_lines(rule, family);
        }
    }
    bool keep_v4 = true;
    bool keep_v6 = true;
    for (int rule = 0; rule < IPSEC_RULE_COUNT; ++rule) {
        if (!rule_in_use(rule)) continue;
        bool discard = rule_params(rule).action == ACTION_DISCARD;
        const char* remote4 = remote_text(rule, Family::V4);
        if (discard && !strcmp(remote4, "0.0.0.0/0")) keep_v4 = false;
        if (remote4[0] && is_network(remote4, Family::V4)) writer.rule_lines(rule, Family::V4);
        const char* remote6 = remote_text(rule, Family::V6);
        if (discard && !strcmp(remote6, "::/0")) keep_v6 = false;
        if (remote6[0] && is_network(remote6, Family::V6)) writer.rule_lines(rule, Family::V6);
    }
    writer.defaults(keep_v4, keep_v6);
}

void ipsec_racoon_conf_write(FILE* racoon, FILE* psk, const char* path) {
    fprintf(racoon, "# racoon configuration file %s\n\n", path);
    RacoonWriter writer(racoon, psk);
    for (int rule = 0; rule < IPSEC_RULE_COUNT; ++rule) {
        // Rules that pass or discard need no key exchange. When no rule is left, the file holds
        // just its header line and the key file stays empty.
        if (!rule_in_use(rule) || rule_params(rule).action != ACTION_IPSEC) continue;
        writer.side(rule, Family::V4);
        writer.side(rule, Family::V6);
    }
}
