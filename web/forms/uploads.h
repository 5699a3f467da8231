// The uploads of the download area: a parameter file (cgibin/load_params), a file to print
// (cgibin/print_file) and a firmware image (cgibin/update), each a multipart/form-data POST
// read straight from the connection stream. Each writes its answer page into the request's
// page area and returns its length. A client that waits for "100 Continue" gets it before
// the body is read; a chunked body, whose length is not known ahead, answers 400.
#pragma once

class WebRequest;

// Applies the lines "name = value" of the part "parameters" (a listing of the settings, with
// "#" comment lines). Something stored: "Print server is restarting." and the restart;
// nothing stored after a line of another form: "Invalid parameter file."; otherwise "Nothing
// to be changed.". Refused values are named. A request sent from another site's page
// answers 403 and stores nothing.
int upload_params(WebRequest& request);

// Prints the part "print_data" on the logical printer of the part "lprt" (0-7, else 400) as
// a job named after the file, for a peer the access list lets print (else 403). OPTIONS
// answers a CORS preflight: Access-Control-Allow-Origin names the request's Origin when it
// is one of the origins loo_print_file lists (separated by blanks or commas; "*" allows
// every origin); without an Origin no such header is sent.
int upload_print_file(WebRequest& request);

// Hands the first part, a firmware image of more than 256 bytes, to the image writer: when
// it takes the image the answer is the update page (which follows the flash writer; the
// device stops once the image is written), otherwise "Download error:" with the writer's
// code. A request sent from another site's page answers 403.
int upload_firmware(WebRequest& request);

// The allowed origin for a request's Origin under the setting loo_print_file, into buffer
// (size bytes): the Origin itself, "*", or "" for none.
void print_file_allowed_origin(const char* origin, const char* setting, char* buffer, int size);
