// The German texts. One line per text id, the English original in the comment.
// A missing id shows the English text (ids 148, 321 and 335 and the contact entries are
// English only). Keep every %s, %d and %ld, in the same order, and every HTML entity.
// Use only characters of Latin-1 (no typographic quotes or dashes): printers get these
// texts converted to Latin-1 or HP Roman-8.
#include "core/text_table.h"

namespace {

// clang-format off
constexpr TextEntry DE_ENTRIES[] = {
    {0, "Allgemeiner Name"}, // Common name
    {1, "Name der Organisation"}, // Organization name
    {2, "Organisationseinheit"}, // Organizational unit
    {3, "Ort"}, // Locality name
    {4, "Bundesland"}, // State name
    {5, "Land"}, // Country name
    {6, "Domänenkomponente(n)"}, // Domain Component(s)
    {7, "SAN (Multi-Domain)"}, // SAN (Multi-Domain)
    {8, "Seriennummer"}, // Serial
    {9, "Schlüsselkennung des Inhabers"}, // Subject Key ID
    {10, "E-Mail-Adresse"}, // E-mail address
    {11, "Ausgestellt am"}, // Issued on
    {12, "Gültig bis"}, // Expires on
    {13, "Zertifikatsdatei"}, // Certificate file
    {14, "SHA1-Fingerabdruck"}, // SHA1 fingerprint
    {15, "SHA2-Fingerabdruck"}, // SHA2 fingerprint
    {16, "Nicht autorisiert!"}, // Unauthorized!
    {17, "Druckserver"}, // Print Server
    {18, "Bitte wählen Sie Ihre Sprache"}, // Please choose your language
    {20, "Homepage"}, // Homepage
    {21, "Europa, Naher Osten und Afrika"}, // Europe, Middle East and Africa
    {22, "E-Mail:"}, // Email:
    {23, "Web:"}, // Web:
    {24, "USA, Kanada und Südamerika"}, // United States, Canada and South America
    {25, "Japan und Asien"}, // Japan and Asia
    {26, "Bitte wenden Sie sich an den Händler, bei dem Sie das Produkt gekauft haben."}, // Please contact the local dealer where you purchased the product.
    {30, "Telefon:"}, // Phone:
    {31, "Fax:"}, // Fax:
    {32, "Support:"}, // Support:
    {33, "Kostenlose Garantieverlängerung:"}, // Free Guarantee Extension:
    {34, "Support-Kontakte &amp; Informationen:"}, // Support Contacts &amp; Information:
    {35, "Vertriebskontakte &amp; Informationen:"}, // Sales Contacts &amp; Information:
    {36, "OK"}, // OK
    {37, "Sonstiger Fehler"}, // Miscellaneous error
    {38, "Wartung erforderlich"}, // Service call
    {39, "Papier geht zur Neige"}, // Paper low
    {40, "Nicht ausgewählt"}, // No select
    {41, "Druckwerksfehler"}, // Engine error
    {42, "Kassette nicht bereit"}, // Cassette not ready
    {43, "Toner leer"}, // Toner empty
    {44, "Papierstau"}, // Paper jam
    {45, "Papier leer"}, // Paper empty
    {46, "Abdeckung offen"}, // Cover open
    {47, "Toner fast leer"}, // Toner low
    {48, "Aufwärmphase"}, // Warming up
    {49, "Offline"}, // Offline
    {50, "Homepage des Druckservers"}, // Print server homepage
    {51, "Allgemein"}, // General
    {52, "Startseite"}, // Home
    {53, "Drucker"}, // Printer
    {54, "Handbücher"}, // Manuals
    {55, "Open Source"}, // Open Source
    {56, "Status"}, // Status
    {57, "WLAN"}, // Wireless
    {58, "Druckeranschluss"}, // Printer Port
    {59, "E-Mail"}, // Mail
    {60, "Auftragsverlauf"}, // Job History
    {61, "Konfiguration"}, // Configuration
    {62, "TCP/IP"}, // TCP/IP
    {63, "IPv6"}, // IPv6
    {64, "DNS"}, // DNS
    {65, "Zeit"}, // Time
    {66, "Benachrichtigung"}, // Notification
    {67, "Schutz"}, // Protection
    {68, "Logische Drucker"}, // Logical Printers
    {69, "Zertifikate"}, // Certificates
    {70, "LRS"}, // LRS
    {71, "Aktionen"}, // Actions
    {72, "Neustart"}, // Restart
    {73, "Standardeinstellungen"}, // Default Settings
    {74, "Standard-Firmware-Update"}, // Standard Firmware Update
    {75, "Download-Bereich"}, // Download Area
    {76, "Alle Handbücher zu den Ethernet-Adaptern des Druckservers und zu den Bravill-Druckern finden Sie entweder auf der CD Ihres Druckers oder online auf den Websites von Bravill."}, // All manuals for both the print server ethernet adapters and the Bravill printers are held either on the CD provided with your printer or on-line at Bravill's main web sites.
    {77, "Bitte klicken Sie auf der <a href=\"%s\" target=\"_blank\">Homepage</a> des Druckservers auf den Support-Link für Ihre Region."}, // Please click on the relevant support link on the print server's <a href="%s" target="_blank">homepage</a> for your region.
    {79, "Standardname des Druckservers"}, // Default print server name
    {80, "Hardware-Adresse"}, // Hardware address
    {81, "Seriennummer"}, // Serial number
    {82, "Druckservermodell"}, // Print server model
    {83, "Beschreibung"}, // Description
    {84, "Systemversion"}, // System version
    {85, "Softwareversion"}, // Software version
    {86, "Hardwareversion"}, // Hardware version
    {87, "Netzwerk"}, // Network
    {88, "Datum und Uhrzeit"}, // Date and time
    {89, "Verbindungsstatus"}, // Connection Status
    {90, "Aktueller Netzwerkname"}, // Current network name
    {91, "P2P-Adresse"}, // P2P address
    {92, "UUID"}, // UUID
    {93, "Pegel"}, // Level
    {94, "Rauschen"}, // Noise
    {95, "Wi-Fi Protected Setup (WPS)"}, // Wi-Fi Protected Setup (WPS)
    {96, "Hersteller"}, // Manufacturer
    {97, "WLAN-Suche läuft, %d Netzwerk(e) gefunden.  Bitte %ds warten ..."}, // Wifi scan in progress, found %d network(s).  Please wait %ds ...
    {98, "Netzwerkliste"}, // Network List
    {99, "Nr."}, // No.
    {100, "Netzwerkname (SSID)"}, // Network name (SSID)
    {101, "Verschlüsselung"}, // Encryption
    {102, "Modus [Kanal/Frequenz]"}, // Mode [Channel/Freq]
    {103, "unbekannt"}, // unknown
    {104, "Druckermodell"}, // Printer model
    {105, "Druckeranschluss"}, // Printer port
    {106, "Toner/Tinte fast leer"}, // Toner/Ink low
    {107, "Toner/Tinte leer"}, // Toner/Ink empty
    {108, "Tonerkartusche"}, // Toner cartridge
    {109, "Eingriff erforderlich"}, // Intervention needed
    {110, "Manuelle Zufuhr"}, // Manual feed
    {111, "Druckeremulation"}, // Printer emulation
    {112, "Druckerspeicher"}, // Printer memory
    {113, "Drucker-Firmware"}, // Printer firmware
    {114, "Druckwerksversion"}, // Engine Version
    {115, "Inventarnummer"}, // Asset Number
    {116, "Druckwerksversion"}, // Engine version
    {117, "Druckerzähler"}, // Printer counter
    {118, "%ld Seiten"}, // %ld pages
    {119, "%ld Zeilen"}, // %ld lines
    {120, "Druckeranzeige"}, // Printer display
    {121, "Informationen Papierzufuhr"}, // In Tray Info
    {122, "Status Papierzufuhr"}, // In Tray Status
    {123, "Informationen Papierausgabe"}, // Out Tray Info
    {124, "Papierinformationen"}, // Paper Info
    {125, "Schwarzer Toner"}, // Black Toner
    {126, "Resttoner"}, // Waste Toner
    {127, "Medientypen"}, // Media Types
    {128, "IPv6-Adressen"}, // IPv6 addresses
    {129, "Statusseitenmodus"}, // Status page mode
    {130, "Händler"}, // Dealer
    {131, "Sprache des Druckservers"}, // Print server language
    {132, "Ethernet-Einstellungen"}, // Ethernet settings
    {133, "Automatisch"}, // Auto
    {134, "10BaseT HALBDUPLEX"}, // 10BaseT HALF
    {135, "10BaseT VOLLDUPLEX"}, // 10BaseT FULL
    {136, "100BaseFX HALBDUPLEX"}, // 100BaseFX HALF
    {137, "100BaseTX/FX HALBDUPLEX"}, // 100BaseTX/FX HALF
    {138, "100BaseTX HALBDUPLEX"}, // 100BaseTX HALF
    {139, "100BaseFX VOLLDUPLEX"}, // 100BaseFX FULL
    {140, "100BaseTX/FX VOLLDUPLEX"}, // 100BaseTX/FX FULL
    {141, "100BaseTX VOLLDUPLEX"}, // 100BaseTX FULL
    {142, "1000BaseT/SX VOLLDUPLEX"}, // 1000BaseT/SX FULL
    {143, "1000BaseT/SX HALBDUPLEX"}, // 1000BaseT/SX HALF
    {144, "HP JetAdmin-kompatibel"}, // HP JetAdmin compatible
    {145, "HP-Drucker-Homepage"}, // HP printer homepage
    {146, "Unterstützung für EPSON Status Monitor"}, // EPSON Status Monitor support
    {147, "Zeitlimit für Auftragsempfang (Sekunden)"}, // Job reception timeout (seconds)
    {149, "1284.4 / MLC"}, // 1284.4 / MLC
    {150, "Konfiguration über das Druckerbedienfeld"}, // Configuration via printer panel
    {151, "PJL"}, // PJL
    {152, "ECP-Modus"}, // ECP mode
    {153, "Anschlussmodus"}, // Port mode
    {154, "IP-Adresse"}, // IP address
    {155, "Subnetzmaske"}, // Subnet mask
    {156, "Gateway"}, // Gateway
    {157, "Hostname"}, // Host name
    {158, "Standort"}, // Location
    {159, "Ansprechpartner"}, // Contact person
    {160, "DHCP"}, // DHCP
    {161, "BOOTP"}, // BOOTP
    {162, "ZeroConf"}, // ZeroConf
    {163, "Multicast-Router als Gateway"}, // Multicast router as gateway
    {164, "IPv6-Adresse"}, // IPv6 address
    {165, "Router"}, // Router
    {166, "Präfixlänge"}, // Prefix length
    {167, "Automatische Konfiguration"}, // Automatic configuration
    {168, "SAD-Einträge"}, // SAD entries
    {169, "SPD-Einträge"}, // SPD entries
    {170, "Racoon-Protokolldatei"}, // Racoon log file
    {171, "Konfigurierte Regeln verwenden"}, // Use configured rules
    {172, "Konfigurationsdateien verwenden"}, // Use configuration files
    {173, "Testmodus"}, // Test mode
    {174, "Regeln bearbeiten"}, // Edit rules
    {175, "Dateien laden"}, // Load files
    {176, "Alle zulassen"}, // Allow all
    {177, "Alle verwerfen"}, // Drop all
    {178, "IPsec erforderlich"}, // Require IPsec
    {179, "Regeln"}, // Rules
    {180, "IPsec-Ausnahmen"}, // IPsec exceptions
    {181, "IPsec-Regeln"}, // IPsec rules
    {182, "Regel"}, // Rule
    {183, "Adressfilter"}, // Address filter
    {184, "Dienstfilter"}, // Service filter
    {185, "Aktion"}, // Action
    {186, "Sicherheitszuordnung (SA)"}, // Security association (SA)
    {187, "Standardregel"}, // Default rule
    {188, "Adressvorlagen bearbeiten"}, // Edit address templates
    {189, "Dienstvorlagen bearbeiten"}, // Edit service templates
    {190, "SA-Vorlagen bearbeiten"}, // Edit SA templates
    {191, "Adressvorlagen"}, // Address Templates
    {192, "Name"}, // Name
    {193, "Entfernt (IPv4)"}, // Remote (IPv4)
    {194, "Lokal (IPv6)"}, // Local (IPv6)
    {195, "Entfernt (IPv6)"}, // Remote (IPv6)
    {196, "Dienstvorlagen"}, // Service Templates
    {197, "Vorinstallierter Schlüssel"}, // Pre-Shared Key
    {198, "SA-Vorlagen"}, // SA Templates
    {199, "Authentifizierungstyp"}, // Authentication type
    {200, "Zertifikat prüfen"}, // Verify certificate
    {201, "IKE-Vorlagen bearbeiten"}, // Edit IKE templates
    {202, "Transportmodus"}, // Transport mode
    {203, "Tunnelmodus"}, // Tunnel mode
    {204, "IKE-Vorlagen"}, // IKE Templates
    {205, "Phase 1"}, // Phase1
    {206, "Phase 2"}, // Phase2
    {207, "Aushandlung"}, // Negotiation
    {208, "Kapselungstyp"}, // Encapsulation type
    {209, "Diffie-Hellman-Gruppe"}, // Diffie-Hellman group
    {210, "Verschlüsselungsalgorithmus"}, // Encryption algorithm
    {211, "Hash-Algorithmus"}, // Hash algorithm
    {212, "Authentifizierungsalgorithmus"}, // Authentication algorithm
    {213, "IKE-SA-Lebensdauer"}, // IKE SA lifetime
    {214, "s"}, // sec
    {215, "Mit AH-Protokoll"}, // With AH protocol
    {216, "IPsec-SA-Lebensdauer"}, // IPsec SA lifetime
    {217, "Setkey-Konfigurationsdatei"}, // Setkey configuration file
    {218, "Racoon-Konfigurationsdatei"}, // Racoon configuration file
    {219, "Datei mit vorinstalliertem Schlüssel"}, // Pre-Shared Key file
    {220, "Löschen"}, // Delete
    {221, "Laden"}, // Load
    {222, "Abbrechen"}, // Cancel
    {223, "Konfigurationsdateien laden"}, // Load Configuration Files
    {224, "Bonjour-Name"}, // Bonjour name
    {225, "Ausgestellt für"}, // Issued to
    {226, "Ausgestellt von"}, // Issued by
    {227, "Gültigkeit"}, // Validity
    {228, "RSA-Schlüssellänge"}, // RSA key length
    {229, "Fingerabdrücke"}, // Fingerprints
    {230, "Passwort"}, // Password
    {231, "Allgemeiner Name"}, // Common Name
    {232, "Hash"}, // Hash
    {233, "EAP-Authentifizierung"}, // EAP authentication
    {234, "Inhaber"}, // Owner
    {235, "Aussteller"}, // Issuer
    {236, "Anzeigen"}, // Show
    {237, "Authentifizierungseinstellungen speichern"}, // Save authentication settings
    {238, "CA-Zertifikate"}, // CA certificates
    {239, "CA-Zertifikat"}, // CA certificate
    {240, "Zurück"}, // Back
    {241, "CA-Zertifikatsdatei (Base64)"}, // CA certificate file (Base 64)
    {242, "CA-Zertifikat laden"}, // Load CA certificate
    {243, "Maximale Anzahl installierter CA-Zertifikate"}, // Maximal number of CA certificates installed
    {244, "Authentifizierung"}, // Authentication
    {245, "Benutzername"}, // User name
    {246, "PEAP/EAP-FAST-Optionen"}, // PEAP/EAP-FAST options
    {247, "Innere Authentifizierung"}, // Inner Authentication
    {248, "Anonymer Name"}, // Anonymous name
    {249, "für den unverschlüsselten Teil von EAP"}, // for unencrypted part of EAP
    {250, "WPA-Zusatz"}, // WPA add-on
    {251, "optional"}, // optional
    {252, "Modus"}, // Mode
    {253, "Netzwerkname"}, // Network name
    {254, "Offenes System"}, // Open System
    {255, "Gemeinsamer Schlüssel"}, // Shared Key
    {256, "Verwendeter WEP-Schlüssel"}, // WEP key used
    {257, "alphanumerisch"}, // alphanumeric
    {258, "hexadezimal"}, // hexadecimal
    {259, "Schlüssel eingeben als"}, // Enter keys as
    {260, "WEP-Schlüssel"}, // WEP key
    {261, "Speichern"}, // Save
    {262, "Domänenname"}, // Domain name
    {263, "Primärer DNS-Server"}, // Primary DNS server
    {264, "Sekundärer DNS-Server"}, // Secondary DNS server
    {265, "SMTP"}, // SMTP
    {266, "Servername"}, // Server name
    {267, "Server-Port"}, // Server port
    {268, "Absendername"}, // Sender name
    {269, "Signatur"}, // Signature
    {270, "SMTP-Authentifizierung (Login)"}, // SMTP Authentication (login)
    {271, "POP3-Einstellungen verwenden"}, // Use POP3 settings
    {272, "POP3"}, // POP3
    {273, "Sicherheit"}, // Security
    {274, "aus"}, // off
    {275, "Gelesene Nachrichten löschen"}, // Delete read messages
    {276, "E-Mails abrufen alle"}, // Check mail every
    {277, "Minute(n)"}, // minute(s)
    {278, "E-Mails ignorieren größer als"}, // Ignore mail exceeding
    {279, "E-Mails jetzt abrufen"}, // Check mail now
    {280, "SNTP"}, // SNTP
    {281, "Zeitserver"}, // Time server
    {282, "Zeitzone"}, // Time zone
    {283, "E-Mail-Benachrichtigung"}, // Email Notification
    {284, "SNMP-Trap-Benachrichtigung"}, // SNMP Trap Notification
    {285, "Auftragsverlauf"}, // Job history
    {286, "Zeitintervall (h)"}, // time interval(h)
    {287, "Aufträge"}, // jobs
    {288, "Seitenintervall"}, // page interval
    {289, "Seitenzähler"}, // Page counter
    {290, "Zeitintervall (h)"}, // time interval (h)
    {291, "Empfänger"}, // Recipient
    {292, "E-Mail aktiv"}, // Email active
    {293, "E-Mail-Empfänger"}, // Mail recipient
    {294, "Abrechnung"}, // Accounting
    {295, "Benachrichtigung bei"}, // Notification for
    {296, "Druckerfehler"}, // Printer errors
    {297, "Trap-Community"}, // Trap community
    {298, "Authentifizierungs-Traps"}, // Authentication traps
    {299, "Drucker-Traps"}, // Printer traps
    {300, "Zugriffskontrolle"}, // Access control
    {301, "IP-Absender"}, // IP sender
    {302, "HTTP"}, // HTTP
    {303, "Logischer Drucker"}, // Logical Printer
    {304, "Auftragsbeginn"}, // Job start
    {305, "Auftragsende"}, // Job end
    {306, "Suchen"}, // Search
    {307, "Ersetzen"}, // Replace
    {308, "Hex-Dump-Modus"}, // Hex dump mode
    {309, "Bannerseitenmodus"}, // Banner page mode
    {310, "CR + LF"}, // CR + LF
    {311, "TCP/IP-Port"}, // TCP/IP port
    {312, "Bannerseite"}, // Banner page
    {313, "Binäres PostScript"}, // Binary PostScript
    {314, "ASCII/PostScript"}, // ASCII/PostScript
    {315, "AES-Entschlüsselungsschlüssel"}, // AES decryption key
    {316, "AES-Typ"}, // AES type
    {317, "ISPP-Port"}, // ISPP port
    {318, "Logischer Drucker"}, // Logical printer
    {319, "Installationsschlüssel aktivieren"}, // Enable installation key
    {320, "Schlüsseländerung durch den Host zulassen"}, // Allow host change of key
    {322, "Bandbreite"}, // Bandwidth
    {323, "TP AutoConnect"}, // TP AutoConnect
    {324, "Klasse"}, // Class
    {325, "Treiber"}, // Driver
    {326, "Startet den Druckserver neu"}, // Restarts the print server
    {327, "Druckserver neu starten"}, // Restart Print Server
    {328, "Setzt alle Parameter auf die Standardeinstellungen zurück"}, // Resets all parameters to default settings
    {329, "Standardeinstellungen"}, // Default settings
    {330, "Dynamisches Firmware-Update"}, // Dynamic Firmware Update
    {331, "Datei drucken"}, // File Printing
    {332, "Parameter-Download"}, // Parameter Download
    {333, "Der Druckserver wird neu gestartet."}, // Print server is restarting.
    {334, "Prüfung der Update-Datei beginnt. Bitte warten..."}, // Verifying update file starting. Please wait...
    {336, "Firmware-Datei"}, // Firmware file
    {337, "Herunterladen"}, // Download
    {338, "Druckdatei"}, // Print file
    {339, "Drucken"}, // Print
    {340, "Parameterdatei"}, // Parameter file
    {341, "Update-URL"}, // Update URL
    {342, "Proxyserver verwenden"}, // Use proxy server
    {343, "Proxyserver"}, // Proxy server
    {344, "Die Parameter des Druckservers werden zurückgesetzt."}, // Print server parameters will be reset.
    {345, "Zertifikat des Druckservers"}, // Print server certificate
    {346, "Das selbstsignierte Zertifikat wird erstellt (seit %d Sekunden)"}, // The creation of the self-signed certificate is in progress (since %d seconds)
    {347, "Das selbstsignierte Zertifikat wurde erfolgreich installiert"}, // The self-signed certificate has been installed successfully
    {348, "Die Zertifikatsanforderung wird erstellt (seit %d Sekunden)"}, // The creation of the certificate request is in progress (since %d seconds)
    {349, "Die Zertifikatsanforderung wurde erfolgreich erstellt"}, // The certificate request has been created successfully
    {350, "Das Zertifikat wurde erfolgreich installiert"}, // The certificate has been installed successfully
    {351, "Bitte kopieren Sie die Anforderung und speichern Sie sie in einer Textdatei."}, // Please use copy and paste and save the request in a text file.
    {352, "Mindestens einer der Parameter ist ungültig"}, // At least one of the parameters is invalid
    {353, "Ein selbstsigniertes Zertifikat wird bereits erstellt"}, // The creation of a self-signed certificate is already in progress
    {354, "Eine Zertifikatsanforderung wird bereits erstellt"}, // The creation of a certificate request is already in progress
    {355, "Zertifikat und Zertifikatsanforderung passen nicht zusammen"}, // The certificate and the certificate request do not match
    {356, "jjjj-mm-tt"}, // yyyy-mm-dd
    {357, "schnell"}, // fast
    {358, "Standard"}, // default
    {359, "langsam"}, // slow
    {360, "Selbstsigniertes Zertifikat erstellen"}, // Create self-signed certificate
    {361, "Zertifikatsanforderung erstellen"}, // Create certificate request
    {362, "Zertifikat laden (PKCS12-Format)"}, // Load certificate (pkcs12 format)
    {363, "Zertifikat löschen"}, // Delete certificate
    {364, "Zertifikat laden"}, // Load certificate
    {365, "PKCS12 laden"}, // Load PKCS12
    {366, "Download-Fehler:"}, // Download error:
    {367, "Drucken fehlgeschlagen."}, // Printing failed.
    {368, "Die Datei wurde gedruckt."}, // File has been printed.
    {369, "Ungültige Parameterdatei."}, // Invalid parameter file.
    {370, "Keine Änderungen vorzunehmen."}, // Nothing to be changed.
    {371, "Ungültiges Passwort!"}, // Invalid password!
    {372, "Nicht gefunden!"}, // Not found!
    {373, "wurde auf diesem Server nicht gefunden."}, // has not been found on this server.
    {374, "Seite neu laden"}, // Reload Page
    {375, "Verlauf löschen"}, // Clean up history
    {376, "Weiter"}, // Continue
    {377, "über SNMP zugewiesen"}, // assigned via SNMP
    {378, "über BOOTP zugewiesen"}, // assigned via BOOTP
    {379, "über DHCP zugewiesen"}, // assigned via DHCP
    {380, "über ARP/PING zugewiesen"}, // assigned via ARP/PING
    {381, "über das Druckerbedienfeld zugewiesen"}, // assigned via printer panel
    {382, "über ZeroConf zugewiesen"}, // assigned via ZeroConf
    {383, "über die Parameterdatei zugewiesen"}, // assigned via parameters file
    {384, "über RARP zugewiesen"}, // assigned via RARP
    {385, "über SLP zugewiesen"}, // assigned via SLP
    {386, "über EPSON ENPC zugewiesen"}, // assigned via EPSON ENPC
    {387, "über den virtuellen _ADM-Drucker zugewiesen"}, // assigned via virtual _ADM printer
    {388, "über HTTP zugewiesen"}, // assigned via HTTP
    {389, "über Zebra zugewiesen"}, // assigned via Zebra
    {390, "IPv6-Routingtabelle"}, // IPv6 routing table
    {391, "Protokoll"}, // Protocol
    {392, "Absender"}, // Sender
    {393, "Größe"}, // Size
    {394, "[KByte]"}, // [Kbyte]
    {395, "Seiten"}, // Pages
    {396, "Erstellungszeit"}, // Creation time
    {397, "Dauer"}, // Duration
    {398, "[Sekunden]"}, // [seconds]
    {399, "wartend"}, // pending
    {400, "in Bearbeitung"}, // processing
    {401, "Bearbeitung angehalten"}, // processing stopped
    {402, "abgebrochen"}, // aborted
    {403, "abgeschlossen"}, // completed
    {404, "[Byte]"}, // [byte]
    {405, "APOP-Anmeldung fehlgeschlagen"}, // APOP login failed
    {406, "Erstellen der APOP-MD5-Prüfsumme fehlgeschlagen"}, // APOP build MD5 xsum failed
    {407, "TCP-Verbindung geschlossen"}, // TCP connection closed
    {408, "Server kontaktiert"}, // Server contacted
    {409, "TCP-Verbindung hergestellt"}, // TCP connect done
    {410, "TCP-Verbindung fehlgeschlagen"}, // TCP connect failed
    {411, "Senden des E-Mail-Befehls DATA fehlgeschlagen"}, // Send email DATA command failed
    {412, "Befehl DEL fehlgeschlagen"}, // DEL command failed
    {413, "DNS abgeschlossen"}, // DNS done
    {414, "DNS-Anfrage fehlgeschlagen"}, // DNS request failed
    {415, "Initialisierung"}, // init
    {416, "Befehl LIST fehlgeschlagen"}, // LIST command failed
    {417, "Anmeldung erfolgreich"}, // Login done
    {418, "Anmeldung fehlgeschlagen"}, // Login failed
    {419, "Speicherfehler"}, // Memory fault
    {420, "Senden von FROM fehlgeschlagen"}, // Send FROM failed
    {421, "SMTP-Authentifizierung fehlgeschlagen"}, // SMTP Authentication failed
    {422, "Kein Fehler"}, // No error
    {423, "Abrufen der E-Mails fehlgeschlagen"}, // POP emails failed
    {424, "Passwort fehlgeschlagen"}, // Password failed
    {425, "Befehl RCPT fehlgeschlagen"}, // RCPT command failed
    {426, "Befehl RETR fehlgeschlagen"}, // RETR command failed
    {427, "Durchsuchen der E-Mail fehlgeschlagen"}, // Scan email failed
    {428, "Senden der E-Mail fehlgeschlagen"}, // Send email failed
    {429, "Abrufen von STAT fehlgeschlagen"}, // Get STAT failed
    {430, "Auswerten von STAT fehlgeschlagen"}, // Scan STAT failed
    {431, "Befehl USER fehlgeschlagen"}, // USER command failed
    {432, "In Arbeit"}, // Working
    {433, "Unbekannt"}, // Unknown
    {434, "POP3-Status"}, // POP3 status
    {435, "Abgerufene E-Mails"}, // Mails fetched
    {436, "Letzter POP3-Fehler"}, // Last POP3 error
    {437, "POP3-SSL/TLS-Informationen"}, // POP3 SSL/TLS information
    {438, "Nächster E-Mail-Abruf in"}, // Next check for mails in
    {439, "Sekunden"}, // seconds
    {440, "nicht aktiv"}, // not active
    {441, "SMTP-Status"}, // SMTP status
    {442, "Gesendete E-Mails"}, // Mails sent
    {443, "Letzter SMTP-Fehler"}, // Last SMTP error
    {444, "SMTP-SSL/TLS-Informationen"}, // SMTP SSL /TLS information
    {445, "nicht ausgehandelt"}, // not negotiated
    {446, "ausgehandelt"}, // negotiated
    {447, "Flusssteuerung"}, // Flow control
    {448, "Keine Verbindung"}, // No Link
    {449, "Aushandlung läuft"}, // Negotiating
    {453, "Telefon"}, // Phone
    {454, "Fax"}, // Fax
    {457, "Support"}, // Support
    {458, "ORV Homepage"}, // ORV Homepage
    {459, "EIN"}, // ON
    {460, "AUS"}, // OFF
    {461, "Statusseite"}, // Status Page
    {462, "Allgemeiner Status"}, // General Status
    {463, "Bidirektional"}, // Bidirectional
    {464, "Unidirektional"}, // Unidirectional
    {465, "Seitenzähler des Druckers"}, // Printer page counter
    {466, "Nicht aktiv"}, // Not active
};
// clang-format on

} // namespace

constinit const TextColumn TEXTS_DE = text_column(DE_ENTRIES, TextCoverage::Partial);
