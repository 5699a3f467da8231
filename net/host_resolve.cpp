#include "net/host_resolve.h"

// The resolver comes with its own code; until then no record resolves.
void host_resolve(HostAddr*) {}
