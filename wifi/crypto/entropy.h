// The entropy pool: the one source of every nonce, group key and WPS secret of the wireless
// code. Random bytes come from the system's random device and are mixed with output of an
// internal pool fed by timing and radio events, so that a weak system source alone does not
// decide the keys. The pool also tells whether enough randomness has been seen to make
// long-term keys. One process-wide pool, used by the supplicant thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts the pool: remembers the entropy file name (nullptr for none), reads the file when it
// holds exactly 21 bytes, and opens /dev/urandom to read the pool's extraction key from the
// event loop. 0.
int entropy_init(const char* file_name);

// Closes the device, writes the entropy file and forgets its name.
void entropy_shutdown();

// Mixes an event (an address, a scan result, a nonce) into the pool, with the time.
void entropy_add_event(const uint8_t* bytes, size_t length);

// Fills the buffer: system random bytes XOR pool output. 0, or -1 when the system source
// failed (the buffer is still filled with pool output).
int entropy_get_bytes(uint8_t* buffer, size_t length);

// 1 when enough randomness is there for long-term keys, 0 when not, -1 when the random
// device cannot be opened.
int entropy_pool_ready();

// Counts a completed key handshake as entropy and writes the entropy file.
void entropy_mark_ready();

// For tests: a source that replaces the system random source, so that nonces and keys come
// out fixed. While one is set, entropy_get_bytes returns its bytes as they are. nullptr
// restores /dev/urandom and the pool.
using EntropySource = int (*)(uint8_t* buffer, size_t length);
void entropy_set_system_source(EntropySource source);
