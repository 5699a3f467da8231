// The pictures the web server serves from its own memory (logos, favicon, signal strength,
// interface pictures, language flags), chosen by the edition and the Wi-Fi state. The signal
// picture of a level is chosen by wifi_dbm_to_percent (net/wifi/wifi_status.h).
#pragma once

struct EmbeddedFile;
class WebRequest;

// The answer for the picture of the request's page index (5-20): "HTTP/1.0 200 OK" with the
// content type (image/png, image/x-icon for favicon.ico) and the length, then the bytes.
// Returns the answer's length; 0, so that nothing is sent, for an index without a picture
// (logo3.png, logo4.png). favicon.ico answers 404 while foreign_printer is set.
int builtin_image(WebRequest& request);

// The picture of a page index under the current edition flags and Wi-Fi state, nullptr
// for an index without one.
const EmbeddedFile* builtin_image_file(int index);
