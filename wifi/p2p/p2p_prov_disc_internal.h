// What the Provision Discovery files share: the values of the exchange (config methods,
// connection capabilities, statuses), the owner of a parsed frame
// and the escaped copy of a session information text.
#pragma once

#include "wifi/p2p/p2p_attrs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// Room for a Provision Discovery frame being built.
constexpr size_t PD_FRAME_ROOM = 1000;

namespace provdisc {

// WPS config methods of the exchange.
constexpr uint16_t METHOD_DISPLAY = 0x0008;
constexpr uint16_t METHOD_PUSHBUTTON = 0x0080;
constexpr uint16_t METHOD_KEYPAD = 0x0100;
constexpr uint16_t METHOD_P2PS = 0x1000;
constexpr uint16_t PLAIN_METHODS = METHOD_DISPLAY | METHOD_PUSHBUTTON | METHOD_KEYPAD;
constexpr uint16_t P2PS_METHODS = METHOD_DISPLAY | METHOD_KEYPAD | METHOD_P2PS;

// Connection capabilities.
constexpr uint8_t CONNCAP_NEW = 1;
constexpr uint8_t CONNCAP_CLIENT = 2;
constexpr uint8_t CONNCAP_GO = 4;

// P2P statuses.
constexpr uint8_t SC_SUCCESS = 0;
constexpr uint8_t SC_INFO_UNAVAILABLE = 1;
constexpr uint8_t SC_INCOMPATIBLE_PARAMS = 2;
constexpr uint8_t SC_INVALID_PARAMS = 4;
constexpr uint8_t SC_UNABLE_TO_ACCOMMODATE = 5;
constexpr uint8_t SC_NO_COMMON_CHANNELS = 7;
constexpr uint8_t SC_SUCCESS_DEFERRED = 12;

// Device password ids of the settled method.
constexpr int PASSWD_ID_DEFAULT = 1;   // this device shows a PIN
constexpr int PASSWD_ID_REGISTRAR = 5; // this device enters the peer's PIN
constexpr int PASSWD_ID_P2PS = 8;

constexpr uint8_t PD_FLAGS_GROUP_CAPAB = 0x22; // Persistent P2P Group, Persistent Reconnect

using ParsedFrame = P2pParsedFrame;

struct FreeText {
    void operator()(char* text) const { free(text); }
};
using TextPtr = std::unique_ptr<char, FreeText>;

// The session information with its quotes and backslashes escaped, in a buffer of twice its
// length plus one; nullptr when out of memory.
TextPtr escaped_session_info(const uint8_t* info, size_t length);

} // namespace provdisc
