/*
 * Turns a page index into an embedded picture and wraps it in an HTTP answer. The name is worked
 * out anew for each call from the edition flags, the hardware project and the Wi-Fi state, so the
 * same index can give different pictures over time. The answer is built in the page area when it
 * fits and otherwise goes straight onto the connection.
 */
#include "web/images/builtin_images.h"

#include "core/product_params.h"
#include "net/ip/net_init.h"
#include "web/images/embedded_files.h"
#include "web/pieces/error_pages.h"
#include "web/pieces/page_codecs.h"
#include "web/server/web_request.h"

#include <cstdio>
#include <cstring>

namespace {

enum ImagePage : int {
    LOGO1 = 5,
    LOGO2 = 6,
    LOGO3 = 7,
    LOGO4 = 8,
    FAVICON = 9,
    SIGNAL_FIRST = 10, // wlan000.png .. wlan100.png
    SIGNAL_LAST = 15,
    BRAVILL_WLAN = 16,
    BRAVILL_LAN = 17,
    WLAN = 18,
    LAN = 19,
    FLAGS = 20,
};

// Ordered by rising signal, one entry per index from SIGNAL_FIRST to SIGNAL_LAST: index 12 takes
// entry 2, wlan040.png. Changing the range means changing this list too.
constexpr const char* SIGNAL_FILES[] = {
    "images/wlan000.png", "images/wlan020.png", "images/wlan040.png",
    "images/wlan060.png", "images/wlan080.png", "images/wlan100.png",
};

constexpr int WIFI_ACTIVE = 1;

// The Bravill edition is tested before the hardware family, so it wins when both apply. Its logo1
// does not depend on the Wi-Fi state, while the family's does.
const char* image_name(int index) {
    bool bravill = bravill_edition();
    bool family = hw_project_family(product.hw_project) != 0;
    switch (index) {
    case LOGO1:
        if (bravill) return "images/logo1-bravill.png";
        if (family)
            return wifi_state() == WIFI_ACTIVE ? "images/logo1-family-wlan.png"
                                               : "images/logo1-family-lan.png";
        return "images/logo1.png";
    case LOGO2:
        if (bravill)
            return foreign_printer() ? "images/logo2-bravill-foreign.png"
                                     : "images/logo2-bravill.png";
        return family ? "images/logo2-family.png" : "images/logo2.png";
    case FAVICON:
        return bravill ? "images/favicon-bravill.ico" : "images/favicon.ico";
    case BRAVILL_WLAN:
        return "images/bvlwlan.png";
    case BRAVILL_LAN:
        return "images/bvllan.png";
    case WLAN:
        return "images/wlan.png";
    case LAN:
        return "images/lan.png";
    case FLAGS:
        return "images/flags.png";
    default:
        if (index >= SIGNAL_FIRST && index <= SIGNAL_LAST)
            return SIGNAL_FILES[index - SIGNAL_FIRST];
        return nullptr; // logo3.png and logo4.png have no picture
    }
}

} // namespace

const EmbeddedFile* builtin_image_file(int index) {
    const char* name = image_name(index);
    return name ? embedded_file(name) : nullptr;
}

int builtin_image(WebRequest& request) {
    int index = request.page_index;
    // The refusal sits here and not in image_name, so builtin_image_file still finds an icon for a
    // foreign printer.
    if (index == FAVICON && foreign_printer()) return http_404(request);
    const EmbeddedFile* image = builtin_image_file(index);
    if (!image || !request.output_start) return 0;
    char head[128];
    int head_length = snprintf(head, sizeof head,
                               "HTTP/1.0 200 OK\r\nContent-type: %s\r\nContent-length: %zu\r\n\r\n",
                               index == FAVICON ? "image/x-icon" : "image/png", image->size);
    // Head and picture are counted together, and an answer of exactly WEB_PAGE_SIZE bytes still
    // fits. The returned length tells the caller how much to send.
    if (size_t(head_length) + image->size <= WEB_PAGE_SIZE) {
        memcpy(request.output_start, head, size_t(head_length));
        memcpy(request.output_start + head_length, image->data, image->size);
        return head_length + int(image->size);
    }
    // Larger than the page area: straight onto the connection.
    stream_write(&request.stream, head, head_length);
    // The answer has already left, so 0 keeps the caller from sending the page area as well.
    stream_write(&request.stream, image->data, int(image->size));
    return 0;
}
