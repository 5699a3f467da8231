// The ids of the localised texts the printer code shows (core/texts.h).
#pragma once

namespace printer_text {
// The ids from here to OFFLINE each name one status bit. flag_text_id in status_poll.cpp maps the
// bits to them, so a new bit needs both an id here and a case there.
constexpr int MISC_ERROR = 37;
constexpr int SERVICE_CALL = 38;
constexpr int NO_SELECT = 40;
constexpr int ENGINE_ERROR = 41;
constexpr int CASSETTE = 42;
constexpr int TONER_EMPTY = 43;
constexpr int PAPER_JAM = 44;
constexpr int PAPER_EMPTY = 45;
constexpr int COVER_OPEN = 46;
constexpr int TONER_LOW = 47;
constexpr int WARMING_UP = 48;
constexpr int OFFLINE = 49;
constexpr int STATUS = 56;
constexpr int PRINTER_PORT = 58;
constexpr int NUMBER = 99; // "No."
// Also shown for a status bit that flag_text_id has no case for.
constexpr int UNKNOWN = 103;
constexpr int NAME = 192;
constexpr int PROTOCOL = 391;
constexpr int SENDER = 392;
constexpr int SIZE = 393;
constexpr int KBYTE = 394;
constexpr int PAGES = 395;
constexpr int CREATION_TIME = 396;
constexpr int DURATION = 397;
constexpr int SECONDS = 398;
constexpr int PENDING = 399;
constexpr int PROCESSING = 400;
constexpr int STOPPED = 401;
constexpr int ABORTED = 402;
constexpr int COMPLETED = 403;
constexpr int BYTE = 404;
// Stands in for the flag list when a port's status word is 0.
constexpr int NO_ERROR = 422;
} // namespace printer_text
