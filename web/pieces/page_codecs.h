// Small codecs and checks that the page generators, the form applier and the serving code
// share: the key-text form of the print-data decryption key, file checks, the edition
// predicates and the text of a server setting. (Base64, URL decoding and number lists are
// core/text_codecs.h; decimal text to a 64-bit number is core/str_to_u64.h.)
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

struct HostAddr;

// The key text of the print-data decryption key into 32 bytes: two hexadecimal digits give
// a byte; a single digit followed by a non-digit gives a byte of its value; text in double
// quotes gives its characters; everything else separates items. Zero-padded to 32 bytes,
// at most 32 kept; returns 32.
constexpr int KEYTEXT_BYTES = 32;
int keytext_decode(const char* text, uint8_t bytes[KEYTEXT_BYTES]);

// The inverse form of count bytes into text[0..size): runs of printable characters other
// than '"' in double quotes, every other byte as "/%x", items separated by commas. Returns
// the length (the text is cut at size - 1).
int keytext_encode(const uint8_t* bytes, int count, char* text, int size);

// 1 when the file at the device path may not be served: without a status given, stat
// fails; it is a character or block device, a socket or a FIFO; or others may not read it.
int file_denied(const char* path, const struct stat* status = nullptr);

// 1 when the device path is a symbolic link that names the same file as other.
int symlink_points_to(const char* path, const char* other);

// The error callback the certificate pages give glob: reports and goes on (0).
int glob_err(const char* path, int error);

// The edition flags the pages read.
bool bravill_edition();
bool foreign_printer();
bool sorbelt_printer();

// 1 in the maker's own edition: no OEM or printer-family flag is set.
int edition_is_maker();

// 1 for the hardware projects whose images the image pages choose apart.
int hw_project_family(uint32_t hw_project);

// The value a configuration page shows for a server setting: its name when set; "" when
// the setting holds an IPv6 literal, or with hide_zero when it has no IPv4 address; else
// the IPv4 address as "%03d.%03d.%03d.%03d" (a static text, valid until the next call).
const char* host_setting_text(const HostAddr& setting, int hide_zero);
