// Host records of the configurable servers (HostAddr, core/param_block.h): resolving a
// record's name into its addresses, and a displayable name for a record's address.
#pragma once

#include "core/param_block.h"

// Fills the record's addresses from its name. An empty name clears the IPv4 address; a
// record that holds an IPv6 literal keeps it until its owner clears the flag; an IPv6
// literal sets the flag and the IPv6 socket address (IPv4 address 0); any other name gets
// the IPv4 address dns_resolve gives, or 0. Names are looked up only inside a task.
void host_resolve(HostAddr* record);

// Makes the record's name a displayable text for its IPv4 address: the cached host name
// when the DNS cache holds the address, else the record's own text buffer with the
// zero-padded dotted quad. Records with an IPv6 literal stay as they are.
void host_name_text(HostAddr* record);

// Sets the socket's remote address from a host record: its IPv6 socket address when the
// record holds an IPv6 literal, else AF_INET with the IPv4 address the resolver gives. The
// port is in host order.
struct NetSocket;
void sock_set_remote(NetSocket* socket, HostAddr* host, int port);
