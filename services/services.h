// The print and discovery services: their task bodies, handed to the service table by main
// (net/service_table.h).
#pragma once

#include "services/lpd.h"
#include "services/raw_port.h"
