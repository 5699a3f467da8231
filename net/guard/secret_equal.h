// Comparing a secret that a peer offers (a password) with the stored one so that the time
// the comparison takes tells nothing about either.
#pragma once

#include <cstddef>

// True when the length bytes given equal the stored text. Both are hashed first, so neither
// their lengths nor the place of a first difference shows in the time taken.
bool secret_equal(const void* given, size_t length, const char* stored);
