// The parameter store: every change of a setting goes through params_set, which checks the
// value against its table row, appends it to the stored partition and, for keys that take
// effect at once, applies it to the parameter block. params_init adapts the table to the
// hardware and then applies the stored values at start-up.
//
// The block, the table and the partition are described in core/param_block.h,
// core/param_table.h and core/param_partition.h.
#pragma once

#include "core/param_block.h"
#include "core/param_table.h"
#include "core/params_hooks.h"

#include <cstddef>
#include <cstdint>

// Results of params_set.
constexpr int PARAMS_STORED = 0;
constexpr int PARAMS_FAILED = -1;  // partition busy, full or not writable
constexpr int PARAMS_REFUSED = -3; // not a visible key, an invalid value, or unchanged

// Whether params_set stores a key that has no stored record when the value equals the
// current one.
enum ParamsForce : int { PARAMS_NO_FORCE = 0, PARAMS_FORCE = 1 };

// Stores a setting. The value is checked by the key's row; a value equal to the key's last
// stored record is refused, and one equal to the current value of a never-stored key is
// refused unless force is set. Keys with the flag now are applied to the block at once,
// the others at the next start. For nf_smtp_sign the two-character forms "\n" and "\r" of
// the value become line breaks. Returns PARAMS_STORED, PARAMS_FAILED or PARAMS_REFUSED.
int params_set(const char* name, const char* value, ParamsForce force = PARAMS_NO_FORCE);

// What params_store did with a value: stored; not stored because it is the value in
// effect (or "*****" for a secret key, which stands for the stored secret); not a visible
// key; a value the key's row refuses; or the partition could not take it.
enum class ParamsOutcome { Stored, Unchanged, Unknown, Refused, Failed };

// params_set with the reason of a refusal: params_set is PARAMS_STORED for Stored,
// PARAMS_FAILED for Failed and PARAMS_REFUSED for the others.
ParamsOutcome params_store(const char* name, const char* value,
                           ParamsForce force = PARAMS_NO_FORCE);

// Called once by main before any task runs: key visibility by hardware project and ports,
// the hardware defaults, then the stored partition, the mail host defaults and the
// resolver file.
void params_init();

// Applies the whole records of a partition image to the block (hidden keys are skipped,
// invalid values ignored).
void params_load(const uint8_t* records, size_t size);

// The Wi-Fi state of the interface: no Wi-Fi hardware, Wi-Fi active, or Wi-Fi present with
// the wired interface active (also the state before the network task has decided).
enum WifiState : int { WIFI_STATE_NONE = 0, WIFI_STATE_ACTIVE = 1, WIFI_STATE_WIRED = 2 };

// Shows or hides the Wi-Fi keys and chooses the offered link modes for the state. Called
// by params_init and again by the network task once it has chosen the interface.
void params_wifi_visibility(WifiState wifi_state);

// 1 when the record names a host and, resolved, has an IPv6 literal or an IPv4 address.
int host_lookup_ok(HostAddr* record);

// Rewrites "/var/resolv.conf" from dns, dns_domain, dns_primary and dns_secondary, keeping
// the previous file as "/var/resolv.conf.old"; only for key names beginning with "dns".
void resolv_conf_write(const char* key_name);

// Puts the table and the block back to their state before params_init: the edition
// flags, the defaults, every key's visibility, no port kinds. The start-up runs it before
// main; tests run it between cases.
void params_defaults_reset();
