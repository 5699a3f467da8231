// The wireless pages: the Wi-Fi status with the site survey and its scan action, the Wi-Fi
// configuration page (which can take its values from a survey entry) and the 802.1X
// authentication page. Each takes the request and returns the length of its answer.
#pragma once

class WebRequest;

// status/wavelan.html: the connection's state from the supplicant's STATUS reply, and the
// networks the last scan found, each with a button that opens config/wavlan.html filled with
// its values. Starts a scan when one is due; while it runs the page refreshes every second,
// and once it has ended the page shows the list, also when it is short.
int get_status_wavelan(WebRequest& request);

// cgibin/scanwifi: starts a scan, then answers as status/wavelan.html.
int scanwifi_action(WebRequest& request);

// config/wavlan.html: mode, network name, encryption and keys, and the EAP settings; with
// the query "preset=N" the values of site-survey entry N are filled in.
int get_config_wavelan(WebRequest& request);

// config/authenticate.html (HTTPS only): the EAP settings alone, for 802.1X on the wired port.
int get_config_authenticate(WebRequest& request);
