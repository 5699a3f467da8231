// The special handlers of the device configuration rows: the command variable, print
// modes, on/off keys, secrets, host records as addresses, the logical printers' ports, the
// mail signature and due time, the hardware version, the printers' texts, the Bonjour names,
// the Wi-Fi rows and the job table (contract of MibSpecialHandler).
#pragma once

#include "snmp/mib/mib.h"

// Handler 3: the command variable. A write of 9 (factory reset) or 10 (restart) after the
// response, 11-15 (status page of port value - 11), 64 (poll the mail server now); the
// result byte (254 done later, 0 done, 255 refused) is stored and read back.
int device_command_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 7: the print mode (sp_mode, lpN_mode) as its number; a write stores the mode's word.
int device_emulation_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 9: an on/off key as 1 or 0; a write of 1 stores "on", anything else "off".
int device_on_off_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 10: the printer's type code, its model, maker, command set and device ID, the
// first job's name.
int device_port_text_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 15: a secret reads "*****" while it is set, else an empty text.
int device_secret_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 20: a host record (nf_trap_ip1, nf_trap_ip2, nf_smtp_srv) as its IPv4 address.
int device_host_address_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 25: the printer port of a logical printer (1-based).
int device_printer_port_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 26: the Wi-Fi secrets and status.
int device_wifi_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 27: the job table.
int device_job_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 32: a port's current Bonjour service name.
int device_bonjour_name_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 34: seconds until the mail service polls next.
int device_mail_due_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 35: the signature of outgoing mails.
int device_mail_signature_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 37: the hardware version text.
int device_service_info_handler(MibVar* row, SnmpValue* value, int is_set);
