// The certificate store's work object: the one record that carries the fields of a
// certificate being made or being shown, with its field table, the checks before a
// generation and the generation state.
//
// The device's key, certificate, request and CA certificates live as PEM files in
// "/etc/certs" (net/tls/cert_files.h); generation is in net/tls/cert_generate.h and reading a
// certificate back into the fields in net/tls/cert_info.h. Everything runs in the main
// thread's tasks, so the single object and the state need no lock.
#pragma once

#include <cstdint>

constexpr int CERT_SLOTS = 31;
constexpr int CERT_TEXT_AREA = 2362;
constexpr int CERT_PEM_BUFFER = 4096;
constexpr int CERT_ISSUER_OFFSET = 22; // group offset of the issuer's fields

// Value slots.
enum CertSlot : int {
    CERT_CN = 0,
    CERT_O = 1,
    CERT_OU = 2,
    CERT_L = 3,
    CERT_ST = 4,
    CERT_C = 5,
    CERT_DC = 6, // domain components, separated by "/"
    CERT_SAN = 7,
    CERT_SERIAL = 8,
    CERT_SUBJECT_KEY_ID = 9,
    CERT_EMAIL = 10,
    CERT_START_YEAR = 11,
    CERT_START_MONTH = 12,
    CERT_START_DAY = 13,
    CERT_END_YEAR = 14,
    CERT_END_MONTH = 15,
    CERT_END_DAY = 16,
    CERT_SHA1 = 20,
    CERT_SHA256 = 21,
    CERT_AUTHORITY_KEY_ID = 29,
    CERT_ISSUER_EMAIL = 30,
};

// Field-table flags: bits 0-7 the maximum input length (0 = 256), 0x100 required.
constexpr int CERT_FIELD_LENGTH_MASK = 0xff;
constexpr int CERT_FIELD_REQUIRED = 0x100;

// Generation state.
enum CertGenState : int {
    CERT_GEN_IDLE = 0,
    CERT_GEN_VALIDATED = 2,
    CERT_GEN_RUNNING = 3,
    CERT_GEN_FINISHED = 4,
};

struct CertWork {
    char pem[CERT_PEM_BUFFER] = {}; // an uploaded certificate or a loaded request
    int key_bits = 2048;
    int text_length = 0;      // bytes of the request loaded into pem
    int32_t validated_at = 0; // ticks_now() / 100 at the last validation
    char text[CERT_TEXT_AREA] = {};
    char* text_end = text;              // values one after another, each ended by a zero byte
    const char* slots[CERT_SLOTS] = {}; // into text; nullptr reads as the empty text
    bool request_mode = false;
    const char* end_marker = "-----END CERTIFICATE-----";
};

// Fills the label (in the current language), form-key and flag tables; 1.
int cert_fields_init();
// The table entries of a slot ("" or 0 outside 0-30).
const char* cert_field_label(int slot);
const char* cert_field_key(int slot);
int cert_field_flags(int slot);

// The one work object: a new object (key length 2048), or nullptr when one exists or
// memory is exhausted.
CertWork* cert_work_create();
// Frees the object and sets the state to idle, except while a generation is validated or
// running (then nothing happens).
void cert_work_free();
// The existing object, or nullptr.
CertWork* cert_work();

// Stores a value in slot + group_offset: the prefix (when given) and the text (length -1:
// up to its zero byte) go to the end of the text area. With append the value continues the
// previous one, joined by "," ("/" in slot 6), and no slot changes. 1 when stored; 0 when
// refused (slot out of range, no object, the text area full), leaving the object unchanged.
int cert_field_set(CertWork* object, int slot, const char* text, int length, int group_offset,
                   const char* prefix, bool append);

// Stores count bytes as lowercase "xx:xx:..." hex in slot + group_offset, from the last
// byte first when reverse is set. 1, or 0 when refused.
int setHexAttribut(CertWork* object, int slot, bool reverse, const uint8_t* bytes, int count,
                   int group_offset);

// The value of a slot of the existing object ("" when unset); nullptr without object.
const char* cert_field_value(int slot);
// The value of a slot ("" when unset or out of range).
const char* cert_obj_field(const CertWork* object, int slot);

// Checks that the fields allow a generation: the required fields are set and, for a
// self-signed certificate, both dates are valid with the end not before the start. On
// success the fields are taken for the generation, the state becomes validated and the
// result is 1; else 0. Refused while a generation runs.
int cert_request_validate(CertWork* object, bool request_mode);

// The generation state (CertGenState).
int cert_gen_state();
// While a generation runs: b for a request, a for a self-signed certificate; else 0.
int cert_gen_kind(int a, int b);
// Seconds since the last validation, floored to a multiple of step; 0 without object.
int cert_gen_elapsed(int step);
// The object's key length, 0 without object.
int cert_key_bits();
// The PEM text buffer of the existing object (nullptr without object).
char* cert_text_buffer();
// Zeroes the object's PEM text buffer and returns it.
char* cert_buffer_clear(CertWork* object);
