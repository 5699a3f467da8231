// What the network and credential commands share: splitting a request's words and updating
// one network field with what follows from it.
#pragma once

#include <cstddef>

struct NetworkBlock;
struct SuppIface;

// Cuts the text at its first count - 1 blanks into count words (the last one is the rest,
// blanks included): 0, or -1 when a blank is missing.
int ctrl_split_words(char* text, char** words[], size_t count);

// Sets the field and carries the change on (the PMKSA entries of the network, the cached EAP
// session, a new PSK, the priority groups): 0, or -1 when the value is refused.
int ctrl_network_update_field(SuppIface* iface, NetworkBlock* network, const char* name,
                              const char* value);

// Removes the networks made from the credential (as REMOVE_NETWORK with their ids).
void ctrl_remove_networks_of_cred(SuppIface* iface, int cred_id);
