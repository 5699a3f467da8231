// The CA certificate pages and the start-up relink (declared in web/certs/cert_pages.h).
#include "web/certs/cert_pages.h"

#include "board/board_path.h"
#include "core/param_block.h"
#include "core/text_codecs.h"
#include "net/http/http_request.h"
#include "net/http/http_tables.h"
#include "net/tls/cert_files.h"
#include "net/tls/cert_info.h"
#include "net/tls/cert_store.h"
#include "web/forms/form_fields.h"
#include "web/forms/multipart_form.h"
#include "web/pieces/error_pages.h"
#include "web/pieces/page_blocks.h"
#include "web/pieces/page_codecs.h"
#include "web/pieces/page_skeleton.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_table.h"
#include "web/server/page_writer.h"
#include "web/server/request_origin.h"
#include "web/server/web_request.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int PAGE_ROOT_CERT_PROTECT = 28;
// Serves both as the limit for uploads and as the number of rows the list is filled up to.
constexpr int CA_MAXIMUM = 8;
constexpr int BASE_NAME_CUT = 26;

// The CA files of the store as device paths, sorted; the caller names itself in a failure.
std::vector<std::string> ca_files(const char* caller, int line) {
    // Matches names of exactly eight characters followed by ".0"; a file with another ending is
    // neither listed nor counted. With no flags set, glob() returns the names sorted.
    std::string pattern = board::path(CERT_DIRECTORY) + "/????????.0";
    glob_t found{};
    std::vector<std::string> files;
    int result = glob(pattern.c_str(), 0, glob_err, &found);
    // No match just means an empty store, so it gives an empty list without a message.
    if (result != 0 && result != GLOB_NOMATCH) {
        fprintf(stderr, "% 4d %s() glob(%s) %m\n", line, caller, pattern.c_str());
    } else {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            const char* base = strrchr(found.gl_pathv[i], '/');
            // glob() returns paths below the board root. Only the part from the last slash is kept
            // and put behind the device directory, so the entries can be compared with the paths
            // that the forms send back.
            files.push_back(std::string(CERT_DIRECTORY) + (base ? base : "/"));
        }
    }
    globfree(&found);
    return files;
}

// True when the name is one of the store's CA files.
bool is_ca_file(const std::vector<std::string>& files, const char* name) {
    for (const std::string& file : files)
        if (file == name) return true;
    return false;
}

// Tests both directions: normally cert_root.pem links to the CA file, but before
// relink_root_certificate() has run, the CA file may be the link and cert_root.pem the real file.
bool root_links_to(const char* path) {
    return symlink_points_to(CERT_ROOT_FILE, path) || symlink_points_to(path, CERT_ROOT_FILE);
}

// The result points into the caller's string, so that string must outlive it and stay unchanged.
const char* base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// cert_root.pem as a link to the CA file (relative, so it holds under a board root too).
void choose_for_eap(const char* path) {
    std::string root = board::path(CERT_ROOT_FILE);
    // symlink() fails when the name exists, so the old entry has to go first. If cert_root.pem
    // were the regular file that the chosen path links to, this would delete the certificate
    // itself; apply_query() rules that out with root_links_to().
    unlink(root.c_str());
    // The path must contain a slash, which holds for the entries that ca_files() builds.
    const char* name = strrchr(path, '/') + 1;
    if (symlink(name, root.c_str()) != 0)
        fprintf(stderr, "symlink(%s,%s): %m\n", name, CERT_ROOT_FILE);
}

void upload(WebRequest& request) {
    http_continue(&request);
    const MultipartField fields[] = {{"cert_file", MultipartKind::Certificate}};
    CertWork* certificate = nullptr;
    multipart_form_read(request, 1, fields, &certificate);
    // The list has room for eight: a ninth is not stored (one that replaces a file of the
    // same name is, as it takes no room).
    if (certificate) {
        if (ca_files("root_cert_page", __LINE__).size() < size_t(CA_MAXIMUM))
            cert_store(certificate, CERT_INDEX_ROOT);
        else
            fprintf(stderr, "%s(): %d CA certificates installed, upload refused\n",
                    "root_cert_page", CA_MAXIMUM);
    }
    // Reached whether the certificate was stored, refused or not sent, so the work object is not
    // left filled for the list that follows.
    cert_work_free();
}

int show_details(WebRequest& request, PageWriter& out, const char* path) {
    std::string file = path;
    out.format("%s %s<br/>\n", page_text(request, texts::CA_CERTIFICATE), base_name(file));
    cert_details_table(request, out, path);
    char url[96];
    page_url(url, sizeof url, PAGE_ROOT_CERT_PROTECT, request.language);
    out.format("<FORM ACTION=\"%s\" METHOD=GET>\n", url);
    // The button is named after the file and its value is the word for Delete, so a click sends
    // the pair "path=Delete" that apply_query() acts on.
    out.raw("<input type=submit name=\"");
    out.attr(path);
    out.format("\" value=\"%s\">", page_text(request, texts::DELETE));
    // This button has no name and adds nothing to the query. An empty query does not count as an
    // action in root_cert_page(), which then shows the list again.
    out.format("<input type=submit value=\"%s\">%s\n", page_text(request, texts::BACK),
               "</FORM>\n");
    page_footer(out);
    cert_work_free();
    return int(out.length());
}

// The pairs of a query of config/root_cert_protect.html; a "Show" answers at once (true).
bool apply_query(WebRequest& request, PageWriter& out, int* length) {
    // The list is read once, before the first pair. Names and values from the query are acted on
    // only if they match an entry, so a request cannot reach other paths.
    std::vector<std::string> files = ca_files("root_cert_page", __LINE__);
    bool shown = false;
    form_pairs_apply(request, [&](char* name, char* value) {
        // The button names are device paths, and browsers send their slashes percent-encoded;
        // without decoding, no name would match the list.
        url_decode(name);
        if (!strcmp(name, "EAP")) {
            // The list is one form, so a click on Show can send the checked radio button too. A
            // file that is already linked with cert_root.pem is left alone, which also protects a
            // regular cert_root.pem that the CA file points to.
            if (is_ca_file(files, value) && !root_links_to(value)) choose_for_eap(value);
            return true;
        }
        // Passes over pairs that do not name a CA file, such as the one from the save button.
        if (!is_ca_file(files, name)) return true;
        // The value is the button's text in the language of the request, so it is compared with
        // the same text that the list wrote.
        if (!strcmp(value, page_text(request, texts::SHOW))) {
            *length = show_details(request, out, name);
            shown = true;
            return false;
        }
        if (!strcmp(value, page_text(request, texts::DELETE))) {
            // The EAP link is removed before its target, as it would otherwise be left pointing to
            // a missing file.
            if (symlink_points_to(CERT_ROOT_FILE, name))
                unlink(board::path(CERT_ROOT_FILE).c_str());
            cert_file_delete(CERT_INDEX_ROOT, name);
        }
        return true;
    });
    return shown;
}

// Reads each file twice: OpenSSL parses it for the hash, then cert_info_load() fills the work
// object for the common name. OpenSSL needs the host path, the store functions take the device
// path.
void show_ca_certificate_list(WebRequest& request, PageWriter& out) {
    std::vector<std::string> files = ca_files("show_ca_certificate_list", __LINE__);
    char url[96];
    page_url(url, sizeof url, PAGE_ROOT_CERT_PROTECT, request.language);
    out.format("<FORM ACTION=\"%s\" METHOD=GET>\n", url);
    out.format(
        "<br/><table border=\"0\" cellpadding=\"2\" width=\"95%%\"><tbody valign=\"center\">\n"
        "<tr><th></th><th>%s</th><th colspan=\"2\">%s</th>\n",
        page_text(request, texts::COMMON_NAME), page_text(request, texts::HASH));
    out.format("<th>%s</th><th></th></tr>\n", page_text(request, texts::EAP_AUTHENTICATION));
    out.format("<tr><th></th><th></th><th>%s</th><th>%s</th><th></th><th></th></tr>\n",
               page_text(request, texts::OWNER), page_text(request, texts::ISSUER));
    int number = 0;
    for (const std::string& file : files) {
        ++number;
        std::string host_path = board::path(file);
        unsigned long hash = 0;
        bool readable = false;
        if (FILE* pem = fopen(host_path.c_str(), "r")) {
            if (X509* certificate = PEM_read_X509(pem, nullptr, nullptr, nullptr)) {
                hash = X509_subject_name_hash(certificate);
                readable = true;
                X509_free(certificate);
            }
            fclose(pem);
        }
        if (!readable) {
            // An unreadable file still gets its row and its Show button, so it stays reachable.
            // Printing the errors also empties OpenSSL's error queue, so the next failure reports
            // only its own.
            fprintf(stderr, "Can't read certificate %s\n", file.c_str());
            ERR_print_errors_fp(stderr);
        }
        // The work object is shared by all rows; it is emptied first so that the name from the
        // previous file cannot appear in this row.
        cert_work_free();
        cert_info_load(false, true, file.c_str());
        out.format("<tr><th>%d&nbsp;</th>", number);
        const char* common_name = cert_field_value(CERT_CN);
        if (common_name && common_name[0]) {
            out.raw("<td title=\"");
            out.attr(common_name);
            out.raw("\">");
            out.text(common_name);
            out.raw("</td>");
        } else {
            out.raw("<td></td>");
        }
        // The cut counts from the start of the whole device path, directory included; base_name()
        // then drops the directory. The cut string needs a variable of its own because base_name()
        // returns a pointer into it.
        std::string cut = file.substr(0, BASE_NAME_CUT);
        out.raw("<td>");
        out.text(base_name(cut));
        out.raw("</td><td>");
        // An unreadable file leaves the cell empty instead of showing a hash of 00000000.
        if (readable) out.format("%08lx", hash);
        out.raw("</td>\n");
        if (cert_file_check(CERT_INDEX_ROOT, file.c_str()) == 0) {
            out.raw("<td align=\"center\"><input type=\"radio\" name=\"EAP\" value=\"");
            out.attr(file.c_str());
            out.format("\"%s></td>\n", root_links_to(file.c_str()) ? " checked" : "");
        } else {
            out.raw("<td></td>\n");
        }
        out.raw("<td><input type=\"submit\" name=\"");
        out.attr(file.c_str());
        out.format("\" value=\"%s\"></td>\n</tr>\n", page_text(request, texts::SHOW));
    }
    cert_work_free();
    // Goes on counting after the last file: with three files it adds the empty rows 4 to 8, with
    // eight none.
    for (++number; number <= CA_MAXIMUM; ++number)
        out.format("<tr><th>%d&nbsp;</th></tr>", number);
    out.format("%s<br/>\n", "</tbody></table>");
    out.format("<input type=\"submit\" name=\"%s\" value=\"%s\">\n</form>\n", "submit_wpa_ca_cert",
               page_text(request, texts::SAVE_AUTHENTICATION));
}

} // namespace

int root_cert_page(WebRequest& request) {
    bool protect = request.page_index == PAGE_ROOT_CERT_PROTECT;
    // Only the protected page acts, on a POST or on a query that is not empty. The other page
    // ignores its query and just lists.
    bool acts = protect && (request.method == HTTP_POST || (request.query && request.query[0]));
    // Must come before upload() and apply_query(), since both change the store.
    if (acts && cross_site_request(request)) return http_403(request, "Cross-site request refused");
    if (acts && request.method == HTTP_POST) upload(request);

    PageWriter out(request);
    page_header(request, out, NO_REFRESH, nullptr, false);
    html_title_block(
        out, request, page_text(request, texts::CONFIGURATION),
        page_text(request, param_block.wifi_mode == 1 ? texts::WIRELESS : texts::CERTIFICATES),
        request.local_address, page_text(request, texts::CA_CERTIFICATES));
    // The header is already written at this point because the details continue the same page. When
    // they were shown, the page is complete, and the list must not follow.
    if (acts && request.method != HTTP_POST) {
        int length = 0;
        if (apply_query(request, out, &length)) return length;
    }
    show_ca_certificate_list(request, out);
    // Counts the files again after the action, so the upload form disappears right after the
    // eighth certificate and returns after a deletion.
    if (ca_files("numCaCerts", __LINE__).size() >= size_t(CA_MAXIMUM)) {
        out.format("<hr/>%s\n", page_text(request, texts::MAXIMUM_REACHED));
    } else {
        out.format("<form action=\"/config/root_cert_protect_%s.html\" enctype=\"%s\"\n "
                   "method=\"post\">\n",
                   request.language, "multipart/form-data");
        file_upload_rows(request, out, page_text(request, texts::CA_FILE), "cert_file",
                         "submit_cert_load", page_text(request, texts::LOAD_CA));
        out.raw("</form>\n");
    }
    page_footer(out);
    return int(out.length());
}

int relink_root_certificate() {
    std::string root = board::path(CERT_ROOT_FILE);
    struct stat status;
    // lstat() looks at the entry itself; stat() would follow the link, and the test for a link
    // below could never succeed.
    int result = lstat(root.c_str(), &status);
    if (result != 0 || S_ISLNK(status.st_mode)) return result;
    for (const std::string& file : ca_files("relink_root_certificate", __LINE__)) {
        if (!symlink_points_to(file.c_str(), CERT_ROOT_FILE)) continue;
        std::string path = board::path(file);
        // The order matters: the link under the CA name goes, the regular file takes that name,
        // and only then is cert_root.pem free to become the link. Before, the CA file points to
        // cert_root.pem; afterwards, cert_root.pem points to the CA file.
        unlink(path.c_str());
        rename(root.c_str(), path.c_str());
        const char* name = base_name(file);
        if (symlink(name, root.c_str()) != 0)
            fprintf(stderr, "symlink(%s,%s): %m\n", name, CERT_ROOT_FILE);
        // cert_root.pem is now a link itself, so another round must not move it over a second CA
        // file.
        break;
    }
    return 0;
}
