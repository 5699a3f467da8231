// The status text of an EPSON Type-B printer ("@BDC ST" with fields such as "ST:04;ER:06;
// WR:00,01;IG:0205,0603;CD:01...") and what the port's queries make of it: the status flags,
// the packed summary, the name of the status, the input sources and the card number; and
// the status flags of a 1284.4 printer from its hrPrinterDetectedErrorState.
#pragma once

#include <cstddef>
#include <cstdint>

// The fields; -1 for a field the text lacks.
struct TypeBStatus {
    int st = -1;
    int er = -1;
    int wr_first = -1;
    int wr_second = -1;
};

TypeBStatus typeb_status_parse(const char* text, size_t length);

// The status word bits (query code 2) of the fields: ST 5, or ST 0 with ER other than 1,
// offline; ER 4 jam, ER 2 cover open, ER 6 no paper; WR 0,1 paper low.
uint32_t typeb_status_flags(const TypeBStatus& status);
// Query code 200: ST in bits 0-7, ER 8-15, the second WR number 16-23, the first 24-31;
// 255 for each missing field.
uint32_t typeb_status_summary(const TypeBStatus& status);
// Query code 3 below the 1284.4 mode: the name of the ST code.
const char* typeb_status_name(const TypeBStatus& status);

// Input source n (0-4) of the "IG:" list: its two-hex-digit name index (-1 when missing),
// and the capacity (the next two hex digits, times 1000; -2 when missing).
int typeb_input_index(const char* text, size_t length, int n);
int typeb_input_capacity(const char* text, size_t length, int n);
// The name of an input index ("Unknown" for indexes outside the table).
const char* typeb_input_name(int index);

// The card number of "CD:" (with "0" and then "1" or "2"): true with the 8-hex-digit number
// 11 characters after the field's value begins.
bool typeb_card_number(const char* text, size_t length, uint32_t* number);

// The status word bits of hrPrinterDetectedErrorState's first byte (offline, jammed, door
// open, no paper, low paper).
uint32_t typeb_error_state_flags(uint8_t state);
