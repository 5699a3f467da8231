// The certificate pages' uploads: a multipart/form-data body with short text fields, a PEM
// certificate or a PKCS#12 file with its password, read straight from the connection.
#pragma once

struct CertWork;
class HttpRequest;

// How a part of the form is read.
enum class MultipartKind {
    Text = 1,        // one word of at most 9 characters into the field's value
    Certificate = 2, // PEM text from "-----BEGIN CERTIFICATE-----" into a new work object
    Pkcs12 = 3,      // a PKCS#12 file followed by the part "PrivateKeyPWD", imported
};

struct MultipartField {
    const char* name;
    MultipartKind kind;
    char* value = nullptr; // Text: at least 10 bytes
};

constexpr const char* PKCS12_PASSWORD_FIELD = "PrivateKeyPWD";
constexpr int PKCS12_FILE_LIMIT = 65536;

// Reads the parts of the body until count parts with a name have been seen or the body ends.
// A part named like one of the fields is read by its kind; others are skipped.
// - A certificate part: the certificate work object is created anew (none while a
//   generation holds it) and receives the PEM text, at most 100 lines up to the end marker
//   or an empty line; *certificate names it (nullptr when the part holds no BEGIN line in
//   its first 11 lines). Result 1.
// - A PKCS#12 part: the file (at most 64 KB) is written to "/var/pkcs12_tmp" (mode 0600),
//   imported with the password of the part that follows it, and removed again. Result:
//   the import's (1 imported), 0 when the file or the following boundary is missing.
// Without such a part the work object is freed, *certificate is nullptr and the result 1.
// What is left of the body is read and dropped, so the answer reaches the client.
int multipart_form_read(HttpRequest& request, int count, const MultipartField* fields,
                        CertWork** certificate);
