/*
 * Holds the shared print-channel record, which starts out closed and zeroed.
 */
#include "printer/port_kinds/luvo_channel.h"

LuvoPrintChannel luvo_print_channel;
