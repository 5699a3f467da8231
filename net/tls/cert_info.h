// Reading a certificate or the pending request back into the work object's fields, for the
// certificate pages: subject and issuer, alternative names, serial number, validity, key
// identifiers and fingerprints.
#pragma once

// Loads the request file (request_flag), or the certificate at path (a device path), or
// without path "/etc/certs/cert_root.pem" (ca_flag) or "/etc/certs/cert_srv.pem". Creates the
// work object when none exists, else empties its values first. Returns the key length in
// bits, or -1 when the file cannot be read (the object is then unchanged).
int cert_info_load(bool request_flag, bool ca_flag, const char* path);
