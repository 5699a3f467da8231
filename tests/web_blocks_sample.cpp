// Writes an HTML page built with the web interface's form blocks, for the browser test to
// load and submit: web_blocks_sample submit BACK NEXT KEEP (a configuration form ended by
// config_submit_row; 156 for no page), or web_blocks_sample ipsec (the three IPsec file
// rows, each file present when PRINTSRV_ROOT holds it).
#include "web/pieces/page_blocks.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    WebRequest request;
    http_request_reset(&request);
    web_request_set_language(&request, "en");
    request.page_index = 39;
    std::vector<char> buffer(WEB_PAGE_SIZE);
    PageWriter out(buffer.data(), buffer.size());
    out.raw("<!DOCTYPE html>\n<HTML><HEAD><TITLE>sample</TITLE></HEAD><BODY>\n");
    if (strcmp(argv[1], "submit") == 0 && argc == 5) {
        out.raw("<FORM ACTION=\"/cgibin/configure_en\" METHOD=GET>\n");
        out.raw(HTML_TABLE_OPEN);
        out.raw("<TR><TD>Name<TD><INPUT TYPE=TEXT NAME=\"sys_name\" VALUE=\"PS-1\">\n");
        config_submit_row(request, out, atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
    } else if (strcmp(argv[1], "ipsec") == 0) {
        out.raw(HTML_TABLE_OPEN);
        for (IpsecFile file : {IpsecFile::SetkeyConf, IpsecFile::RacoonConf, IpsecFile::PskTxt})
            ipsec_file_row(request, out, file);
        out.raw(HTML_TABLE_END);
        out.raw("</BODY></HTML>\n");
    } else {
        return 2;
    }
    fwrite(out.data(), 1, out.length(), stdout);
    return out.overflowed() ? 1 : 0;
}
