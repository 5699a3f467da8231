// The page counter of a printer as the mails send it: the answer to "get pagecounter" and
// the body of the page-counter accounting mails.
#pragma once

#include <cstddef>

// Print server, port, printer and model of a physical port, then "Pagecounter: <count>" or
// "Pagecounter is not available." (CR LF lines). Returns the length written.
int mail_pagecounter_text(char* buffer, size_t size, int port);
