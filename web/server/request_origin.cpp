#include "web/server/request_origin.h"

#include "web/server/web_request.h"

#include <strings.h>

#include <cstring>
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
    if (!rest.empty() && rest.front() == '[') {
        size_t close = rest.find(']');
        return close == std::string_view::npos ? std::string_view{} : rest.substr(1, close - 1);
    }
    return rest.substr(0, rest.find_first_of(":/?#"));
}

// A host as the request names it, an IPv6 literal without its brackets.
std::string_view bare_host(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

bool same_host(std::string_view a, std::string_view b) {
    return !a.empty() && a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

int cross_site_request(const WebRequest& request) {
    std::string_view origin = trimmed(request.origin);
    std::string_view source = origin;
    if (source.empty()) source = trimmed(request.referer);
    if (source.empty()) return 0;
    if (!origin.empty() && origin == "null") return 1;
    std::string_view own = request.host[0] ? bare_host(request.host) : request.local_address;
    return same_host(url_host(source), own) ? 0 : 1;
}
