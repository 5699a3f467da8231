/*
 * Copies values from the parameter block, the start-up options and the product record into one
 * struct.
 */
#include "net/socket/service_settings.h"

#include "core/options.h"
#include "core/param_block.h"
#include "core/product_params.h"

// The result is a snapshot: later parameter changes show only in a new call.
ServiceSettings service_settings() {
    ServiceSettings settings;
    settings.http = param_block.http != 0;
    settings.http_port = param_block.http_port;
    settings.https_port = startup_options.https_port;
    for (int printer = 0; printer < LOGICAL_PRINTERS; ++printer)
        settings.raw_ports[printer] = param_block.lp[printer].tcp_port;
    settings.thinprint_port = param_block.tp_port;
    settings.enpc = product.hw_project == 303 || product.hw_project == 304;
    return settings;
}
