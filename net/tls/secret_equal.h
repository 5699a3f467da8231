// Comparing a secret that a peer offers (a password) with the stored one so that the time
// the comparison takes tells nothing about either.
#pragma once

// True when given equals stored. Both are hashed first, so neither their lengths nor the
// place of a first difference shows in the time taken.
bool secret_equal(const char* given, const char* stored);
