// The engine's event-loop timeouts that outlive a single call, each keyed by its handler and
// the engine (first context): the P2P scan's, the GO Negotiation wait-for-peer timeout, and
// Extended Listen (the GO Negotiation and invitation starts are with the connection start).
// The engine core cancels them at teardown.
#pragma once

struct P2pEngine;

void p2pcore_scan_timeout(void* engine, void* unused);
void p2pcore_go_neg_wait_timeout(void* engine, void* unused);
// Re-armed for every interval while Extended Listen is on.
void p2pcore_ext_listen_timeout(void* engine, void* unused);

// Removes the engine's timeouts of that handler.
void p2pcore_cancel_timeouts(P2pEngine* engine, void (*handler)(void*, void*));
