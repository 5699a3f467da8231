// The reader of IPP requests: the message header, the operation attributes with their
// checks, the job and subscription groups, and the groups it skips. Every attribute is read
// whole; a message that breaks off or holds a value of a wrong size is refused as a bad
// request, so nothing past the end of a body is ever taken for data.
#pragma once

#include <cstdint>

class IppRequest;

// Reads one attribute into the request's attribute fields (name, value_tag, integer,
// upper, value, value_length). Returns the name's keyword index (kw::UNKNOWN for a name the
// table lacks, whose text is then in value), or kw::END when the group is over: the tag
// that ended it (a delimiter, or a tag of no attribute syntax the server reads) is in
// last_tag. A message that broke off or is malformed also gives kw::END, with broken set.
int ipp_attr_read(IppRequest* request);

// Reads the whole request. 1 when it is good (status 0 or 0x0001), else 0 with the status
// set.
int ipp_request_parse(IppRequest* request);
