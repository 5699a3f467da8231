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

// A WSC_FRAG_ACK packet (op code 6, flags 0) with the identifier and EAP code; nullptr when
// out of memory. The caller frees it.
ByteBuffer* eapwsc_build_frag_ack(uint8_t identifier, uint8_t code);
