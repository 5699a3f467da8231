// The numbers of the IPP/1.1 wire format (RFC 8010, RFC 8011, RFC 3995) that the IPP server
// speaks: delimiter and value tags, operation ids and status codes.
#pragma once

#include <cstdint>

// Delimiter tags.
constexpr uint8_t TAG_OPERATION = 0x01;
constexpr uint8_t TAG_JOB = 0x02;
constexpr uint8_t TAG_END = 0x03;
constexpr uint8_t TAG_PRINTER = 0x04;
constexpr uint8_t TAG_UNSUPPORTED_GROUP = 0x05;
constexpr uint8_t TAG_SUBSCRIPTION = 0x06;
// Value tags: the out-of-band values first, then the attribute syntaxes.
constexpr uint8_t TAG_UNSUPPORTED = 0x10;
constexpr uint8_t TAG_UNKNOWN = 0x12;
constexpr uint8_t TAG_NO_VALUE = 0x13;
constexpr uint8_t TAG_INTEGER = 0x21;
constexpr uint8_t TAG_BOOLEAN = 0x22;
constexpr uint8_t TAG_ENUM = 0x23;
constexpr uint8_t TAG_OCTET_STRING = 0x30;
constexpr uint8_t TAG_DATE = 0x31;
constexpr uint8_t TAG_RESOLUTION = 0x32;
constexpr uint8_t TAG_RANGE = 0x33;
constexpr uint8_t TAG_TEXT_LANGUAGE = 0x35;
constexpr uint8_t TAG_NAME_LANGUAGE = 0x36;
constexpr uint8_t TAG_TEXT = 0x41;
constexpr uint8_t TAG_NAME = 0x42;
constexpr uint8_t TAG_KEYWORD = 0x44;
constexpr uint8_t TAG_URI = 0x45;
constexpr uint8_t TAG_URI_SCHEME = 0x46;
constexpr uint8_t TAG_CHARSET = 0x47;
constexpr uint8_t TAG_LANGUAGE = 0x48;
constexpr uint8_t TAG_MIME_TYPE = 0x49;

// Operations.
constexpr uint16_t OP_PRINT_JOB = 0x0002;
constexpr uint16_t OP_VALIDATE_JOB = 0x0004;
constexpr uint16_t OP_CANCEL_JOB = 0x0008;
constexpr uint16_t OP_GET_JOB_ATTRIBUTES = 0x0009;
constexpr uint16_t OP_GET_JOBS = 0x000A;
constexpr uint16_t OP_GET_PRINTER_ATTRIBUTES = 0x000B;
constexpr uint16_t OP_CREATE_PRINTER_SUBSCRIPTIONS = 0x0016;
constexpr uint16_t OP_CREATE_JOB_SUBSCRIPTIONS = 0x0017;
constexpr uint16_t OP_GET_SUBSCRIPTION_ATTRIBUTES = 0x0018;
constexpr uint16_t OP_GET_SUBSCRIPTIONS = 0x0019;
constexpr uint16_t OP_RENEW_SUBSCRIPTION = 0x001A;
constexpr uint16_t OP_CANCEL_SUBSCRIPTION = 0x001B;
// Ends the list of supported operations.
constexpr uint16_t OP_LIST_END = 0x9000;

// Status codes.
constexpr uint16_t IPP_OK = 0x0000;
constexpr uint16_t IPP_OK_IGNORED = 0x0001;         // unsupported attributes were ignored
constexpr uint16_t IPP_OK_CONFLICTING = 0x0002;     // conflicting attributes were substituted
constexpr uint16_t IPP_OK_TOO_MANY_EVENTS = 0x0005; // a subscription holds fewer events
constexpr uint16_t IPP_BAD_REQUEST = 0x0400;
constexpr uint16_t IPP_FORBIDDEN = 0x0401;
constexpr uint16_t IPP_NOT_AUTHENTICATED = 0x0402;
constexpr uint16_t IPP_NOT_POSSIBLE = 0x0404;
constexpr uint16_t IPP_NOT_FOUND = 0x0406;
constexpr uint16_t IPP_FORMAT_NOT_SUPPORTED = 0x040A;
constexpr uint16_t IPP_ATTRIBUTES_NOT_SUPPORTED = 0x040B;
constexpr uint16_t IPP_URI_SCHEME_NOT_SUPPORTED = 0x040C;
constexpr uint16_t IPP_CHARSET_NOT_SUPPORTED = 0x040D;
constexpr uint16_t IPP_CONFLICTING = 0x040E;
constexpr uint16_t IPP_COMPRESSION_NOT_SUPPORTED = 0x040F;
constexpr uint16_t IPP_TOO_MANY_SUBSCRIPTIONS = 0x0415;
constexpr uint16_t IPP_OPERATION_NOT_SUPPORTED = 0x0501;
constexpr uint16_t IPP_VERSION_NOT_SUPPORTED = 0x0503;
constexpr uint16_t IPP_TEMPORARY_ERROR = 0x0505; // no job record or memory left
constexpr uint16_t IPP_BUSY = 0x0507;

constexpr uint16_t IPP_VERSION_1_0 = 0x0100;
constexpr uint16_t IPP_VERSION_1_1 = 0x0101;
