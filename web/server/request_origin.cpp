/*
 * Decides whether a request was sent by a page of another site. The browser's fetch mark is asked
 * first, then the Origin, or the Referer when the Origin is blank. The host cut out of that URL is
 * compared with the device's names, a list built anew on each call so that it follows the current
 * settings.
 */
#include "web/server/request_origin.h"

#include "core/param_block.h"
#include "core/product_params.h"
#include "services/mdns/bonjour.h"
#include "web/server/web_request.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

std::string_view trimmed(const char* text) {
    std::string_view value(text);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    return value;
}

// The host of a URL or origin ("scheme://host[:port]/..."), an IPv6 literal without its
// brackets; empty when it has none.
std::string_view url_host(std::string_view url) {
    size_t start = url.find("//");
    if (start == std::string_view::npos) return {};
    std::string_view rest = url.substr(start + 2);
    size_t at = rest.find_first_of("@/?#");
    if (at != std::string_view::npos && rest[at] == '@') rest = rest.substr(at + 1);
    // This has to come before the split at ':', because an IPv6 literal holds colons itself.
    if (!rest.empty() && rest.front() == '[') {
        size_t close = rest.find(']');
        return close == std::string_view::npos ? std::string_view{} : rest.substr(1, close - 1);
    }
    return rest.substr(0, rest.find_first_of(":/?#"));
}

bool same_host(std::string_view a, std::string_view b) {
    // An IPv6 zone names the sender's interface, not another host.
    a = a.substr(0, a.find('%'));
    b = b.substr(0, b.find('%'));
    if (!a.empty() && a.back() == '.') a.remove_suffix(1);
    if (!b.empty() && b.back() == '.') b.remove_suffix(1);
    // An empty host matches nothing, not even the empty entries that unset names leave in the
    // list. The sizes must agree, so 192.0.2.10.evil.example is no match for 192.0.2.10.
    return !a.empty() && a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Whether the host is one of the names the device is reached by.
bool own_host(const WebRequest& request, std::string_view host) {
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &param_block.ip_addr, dotted, sizeof dotted);
    std::string sys_name = param_block.sys_name ? param_block.sys_name : "";
    std::string domain = param_block.dns_domain ? param_block.dns_domain : "";
    const std::string names[] = {
        dotted,
        request.local_address,
        sys_name,
        domain.empty() || sys_name.empty() ? std::string() : sys_name + "." + domain,
        std::string(bonjour_host_name()) + ".local",
        std::string(product.default_name) + ".local",
    };
    for (const std::string& name : names)
        if (same_host(host, name)) return true;
    return false;
}

} // namespace

int cross_site_request(const WebRequest& request) {
    // This comes before the Origin check, so the mark decides even when the Origin names the
    // device.
    if (request.fetch_cross_site) return 1;
    std::string_view origin = trimmed(request.origin);
    std::string_view source = origin;
    if (source.empty()) source = trimmed(request.referer);
    if (source.empty()) return 0;
    if (!origin.empty() && origin == "null") return 1;
    return own_host(request, url_host(source)) ? 0 : 1;
}
