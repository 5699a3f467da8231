// Basic authentication of web requests against the device password.
#pragma once

// 1 when the base64 credentials carry the device password (the parameter passwd): the text
// after the first ':' of the decoded credentials, or all of it when it has no ':'. The user
// name is not examined. The comparison takes the same time whatever the texts hold.
int basic_auth_check(const char* credentials);
