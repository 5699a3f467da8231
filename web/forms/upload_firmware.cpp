// cgibin/update (declared in web/forms/uploads.h).
#include "web/forms/uploads.h"

#include "net/http/http_body.h"
#include "net/stream/print_pump_image.h"
#include "web/general/general_pages.h"
#include "web/pieces/error_pages.h"
#include "web/pieces/page_skeleton.h"
#include "web/server/page_table.h"
#include "web/server/page_writer.h"
#include "web/server/request_origin.h"
#include "web/server/web_request.h"

namespace {

constexpr int SMALLEST_IMAGE = 256;     // bytes; an image has more
constexpr int32_t IMAGE_TIMEOUT = 6000; // ticks the connection may stay silent
constexpr int TEXT_DOWNLOAD_ERROR = 366;

} // namespace

int upload_firmware(WebRequest& request) {
    if (request.method != HTTP_POST) return http_405(request);
    if (cross_site_request(request)) return http_403(request, "Cross-site request refused");
    DataBlock first;
    // The size is taken after the peek, because the left operand runs first. With 256 bytes
    // remaining the answer is 400; with 257 the image goes on to the writer.
    if (!http_body_peek(&request, &first, Take::No) ||
        http_body_remaining(&request) <= SMALLEST_IMAGE)
        return http_400(request);

    // Set only once the request has been accepted, so the refusals above leave the stream's
    // timeout as it was, and before image_write, which reads from this stream.
    request.stream.timeout = IMAGE_TIMEOUT;
    // The writer gets the address of request.action because this handler sets no action itself.
    // Zero means the image was taken; any other result is printed in the heading as the code.
    int result = image_write(&request.stream, &request.action, http_body_remaining(&request), 0);
    if (result == 0) return update_page(request);
    PageWriter out(request);
    page_header(request, out, PAGE_STATUS_GENERAL, nullptr, false);
    out.format("<H1>%s %d</H1>\n", page_text(request, TEXT_DOWNLOAD_ERROR), result);
    page_footer(out);
    return int(out.length());
}
