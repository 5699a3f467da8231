#include "printer/luvo_channel.h"

LuvoPrintChannel luvo_print_channel;
