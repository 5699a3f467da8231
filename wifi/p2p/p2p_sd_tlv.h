// Service discovery TLVs: the query TLVs built here and the answer to a peer's query TLVs.
//
// A TLV is a 2-byte little-endian length (of the bytes after it), the service protocol type,
// the transaction id, and the query data, or a status and the response data.
#pragma once

#include "wifi/helpers/byte_buffer.h"
#include "wifi/p2p/p2p_sd_lists.h"

#include <cstddef>
#include <cstdint>

enum P2pSdProtocol : uint8_t {
    P2P_SD_PROTO_ALL = 0,
    P2P_SD_PROTO_BONJOUR = 1,
    P2P_SD_PROTO_UPNP = 2,
    P2P_SD_PROTO_P2PS = 11,
};

enum P2pSdStatus : uint8_t {
    P2P_SD_SUCCESS = 0,
    P2P_SD_PROTO_UNAVAILABLE = 1,
    P2P_SD_INFO_UNAVAILABLE = 2,
    P2P_SD_BAD_REQUEST = 3,
};

// The room of an answer.
constexpr size_t P2P_SD_ANSWER_MAX = 10000;

// A UPnP query TLV (transaction id 1): the version and the search text. nullptr when memory
// runs out or the text does not fit in a TLV.
ByteBuffer* p2psup_sd_upnp_query(uint8_t version, const char* search);

// A P2PS query TLV: the service name and information (nullptr: none), each under 256
// bytes. nullptr when one is too long or memory runs out.
ByteBuffer* p2psup_sd_asp_query(uint8_t transaction_id, const char* name, const char* info);

// The answer TLVs to a peer's query TLVs from the local services (with force_long, every
// service for the first query). nullptr when a query TLV is malformed, which leaves the
// query unanswered, or when memory runs out.
ByteBuffer* p2psup_sd_answer(const P2pSdLocalServices& services, bool force_long,
                             const uint8_t* tlvs, size_t length);

// Appends the P2PS answer to a query of the name (a prefix when it ends in '*') and, when
// info_length is not 0, the information the advertisement's must contain.
void p2psup_sd_answer_asp(ByteBuffer* answer, const P2pSdLocalServices& services,
                          uint8_t transaction_id, const uint8_t* name, size_t name_length,
                          const uint8_t* info, size_t info_length);

// Appends a status-only TLV while at least 5 bytes are free.
void p2psup_sd_answer_status(ByteBuffer* answer, uint8_t protocol, uint8_t transaction_id,
                             uint8_t status);
