// The IPsec policy tool: the system's setkey program, run by the print server.
#pragma once

#include <cstddef>

// Runs "/flash/setkey" with the one option ("-D" dumps the security associations, "-DP"
// the policies) and collects its standard output into buffer, bounded by size and ended by
// a zero byte. Returns the number of bytes collected. Until IPsec exists it runs nothing
// and collects nothing.
int call_setkey(char* buffer, size_t size, const char* option);
