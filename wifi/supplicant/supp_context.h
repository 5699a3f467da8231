// The supplicant's global and per-interface contexts, as far as the parts built so far use
// them. The records grow with the modules that work on them; every module keeps its own
// group of fields.
#pragma once

struct CtrlSocket;
struct EapolSuppMachine;
struct SuppGlobal;

// The interface's configuration (the control-interface settings so far).
struct SuppConfig {
    // The control-interface setting: a directory, or "DIR=<directory>[ GROUP=<group>]";
    // nullptr for no control socket.
    char* ctrl_interface = nullptr;
    // The control group when the setting names none; nullptr for none.
    char* ctrl_interface_group = nullptr;
};

constexpr int SUPP_IFNAME_MAX = 99;

struct SuppIface {
    SuppGlobal* global = nullptr;
    SuppIface* next = nullptr; // in the global interface list
    char ifname[SUPP_IFNAME_MAX + 1] = {};
    SuppConfig* conf = nullptr;
    EapolSuppMachine* eapol = nullptr;
    CtrlSocket* ctrl_iface = nullptr;
};

struct SuppGlobal {
    SuppIface* ifaces = nullptr; // newest first
    char* ctrl_path = nullptr;   // the global control socket's path or "@abstract:<name>"
    char* ctrl_group = nullptr;  // the global control group, or nullptr
    CtrlSocket* ctrl_iface = nullptr;
};
