/*
 * Decides whether a device needs a key and certificate, and makes the pair from built-in defaults.
 * cert_generate_default creates the work object, fills its slots with text, lets
 * cert_request_validate check and copy them, and only then calls cert_generate, which takes no
 * argument because the copied fields are shared state of the store.
 */
#include "net/tls/cert_generator.h"

#include "core/addr_text.h"
#include "core/counters.h"
#include "core/param_block.h"
#include "core/product_params.h"
#include "core/task.h"
#include "net/tls/cert_files.h"
#include "net/tls/cert_generate.h"
#include "net/tls/cert_store.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The maker's contact block.
constexpr const char* MAKER_COUNTRY_CODE = "DE";
constexpr const char* MAKER_COUNTRY_NAME = "Germany";
constexpr const char* MAKER_TOWN = "Hamburg";
constexpr const char* MAKER_COMPANY = "Print Server";
constexpr const char* MAKER_EMAIL = "support@printserver.example";

constexpr int VALIDITY_YEARS = 2;

// A host name that can stand in a DNS entry: letters, digits, "-" and ".", not empty.
bool dns_name(const char* name) {
    if (!name || !*name || strlen(name) > 253) return false;
    // The cast keeps isalnum defined for bytes above 127. Commas are refused, so a name cannot add
    // a further entry to the comma-separated list it ends up in.
    for (const char* c = name; *c; ++c)
        if (!isalnum(static_cast<unsigned char>(*c)) && *c != '-' && *c != '.') return false;
    return true;
}

// Slots hold text, and cert_request_validate reads the numbers back with atoi. A date part that
// was refused here leaves its slot empty, reads as 0 and fails validation.
void set_number(CertWork* object, int slot, int value) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    cert_field_set(object, slot, text, -1, 0, nullptr, false);
}

} // namespace

std::string cert_default_alt_names() {
    std::string names;
    const char* host = dns_name(param_block.sys_name)   ? param_block.sys_name
                       : dns_name(product.default_name) ? product.default_name
                                                        : nullptr;
    if (host) names = std::string("DNS:") + host;
    if (param_block.ip_addr != 0) {
        uint8_t address[4];
        memcpy(address, &param_block.ip_addr, sizeof address);
        if (!names.empty()) names += ",";
        names += std::string("IP:") + ipv4_text(address);
    }
    return names;
}

bool cert_generator_needed() {
    // Each file is looked at, so that every one that exists gets its mode narrowed.
    bool key = cert_present(CERT_KEY_FILE) != 0;
    bool certificate = cert_present(CERT_SERVER_FILE) != 0;
    bool request = cert_present(CERT_REQUEST_FILE) != 0;
    // A waiting request fits only the key it was made with, so a new key would spoil it: key
    // present, certificate missing and request present gives false.
    return (!key || !certificate) && !request;
}

int cert_generate_default() {
    CertWork* object = cert_work_create();
    if (!object) return 0;
    cert_field_set(object, CERT_CN, product.default_name, -1, 0, nullptr, false);
    cert_field_set(object, CERT_C, MAKER_COUNTRY_CODE, -1, 0, nullptr, false);
    cert_field_set(object, CERT_ST, MAKER_COUNTRY_NAME, -1, 0, nullptr, false);
    cert_field_set(object, CERT_L, MAKER_TOWN, -1, 0, nullptr, false);
    cert_field_set(object, CERT_O, MAKER_COMPANY, -1, 0, nullptr, false);
    cert_field_set(object, CERT_EMAIL, MAKER_EMAIL, -1, 0, nullptr, false);
    std::string names = cert_default_alt_names();
    if (!names.empty()) cert_field_set(object, CERT_SAN, names.c_str(), -1, 0, nullptr, false);

    // An unusable production date is replaced: year 2019 and month 13 give 2021-01-01 to
    // 2023-01-01. The first of a month exists in every year, so the end date is valid too.
    int year = product.year < 2020 ? 2021 : int(product.year);
    int month = product.month >= 1 && product.month <= 12 ? int(product.month) : 1;
    set_number(object, CERT_START_YEAR, year);
    set_number(object, CERT_START_MONTH, month);
    set_number(object, CERT_START_DAY, 1);
    set_number(object, CERT_END_YEAR, year + VALIDITY_YEARS);
    set_number(object, CERT_END_MONTH, month);
    set_number(object, CERT_END_DAY, 1);
    if (!cert_request_validate(object, false)) return 0;
    return cert_generate();
}

void certgenerator(intptr_t, intptr_t) {
    cert_generate_default();
    task_exit();
}
