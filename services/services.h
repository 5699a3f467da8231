// The print and discovery services: their task bodies, handed to the service table by main
// (net/socket/service_table.h).
#pragma once

#include "services/ipp/ipp_server.h"
#include "services/ftp/ftp_connection.h"
#include "services/ftp/ftp_replies.h"
#include "services/lpd/lpd.h"
#include "services/raw/raw_port.h"
#include "services/thinprint/thinprint.h"
