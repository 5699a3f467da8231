// The glue's engine callbacks that live outside the set-up, by the part of the glue that fills
// them: frame transport and discovery (slots 1-7, 9, 10 and 22), connection set-up (11, 12,
// 15-17, 28-30) and persistent groups with invitation (18-20, 25-27). The callback context
// is the interface. The set-up fills the slots (p2p_sup_setup.cpp); service discovery's
// callbacks are in p2p_services.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Declares the functions through which the engine acts on the radio and reports its progress to
// the supplicant. They are plain functions taking an untyped context first, so the engine can hold
// them as pointers without knowing the interface type. Requests such as sending, listening or
// scanning go down to the driver side, while results of negotiation, provision discovery and
// invitation come up for the glue to act on. The record types are only named here, since pointers
// to them are all the signatures need.
struct ByteBuffer;
struct P2pChannels;
struct P2pGroupParams;

// ---- Frame transport and discovery ----
int p2psup_scan_cb(void* ctx, int scan_type, int freq, unsigned int num_req_dev_types,
                   const uint8_t* req_dev_types, const uint8_t* dev_id, uint16_t pw_id);
// Returns a negative value for a null frame or a driver that cannot send management frames.
int p2psup_send_probe_resp_cb(void* ctx, const ByteBuffer* frame, unsigned int freq);
// Returns 0 also when the frame is merely queued, and -1 while another send-action work is running
// or queued, unless the radio already serves freq. The frame is copied when queued, so the caller
// may reuse its buffers.
int p2psup_send_action_cb(void* ctx, unsigned int freq, const uint8_t* dst, const uint8_t* src,
                          const uint8_t* bssid, const uint8_t* body, size_t length,
                          unsigned int wait_time);
// Ends the running send-action work without letting its wait run out, which frees the radio for
// other work.
void p2psup_send_action_done_cb(void* ctx);
int p2psup_start_listen_cb(void* ctx, unsigned int freq, unsigned int duration,
                           const ByteBuffer* probe_resp_ie);
void p2psup_stop_listen_cb(void* ctx);
// size is the room in buffer. The result is the driver's own, or -1 if no interface has the
// address or its driver cannot report a notice.
int p2psup_get_noa_cb(void* ctx, const uint8_t* interface_addr, uint8_t* buffer, size_t size);
void p2psup_dev_lost_cb(void* ctx, const uint8_t* dev_addr);
void p2psup_find_stopped_cb(void* ctx);
// Reported on the first interface that awaits a response and dropped if there is none; noa may be
// null.
void p2psup_presence_resp_cb(void* ctx, const uint8_t* src, uint8_t status, const uint8_t* noa,
                             size_t noa_len);

// ---- Connection set-up ----
void p2psup_go_neg_req_cb(void* ctx, const uint8_t* src, uint16_t dev_passwd_id,
                          uint8_t go_intent);
void p2psup_go_neg_completed_cb(void* ctx, P2pGroupParams* params);
void p2psup_prov_disc_req_cb(void* ctx, const uint8_t* peer, uint16_t config_methods,
                             const uint8_t* dev_addr, const uint8_t* pri_dev_type,
                             const char* dev_name, uint16_t supp_config_methods,
                             uint8_t dev_capab, uint8_t group_capab, const uint8_t* group_id,
                             size_t group_id_len);
void p2psup_prov_disc_resp_cb(void* ctx, const uint8_t* peer, uint16_t config_methods);
void p2psup_prov_disc_fail_cb(void* ctx, const uint8_t* peer, int status, uint32_t adv_id,
                              const uint8_t* adv_mac, const char* deferred_session_resp);
void p2psup_p2ps_prov_done_cb(void* ctx, uint8_t status, const uint8_t* dev,
                              const uint8_t* adv_mac, const uint8_t* ses_mac,
                              const uint8_t* grp_mac, uint32_t adv_id, uint32_t ses_id,
                              uint8_t conncap, int passwd_id, const uint8_t* persist_ssid,
                              size_t persist_ssid_size, int response_done, int prov_start,
                              const char* session_info, const uint8_t* feat_cap,
                              size_t feat_cap_len, unsigned int freq, const uint8_t* group_ssid,
                              size_t group_ssid_len);
int p2psup_prov_disc_resp_handled_cb(void* ctx);
uint8_t p2psup_p2ps_group_capab_cb(void* ctx, uint8_t incoming, uint8_t role,
                                   unsigned int* force_freq, unsigned int* pref_freq);

// ---- Persistent groups and invitation ----
uint8_t invitation_process(void* ctx, const uint8_t* sa, const uint8_t* go_dev_addr,
                           const uint8_t* ssid, size_t ssid_len, int* go, uint8_t* group_bssid,
                           int* force_freq, int persistent_group, const P2pChannels* channels);
// Here and below, an SSID travels with its length because it may hold zero bytes and need not be
// terminated.
void p2psup_invitation_received_cb(void* ctx, const uint8_t* sa, const uint8_t* bssid,
                                   const uint8_t* go_dev_addr, const uint8_t* ssid,
                                   size_t ssid_len, int status, int op_freq);
void p2psup_invitation_result_cb(void* ctx, int status, const uint8_t* bssid,
                                 const P2pChannels* channels, const uint8_t* addr, int freq,
                                 int peer_oper_freq);
// ret_ssid comes without a stated capacity, so the caller's buffer must have room for the longest
// SSID, 32 bytes.
int p2psup_get_persistent_group_cb(void* ctx, const uint8_t* addr, const uint8_t* ssid,
                                   size_t ssid_len, uint8_t* go_dev_addr, uint8_t* ret_ssid,
                                   size_t* ret_ssid_len, uint8_t* intended_iface_addr);
// Apart from the context, the parameters are pointers to non-const data, through which the answer
// can be passed back.
int p2psup_get_go_info_cb(void* ctx, uint8_t* intended_addr, uint8_t* ssid, size_t* ssid_len,
                          int* group_iface, unsigned int* freq);
int p2psup_remove_stale_groups_cb(void* ctx, const uint8_t* peer, const uint8_t* go,
                                  const uint8_t* ssid, size_t ssid_len);
