// P2PS (ASP): transport lists, provisioning parameters and local P2PS services.
#include "wifi/helpers/text/text_escape.h"
#include "wifi/p2p/cmd_parse/ctrl_p2p_parse_services.h"
#include "wifi/p2p/p2p_services.h"
#include "wifi/supplicant/cmd_parse/ctrl_arg_parse.h"

#include <cstdint>
#include <cstring>

namespace {

// Reads the text of the P2PS commands into provisioning parameters and local service descriptions,
// and adds or replaces a described service. A provisioning text gives up the peer address first,
// then its keys, and a last check depends on the side. A service text gives up four leading
// fields, the name and the options before its advertisement id is looked up. Both paths read the
// transport list through cpt_option, and both locate the free service information first so that
// nothing inside it is taken for a key.
constexpr uint16_t ASP_CONFIG_METHODS = 0x1000 | 0x0100 | 0x0008; // P2PS, keypad, display

bool cpt_list_end(char c) {
    return c == '\0' || c == ' ' || c == '\t';
}

void cpt_default(uint8_t list[P2PS_CPT_LIST_SIZE]) {
    list[0] = P2PS_CPT_UDP;
    list[1] = 0;
    list[2] = 0;
}

// The transport list after "cpt=" in [text, stop) or after the skipped span (stop nullptr: the
// whole text): 0 with the list (UDP alone when absent), or -1.
int cpt_option(const char* text, const char* skip_begin, const char* skip_end,
               uint8_t list[P2PS_CPT_LIST_SIZE]) {
    const char* position = ctrl_option_after(text, "cpt=", skip_begin);
    // A list before the skipped span wins over one after it. Provisioning passes no skip_end, so
    // nothing from "info=" on is searched.
    if (!position && skip_end) position = ctrl_option_after(skip_end, "cpt=");
    if (!position) {
        cpt_default(list);
        return 0;
    }
    return ctrl_p2ps_cpt_parse(position, list);
}

// The end of a single-quoted text that starts at the quote: past the closing quote, or the
// end of the text. A backslash takes the next character literally.
const char* quoted_end(const char* quote) {
    const char* position = quote + 1;
    while (*position != '\0' && *position != '\'') {
        // An escaped quote does not close the text: in 'a\'b' the end is past the third quote. A
        // backslash just before the terminator is not paired, which keeps the walk inside the
        // string.
        if (*position == '\\' && position[1] != '\0') position++;
        position++;
    }
    return *position == '\'' ? position + 1 : position;
}

// Unescapes the quoted text at text in place: its length (0 for a malformed text, which then
// becomes empty).
size_t unescape_in_place(char* text) {
    size_t length = text_unescape_quotes(text, text, strlen(text) + 1);
    if (length == 0) text[0] = '\0';
    return length;
}

} // namespace

// Walks names joined by ':' in order of preference: "UDP:MAC" fills the first two entries and
// leaves the rest zero. A trailing ':' fails because an empty name matches neither transport, and
// "UDPX" fails on the character after the name.
int ctrl_p2ps_cpt_parse(const char* text, uint8_t list[P2PS_CPT_LIST_SIZE]) {
    memset(list, 0, P2PS_CPT_LIST_SIZE);
    const char* position = text;
    for (size_t count = 0;; count++) {
        uint8_t transport = 0;
        if (strncmp(position, "UDP", 3) == 0)
            transport = P2PS_CPT_UDP;
        else if (strncmp(position, "MAC", 3) == 0)
            transport = P2PS_CPT_MAC;
        // The fourth character is read only once three have matched, so it is at worst the
        // terminator.
        char after = transport ? position[3] : 'x';
        // The last entry is never filled, so a zero always closes the list.
        if (!transport || count == P2PS_CPT_LIST_SIZE - 1 ||
            (after != ':' && !cpt_list_end(after))) {
            memset(list, 0, P2PS_CPT_LIST_SIZE);
            return -1;
        }
        list[count] = transport;
        if (after != ':') return 0;
        position += 4;
    }
}

// Gives the parameters to the caller, or null when a required key is absent, a value is bad or the
// allocation fails. The two ids and the two addresses are required; the other keys have defaults.
P2psProvisionPtr ctrl_p2ps_prov_params_parse(const char* text) {
    // The service information runs to the end: keys are looked for only before it.
    const char* info = ctrl_option_after(text, "info=");
    // Stepping back over the key makes stop the start of "info=", the bound for every key read
    // below.
    const char* stop = info ? info - strlen("info=") : nullptr;

    uint64_t adv_id = 0;
    uint64_t session_id = 0;
    uint8_t adv_mac[6];
    uint8_t session_mac[6];
    if (ctrl_option_hex(text, "adv_id=", UINT32_MAX, &adv_id, stop) != OptionRead::Taken ||
        ctrl_option_hex(text, "session=", UINT32_MAX, &session_id, stop) != OptionRead::Taken ||
        ctrl_option_addr(text, "adv_mac=", adv_mac, stop) != OptionRead::Taken ||
        ctrl_option_addr(text, "session_mac=", session_mac, stop) != OptionRead::Taken)
        return nullptr;

    // The -1 survives when there is no "status=", which lets ctrl_p2p_asp_provision_parse tell a
    // missing status from status 0.
    int status = -1;
    uint64_t method = 0;
    uint64_t conncap = 0;
    uint64_t role = 0;
    if (ctrl_option_decimal(text, "status=", &status, stop) == OptionRead::Bad ||
        ctrl_option_hex(text, "method=", UINT16_MAX, &method, stop) == OptionRead::Bad)
        return nullptr;
    OptionRead test_capability = ctrl_option_hex(text, "tstCap=", UINT8_MAX, &conncap, stop);
    if (test_capability == OptionRead::Bad) return nullptr;
    // The role is read only without "tstCap=", so at most one of conncap and role is nonzero. A
    // role other than 2 or 4, such as 3, becomes 0 and is no error.
    if (test_capability == OptionRead::Absent) {
        if (ctrl_option_hex(text, "role=", UINT32_MAX, &role, stop) == OptionRead::Bad)
            return nullptr;
        if (role != 2 && role != 4) role = 0;
    }

    uint8_t cpt[P2PS_CPT_LIST_SIZE];
    if (cpt_option(text, stop, nullptr, cpt) != 0) return nullptr;

    // Allocated after every check; the length is that of the information while still escaped.
    P2psProvisionPtr params(p2ps_provision_alloc(info ? strlen(info) : 0));
    if (!params) return nullptr;
    params->status = status;
    params->adv_id = static_cast<uint32_t>(adv_id);
    params->session_id = static_cast<uint32_t>(session_id);
    params->method = static_cast<uint16_t>(method);
    params->conncap = static_cast<uint8_t>(conncap);
    params->role = static_cast<uint8_t>(role);
    memcpy(params->adv_mac, adv_mac, sizeof adv_mac);
    memcpy(params->session_mac, session_mac, sizeof session_mac);
    memcpy(params->cpt_priority, cpt, sizeof cpt);
    // The zero entries that close the list add no bits.
    for (uint8_t transport : cpt)
        params->cpt_mask |= transport;
    if (info) {
        strcpy(params->info, info);
        // Malformed information ends up empty here and does not fail the command.
        unescape_in_place(params->info);
    }
    return params;
}

int ctrl_p2p_asp_provision_parse(char* argument, P2psProvisionSide side,
                                 P2pAspProvisionRequest* out) {
    *out = {};
    char* parameters = nullptr;
    if (ctrl_addr_then_rest(argument, out->peer, &parameters) != 0 || !parameters) return -1;
    P2psProvisionPtr params = ctrl_p2ps_prov_params_parse(parameters);
    if (!params) return -1;
    // A seeker may leave the status out; the other side must give one that is not negative.
    if (side == P2psProvisionSide::Seeker)
        params->seeker = 1;
    else if (params->status < 0)
        return -1;
    out->params = std::move(params);
    return 0;
}

int ctrl_p2p_asp_service_parse(char* text, P2pAspServiceRequest* out) {
    *out = {};
    char* fields[4];
    char* position = text;
    // Each of the four fields must have a blank after it, so a text that ends before the name is
    // refused.
    for (char*& field : fields) {
        field = position;
        position = ctrl_cut_at_blank(position);
        if (!position) return -1;
    }
    uint64_t adv_id = 0;
    uint64_t state = 0;
    uint64_t methods = 0;
    if (!ctrl_decimal_value(fields[0], &out->auto_accept) ||
        !ctrl_hex_value(fields[1], UINT32_MAX, &adv_id) ||
        !ctrl_hex_value(fields[2], UINT8_MAX, &state) ||
        !ctrl_hex_value(fields[3], UINT16_MAX, &methods))
        return -1;
    // One shared method bit is enough: methods 108 (hex) pass through keypad and display, while 80
    // alone is refused.
    int accept = out->auto_accept;
    if ((accept != 0 && accept != 1 && accept != 2 && accept != 4) || adv_id == 0 ||
        (methods & ASP_CONFIG_METHODS) == 0)
        return -1;
    out->adv_id = static_cast<uint32_t>(adv_id);
    out->state = static_cast<uint8_t>(state);
    out->config_methods = static_cast<uint16_t>(methods);

    char* name = position;
    // Two blanks before the name would make it empty.
    if (*name == '\0' || *name == ' ') return -1;
    char* options = ctrl_cut_at_blank(name);
    out->name = name;
    if (!options) {
        cpt_default(out->cpt_priority);
        return 0;
    }
    // The quoted information may hold any text: a "cpt=" inside it is not an option.
    char* info = const_cast<char*>(ctrl_option_after(options, "svc_info='"));
    // The pointer info is just past the opening quote, so info - 1 is the quote itself, where
    // quoted_end and the unescaping start.
    const char* info_begin = info ? info - strlen("svc_info='") : nullptr;
    const char* info_end = info ? quoted_end(info - 1) : nullptr;
    // The transport list has to be read before the unescaping below, which rewrites the bytes that
    // info_end was measured on.
    if (cpt_option(options, info_begin, info_end, out->cpt_priority) != 0) return -1;
    // Malformed information leaves info unset, and the service is still accepted.
    if (info && unescape_in_place(info - 1) > 0) out->info = info - 1;
    return 0;
}

int ctrl_p2p_asp_service(SuppIface* iface, AspServiceMode mode, char* text) {
    P2pAspServiceRequest service;
    if (ctrl_p2p_asp_service_parse(text, &service) != 0) return -1;
    bool in_use = p2psup_asp_adv_id_in_use(iface, service.adv_id);
    // Replacing needs an id already in use and any other mode needs a free one; a mismatch fails
    // before anything is added.
    if (in_use != (mode == AspServiceMode::Replace)) return -1;
    return p2psup_asp_service_add(iface, service) < 0 ? -1 : 0;
}
