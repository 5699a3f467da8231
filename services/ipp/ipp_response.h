// The body of every IPP answer: the message header, the operation attributes, the
// unsupported attributes, the job and printer groups, the subscription groups and the end
// tag, with the encoders of attribute values. The body is collected in the request's answer
// (ipp_out_write) and goes out behind the HTTP header lines.
#pragma once

#include <cstddef>
#include <cstdint>

class IppRequest;
struct PrintJob;

// Encoders. Every name is a keyword index (kw::END, the empty text, names a further value
// of the attribute before).
void ipp_put_tag(IppRequest* request, uint8_t tag);
// A text value (octetString, text, name, keyword, uri, charset, naturalLanguage,
// mimeMediaType): the text without its NUL.
void ipp_put_text(IppRequest* request, uint8_t tag, int name, const char* text);
// The same with a length: octet strings may hold any byte.
void ipp_put_octets(IppRequest* request, uint8_t tag, int name, const void* bytes, int length);
// A text value whose text is the keyword text of value.
void ipp_put_keyword(IppRequest* request, uint8_t tag, int name, int value);
// By tag: the out-of-band values without a value, a boolean as one byte, a rangeOfInteger
// as a and b, anything else (integer, enum) as a in four bytes.
void ipp_put_number(IppRequest* request, uint8_t tag, int name, int32_t a, int32_t b = 0);

// Builds the whole body for an answer with HTTP status 200.
void ipp_response_build(IppRequest* request);

// One job's group (nothing for a free record), Get-Jobs' list of groups, and the printer
// group of Get-Printer-Attributes.
void ipp_job_group(IppRequest* request, const PrintJob* job);
void ipp_jobs_list(IppRequest* request);
void ipp_printer_group(IppRequest* request);

// Seconds since start (ticks / 100), the up time of every answer and of the job times.
int32_t ipp_up_time();

// The status-message text for a client outside the IP sender list.
extern const char* const IPP_SENDER_REFUSED;
