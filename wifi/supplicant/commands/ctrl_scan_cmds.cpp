// The scan and BSS commands. AP_SCAN sets the mode now; scanning and the BSS reports come
// with scanning and answer "FAIL\n" until then.
#include "wifi/helpers/text/int_list.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/supp_context.h"

void ctrl_cmd_ap_scan(SuppIface* iface, char* args, CtrlReply* reply) {
    if (supp_set_ap_scan(iface, text_atoi(args)) < 0) ctrl_reply_fail(reply);
}

int* ctrl_freq_list_parse(SuppIface* iface, const char* text) {
    if (iface->num_hw_modes == 0) return nullptr;
    FreqRangeList ranges;
    if (freq_ranges_parse(&ranges, text) < 0) return nullptr;
    int* list = nullptr;
    for (uint16_t m = 0; m < iface->num_hw_modes; ++m) {
        const HwMode& mode = iface->hw_modes[m];
        for (int c = 0; c < mode.num_channels; ++c) {
            const HwChannel& channel = mode.channels[c];
            if (channel.flag & HW_CHANNEL_DISABLED ||
                !freq_ranges_contain(&ranges, unsigned(channel.freq)))
                continue;
            int_list_add_unique(&list, channel.freq);
            if (!list) break;
        }
    }
    freq_ranges_free(&ranges);
    return list;
}

void ctrl_cmd_scan(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_scan_results(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_abort_scan(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_scan_interval(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_bss(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_bss_expire_age(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_bss_expire_count(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_bss_flush(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}

void ctrl_cmd_mac_rand_scan(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_fail(reply);
}
