// Making the device's key with a self-signed certificate or a certificate request, from the
// fields of a validated work object (net/tls/cert_store.h).
#pragma once

// Runs a validated generation (state validated -> running -> finished, whatever the
// outcome); nothing unless a generation is validated and the work object exists. It runs
// in the calling task and, inside a task, gives up the processor while the key is made, so
// the main loop keeps serving.
//
// A self-signed certificate: the key goes to "/etc/certs/cert_pkey.pem" (mode 0600) and the
// certificate, with a random serial number, to "/etc/certs/cert_srv.pem". A request: the
// key goes to "/etc/certs/cert_rpriv.pem" (mode 0600) and the request to
// "/etc/certs/cert_req.pem". When anything fails before the key file is written, no file
// changes. Returns 1 when every file was written, else 0.
int cert_generate();
