// The attribute parser of wsc_attrs.h: one table of attribute types and their length rules,
// one of the Wi-Fi Alliance subelements.
#include "wifi/security/wps/attr/wsc_attrs.h"

#include "wifi/helpers/byte_buffer.h"

#include <cstring>

namespace {

// Turns a received WPS attribute list into pointers into that same list, copying no values. The
// loop in wsc_attrs_parse reads a type and length header, checks the length against the bytes
// left, finds the type's row in ATTR_RULES and lets apply_rule check and store the value through
// the row's member pointers. Vendor extensions branch off to a second table, WFA_RULES, or to the
// counted list of foreign extensions. A -1 from a rule ends the whole parse, while types without a
// row are stepped over. The list must stay alive while the record is used.
enum class Rule : uint8_t {
    Fixed,          // exactly low bytes, else the parse fails
    StoredIf,       // low..high bytes are stored, other lengths ignored
    Truncated,      // any length, stored cut to high
    Any,            // any length
    SecDevTypeList, // at most 128 bytes, a multiple of 8
    OobPassword,    // 22..54; below 38 the two bytes after the first 20 read 0x0007
    Cred,           // up to 10 kept with their lengths, later ones ignored
    ReqDevType,     // 8 bytes; up to 10 kept, later ones ignored
    VendorExt,      // the Wi-Fi Alliance subelements, or a foreign extension
};

// A row names its target fields by member pointer, so one store at the end of apply_rule serves
// many attributes. Rows with a null value or length pointer need a rule that returns before that
// store.
struct AttrRule {
    uint16_t type;
    Rule rule;
    uint16_t low;
    uint16_t high;
    const uint8_t* WscAttrs::*value;
    uint16_t WscAttrs::*length;
};

constexpr AttrRule fixed(uint16_t type, uint16_t n, const uint8_t* WscAttrs::*value) {
    return {type, Rule::Fixed, n, n, value, nullptr};
}

constexpr AttrRule ATTR_RULES[] = {
    fixed(ATTR_AP_CHANNEL, 2, &WscAttrs::ap_channel),
    fixed(ATTR_ASSOC_STATE, 2, &WscAttrs::assoc_state),
    fixed(ATTR_AUTH_TYPE, 2, &WscAttrs::auth_type),
    fixed(ATTR_AUTH_TYPE_FLAGS, 2, &WscAttrs::auth_type_flags),
    fixed(ATTR_AUTHENTICATOR, 8, &WscAttrs::authenticator),
    fixed(ATTR_CONFIG_METHODS, 2, &WscAttrs::config_methods),
    fixed(ATTR_CONFIG_ERROR, 2, &WscAttrs::config_error),
    fixed(ATTR_CONN_TYPE_FLAGS, 1, &WscAttrs::conn_type_flags),
    {ATTR_CRED, Rule::Cred, 0, 0, nullptr, nullptr},
    fixed(ATTR_ENCR_TYPE, 2, &WscAttrs::encr_type),
    fixed(ATTR_ENCR_TYPE_FLAGS, 2, &WscAttrs::encr_type_flags),
    {ATTR_DEV_NAME, Rule::StoredIf, 0, 32, &WscAttrs::dev_name, &WscAttrs::dev_name_len},
    fixed(ATTR_DEV_PASSWORD_ID, 2, &WscAttrs::dev_password_id),
    fixed(ATTR_E_HASH1, 32, &WscAttrs::e_hash1),
    fixed(ATTR_E_HASH2, 32, &WscAttrs::e_hash2),
    fixed(ATTR_E_SNONCE1, 16, &WscAttrs::e_snonce1),
    fixed(ATTR_E_SNONCE2, 16, &WscAttrs::e_snonce2),
    {ATTR_ENCR_SETTINGS, Rule::Any, 0, 0, &WscAttrs::encr_settings, &WscAttrs::encr_settings_len},
    fixed(ATTR_ENROLLEE_NONCE, 16, &WscAttrs::enrollee_nonce),
    fixed(ATTR_KEY_WRAP_AUTH, 8, &WscAttrs::key_wrap_auth),
    fixed(ATTR_MAC_ADDR, 6, &WscAttrs::mac_addr),
    {ATTR_MANUFACTURER, Rule::Truncated, 0, 64, &WscAttrs::manufacturer,
     &WscAttrs::manufacturer_len},
    fixed(ATTR_MSG_TYPE, 1, &WscAttrs::msg_type),
    {ATTR_MODEL_NAME, Rule::Truncated, 0, 32, &WscAttrs::model_name, &WscAttrs::model_name_len},
    {ATTR_MODEL_NUMBER, Rule::Truncated, 0, 32, &WscAttrs::model_number,
     &WscAttrs::model_number_len},
    fixed(ATTR_NETWORK_INDEX, 1, &WscAttrs::network_idx),
    {ATTR_NETWORK_KEY, Rule::Any, 0, 0, &WscAttrs::network_key, &WscAttrs::network_key_len},
    fixed(ATTR_NETWORK_KEY_INDEX, 1, &WscAttrs::network_key_idx),
    {ATTR_OOB_DEVICE_PASSWORD, Rule::OobPassword, 22, 54, &WscAttrs::oob_dev_password,
     &WscAttrs::oob_dev_password_len},
    fixed(ATTR_OS_VERSION, 4, &WscAttrs::os_version),
    {ATTR_PUBLIC_KEY, Rule::StoredIf, 190, 192, &WscAttrs::public_key, &WscAttrs::public_key_len},
    fixed(ATTR_REGISTRAR_NONCE, 16, &WscAttrs::registrar_nonce),
    fixed(ATTR_REQUEST_TYPE, 1, &WscAttrs::request_type),
    fixed(ATTR_RESPONSE_TYPE, 1, &WscAttrs::response_type),
    fixed(ATTR_RF_BANDS, 1, &WscAttrs::rf_bands),
    fixed(ATTR_R_HASH1, 32, &WscAttrs::r_hash1),
    fixed(ATTR_R_HASH2, 32, &WscAttrs::r_hash2),
    fixed(ATTR_R_SNONCE1, 16, &WscAttrs::r_snonce1),
    fixed(ATTR_R_SNONCE2, 16, &WscAttrs::r_snonce2),
    fixed(ATTR_SELECTED_REGISTRAR, 1, &WscAttrs::selected_registrar),
    {ATTR_SERIAL_NUMBER, Rule::Truncated, 0, 32, &WscAttrs::serial_number,
     &WscAttrs::serial_number_len},
    fixed(ATTR_WPS_STATE, 1, &WscAttrs::wps_state),
    {ATTR_SSID, Rule::StoredIf, 0, 32, &WscAttrs::ssid, &WscAttrs::ssid_len},
    fixed(ATTR_UUID_E, 16, &WscAttrs::uuid_e),
    fixed(ATTR_UUID_R, 16, &WscAttrs::uuid_r),
    {ATTR_VENDOR_EXT, Rule::VendorExt, 0, 0, nullptr, nullptr},
    fixed(ATTR_VERSION, 1, &WscAttrs::version),
    fixed(ATTR_SELECTED_REGISTRAR_CONFIG_METHODS, 2, &WscAttrs::sel_reg_config_methods),
    fixed(ATTR_PRIMARY_DEV_TYPE, 8, &WscAttrs::primary_dev_type),
    {ATTR_SECONDARY_DEV_TYPE_LIST, Rule::SecDevTypeList, 0, 128, &WscAttrs::sec_dev_type_list,
     &WscAttrs::sec_dev_type_list_len},
    fixed(ATTR_AP_SETUP_LOCKED, 1, &WscAttrs::ap_setup_locked),
    {ATTR_REQUESTED_DEV_TYPE, Rule::ReqDevType, 8, 8, nullptr, nullptr},
};

// The length pointer is set only where fixed_length is 0, because a fixed size is already known to
// the reader of the record.
struct WfaRule {
    uint8_t id;
    uint8_t fixed_length; // 0: any length, stored with it
    const uint8_t* WscAttrs::*value;
    uint16_t WscAttrs::*length;
};

constexpr WfaRule WFA_RULES[] = {
    {WFA_ELEM_VERSION2, 1, &WscAttrs::version2, nullptr},
    {WFA_ELEM_AUTHORIZEDMACS, 0, &WscAttrs::authorized_macs, &WscAttrs::authorized_macs_len},
    {WFA_ELEM_NETWORK_KEY_SHAREABLE, 1, &WscAttrs::network_key_shareable, nullptr},
    {WFA_ELEM_REQUEST_TO_ENROLL, 1, &WscAttrs::request_to_enroll, nullptr},
    {WFA_ELEM_SETTINGS_DELAY_TIME, 1, &WscAttrs::settings_delay_time, nullptr},
    {WFA_ELEM_REGISTRAR_CONFIGURATION_METHODS, 2, &WscAttrs::registrar_config_methods, nullptr},
};

const AttrRule* find_rule(uint16_t type) {
    for (const AttrRule& rule : ATTR_RULES)
        if (rule.type == type) return &rule;
    return nullptr;
}

// The subelements after the vendor id; a short or overrunning tail ends them quietly.
int parse_wfa_extension(const uint8_t* position, const uint8_t* end, WscAttrs* attrs) {
    // Two bytes are the id and length header, so a single leftover byte ends the loop without an
    // error.
    while (end - position >= 2) {
        const uint8_t id = position[0], length = position[1];
        position += 2;
        // Subelements stored before the overrun stay in the record, and the extension still counts
        // as well formed.
        if (length > end - position) break;
        for (const WfaRule& rule : WFA_RULES) {
            if (rule.id != id) continue;
            // Unlike an overrun, a wrong size for a known subelement fails the whole attribute
            // list.
            if (rule.fixed_length && length != rule.fixed_length) return -1;
            attrs->*rule.value = position;
            if (rule.length) attrs->*rule.length = length;
        }
        position += length;
    }
    return 0;
}

int parse_vendor_extension(const uint8_t* value, uint16_t length, WscAttrs* attrs) {
    // The vendor id takes three bytes, so this check must come before they are read. Shorter
    // values are ignored, not refused.
    if (length <= 2) return 0;
    const uint32_t vendor_id = uint32_t(value[0]) << 16 | uint32_t(value[1]) << 8 | value[2];
    if (vendor_id == WSC_VENDOR_ID_WFA)
        return parse_wfa_extension(value + 3, value + length, attrs);
    // Both limits are tested before the arrays are written. An eleventh foreign extension fails
    // the parse, whereas surplus credentials are dropped.
    if (length > WSC_MAX_VENDOR_EXT_LEN || attrs->num_vendor_ext >= WSC_MAX_VENDOR_EXT) return -1;
    // The stored pointer and length still include the three vendor id bytes.
    attrs->vendor_ext[attrs->num_vendor_ext] = value;
    attrs->vendor_ext_len[attrs->num_vendor_ext] = length;
    attrs->num_vendor_ext++;
    return 0;
}

// Cases that return are finished; cases that break go on to the common store below the switch,
// which needs both member pointers. Single-value attributes that occur twice keep the last value
// stored.
int apply_rule(const AttrRule& rule, const uint8_t* value, uint16_t length, WscAttrs* attrs) {
    switch (rule.rule) {
    case Rule::Fixed:
        if (length != rule.low) return -1;
        attrs->*rule.value = value;
        return 0;
    case Rule::StoredIf:
        // An ignored value leaves the field as it was: null, or an earlier valid occurrence. An
        // empty SSID is within 0..32, so it is stored as a non-null pointer with length 0.
        if (length < rule.low || length > rule.high) return 0;
        break;
    case Rule::Truncated:
        // Only this by-value copy is cut; the caller still advances by the full attribute length.
        // A manufacturer of 80 bytes is recorded as 64, and the next header is read after all 80.
        if (length > rule.high) length = rule.high;
        break;
    case Rule::Any:
        break;
    case Rule::SecDevTypeList:
        if (length > rule.high || length % 8) return -1;
        break;
    case Rule::OobPassword:
        if (length < rule.low || length > rule.high) return -1;
        // The lower bound of 22 checked above guarantees that bytes 20 and 21 exist.
        if (length < 38 && wsc_get_be16(value + 20) != DEV_PW_NFC_CONNECTION_HANDOVER) return -1;
        break;
    case Rule::Cred:
        if (attrs->num_cred < WSC_MAX_CRED_COUNT) {
            attrs->cred[attrs->num_cred] = value;
            attrs->cred_len[attrs->num_cred] = length;
            attrs->num_cred++;
        }
        return 0;
    case Rule::ReqDevType:
        // The length is checked before the count, so a surplus entry of the wrong size still fails
        // the parse.
        if (length != rule.low) return -1;
        if (attrs->num_req_dev_type < WSC_MAX_REQ_DEV_TYPE_COUNT)
            attrs->req_dev_type[attrs->num_req_dev_type++] = value;
        return 0;
    case Rule::VendorExt:
        return parse_vendor_extension(value, length, attrs);
    }
    attrs->*rule.value = value;
    attrs->*rule.length = length;
    return 0;
}

// An empty range counts as all zero, so a lone four-byte zero header at the end is accepted as
// padding.
bool all_zero(const uint8_t* position, const uint8_t* end) {
    for (; position < end; ++position)
        if (*position) return false;
    return true;
}

} // namespace

int wsc_attrs_parse(const uint8_t* data, size_t length, WscAttrs* attrs) {
    // Clearing comes before any return, so pointers from an earlier parse never survive in a
    // reused record.
    memset(attrs, 0, sizeof *attrs);
    if (!data) return length ? -1 : 0;
    const uint8_t* position = data;
    const uint8_t* const end = data + length;
    uint16_t previous_type = 0;
    while (position < end) {
        // Padding is recognised only from a whole zero header on, so one to three leftover bytes
        // fail whatever their value.
        if (end - position < 4) return -1;
        const uint16_t type = wsc_get_be16(position);
        const uint16_t attr_length = wsc_get_be16(position + 2);
        const uint8_t* value = position + 4;
        // Comparing with the remaining count avoids forming a pointer beyond the end of the list.
        if (attr_length > end - value) {
            // Some devices put one stray byte behind a credential's Network Key.
            if (previous_type == ATTR_NETWORK_KEY && (type >> 8) != 0x10) {
                // Moves one byte and reads the header again. With 00 before 10 20 00 06, the first
                // try gives type 0x0010 and length 0x2000, which overruns; the second gives type
                // 0x1020 and length 6. previous_type keeps its value, so the retry is judged by
                // the same condition.
                position++;
                continue;
            }
            return -1;
        }
        if (type == 0 && attr_length == 0 && all_zero(value, end)) return 0; // zero padding
        // Types without a row skip this step but still advance the position and become
        // previous_type.
        if (const AttrRule* rule = find_rule(type))
            if (apply_rule(*rule, value, attr_length, attrs) < 0) return -1;
        previous_type = type;
        position = value + attr_length;
    }
    return 0;
}

int wsc_attrs_parse(const ByteBuffer* message, WscAttrs* attrs) {
    // A null message fails, while the pointer overload accepts null data of length 0 as an empty
    // list.
    if (!message) {
        memset(attrs, 0, sizeof *attrs);
        return -1;
    }
    return wsc_attrs_parse(message->data, message->used, attrs);
}
