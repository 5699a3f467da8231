// Banner pages: a one-page header with the job's name (and, for printed mails, its sender,
// size and date) that the LPD server sends ahead of a job when the logical printer asks for
// one. The page is in the printer's language: PostScript, Quillet or plain text.
#pragma once

#include "core/data_block.h"

#include <cstdint>

// Banner kinds (a logical printer's print mode).
constexpr int BANNER_POSTSCRIPT = 1;
constexpr int BANNER_QUILLET = 2;

constexpr int BANNER_SIZE = 1024;

// Builds the banner into a new heap block of BANNER_SIZE bytes (the caller releases it or
// hands it to a job): kind BANNER_POSTSCRIPT, BANNER_QUILLET, any other plain text. The
// "From" and "Date" lines appear only when their texts are given, "Size" only for a size
// that is not 0. Without memory the block has no data. A banner that would not fit is cut.
void banner_page_build(DataBlock* block, int kind, const char* job, uint64_t size, const char* from,
                       const char* date);
