// The certificate pages: the menu, the device's own key and certificate (a self-signed
// certificate, a certificate request, a PKCS#12 import), the CA certificates of the store
// with the one EAP trusts, and the table rows that show a certificate's fields.
#pragma once

class PageWriter;
class WebRequest;

// config/certs.html: the two links.
int certs_menu_page(WebRequest& request);

// config/cert.html shows the state of the device certificate; config/cert_protect.html
// (password level) shows the same and carries out the request: create a self-signed
// certificate or a request (run after the answer), show the PKCS#12 form, import a PKCS#12
// file, delete key, request and certificate.
int get_config_certs(WebRequest& request);

// config/root_cert.html lists the CA certificates; config/root_cert_protect.html also shows
// one's details, deletes one, chooses the EAP CA (cert_root.pem becomes a link to it) or
// stores an uploaded one (refused when eight are installed).
int root_cert_page(WebRequest& request);

// At start-up: a regular cert_root.pem that a CA file links to moves to that file's name and
// becomes the link. 0, or the lstat result when there is no cert_root.pem.
int relink_root_certificate();

// Row writers over the certificate work object's fields (net/tls/cert_store.h), appended
// inside an open table: the heading "Issued to" (heading 1) or "Issued by" (0) and a row
// per field of the list (ended by -1) labelled with the field's label + offset; the
// validity; the key length; the fingerprints. Values are escaped.
void cert_subject_rows(const WebRequest& request, PageWriter& out, const int* fields, int heading,
                       int label_offset);
void cert_validity_rows(const WebRequest& request, PageWriter& out);
void cert_key_length_row(const WebRequest& request, PageWriter& out, int bits);
void cert_fingerprint_rows(const WebRequest& request, PageWriter& out);

// The details of one certificate file (device path) as a table: subject, validity,
// fingerprints and key length.
void cert_details_table(const WebRequest& request, PageWriter& out, const char* path);
