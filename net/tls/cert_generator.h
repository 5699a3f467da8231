// The start-up task "certgenerator": gives a new device its first key and self-signed
// certificate.
#pragma once

#include <cstdint>
#include <string>

// Stack of the task, in 16-byte units.
constexpr int CERTGENERATOR_STACK = 4096;

// True when the device key or certificate is missing and no certificate request waits
// either: then start-up creates the task. Each of the three files that exists and may be
// read or written by group or others is narrowed to mode 0600 on the way.
bool cert_generator_needed();

// Fills a new work object with the device's default fields (common name = the product's
// default name, the maker's contact block, alternative names = the host name and the own
// IPv4 address, valid for two years from the first of the production month), validates
// it and generates. 1 when the key and certificate were written; 0 when a work object
// exists already or anything failed.
int cert_generate_default();

// The alternative names that name the device: "DNS:<host name>,IP:<own IPv4 address>", each
// part only when there is one (the host name is sys_name, else the product's default name,
// when it can stand in a DNS entry). The default certificate carries them, and the
// certificate form offers them.
std::string cert_default_alt_names();

// Task body: cert_generate_default, then task_exit.
void certgenerator(intptr_t, intptr_t);
