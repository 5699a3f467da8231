// IPsec on the device's own traffic: at start the task "ipsecd" writes (or links the
// uploaded) setkey and racoon configurations and loads the policies with the policy tool;
// at shutdown the policies and security associations are flushed again.
//
// Files: "/var/setkey.conf" and "/var/racoon.conf" (generated, or symbolic links to the
// uploaded "/etc/ipsec/setkey.conf" and "/etc/ipsec/racoon.conf"), "/etc/psk.txt" (the
// pre-shared keys, created 0600) and the IKE log "/var/tmp/racoon.log".
#pragma once

#include <cstdint>

constexpr const char* IPSEC_SETKEY_CONF = "/var/setkey.conf";
constexpr const char* IPSEC_RACOON_CONF = "/var/racoon.conf";
constexpr const char* IPSEC_PSK_FILE = "/etc/psk.txt";
constexpr const char* IPSEC_RACOON_LOG = "/var/tmp/racoon.log";
constexpr const char* IPSEC_UPLOADED_SETKEY = "/etc/ipsec/setkey.conf";
constexpr const char* IPSEC_UPLOADED_RACOON = "/etc/ipsec/racoon.conf";

// Called by the network start-up: nothing while ipsec is off; at a cold start in test mode
// ipsec is switched off instead; otherwise the task "ipsecd" is created.
void ipsec_start();

// Body of the task "ipsecd": waits 500 ticks for an address when DHCP or BOOTP is on, then
// start_setkey, then start_racoon when a rule asks for IPsec (or, with the uploaded files,
// when a racoon configuration was uploaded).
void ipsecd(intptr_t, intptr_t);

// Writes or links "/var/setkey.conf" and loads it ("/flash/setkey -f /var/setkey.conf").
// Returns the tool's status, or -1 when the file could not be made or the tool not run.
int start_setkey();

// Writes or links "/var/racoon.conf" and "/etc/psk.txt" and prepares the IKE command line;
// no IKE daemon is started. Returns 0, or -1 when a file could not be made.
int start_racoon();

// The IKE command line start_racoon prepared ("" before).
const char* racoon_command_line();

// Shutdown: stops a recorded IKE daemon thread (none is ever started), then stop_setkey.
void stop_racoon();

// Flushes the security associations and policies ("/flash/setkey -F -FP").
void stop_setkey();
