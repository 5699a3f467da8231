// EAP-WSC: WPS messages carried in EAP (expanded type, vendor 0x372A, type 1). The peer method
// (eapmeth_add_wsc) reads its role from the identity and its password from "phase1", runs the
// WPS exchange, fragments and reassembles the messages and always ends with EAP-Failure. The
// fragment acknowledgement is shared with the EAP server's WSC method.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;

// EAP-WSC op codes and flags on the wire.
constexpr uint8_t EAPWSC_FLAG_MORE = 0x01;
constexpr uint8_t EAPWSC_FLAG_LENGTH = 0x02;
// The longest message reassembled.
constexpr size_t EAPWSC_MAX_MESSAGE = 50000;
constexpr int EAPWSC_DEFAULT_FRAGMENT_SIZE = 1400;

constexpr char EAPWSC_ID_REGISTRAR[] = "WFA-SimpleConfig-Registrar-1-0";
constexpr char EAPWSC_ID_ENROLLEE[] = "WFA-SimpleConfig-Enrollee-1-0";

// The header of an EAP-WSC packet's type data: op code, flags, the announced message length
// (flag 0x02) and the data after them.
struct EapWscHeader {
    int op;
    uint8_t flags;
    size_t announced; // 0 without flag 0x02
    const uint8_t* data;
    size_t data_length;
};

// Reads the header of the type data: 0, or -1 when fewer than 2 bytes are there, or when
// flag 0x02 is set without its 2 bytes or announces less than the data held or more than
// EAPWSC_MAX_MESSAGE.
int eapwsc_read_header(const uint8_t* payload, size_t length, EapWscHeader* header);

// The next fragment of a message as an EAP packet of the code and identifier: all that is
// left when 2 + remaining bytes fit the fragment size, else fragment size - 2 bytes with flag
// 0x01 (and on the first fragment flag 0x02 with the total length, 2 bytes less data).
// *sent moves past the bytes carried. nullptr when out of memory (*sent unchanged).
ByteBuffer* eapwsc_build_fragment(const ByteBuffer* message, int op, size_t* sent,
                                  size_t fragment_size, uint8_t code, uint8_t identifier);

// A WSC_FRAG_ACK packet (op code 6, flags 0) with the identifier and EAP code; nullptr when
// out of memory. The caller frees it.
ByteBuffer* eapwsc_build_frag_ack(uint8_t identifier, uint8_t code);
