// The configuration pages: one form each, built with the shared layout of
// web/config/config_form.h and sent to cgibin/configure. Each takes the request and returns
// the length of the answer written into its page area.
#pragma once

class WebRequest;

// Device, printer-port and printer pages.
int config_general_page(WebRequest& request);   // config/general.html
int config_pprinter_page(WebRequest& request);  // config/pprinter.html
int config_lprinter_page(WebRequest& request);  // config/lprinter.html, lprinter1-8.html
int config_thinprint_page(WebRequest& request); // config/thinprint.html
int config_lrs_page(WebRequest& request);       // config/lrs.html
int dynamic_update_page(WebRequest& request);   // action/update2.html

// Protection and network pages.
int config_protection_page(WebRequest& request); // config/protection.html (HTTPS only)
int config_tcp_page(WebRequest& request);        // config/tcp.html
int config_ipv6_page(WebRequest& request);       // config/ipv6.html
int config_dns_page(WebRequest& request);        // config/dns.html
int config_ntp_page(WebRequest& request);        // config/ntp.html
int config_bonjour_page(WebRequest& request);    // config/bonjour.html
int nat_page(WebRequest& request);               // info/nat.html

// IPsec pages (HTTPS only). The family pages take their template number from the page
// index; config/iserv_tmpl.html, ipsec_tmpl.html and ipsec_ike.html show template 1.
int config_ipsec_page(WebRequest& request);       // config/ipsec.html
int config_ipsec_rules_page(WebRequest& request); // config/ipsec_rules.html
int config_iaddr_tmpl_page(WebRequest& request);  // config/iaddr_tmpl.html
int config_iserv_tmpl_page(WebRequest& request);  // config/iserv_tmpl.html, iserv_tmpl1-4.html
int config_ipsec_tmpl_page(WebRequest& request);  // config/ipsec_tmpl.html, ipsec_tmpl1-4.html
int config_ipsec_ike_page(WebRequest& request);   // config/ipsec_ike.html, ipsec_ike1-4.html
int config_ipsec_files_page(WebRequest& request); // config/ipsec_files.html

// Mail and notification pages.
int config_mail_page(WebRequest& request);   // config/mail.html
int pop3now_action(WebRequest& request);     // cgibin/pop3now: the mail task polls now
int config_notify_page(WebRequest& request); // config/notify.html
int config_mailnf_page(WebRequest& request); // config/mailnf.html, mailnf1-5.html
int config_snmp_page(WebRequest& request);   // config/snmp.html, snmp1-5.html
