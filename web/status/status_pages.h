// The status pages: the device's identity and versions, the Bonjour names, the mail client,
// the IPsec tables and log, the IPv6 addresses and routes, the job history with the action
// that clears it, and the printer port page. Each takes the request and returns the length
// of the answer written into its page area (0 when nothing is left to send).
#pragma once

#include <string>

class PageWriter;
class WebRequest;

int general_status_page(WebRequest& request); // status/general.html
int bonjour_status_page(WebRequest& request); // status/bonjour.html
int mail_status_page(WebRequest& request);    // status/mail.html
int ipv6_status_page(WebRequest& request);    // status/ipv6.html
int jobs_status_page(WebRequest& request);    // status/jobs.html
int pport_status_page(WebRequest& request);   // status/pport.html

// status/ipsec.html, over TLS only (403 otherwise): the security associations with their
// keys masked, the policies and the racoon log, sent piece by piece.
int get_status_ipsec(WebRequest& request);

// cgibin/clrhistory: resets every finished job (cancelled, aborted, completed), writes the
// job list file again and answers with the job history page. A request sent from another
// site's page answers 403 and changes nothing.
int clrhistory_action(WebRequest& request);

// The frame every status page shares: the page's head and the title block with "Status"
// and the area name (a program text).
void status_page_head(WebRequest& request, PageWriter& out, const char* area);
// The reload button and the page's end.
void status_page_end(WebRequest& request, PageWriter& out);

// The SAD dump of setkey with its keys hidden: on each line that begins with a
// tab and "E:" or "A:" the label and the algorithm name stay and "*****" stands for the
// key, and so on every continuation line of the key (blanks and hexadecimal digits only).
std::string sad_mask_keys(const char* dump);
