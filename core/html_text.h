// Small HTML helpers shared by every status table.
#pragma once

#include <cstddef>

// Writes "<TR>", one "<TH WIDTH=%d>" per width of a list ended by 0, and "</TR>", bounded
// by size. Returns the bytes written; a missing list writes nothing and gives 0.
int html_th_row(char* buffer, size_t size, const int* widths);
