// cgibin/ipsec_files: the uploaded IPsec configuration files ("/etc/ipsec/setkey.conf",
// "/etc/ipsec/racoon.conf" and the pre-shared keys "/etc/ipsec/psk.txt"), which the IPsec
// set-up links in place of its generated files when the uploaded configuration is chosen.
#pragma once

class WebRequest;

// GET: applies the query's pairs; "delete" with the path of one of the three files removes
// it (any other path is ignored). POST: one multipart part "setkey_conf", "racoon_conf"
// (mode 0644) or "psk_txt" (mode 0400) is written to its file; one of more than 64 KB is not
// (the stored file stays, the page names the field); a part of another name, or no part,
// answers 400. Both answer with config/ipsec_files.html; other methods 405. Only
// over HTTPS (the key file passes through it), and not for a request another site's page
// made the browser send (403).
int get_cgibin_ipsec_files(WebRequest& request);
