/*
 * Takes Basic credentials from request bytes to a password verdict. basic_credentials_find picks
 * the encoded word out of raw header bytes, and basic_auth_check decodes such a word and asks the
 * password guard. http_authenticated wraps that check so that a request is checked once and its
 * answer kept in the request. basic_realm prepares the device name for the challenge.
 */
#include "net/http/basic_auth.h"

#include "core/param_block.h"
#include "core/text_codecs.h"
#include "net/http/http_request.h"

#include <openssl/crypto.h>

#include <cstring>

namespace {

constexpr int DECODED_SIZE = 132;

} // namespace

int basic_auth_check(const char* credentials, const GuardSource& source, int connection) {
    char decoded[DECODED_SIZE];
    base64_decode(credentials, decoded, sizeof decoded);
    // Only the first colon separates, so a password may hold colons itself: "user:a:b" gives
    // "a:b".
    const char* colon = strchr(decoded, ':');
    const char* password = colon ? colon + 1 : decoded;
    int result =
        password_check(source, password, GuardWait::Yes, connection) == PasswordVerdict::Right;
    // A plain memset before the return could be optimised away; OPENSSL_cleanse is not.
    OPENSSL_cleanse(decoded, sizeof decoded);
    return result;
}

void basic_realm(char* realm, size_t size) {
    if (size == 0) return;
    size_t length = 0;
    // Each round needs room for a quoted pair and the final NUL, hence the 2. With size 4, a
    // second round starts at length 1 and may write up to index 2, leaving index 3 for the NUL.
    for (const char* c = param_block.sys_name ? param_block.sys_name : ""; *c && length + 2 < size;
         ++c) {
        // Read as unsigned, bytes from 0x80 up are kept; as negative chars they would pass for
        // control characters.
        unsigned char byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7F) continue;
        if (byte == '"' || byte == '\\') realm[length++] = '\\';
        realm[length++] = char(byte);
    }
    realm[length] = '\0';
}

int http_authenticated(HttpRequest* request) {
    // The answer must be cached because the credentials are wiped below: a second check would find
    // them empty and turn a 1 into a 0.
    if (!request->credentials_checked) {
        request->credentials_checked = true;
        request->authenticated = 0;
        if (request->credentials[0]) {
            const NetSocket* socket = request->stream.socket;
            GuardSource source = socket ? guard_source(&socket->remote.sa) : GuardSource{};
            request->authenticated =
                uint8_t(basic_auth_check(request->credentials, source, socket ? socket->fd : -1));
        }
        OPENSSL_cleanse(request->credentials, sizeof request->credentials);
    }
    return request->authenticated;
}

namespace {

constexpr char AUTHORIZATION[] = "authorization:";
constexpr size_t AUTHORIZATION_LENGTH = sizeof AUTHORIZATION - 1;
constexpr char BASIC[] = "basic";
constexpr size_t BASIC_LENGTH = sizeof BASIC - 1;

bool blank(char c) {
    return c == ' ' || c == '\t';
}

bool line_end(char c) {
    return c == '\r' || c == '\n';
}

// The credentials of the line's value from position at on; false when it is not "Basic"
// followed by a word that fits.
bool basic_value(const char* bytes, size_t length, size_t at, char* out, size_t size) {
    while (at < length && blank(bytes[at]))
        ++at;
    // The caller passes a position no greater than length, and the loop above stops there, so this
    // unsigned difference cannot wrap.
    if (length - at < BASIC_LENGTH || mem_casecmp(bytes + at, BASIC, BASIC_LENGTH) != 0)
        return false;
    at += BASIC_LENGTH;
    if (at >= length || !blank(bytes[at])) return false;
    while (at < length && blank(bytes[at]))
        ++at;
    size_t end = at;
    while (end < length && !blank(bytes[end]) && !line_end(bytes[end]) && bytes[end] != '\0')
        ++end;
    // Equality is refused too, since the NUL needs a byte. A word that is too long is rejected
    // whole, not cut.
    if (end == at || end - at >= size) return false;
    memcpy(out, bytes + at, end - at);
    out[end - at] = '\0';
    return true;
}

} // namespace

// Folds by ASCII ranges alone, independent of the locale, and compares as unsigned: "B" against
// "a" gives 98 - 97 = 1.
int mem_casecmp(const void* a, const void* b, size_t n) {
    auto* x = static_cast<const unsigned char*>(a);
    auto* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        int p = x[i] >= 'A' && x[i] <= 'Z' ? x[i] + ('a' - 'A') : x[i];
        int q = y[i] >= 'A' && y[i] <= 'Z' ? y[i] + ('a' - 'A') : y[i];
        if (p != q) return p - q;
    }
    return 0;
}

int basic_credentials_find(const char* bytes, size_t length, char* out, size_t size) {
    if (size == 0) return 0;
    out[0] = '\0';
    if (!bytes || length < AUTHORIZATION_LENGTH) return 0;
    // A header line begins behind a line feed; the request line comes first.
    for (size_t at = length - AUTHORIZATION_LENGTH + 1; at-- > 1;) {
        if (bytes[at - 1] != '\n' ||
            mem_casecmp(bytes + at, AUTHORIZATION, AUTHORIZATION_LENGTH) != 0)
            continue;
        // The last Authorization line decides. When it is unusable, earlier ones are not tried.
        if (basic_value(bytes, length, at + AUTHORIZATION_LENGTH, out, size)) return 1;
        out[0] = '\0';
        return 0;
    }
    return 0;
}
