// The IPsec configuration files written from the settings: the policy file for setkey (up
// to four rules built from address, service, SA and IKE templates, the bypasses and the
// default policy) and the IKE configuration for racoon with its pre-shared-key file.
#pragma once

#include <cstdio>

// The service names a service template may list, in the order the files take them.
constexpr int IPSEC_SERVICE_COUNT = 9;
struct IpsecService {
    const char* name;
    int protocol; // 0 for any
    int port;     // 0 for any; -1 for the raw-printing ports of the logical printers
};
extern const IpsecService IPSEC_SERVICES[IPSEC_SERVICE_COUNT];

// What a rule, or the default policy, does with the traffic it matches (0: let it pass).
constexpr int ACTION_DISCARD = 1;
constexpr int ACTION_IPSEC = 2;

// 1 when rule (0-3) has its address and service templates and, with action 2, its SA
// template: only such a rule is written.
int ipsec_rule_complete(int rule);

// Writes the setkey statements into file (path names the file in its header). An enabled
// rule that is not complete is switched off in the stored settings and skipped.
void ipsec_setkey_conf_write(FILE* file, const char* path);

// Writes the racoon configuration into racoon (path names it in its header) and the
// pre-shared keys, one "address    key" line per peer that uses one, into psk.
void ipsec_racoon_conf_write(FILE* racoon, FILE* psk, const char* path);
