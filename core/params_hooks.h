// Calls from the parameter store into modules of the upper floors (the DNS resolver, the
// SNMP agent, the SMTP sender). The parameters are a lower floor and cannot include those
// modules, so main registers them at start-up, before params_init. An empty slot does
// nothing (host records stay unresolved; the mail signature is the nf_smtp_sign text).
#pragma once

struct HostAddr;

struct ParamsHooks {
    // Fills the record's addresses from its name.
    void (*host_resolve)(HostAddr* record) = nullptr;
    // Points the SNMP variables bound to a text key at the key's new stored text.
    void (*mib_bind_string)(const char* key, const char* text) = nullptr;
    // Rewrites the SNMP index form of ip_addr.
    void (*mib_ipaddr_index_update)() = nullptr;
    // The signature of outgoing mails currently in effect.
    const char* (*mail_signature)() = nullptr;
};

// Replaces the registered hooks.
void params_hooks_set(const ParamsHooks& hooks);
const ParamsHooks& params_hooks();

// The mail signature in effect: the registered one, else the nf_smtp_sign text.
const char* params_mail_signature();
