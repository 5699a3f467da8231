// The parameter table: one row per configuration key (or section title) saying how its text
// form is parsed and checked, where its value lives in the parameter block and how it is
// listed. Name lookup with indexed names ("lp2_tcp_port"), parsing into the block, hiding
// and the text listing live here; storing values is core/params.h.
#pragma once

#include "core/param_block.h"

#include <cstddef>
#include <cstdint>

enum class ParamType : uint8_t {
    Text = 0,       // zero-terminated text
    PortNumber = 1, // "1" .. number of printer ports, stored 0-based
    OnOff = 2,      // "on" / "off"
    U16 = 3,        // decimal
    Mode = 4,       // a print-mode keyword
    HexU32 = 5,     // hexadecimal
    Ipv4 = 11,      // dotted decimal
    Mac = 16,       // six hex groups separated by ':'
    Section = 20,   // section title, listed after an empty line
    I32 = 22,       // signed decimal
    FirstSection = 23,
};

// Row flags.
constexpr uint32_t PF_NOW = 0x1;           // params_set applies the value at once
constexpr uint32_t PF_HIDDEN_FILE = 0x2;   // listed only in the extended ("hidden") listing
constexpr uint32_t PF_HIDDEN = 0x20;       // neither listed nor found by name
constexpr uint32_t PF_PARALLEL = 0x10000;  // listed only for parallel ports
constexpr uint32_t PF_SERIAL = 0x40000;    // listed only for serial ports
constexpr uint32_t PF_SECRET = 0x10000000; // listed as "*****"; "*****" is refused

// The groups of indexed keys: prefix + index + the row's suffix.
enum class ParamGroup : uint8_t {
    None,
    Pp,               // "pp1".. per physical port
    Lp,               // "lp1".. per logical printer
    Ip,               // "ip1".. sender list
    Nf,               // "nf1".. notification groups
    Nat,              // "nat1".."nat24"
    IpsecRule,        // "ipsec_rule1"..
    IaddrTmpl,        // "iaddr_tmpl1"..
    IservTmpl,        // "iserv_tmpl1"..
    IpsecTmpl,        // "ipsec_tmpl1"..
    IpsecKeyExchange, // "ipsec_key_exchange1"..
};

struct ParamDef {
    const char* name; // the key, a group suffix ("_tcp_port") or a section title
    ParamGroup group;
    ParamType type;
    uint32_t flags;  // as built; the hidden flag in effect is param_is_hidden
    uint32_t field;  // offset in the block, or in the group's record
    int64_t minimum; // numeric range for U16, HexU32, I32; text length for the others
    int64_t maximum;
    const char* default_text; // the value before params_init, in its text form
};

constexpr int PARAM_ROWS = 243;
extern const ParamDef param_table[PARAM_ROWS];

// The record index of a grouped key (0 for an ungrouped one) and where its value lives.
struct ParamKey {
    const ParamDef* row = nullptr;
    int index = 0;
    explicit operator bool() const { return row != nullptr; }
};

// The row of a visible key by its full name ("lp3_tcp_port", "ipsec_rule4_enabled",
// "tp_port"); an empty key when no visible row has that name or the index lies outside
// its group's range.
ParamKey param_lookup(const char* name);

// The same including hidden rows (defaults and hardware set-up).
ParamKey param_lookup_any(const char* name);

// Where the key's value lives in block (the parameter block unless given).
void* param_field(const ParamKey& key, ParamBlock& block = param_block);
const void* param_field(const ParamKey& key, const ParamBlock& block);

// A parsed value, before it is stored.
struct ParamValue {
    uint32_t number = 0; // port number (0-based), on/off, mode, u16, hex, IPv4, i32 bits
    uint8_t mac[6] = {};
    const char* text = ""; // Text: points into the parsed text
};

// Parses a text form for the row without storing it: 0 when valid (value filled), -1 when
// not. Numbers outside the row's range or the type and port numbers outside 1..printer
// ports are invalid.
int param_value_parse(const ParamDef& row, const char* text, ParamValue* value);

// Parses the text and stores it into the key's field of the block: 0 when valid, -1 when
// not (nothing is stored). A text is stored as a copy owned by the text store; a failing
// copy fails the parse. Rewrites the resolver file after a key beginning with "dns".
int param_parse(const ParamKey& key, const char* text);

// True when the block's value of the key equals the parsed value.
bool param_value_equal(const ParamKey& key, const ParamValue& value);

// True when two parsed values of the row are the same value, however their texts were
// written ("192.0.2.1" and "192.000.002.001").
bool param_values_same(const ParamDef& row, const ParamValue& a, const ParamValue& b);

// Points a text field of the block at a store copy of the text (the previous copy of that
// field is freed). Returns 0, or -1 when memory runs out (the field is unchanged).
int param_text_set(const char** field, const char* text);

// Sizes the text store from the table. Called by params_init (and on first use).
void param_store_init();

// Hides or unhides the first row whose name equals name exactly (a suffix hides the whole
// group, a title hides the section title). An empty or unknown name does nothing.
void param_hide(const char* name);
void param_unhide(const char* name);
bool param_is_hidden(const ParamDef& row);

// Restores the table's hidden flags and puts every default into the block, freeing the
// text store's copies: the state before params_init.
void param_defaults_apply();

// 1 when the label-printer family flag is clear: the modes "DATAMAX" and "Bravill-Z" are
// then accepted.
int edition_is_plain();

// The word of a print mode (PrintMode) as the parameter table takes it; "" for another value.
const char* param_mode_name(uint8_t mode);

// 1 for '0'-'9', 'a'-'f' and 'A'-'F'.
int char_is_xdigit(int character);

// Group facts: its prefix, the records in the block and the indices its names accept.
struct ParamGroupInfo {
    const char* prefix;
    int count;     // records in the block; names accept 1..count
    uint32_t base; // offset of the first record in the block
    uint32_t stride;
};
const ParamGroupInfo& param_group_info(ParamGroup group);

// Which rows a listing shows: the ordinary listing or the extended "hidden" one.
enum class ParamListing { Ordinary = 0, Extended = 1 };

// Writes the text listing ("name = value" lines, "#" section lines, secrets as "*****")
// into buffer, bounded by size and always terminated. With lp_record set, the values of
// logical printer lp_index (0-7) come from that record instead of the block. Lines end
// with "\r\n" when the calling task is "EMail". Returns the length written; a listing that
// does not fit is cut off.
int params_list(char* buffer, size_t size, ParamListing listing, int lp_index = -1,
                const LogicalPrinterParams* lp_record = nullptr);

// Writes the value of a key in its listing form into buffer, bounded by size; returns the
// length.
int param_value_text(const ParamKey& key, char* buffer, size_t size);
