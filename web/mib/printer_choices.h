// Which printers are label printers (they speak the label-printer service set), and what
// the notification pages offer one: its own alert codes as event boxes and up to three of its
// page counters for the counter mails.
#pragma once

struct PrinterAlertChoice;

// True when the printer on port (0-based) is a label printer.
bool printer_is_label_printer(int port);

constexpr int PRINTER_COUNTER_CHOICES = 3;
struct PrinterCounterChoice {
    bool defined = false; // the printer has this counter
    char name[40] = {};
    char unit[24] = {}; // "" when the counter names none
};

// The alert codes of the printer on port (0-based), ended by an entry with code 0.
const PrinterAlertChoice* printer_alert_entries(int port);

// Counters 1-3 of the printer on port (0-based).
const PrinterCounterChoice* printer_counter_choices(int port);
