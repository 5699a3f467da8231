// The pages that are neither status nor configuration pages: home, manuals, the open-source
// notice with its licence texts, the copyright frame, the restart and factory-reset
// confirmations and actions, the firmware-update and download pages, and the forms that
// post a file to print or a parameter file. Each takes the request and returns the length
// of the answer written into its page area (0 when it answered on the connection itself).
#pragma once

class WebRequest;

int home_page(WebRequest& request);       // home.html
int manuals_page(WebRequest& request);    // manuals.html
int opensource_page(WebRequest& request); // opensrc.html
int copyright_page(WebRequest& request);  // copyright.html, the bottom frame

// licenses/gplv2.txt, lgplv21.txt, openSSLtoolkit.txt, supplicant.txt: the text as
// text/plain, sent on the connection (returns 0).
int licence_page(WebRequest& request);

int restart_confirm_page(WebRequest& request); // action/restart.html
int default_confirm_page(WebRequest& request); // action/default.html
int download_area_page(WebRequest& request);   // action/update.html
int update_page(WebRequest& request);          // action/update1.html
int print_file_form(WebRequest& request);      // action/print_file.html
int load_params_form(WebRequest& request);     // action/load_params.html

// cgibin/restart and cgibin/default: "Print server is restarting." or "Print server
// parameters will be reset." with a refresh to status/general, and the restart or factory
// reset once the answer has left. A request sent from another site's page answers 403 and
// changes nothing.
int action_restart(WebRequest& request);
int action_default(WebRequest& request);
