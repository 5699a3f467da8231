// The IP access list: up to eight allowed senders (ip1_sender .. ip8_sender), each a
// dotted quad, a prefix written with "*" (a.b.c.*, a.b.*, a.*), "*" for anyone, or a host
// name resolved later.
//
// The list is enforced in the kernel as packet-filter rules in the INPUT chain (accept the
// listed senders, drop TCP from everyone else), and in the process: while those rules are
// in force every accepted connection and every received datagram is checked against the
// same list, so UDP and IPv6, which the kernel rules let pass, are covered the same way,
// and a filter that could not be installed still keeps unlisted senders out.
#pragma once

#include "core/param_block.h"

#include <sys/socket.h>

#include <cstdint>

struct NetSocket;

constexpr int IPNO_ENTRIES = IP_COUNT;
constexpr int IPNO_TEXT_SIZE = 64;
constexpr int IPNO_RESOLVE_KIND = 3; // settings-store task kind that resolves a host name

struct IpnoEntry {
    char text[IPNO_TEXT_SIZE]; // "" = not used
    uint32_t address;          // network order
    uint32_t mask;             // network order
    bool valid;                // false: matches nobody (a bad form, an unresolved name)
};

// Parses ip1_sender .. ip8_sender (network start-up) and starts one "ipno" task per host
// name to resolve it. Decides whether the list is in force, and installs ipno_check_peer as
// the socket layer's access check.
void ipno_parse();

// Parses one entry text into *entry (no task is started for a host name).
void ipno_parse_entry(const char* text, IpnoEntry* entry);

// The entry (0-7), for tests and the status pages.
const IpnoEntry& ipno_entry(int index);

// Resolves the host name of entry index (the "ipno" settings-store task).
void ipno_resolve_entry(int index);

// 1 when the socket's peer matches an entry, else 0.
int ipno_allowed(const NetSocket* socket);
// The same for a peer address (AF_INET, or AF_INET6 with an embedded IPv4 address; a
// native IPv6 peer matches only "*").
int ipno_peer_allowed(const sockaddr* peer);

// True while the packet-filter rules are in force: the first entry does not begin with "*"
// and some used entry other than "*" exists.
bool ipno_in_force();

// The check of the connection manager and the UDP receive path: true when the list is not
// in force or the peer is allowed.
bool ipno_check_peer(const sockaddr* peer);

// Kernel rules, through libiptc on table "filter", chain "INPUT".
// Removes every rule of INPUT; 0 when the table cannot be opened, else 1.
int ipno_rules_flush();
// Appends an ACCEPT rule per used entry not beginning with "*", and after those the TCP
// DROP rule: 1 on success, 0 otherwise.
int ipno_rules_install();
// Appends the DROP rule for TCP from any source: 1 or 0.
int ipno_rule_drop();

// Rule set-up before the services open (the connection manager's filter_setup): flush,
// then install while the list is in force. A failure is reported; the in-process check
// stays in force either way.
void ipno_filter_setup();
// Rule deletion at shutdown (the connection manager's filter_delete): ipno_rules_flush.
void ipno_filter_delete();

// Back to no list (tests).
void ipno_reset();
