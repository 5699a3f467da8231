/*
 * Describes the stored parameters in a table built at compile time and fills the parameter block
 * with their defaults. A row ties a key to its type, limits, default text, flags and the offset of
 * its field; a row of a group stands for that field in every element of the group, and GROUPS
 * tells where the elements lie. A static object reads the product description and resets the
 * defaults before main. param_defaults_apply() stores the table's defaults first and lays
 * INDEXED_DEFAULTS over them. The table is constant, so the hidden state that can change at run
 * time is kept beside it in row_hidden.
 */
#include "core/param_table.h"

#include "core/param_internal.h"
#include "core/params.h"
#include "core/product_params.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

// constinit makes the compiler refuse an initialiser that would have to run at start-up. The block
// therefore has its initial contents before the first static constructor runs, and no later
// initialisation can wipe the defaults that StaticInit stores in it.
constinit ParamBlock param_block = {};
// All zero until something sets them, which makes edition_is_plain() return 1 at first. constinit
// serves the same purpose as for param_block: a flag set by a static constructor is not
// overwritten afterwards.
constinit uint8_t edition_flags[EDITION_FLAGS] = {};

namespace {

// Before main, in this order: the product description, then the edition flags and the
// defaults (params_init later derives hardware defaults from the product description).
// One initialiser beside the block it fills, so no other file's initialisation order
// matters: the block and the product record are constant-initialised before any code runs.
struct StaticInit {
    StaticInit() {
        product_params_read(&product);
        params_defaults_reset();
    }
};

// Each row's field is checked against its type when the table is compiled.
enum class FieldKind : uint8_t { None, Text, Byte, U16, U32, I32, Mac };

// Maps the C++ type of a field to its kind. The match is exact: a char array, a char* without
// const, a bool or an enum gives None, and fits() accepts None for section rows only. A field of
// an unsupported type therefore stops the build as soon as an ordinary row names it. The array
// type uint8_t[6] keeps its length here, so a byte array of another size is not taken for a MAC
// address.
template <typename T> consteval FieldKind kind_of() {
    if constexpr (std::is_same_v<T, const char*>)
        return FieldKind::Text;
    else if constexpr (std::is_same_v<T, uint8_t>)
        return FieldKind::Byte;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return FieldKind::U16;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return FieldKind::U32;
    else if constexpr (std::is_same_v<T, int32_t>)
        return FieldKind::I32;
    else if constexpr (std::is_same_v<T, uint8_t[6]>)
        return FieldKind::Mac;
    else
        return FieldKind::None;
}

// What FIELD learns about a member while the table is compiled. It carries both facts into row(),
// which checks the kind against the row's type and passes the offset on.
struct FieldRef {
    // Counted from the start of the record given to FIELD. For a key without a group that is
    // ParamBlock itself; for a group row it is one element of the group's array.
    uint32_t offset;
    // Needed for the check in row() alone; ParamDef does not keep it, so at run time the row's
    // type is what tells how wide the field is.
    FieldKind kind;
};

// Tells whether a row of this type may write to a field of this kind. The offset in the table
// carries no type, so a wrong pairing, such as a U32 row on a uint16_t field, would otherwise
// reach past the field into its neighbour. A new ParamType needs a case here before a row can use
// it.
consteval bool fits(ParamType type, FieldKind kind) {
    switch (type) {
    case ParamType::Text:
        return kind == FieldKind::Text;
    // These three types share one storage kind, so the check cannot tell them apart: an OnOff row
    // that names the field of a Mode row still compiles.
    case ParamType::PortNumber:
    case ParamType::OnOff:
    case ParamType::Mode:
        return kind == FieldKind::Byte;
    case ParamType::U16:
        return kind == FieldKind::U16;
    // Both are stored in a uint32_t. As with the byte types, only the width and signedness are
    // checked, not that an address row names an address field.
    case ParamType::HexU32:
    case ParamType::Ipv4:
        return kind == FieldKind::U32;
    case ParamType::I32:
        return kind == FieldKind::I32;
    case ParamType::Mac:
        return kind == FieldKind::Mac;
    // Titles have no field. SECTION and FIRST_SECTION pass None with offset 0, and a title that
    // was given a real field would be refused.
    case ParamType::Section:
    case ParamType::FirstSection:
        return kind == FieldKind::None;
    }
    // Reached by a type that has no case above. The refusal turns into a build error in row().
    return false;
}

// Not constexpr: reaching it while the table is compiled stops the build.
void field_type_does_not_match_row_type() {}

// Builds one table row. Being consteval, it runs in the compiler for each row, so the check costs
// nothing at run time and a bad row cannot get into the program. The limits are int64_t so that
// one pair of parameters can hold both a negative minimum such as -12 and the largest unsigned
// 32-bit value.
consteval ParamDef row(ParamGroup group, const char* name, ParamType type, int64_t minimum,
                       int64_t maximum, const char* default_text, uint32_t flags, FieldRef field) {
    // A constant expression may not call a function that is not constexpr. When the types do not
    // match, this call makes the evaluation fail, and the compiler's message points at the
    // function, whose name states the problem. When they match, the call is not evaluated and does
    // no harm.
    if (!fits(type, field.kind)) field_type_does_not_match_row_type();
    // The members are filled by position, in ParamDef's order, which differs from the order of the
    // parameters above: name comes before group, and flags and offset come before the limits.
    return ParamDef{name, group, type, flags, field.offset, minimum, maximum, default_text};
}

// Describes a member by its offset and kind. declval serves only to name the member inside
// decltype, so no record is created. decltype gives the declared type, which keeps a uint8_t[6] an
// array instead of turning it into a pointer. The member may be a path: for sntp_server.name the
// offset counts from the start of the block to the inner name, and the kind is that of name.
#define FIELD(Record, member)                                                                      \
    FieldRef {                                                                                     \
        uint32_t(offsetof(Record, member)),                                                        \
            kind_of<std::remove_cvref_t<decltype(std::declval<Record&>().member)>>()               \
    }

// One macro per group; the columns read like the table in the documentation:
// key, type, minimum, maximum, default, flags, field.
#define KEY(name, type, min, max, def, flags, member)                                              \
    row(ParamGroup::None, name, ParamType::type, min, max, def, flags, FIELD(ParamBlock, member))
// From here on the macros describe rows of groups. The row's name is only the part behind the
// index: "_pjl" stands for the keys made of the prefix "pp", an index and "_pjl". The offset lies
// within one PortParams, so reaching the field also takes the array's offset and the element size
// from GROUPS.
#define PP(name, type, min, max, def, flags, member)                                               \
    row(ParamGroup::Pp, name, ParamType::type, min, max, def, flags, FIELD(PortParams, member))
// One row serves each logical printer. A default that differs between them cannot be written in
// the row and goes into INDEXED_DEFAULTS, as the ports of lp2 to lp8 do.
#define LP(name, type, min, max, def, flags, member)                                               \
    row(ParamGroup::Lp, name, ParamType::type, min, max, def, flags,                               \
        FIELD(LogicalPrinterParams, member))
// For the keys with an index, such as ip1_sender. Keys like ip_addr and ip_mask share the letters
// but have no index; they are KEY rows with their fields directly in ParamBlock.
#define IP(name, type, min, max, def, flags, member)                                               \
    row(ParamGroup::Ip, name, ParamType::type, min, max, def, flags, FIELD(SenderParams, member))
// Only for the elements of the nf array. Keys such as nf_mail_addr1 and nf_smtp_port also begin
// with nf but carry no index behind it, so they are KEY rows.
#define NF(name, type, min, max, def, flags, member)                                               \
    row(ParamGroup::Nf, name, ParamType::type, min, max, def, flags, FIELD(NotifyParams, member))
// The ports and protocol switches of one entry. nat_local and nat_remote exist once and are KEY
// rows. The table leaves every entry at port 0 with both protocols off; INDEXED_DEFAULTS then
// fills the entries nat1 to nat13.
#define NAT(name, type, min, max, def, flags, member)                                              \
    row(ParamGroup::Nat, name, ParamType::type, min, max, def, flags, FIELD(NatParams, member))
// The prefix is "ipsec_rule", so the row "_action" belongs to keys such as ipsec_rule1_action,
// apart from the plain key ipsec_def_action.
#define RULE(name, type, min, max, def, flags, member)                                             \
    row(ParamGroup::IpsecRule, name, ParamType::type, min, max, def, flags,                        \
        FIELD(IpsecRuleParams, member))
// This group, ISERV, ISEC and IKE each have a row called "_name". The row's name alone does not
// identify the key there; the group is needed as well.
#define IADDR(name, type, min, max, def, flags, member)                                            \
    row(ParamGroup::IaddrTmpl, name, ParamType::type, min, max, def, flags,                        \
        FIELD(IpsecAddressTemplate, member))
// Rows of "iserv_tmpl". The field is looked up in IpsecServiceTemplate, so a member that only
// another template has fails to compile.
#define ISERV(name, type, min, max, def, flags, member)                                            \
    row(ParamGroup::IservTmpl, name, ParamType::type, min, max, def, flags,                        \
        FIELD(IpsecServiceTemplate, member))
// Despite the similar names, "ipsec_tmpl" here is the prefix of a group, while the row
// "_ipsec_tmpl" in the rule group is a number field of IpsecRuleParams.
#define ISEC(name, type, min, max, def, flags, member)                                             \
    row(ParamGroup::IpsecTmpl, name, ParamType::type, min, max, def, flags,                        \
        FIELD(IpsecTemplate, member))
// The prefix of these keys is "ipsec_key_exchange", as in ipsec_key_exchange1_name, not the
// macro's name.
#define IKE(name, type, min, max, def, flags, member)                                              \
    row(ParamGroup::IpsecKeyExchange, name, ParamType::type, min, max, def, flags,                 \
        FIELD(IpsecKeyExchange, member))
// A title takes a row of its own between the keys, with the text in the name column. It has no
// default text and no field, so code that walks the table for values must skip it, as
// param_defaults_apply() does. The flags let a title be hidden together with the keys below it.
#define SECTION(title, flags)                                                                      \
    row(ParamGroup::None, title, ParamType::Section, 0, 0, nullptr, flags,                         \
        FieldRef{0, FieldKind::None})
// The title at the top of the table, with a type of its own. It takes no flags, so
// param_hidden_reset() leaves it visible.
#define FIRST_SECTION(title)                                                                       \
    row(ParamGroup::None, title, ParamType::FirstSection, 0, 0, nullptr, 0,                        \
        FieldRef{0, FieldKind::None})

// Short names for the flags, to keep the table's columns narrow. They are bit masks joined with |,
// and NONE marks a row that has no flag.
constexpr uint32_t NONE = 0;
constexpr uint32_t NOW = PF_NOW;
constexpr uint32_t HFILE = PF_HIDDEN_FILE;
// Only the state a row starts with. param_hidden_reset() copies it to row_hidden, and param_hide()
// and param_unhide() change that copy, so current visibility has to be asked from
// param_is_hidden() and not read from the flags.
constexpr uint32_t HIDDEN = PF_HIDDEN;
constexpr uint32_t SECRET = PF_SECRET;
// PAR and SER appear on printer port rows only, for instance PAR on "_strobe" and SER on
// "_baudrate". A port row with neither, such as "_pjl", is not tied to one kind of port.
constexpr uint32_t PAR = PF_PARALLEL;
constexpr uint32_t SER = PF_SERIAL;

// int64_t like the limits in row(), so the value passes through without a conversion.
constexpr int64_t U16_MAX = 65535;
// 4294967295. Held in a signed 32-bit type it would become -1 and lie below the minimum of 0 in
// rows such as hp_ens.
constexpr int64_t U32_MAX = 0xffffffff;

} // namespace

// The table. Types with their own syntax (on/off, port number, IPv4, MAC) have no length
// range (0, 0). ipsec_tmplN_psk and lrs_key are keys, so they are secret as well.
// clang-format off
constexpr ParamDef param_table[PARAM_ROWS] = {
    FIRST_SECTION("# General Parameters"),
    KEY("info_txt",          Text,   0, 64,      "",        NOW,                 info_txt),
    KEY("info_url",          Text,   0, 64,      "",        NOW,                 info_url),
    KEY("group",             Text,   0, 255,     "",        NOW | HFILE,         group),
    KEY("language",          Text,   2, 2,       "en",      NOW,                 language),
    KEY("sp_mode",           Mode,   4, 10,      "Auto",    NOW | HIDDEN,        sp_mode),
    KEY("hp_jetadmin",       OnOff,  0, 0,       "off",     NONE,                hp_jetadmin),
    KEY("hp_httpd",          OnOff,  0, 0,       "off",     NOW | HIDDEN,        hp_httpd),
    KEY("hp_ens",            HexU32, 0x0, U32_MAX, "00000003", NOW | HFILE,      hp_ens),
    KEY("idelay",            U16,    0, U16_MAX, "120",     HFILE,               idelay),
    KEY("epson_monitor",     OnOff,  0, 0,       "off",     NOW | HIDDEN,        epson_monitor),
    KEY("enpcCache",         OnOff,  0, 0,       "off",     NOW | HFILE | HIDDEN, enpcCache),
    KEY("tp_port",           U16,    0, U16_MAX, "4000",    NOW,                 tp_port),
    KEY("tp_bandwidth",      OnOff,  0, 0,       "off",     NOW,                 tp_bandwidth),
    KEY("tp_bandwidthval",   I32,    1600, 1000000, "256000", NOW,               tp_bandwidthval),
    KEY("zebra_port",        U16,    4201, 4242, "4201",    NOW | HFILE,         zebra_port),
    KEY("kuio_dma",          OnOff,  0, 0,       "on",      HFILE | HIDDEN,      kuio_dma),
    KEY("kuio_sreport",      OnOff,  0, 0,       "on",      HFILE | HIDDEN,      kuio_sreport),
    KEY("lp_redirect",       OnOff,  0, 0,       "on",      NOW | HFILE,         lp_redirect),
    KEY("job_rcvtmout",      U16,    0, U16_MAX, "0",       NOW,                 job_rcvtmout),
    KEY("eth_conf",          U16,    0, 6,       "0",       HIDDEN,              eth_conf),

    SECTION("# Token Ring Parameters", HIDDEN),
    KEY("tr_etr",            OnOff,  0, 0,       "off",     HIDDEN,              tr_etr),
    KEY("tr_sri",            OnOff,  0, 0,       "off",     HIDDEN,              tr_sri),
    KEY("tr_laa",            Mac,    0, 0,       "00:00:00:00:00:00", HIDDEN,    tr_laa),

    SECTION("# Wireless Parameters", HIDDEN),
    KEY("wifi_mode",         U16,    1, 4,       "4",       NOW | HIDDEN,        wifi_mode),
    KEY("wifi_name",         Text,   0, 32,      "",        NOW | HIDDEN,        wifi_name),
    KEY("wifi_encrypt",      U16,    0, 10,      "0",       NOW | HIDDEN,        wifi_encrypt),
    KEY("wifi_keyid",        U16,    1, 4,       "1",       NOW | HIDDEN,        wifi_keyid),
    KEY("wifi_wepkey1",      Text,   0, 28,      "",        NOW | HIDDEN | SECRET, wifi_wepkey1),
    KEY("wifi_wepkey2",      Text,   0, 28,      "",        NOW | HIDDEN | SECRET, wifi_wepkey2),
    KEY("wifi_wepkey3",      Text,   0, 28,      "",        NOW | HIDDEN | SECRET, wifi_wepkey3),
    KEY("wifi_wepkey4",      Text,   0, 28,      "",        NOW | HIDDEN | SECRET, wifi_wepkey4),
    KEY("wifi_psk",          Text,   0, 64,      "",        NOW | HIDDEN | SECRET, wifi_psk),
    KEY("wifi_roaming",      OnOff,  0, 0,       "off",     NOW | HIDDEN,        wifi_roaming),
    KEY("wifi_dbm2roam",     U16,    0, 100,     "65",      NOW | HIDDEN,        wifi_dbm2roam),

    SECTION("# Printer Port Parameters", NONE),
    PP("_1284_4",            OnOff,  0, 0,       "on",      HIDDEN,              ieee1284_4),
    PP("_pjl",               OnOff,  0, 0,       "off",     HIDDEN,              pjl),
    PP("_ecp",               OnOff,  0, 0,       "off",     HIDDEN | PAR,        ecp),
    PP("_rev_imm",           OnOff,  0, 0,       "off",     HFILE | HIDDEN,      rev_imm),
    PP("_compat_poll",       U16,    0, 1000,    "10",      HFILE | HIDDEN | PAR, compat_poll),
    PP("_wq_limit",          U16,    0, 64,      "0",       HFILE | HIDDEN | PAR, wq_limit),
    PP("_rq_limit",          U16,    0, 64,      "0",       HFILE | HIDDEN | PAR, rq_limit),
    PP("_strobe",            U16,    20, 10000,  "1640",    HFILE | HIDDEN | PAR, strobe),
    PP("_sethold",           U16,    20, 10000,  "2400",    HFILE | HIDDEN | PAR, sethold),
    PP("_panel",             OnOff,  0, 0,       "off",     HIDDEN,              panel),
    PP("_rdzv_name",         Text,   0, 63,      "",        NOW,                 rdzv_name),
    PP("_baudrate",          I32,    150, 115200, "9600",   NOW | HIDDEN | SER,  baudrate),
    PP("_parity",            Text,   1, 32,      "none",    NOW | HIDDEN | SER,  parity),
    PP("_databits",          U16,    5, 8,       "8",       NOW | HIDDEN | SER,  databits),
    PP("_stopbits",          U16,    1, 2,       "1",       NOW | HIDDEN | SER,  stopbits),
    PP("_flowcontrol",       Text,   0, 32,      "xon",     NOW | HIDDEN | SER,  flowcontrol),
    PP("_fifolevel",         U16,    0, 14,      "0",       NOW | HFILE | HIDDEN | SER, fifolevel),
    PP("_critical_error",    HexU32, 0x0, 0xffff, "0000c301", HFILE | HIDDEN | PAR, critical_error),
    PP("_port_mode",         U16,    0, 3,       "0",       HIDDEN,              port_mode),

    SECTION("# TCP/IP Parameters", NONE),
    KEY("ip_addr",           Ipv4,   0, 0,       "0.0.0.0", NONE,                ip_addr),
    KEY("ip_mask",           Ipv4,   0, 0,       "0.0.0.0", NONE,                ip_mask),
    KEY("ip_gate",           Ipv4,   0, 0,       "0.0.0.0", NOW,                 ip_gate),
    KEY("ip_dhcp",           OnOff,  0, 0,       "on",      NOW,                 ip_dhcp),
    KEY("ip_bootp",          OnOff,  0, 0,       "on",      NOW,                 ip_bootp),
    KEY("ip_set_by",         U16,    0, 16,      "0",       NOW,                 ip_set_by),
    KEY("ip_auto_gate",      OnOff,  0, 0,       "off",     NOW,                 ip_auto_gate),
    KEY("ip_zconf",          OnOff,  0, 0,       "on",      NOW,                 ip_zconf),
    KEY("ip_bootp_addr",     Ipv4,   0, 0,       "0.0.0.0", NOW | HFILE,         ip_bootp_addr),
    KEY("tcp_mss",           U16,    0, 1460,    "1460",    NOW | HFILE,         tcp_mss),
    KEY("ipv6",              OnOff,  0, 0,       "off",     NOW | HIDDEN,        ipv6),
    KEY("ipv6_addr",         Text,   2, 40,      "::",      NOW | HIDDEN,        ipv6_addr),
    KEY("ipv6_plen",         U16,    0, 64,      "64",      NOW | HIDDEN,        ipv6_plen),
    KEY("ipv6_gate",         Text,   2, 40,      "::",      NOW | HIDDEN,        ipv6_gate),
    KEY("ipv6_auto",         OnOff,  0, 0,       "on",      NOW | HIDDEN,        ipv6_auto),
    KEY("sys_name",          Text,   0, 64,      "",        NOW,                 sys_name),
    KEY("sys_descr",         Text,   0, 128,     "",        NOW,                 sys_descr),
    KEY("sys_contact",       Text,   0, 64,      "",        NOW,                 sys_contact),
    KEY("sys_location",      Text,   0, 64,      "",        NOW,                 sys_location),

    SECTION("# IPsec Parameters", HIDDEN),
    KEY("ipsec",             OnOff,  0, 0,       "off",     NOW | HIDDEN,        ipsec),
    KEY("ipsec_testmode",    OnOff,  0, 0,       "on",      NOW | HIDDEN,        ipsec_testmode),
    KEY("ipsec_config",      U16,    0, 1,       "1",       NOW | HIDDEN,        ipsec_config),
    KEY("ipsec_dhcp",        OnOff,  0, 0,       "off",     NOW | HIDDEN,        ipsec_dhcp),
    KEY("ipsec_netbios",     OnOff,  0, 0,       "off",     NOW | HIDDEN,        ipsec_netbios),
    KEY("ipsec_bonjour",     OnOff,  0, 0,       "off",     NOW | HIDDEN,        ipsec_bonjour),
    KEY("ipsec_slp",         OnOff,  0, 0,       "off",     NOW | HIDDEN,        ipsec_slp),
    KEY("ipsec_ftp",         OnOff,  0, 0,       "off",     NOW | HIDDEN,        ipsec_ftp),
    KEY("ipsec_def_action",  U16,    0, 1,       "0",       NOW | HIDDEN,        ipsec_def_action),
    RULE("_enabled",         OnOff,  0, 0,       "off",     NOW | HIDDEN,        enabled),
    RULE("_iaddr_tmpl",      U16,    0, 8,       "0",       NOW | HIDDEN,        iaddr_tmpl),
    RULE("_iserv_tmpl",      U16,    0, 4,       "0",       NOW | HIDDEN,        iserv_tmpl),
    RULE("_ipsec_tmpl",      U16,    0, 4,       "0",       NOW | HIDDEN,        ipsec_tmpl),
    RULE("_action",          U16,    0, 2,       "2",       NOW | HIDDEN,        action),
    IADDR("_name",           Text,   0, 64,      "",        NOW | HIDDEN,        name),
    IADDR("_ip_remote",      Text,   0, 18,      "",        NOW | HIDDEN,        ip_remote),
    IADDR("_ip6_local",      Text,   0, 44,      "",        NOW | HIDDEN,        ip6_local),
    IADDR("_ip6_remote",     Text,   0, 44,      "",        NOW | HIDDEN,        ip6_remote),
    ISERV("_name",           Text,   0, 16,      "",        NOW | HIDDEN,        name),
    ISERV("_services",       Text,   0, 128,     "",        NOW | HIDDEN,        services),
    ISEC("_name",            Text,   0, 16,      "",        NOW | HIDDEN,        name),
    ISEC("_certificate",     U16,    0, 1,       "1",       NOW | HIDDEN,        certificate),
    ISEC("_verify",          OnOff,  0, 0,       "off",     NOW | HIDDEN,        verify),
    ISEC("_psk",             Text,   0, 16,      "",        NOW | HIDDEN | SECRET, psk),
    ISEC("_key_exchange",    U16,    0, 4,       "0",       NOW | HIDDEN,        key_exchange),
    IKE("_name",             Text,   0, 16,      "",        NOW | HIDDEN,        name),
    IKE("_modes",            Text,   0, 128,     "main",    NOW | HIDDEN,        modes),
    IKE("_dh_group",         U16,    1, 8,       "2",       NOW | HIDDEN,        dh_group),
    IKE("_encryption_algo_ph1", U16, 0, 2,       "1",       NOW | HIDDEN,        encryption_algo_ph1),
    IKE("_hash_algo_ph1",    U16,    0, 1,       "1",       NOW | HIDDEN,        hash_algo_ph1),
    IKE("_lifetime_ph1",     Text,   0, 10,      "",        NOW | HIDDEN,        lifetime_ph1),
    IKE("_encapsulation_mode", U16,  0, 1,       "0",       NOW | HIDDEN,        encapsulation_mode),
    IKE("_pfs_group",        U16,    0, 8,       "1",       NOW | HIDDEN,        pfs_group),
    IKE("_encryption_algo_ph2", Text, 0, 128,    "aes",     NOW | HIDDEN,        encryption_algo_ph2),
    IKE("_auth_algo_ph2",    Text,   0, 128,     "hmac_sha1", NOW | HIDDEN,      auth_algo_ph2),
    IKE("_with_ah",          OnOff,  0, 0,       "off",     NOW | HIDDEN,        with_ah),
    IKE("_lifetime_ph2",     Text,   0, 10,      "",        NOW | HIDDEN,        lifetime_ph2),
    KEY("nat_local",         Ipv4,   0, 0,       "192.168.156.156", HFILE | HIDDEN, nat_local),
    KEY("nat_remote",        Ipv4,   0, 0,       "192.168.156.157", HFILE | HIDDEN, nat_remote),
    KEY("http_port",         U16,    0, U16_MAX, "80",      HFILE | HIDDEN,      http_port),
    NAT("_src",              U16,    0, U16_MAX, "0",       HFILE | HIDDEN,      src),
    NAT("_dst",              U16,    0, U16_MAX, "0",       HFILE | HIDDEN,      dst),
    NAT("_tcp",              OnOff,  0, 0,       "off",     HFILE | HIDDEN,      tcp),
    NAT("_udp",              OnOff,  0, 0,       "off",     HFILE | HIDDEN,      udp),

    SECTION("# Bonjour Parameter", NONE),
    KEY("bonjour",           OnOff,  0, 0,       "on",      NONE,                bonjour),

    SECTION("# DNS Parameters", NONE),
    KEY("dns",               OnOff,  0, 0,       "on",      NONE,                dns),
    KEY("dns_domain",        Text,   0, 255,     "",        NOW,                 dns_domain),
    KEY("dns_primary",       Ipv4,   0, 0,       "0.0.0.0", NOW,                 dns_primary),
    KEY("dns_secondary",     Ipv4,   0, 0,       "0.0.0.0", NOW,                 dns_secondary),

    SECTION("# SNTP Parameters", NONE),
    KEY("sntp",              OnOff,  0, 0,       "on",      NONE,                sntp),
    KEY("sntp_server",       Text,   0, 255,     "pool.ntp.org", NOW,            sntp_server.name),
    KEY("time_zone",         Text,   0, 64,      "",        NOW,                 time_zone),
    KEY("sntp_tzone",        I32,    -12, 12,    "0",       NOW | HFILE,         sntp_tzone),
    KEY("sntp_update",       HexU32, 0x40, 0x400, "00000400", NOW | HFILE,       sntp_update),

    SECTION("# Notification Parameters", NONE),
    NF("_mail_mask1",        U16,    0, U16_MAX, "0",       NOW,                 mail_mask1),
    NF("_mail_mask2",        U16,    0, U16_MAX, "0",       NOW,                 mail_mask2),
    NF("_mail_list1",        Text,   0, 64,      "",        NOW,                 mail_list1),
    NF("_mail_list2",        Text,   0, 64,      "",        NOW,                 mail_list2),
    KEY("nf_mail_addr1",     Text,   0, 128,     "",        NOW,                 nf_mail_addr1),
    KEY("nf_mail_addr2",     Text,   0, 128,     "",        NOW,                 nf_mail_addr2),
    KEY("nf_mail_pr1",       OnOff,  0, 0,       "off",     NOW,                 nf_mail_pr1),
    KEY("nf_mail_pr2",       OnOff,  0, 0,       "off",     NOW,                 nf_mail_pr2),
    KEY("nf_mAccHist1",      OnOff,  0, 0,       "off",     NOW,                 nf_mAccHist1),
    KEY("nf_mAccHist2",      OnOff,  0, 0,       "off",     NOW,                 nf_mAccHist2),
    KEY("nf_mAccHistTime1",  U16,    0, 744,     "0",       NOW,                 nf_mAccHistTime1),
    KEY("nf_mAccHistTime2",  U16,    0, 744,     "0",       NOW,                 nf_mAccHistTime2),
    KEY("nf_mAccHistCnt1",   U16,    1, 60,      "60",      NOW,                 nf_mAccHistCnt1),
    KEY("nf_mAccHistCnt2",   U16,    1, 60,      "60",      NOW,                 nf_mAccHistCnt2),
    NF("_mAccPCnt1",         OnOff,  0, 0,       "off",     NOW,                 mAccPCnt1),
    NF("_mAccPCnt2",         OnOff,  0, 0,       "off",     NOW,                 mAccPCnt2),
    NF("_mAccPCntTime1",     U16,    0, 744,     "0",       NOW,                 mAccPCntTime1),
    NF("_mAccPCntTime2",     U16,    0, 744,     "0",       NOW,                 mAccPCntTime2),
    NF("_mAccPCntCnt1",      U16,    0, U16_MAX, "0",       NOW,                 mAccPCntCnt1),
    NF("_mAccPCntCnt2",      U16,    0, U16_MAX, "0",       NOW,                 mAccPCntCnt2),
    NF("_mAccPCntIdx1",      U16,    0, U16_MAX, "0",       NOW,                 mAccPCntIdx1),
    NF("_mAccPCntIdx2",      U16,    0, U16_MAX, "0",       NOW,                 mAccPCntIdx2),
    NF("_trap_mask1",        U16,    0, U16_MAX, "0",       NOW,                 trap_mask1),
    NF("_trap_mask2",        U16,    0, U16_MAX, "0",       NOW,                 trap_mask2),
    NF("_trap_list1",        Text,   0, 64,      "",        NOW,                 trap_list1),
    NF("_trap_list2",        Text,   0, 64,      "",        NOW,                 trap_list2),
    KEY("nf_trap_ip1",       Text,   0, 255,     "",        NOW,                 nf_trap_ip1.name),
    KEY("nf_trap_ip2",       Text,   0, 255,     "",        NOW,                 nf_trap_ip2.name),
    KEY("nf_trap_com1",      Text,   0, 16,      "",        NOW,                 nf_trap_com1),
    KEY("nf_trap_com2",      Text,   0, 16,      "",        NOW,                 nf_trap_com2),
    KEY("nf_trap_aut1",      OnOff,  0, 0,       "off",     NOW,                 nf_trap_aut1),
    KEY("nf_trap_aut2",      OnOff,  0, 0,       "off",     NOW,                 nf_trap_aut2),
    KEY("nf_trap_pr1",       OnOff,  0, 0,       "off",     NOW,                 nf_trap_pr1),
    KEY("nf_trap_pr2",       OnOff,  0, 0,       "off",     NOW,                 nf_trap_pr2),

    SECTION("# SMTP Parameters", NONE),
    KEY("nf_smtp_srv",       Text,   0, 128,     "",        NOW,                 nf_smtp_srv.name),
    KEY("nf_smtp_port",      U16,    0, U16_MAX, "25",      NOW,                 nf_smtp_port),
    KEY("nf_smtp_user",      Text,   0, 128,     "",        NOW,                 nf_smtp_user),
    KEY("nf_smtp_pwd",       Text,   0, 128,     "",        NOW | SECRET,        nf_smtp_pwd),
    KEY("nf_smtp_sndr",      Text,   0, 128,     "",        NOW,                 nf_smtp_sndr),
    KEY("nf_smtp_ssl",       OnOff,  0, 0,       "off",     NOW,                 nf_smtp_ssl),
    KEY("nf_smtp_asp3",      OnOff,  0, 0,       "off",     NOW,                 nf_smtp_asp3),
    KEY("nf_smtp_sign",      Text,   0, 128,     "",        NOW,                 nf_smtp_sign),

    SECTION("# POP3 Parameters", NONE),
    KEY("nf_pop3",           OnOff,  0, 0,       "off",     NOW,                 nf_pop3),
    KEY("nf_pop3_poll",      U16,    1, 10080,   "1",       NOW,                 nf_pop3_poll),
    KEY("nf_pop3_srv",       Text,   0, 128,     "",        NOW,                 nf_pop3_srv.name),
    KEY("nf_pop3_port",      U16,    0, U16_MAX, "110",     NOW,                 nf_pop3_port),
    KEY("nf_pop3_user",      Text,   0, 128,     "",        NOW,                 nf_pop3_user),
    KEY("nf_pop3_passwd",    Text,   0, 128,     "",        NOW | SECRET,        nf_pop3_passwd),
    KEY("nf_pop3_secure",    U16,    0, 2,       "0",       NOW,                 nf_pop3_secure),
    KEY("nf_pop3_mdel",      OnOff,  0, 0,       "on",      NOW,                 nf_pop3_mdel),
    KEY("nf_pop3_limit",     U16,    0, U16_MAX, "0",       NOW,                 nf_pop3_limit),

    SECTION("# Protection Parameters", NONE),
    KEY("passwd",            Text,   0, 16,      "",        NOW | SECRET,        passwd),
    KEY("access_control",    OnOff,  0, 0,       "off",     NOW,                 access_control),
    KEY("read_community2",   Text,   0, 16,      "quorbest", NOW | SECRET,       read_community2),
    IP("_sender",            Text,   0, 255,     "",        NONE,                sender),
    KEY("http",              OnOff,  0, 0,       "on",      NOW,                 http),
    KEY("loo_print_file",    Text,   0, 128,     "",        NOW,                 loo_print_file),

    SECTION("# EAP Authentication Parameters", NONE),
    KEY("eap_auth_type",     U16,    1, 7,       "1",       NONE,                eap_auth_type),
    KEY("eap_auth_name",     Text,   0, 64,      "",        NOW,                 eap_auth_name),
    KEY("eap_auth_pwd",      Text,   0, 64,      "",        NOW | SECRET,        eap_auth_pwd),
    KEY("eap_auth_anonymous_name", Text, 0, 64,  "",        NOW,                 eap_auth_anonymous_name),
    KEY("eap_auth_inner",    U16,    0, 10,      "0",       NONE,                eap_auth_inner),
    KEY("eap_auth_opt",      U16,    0, 10,      "0",       NONE,                eap_auth_opt),
    KEY("eap_auth_wpa_addon", Text,  0, 255,     "",        HFILE,               eap_auth_wpa_addon),

    SECTION("# Dynamic Update Parameters", NONE),
    KEY("dyn_update",        OnOff,  0, 0,       "off",     NONE,                dyn_update),
    KEY("dyn_update_url",    Text,   0, 255,     "",        NONE,                dyn_update_url),
    KEY("dyn_proxy",         OnOff,  0, 0,       "off",     NONE,                dyn_proxy),
    KEY("dyn_proxy_url",     Text,   0, 255,     "",        NONE,                dyn_proxy_url),
    KEY("dyn_ftp_passwd",    Text,   0, 128,     "",        HFILE,               dyn_ftp_passwd),
    KEY("monitor_job",       OnOff,  0, 0,       "off",     HFILE,               monitor_job),
    KEY("monitor_host",      Text,   0, 255,     "",        HFILE,               monitor_host.name),
    KEY("monitor_port",      U16,    0, U16_MAX, "11000",   HFILE,               monitor_port),
    KEY("fake_printer",      OnOff,  0, 0,       "off",     HFILE,               fake_printer),

    SECTION("# Logical Printer Parameters", NONE),
    LP("_prt_port",          PortNumber, 0, 0,   "1",       NOW | HIDDEN,        prt_port),
    LP("_tcp_port",          U16,    0, U16_MAX, "9100",    NOW,                 tcp_port),
    LP("_mode",              Mode,   5, 10,      "ASCII",   NOW | HIDDEN,        mode),
    LP("_job_start",         Text,   0, 256,     "",        NOW,                 job_start),
    LP("_job_end",           Text,   0, 256,     "",        NOW,                 job_end),
    LP("_search",            Text,   0, 256,     "",        NOW,                 search),
    LP("_replace",           Text,   0, 256,     "",        NOW,                 replace),
    LP("_crlf",              OnOff,  0, 0,       "off",     NOW,                 crlf),
    LP("_banner",            OnOff,  0, 0,       "off",     NOW,                 banner),
    LP("_ascii_ps",          OnOff,  0, 0,       "off",     NOW,                 ascii_ps),
    LP("_hexdump",           OnOff,  0, 0,       "off",     NOW,                 hexdump),
    LP("_binary_ps",         OnOff,  0, 0,       "off",     NOW,                 binary_ps),
    LP("_prt_name",          Text,   0, 32,      "",        NOW,                 prt_name),
    LP("_prt_class",         Text,   0, 7,       "",        NOW,                 prt_class),
    LP("_prt_driver",        Text,   0, 64,      "",        NOW,                 prt_driver),
    KEY("debug_flags",       HexU32, 0x0, U32_MAX, "00000001", NOW | HFILE,      debug_flags),
    KEY("dch2p_qlimit",      HexU32, 0x0, 0x400000, "00000000", NOW | HFILE | HIDDEN, dch2p_qlimit),
    KEY("cch2p_qlimit",      HexU32, 0x0, 0x100000, "00000000", NOW | HFILE | HIDDEN, cch2p_qlimit),
    KEY("ccp2h_qlimit",      HexU32, 0x0, 0x100000, "00000000", NOW | HFILE | HIDDEN, ccp2h_qlimit),
    KEY("mse_timeout",       U16,    0, U16_MAX, "90",      NOW | HFILE | HIDDEN, mse_timeout),
    KEY("mcr_setup",         U16,    0, U16_MAX, "1",       NOW | HFILE,         mcr_setup),

    SECTION("# LRS Parameters", HIDDEN),
    KEY("lrs_key",           Text,   0, 256,     " ",       NOW | HIDDEN | SECRET, lrs_key),
    KEY("lrs_type",          U16,    16, 32,     "16",      NOW | HIDDEN,        lrs_type),
    KEY("lrs_port",          U16,    0, U16_MAX, "9111",    NOW | HIDDEN,        lrs_port),
    KEY("lrs_install_key",   OnOff,  0, 0,       "on",      NOW | HIDDEN,        lrs_install_key),
    KEY("lrs_change_key",    OnOff,  0, 0,       "on",      NOW | HIDDEN,        lrs_change_key),
    KEY("lrs_printer_port",  U16,    0, 7,       "0",       NOW | HIDDEN,        lrs_printer_port),
};

namespace {

// Defaults that differ by index (the table's default holds for every other index).
struct IndexedDefault {
    // The complete key with prefix and index, such as "nat12_udp", because param_lookup_any() is
    // given this text. This differs from the table, where the row is called "_udp".
    const char* name;
    // Text in the syntax of the row's type, since it goes through the same conversion as the
    // table's defaults: "on" for a switch, digits for a port. It has to outlive the block's use of
    // it, which a string literal does.
    const char* value;
};

// Only the exceptions are listed. Take the logical printer ports: the row gives every printer
// 9100, the entries change lp2 to lp8 to 9101 up to 9107, and lp1 keeps 9100. An entry whose name
// finds no key is passed over without a message, so a misspelt name shows only as a missing
// default.
constexpr IndexedDefault INDEXED_DEFAULTS[] = {
    {"iaddr_tmpl1_name", "All IP addresses"},   {"iaddr_tmpl1_ip_remote", "0.0.0.0/0"},
    {"iaddr_tmpl1_ip6_local", "::/0"},          {"iaddr_tmpl1_ip6_remote", "::/0"},
    {"iaddr_tmpl2_name", "All IPv4 addresses"}, {"iaddr_tmpl2_ip_remote", "0.0.0.0/0"},
    {"iaddr_tmpl3_name", "All IPv6 addresses"}, {"iaddr_tmpl3_ip6_local", "::/0"},
    {"iaddr_tmpl3_ip6_remote", "::/0"},
    {"iserv_tmpl1_name", "All services"},       {"iserv_tmpl1_services", "ALL"},
    {"ipsec_key_exchange1_name", "IKE Default"},
    {"ipsec_key_exchange1_pfs_group", "0"},
    {"ipsec_key_exchange1_encryption_algo_ph2", "3des,des,aes"},
    {"ipsec_key_exchange1_auth_algo_ph2", "hmac_md5,hmac_sha1"},
    {"nat1_src", "80"},    {"nat1_dst", "80"},    {"nat1_tcp", "on"},
    {"nat2_src", "23"},    {"nat2_dst", "23"},    {"nat2_tcp", "on"},
    {"nat3_src", "1063"},  {"nat3_dst", "1063"},  {"nat3_tcp", "on"},
    {"nat4_src", "37100"}, {"nat4_dst", "37100"}, {"nat4_tcp", "on"},
    {"nat5_src", "37101"}, {"nat5_dst", "37101"}, {"nat5_tcp", "on"},
    {"nat6_src", "37450"}, {"nat6_dst", "37450"}, {"nat6_tcp", "on"},
    {"nat7_src", "37169"}, {"nat7_dst", "37169"}, {"nat7_tcp", "on"},
    {"nat8_src", "46490"}, {"nat8_dst", "46490"}, {"nat8_tcp", "on"},
    {"nat9_src", "37096"}, {"nat9_dst", "37096"}, {"nat9_tcp", "on"},
    {"nat10_src", "37010"}, {"nat10_dst", "37010"}, {"nat10_tcp", "on"},
    {"nat11_src", "37011"}, {"nat11_dst", "37011"}, {"nat11_tcp", "on"},
    {"nat12_src", "49124"}, {"nat12_dst", "49124"}, {"nat12_tcp", "on"}, {"nat12_udp", "on"},
    {"nat13_src", "49125"}, {"nat13_dst", "49125"}, {"nat13_tcp", "on"}, {"nat13_udp", "on"},
    {"ip1_sender", "*"},
    {"lp2_tcp_port", "9101"}, {"lp3_tcp_port", "9102"}, {"lp4_tcp_port", "9103"},
    {"lp5_tcp_port", "9104"}, {"lp6_tcp_port", "9105"}, {"lp7_tcp_port", "9106"},
    {"lp8_tcp_port", "9107"},
    {"lp2_crlf", "on"}, {"lp3_ascii_ps", "on"}, {"lp4_banner", "on"}, {"lp5_hexdump", "on"},
};
// clang-format on

constexpr ParamGroupInfo GROUPS[] = {
    {"", 1, 0, 0},
    {"pp", PP_COUNT, offsetof(ParamBlock, pp), sizeof(PortParams)},
    {"lp", LP_COUNT, offsetof(ParamBlock, lp), sizeof(LogicalPrinterParams)},
    {"ip", IP_COUNT, offsetof(ParamBlock, ip), sizeof(SenderParams)},
    {"nf", NF_COUNT, offsetof(ParamBlock, nf), sizeof(NotifyParams)},
    {"nat", NAT_COUNT, offsetof(ParamBlock, nat), sizeof(NatParams)},
    {"ipsec_rule", IPSEC_RULE_COUNT, offsetof(ParamBlock, ipsec_rule), sizeof(IpsecRuleParams)},
    {"iaddr_tmpl", IADDR_TMPL_COUNT, offsetof(ParamBlock, iaddr_tmpl),
     sizeof(IpsecAddressTemplate)},
    {"iserv_tmpl", ISERV_TMPL_COUNT, offsetof(ParamBlock, iserv_tmpl),
     sizeof(IpsecServiceTemplate)},
    {"ipsec_tmpl", IPSEC_TMPL_COUNT, offsetof(ParamBlock, ipsec_tmpl), sizeof(IpsecTemplate)},
    {"ipsec_key_exchange", IPSEC_KEY_EXCHANGE_COUNT, offsetof(ParamBlock, ipsec_key_exchange),
     sizeof(IpsecKeyExchange)},
};

// The hidden flag in effect for each row; hardware set-up changes it at start.
bool row_hidden[PARAM_ROWS];

// Has no data; it is defined for what its constructor does. Within one file dynamic initialisation
// follows the order of definition, and the table, GROUPS and INDEXED_DEFAULTS are constants, so
// they are ready when the constructor runs. row_hidden is zero by then and needs no initialiser of
// its own.
StaticInit static_init;

// Adds up the comparisons, each of which counts as 0 or 1. It is consteval because it serves only
// the checks below.
consteval int count_rows(ParamType type) {
    int count = 0;
    for (const ParamDef& row : param_table)
        count += row.type == type;
    return count;
}
// One first title and sixteen others. Adding or removing a section means changing this number, and
// PARAM_ROWS with it, since a title is a row too.
static_assert(count_rows(ParamType::FirstSection) + count_rows(ParamType::Section) == 17);
// There is exactly one first title and it is row 0, so a walk from the start of the table meets it
// before any key.
static_assert(count_rows(ParamType::FirstSection) == 1 &&
              param_table[0].type == ParamType::FirstSection);
// Catches a PARAM_ROWS that is too large: the rows left without an initialiser would have a null
// name, which find_row() would hand to strcmp. A PARAM_ROWS that is too small already fails to
// compile, because the array then has too many initialisers.
static_assert(param_table[PARAM_ROWS - 1].name != nullptr);

// Finds a row by the exact text in its name column. A group row is found by its suffix: "_pjl"
// matches, "pp1_pjl" does not. Where several groups use the same suffix the first row in table
// order wins, so "_name" gives the iaddr_tmpl row. Section titles can be found as well, by their
// full text including the "# ".
const ParamDef* find_row(const char* name) {
    // A null or empty name matches nothing; the test also keeps a null pointer away from strcmp.
    if (!name || !*name) return nullptr;
    for (const ParamDef& row : param_table)
        if (!strcmp(row.name, name)) return &row;
    return nullptr;
}

} // namespace

// Gives the prefix, the number of elements, the offset of the array in ParamBlock and the size of
// one element. ParamGroup's value is the index, so the entries of GROUPS must stand in the order
// of the enumerators, and a new group needs an entry at its place. ParamGroup::None has an empty
// prefix and a count of 1, which lets plain keys go through the same loops as groups.
const ParamGroupInfo& param_group_info(ParamGroup group) {
    return GROUPS[int(group)];
}

// Answers for the present moment, after any param_hide() or param_unhide(), and not from the flag
// in the table. There is one answer for a row, so all the elements of a group are hidden or shown
// together.
bool param_is_hidden(const ParamDef& row) {
    return row_hidden[param_row_index(row)];
}

// Takes the name as it stands in the table, so a group's row is named by its suffix and is hidden
// for every index at once. A title is a row of its own: hiding it leaves the keys below it as they
// were. A name that is not found changes nothing. The effect lasts until the next
// param_hidden_reset().
void param_hide(const char* name) {
    if (const ParamDef* row = find_row(name)) row_hidden[param_row_index(*row)] = true;
}

// The reverse of param_hide(), with the same rules for names. It can also show a row whose table
// flag says hidden, such as "wifi_mode", because only the copy in row_hidden counts.
void param_unhide(const char* name) {
    if (const ParamDef* row = find_row(name)) row_hidden[param_row_index(*row)] = false;
}

// Puts every row, titles included, back to the state its PF_HIDDEN flag gives and so drops all
// earlier calls of param_hide() and param_unhide(). Since param_defaults_apply() calls it,
// adjustments for the hardware have to be made again after the defaults are applied.
void param_hidden_reset() {
    for (const ParamDef& row : param_table)
        row_hidden[param_row_index(row)] = (row.flags & PF_HIDDEN) != 0;
}

// Returns 1 while the EDITION_LABEL_FAMILY flag is zero and 0 for any other value of it. The other
// edition flags have no influence.
int edition_is_plain() {
    return edition_flags[EDITION_LABEL_FAMILY] == 0;
}

// Brings the block back to its defaults in two passes: the table's default for every index of each
// row, then the entries of INDEXED_DEFAULTS for single elements. Whatever was set before is lost,
// including the changes to the hidden flags. A default that cannot be converted is skipped and
// does not stop the others, and nothing is reported to the caller.
void param_defaults_apply() {
    param_store_clear();
    param_hidden_reset();
    // Resets the whole block, including members that no row describes. A field whose default fails
    // to convert below is left with the value it gets here.
    param_block = ParamBlock{};
    for (const ParamDef& row : param_table) {
        // A title has a null default text and the offset 0. Without this test the conversion would
        // get a null pointer, and a stored value would land on the first field of the block.
        if (row.type == ParamType::Section || row.type == ParamType::FirstSection) continue;
        ParamValue value;
        // Converted once for each row, since all elements of a group share the table's default.
        // The limits are not applied here: the texts come from the table and not from a user.
        if (param_value_convert(row, row.default_text, &value, RangeCheck::No) < 0) continue;
        // A plain key has a group count of 1 and is stored once, with index 0. A group row is
        // stored once for each element. The text is stored by reference, which works because
        // default_text points to a string literal that exists as long as the program runs.
        for (int index = 0; index < param_group_info(row.group).count; ++index)
            param_value_store(ParamKey{&row, index}, value, param_block, TextStorage::Reference);
    }
    // Must follow the loop above, which writes every index and would overwrite these values. For
    // nat1_src the first pass stores 0, as for each nat entry, and this pass replaces it with 80
    // in that one element.
    for (const IndexedDefault& entry : INDEXED_DEFAULTS) {
        // The key names both the row and the element, so the store below touches one element only,
        // unlike the loop over all indexes above.
        ParamKey key = param_lookup_any(entry.name);
        ParamValue value;
        // The key is tested first because key.row is dereferenced for the conversion, and a failed
        // lookup gives no row to convert with.
        if (key && param_value_convert(*key.row, entry.value, &value, RangeCheck::No) == 0)
            param_value_store(key, value, param_block, TextStorage::Reference);
    }
}
