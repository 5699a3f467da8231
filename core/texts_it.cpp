// The Italian texts. One line per text id, the English original in the comment.
// A missing id shows the English text (ids 148, 321 and 335 and the contact entries are
// English only). Keep every %s, %d and %ld, in the same order, and every HTML entity.
// Use only characters of Latin-1 (no typographic quotes or dashes): printers get these
// texts converted to Latin-1 or HP Roman-8.
#include "core/text_table.h"

namespace {

// clang-format off
constexpr TextEntry IT_ENTRIES[] = {
    {0, "Nome comune"}, // Common name
    {1, "Nome dell'organizzazione"}, // Organization name
    {2, "Unità organizzativa"}, // Organizational unit
    {3, "Località"}, // Locality name
    {4, "Provincia"}, // State name
    {5, "Paese"}, // Country name
    {6, "Componente/i di dominio"}, // Domain Component(s)
    {7, "SAN (multidominio)"}, // SAN (Multi-Domain)
    {8, "Numero di serie"}, // Serial
    {9, "Identificativo chiave del soggetto"}, // Subject Key ID
    {10, "Indirizzo e-mail"}, // E-mail address
    {11, "Emesso il"}, // Issued on
    {12, "Scade il"}, // Expires on
    {13, "File del certificato"}, // Certificate file
    {14, "Impronta SHA1"}, // SHA1 fingerprint
    {15, "Impronta SHA2"}, // SHA2 fingerprint
    {16, "Non autorizzato!"}, // Unauthorized!
    {17, "Server di stampa"}, // Print Server
    {18, "Scegliere la lingua"}, // Please choose your language
    {20, "Home page"}, // Homepage
    {21, "Europa, Medio Oriente e Africa"}, // Europe, Middle East and Africa
    {22, "E-mail:"}, // Email:
    {23, "Web:"}, // Web:
    {24, "Stati Uniti, Canada e Sud America"}, // United States, Canada and South America
    {25, "Giappone e Asia"}, // Japan and Asia
    {26, "Rivolgersi al rivenditore locale presso cui è stato acquistato il prodotto."}, // Please contact the local dealer where you purchased the product.
    {30, "Telefono:"}, // Phone:
    {31, "Fax:"}, // Fax:
    {32, "Assistenza:"}, // Support:
    {33, "Estensione di garanzia gratuita:"}, // Free Guarantee Extension:
    {34, "Contatti e informazioni per l'assistenza:"}, // Support Contacts &amp; Information:
    {35, "Contatti e informazioni commerciali:"}, // Sales Contacts &amp; Information:
    {36, "OK"}, // OK
    {37, "Errore generico"}, // Miscellaneous error
    {38, "Richiedere assistenza tecnica"}, // Service call
    {39, "Carta in esaurimento"}, // Paper low
    {40, "Non selezionata"}, // No select
    {41, "Errore del motore di stampa"}, // Engine error
    {42, "Cassetto non pronto"}, // Cassette not ready
    {43, "Toner esaurito"}, // Toner empty
    {44, "Inceppamento carta"}, // Paper jam
    {45, "Carta esaurita"}, // Paper empty
    {46, "Coperchio aperto"}, // Cover open
    {47, "Toner in esaurimento"}, // Toner low
    {48, "Riscaldamento"}, // Warming up
    {49, "Non in linea"}, // Offline
    {50, "Home page del server di stampa"}, // Print server homepage
    {51, "Generale"}, // General
    {52, "Home"}, // Home
    {53, "Stampante"}, // Printer
    {54, "Manuali"}, // Manuals
    {55, "Open Source"}, // Open Source
    {56, "Stato"}, // Status
    {57, "Wireless"}, // Wireless
    {58, "Porta stampante"}, // Printer Port
    {59, "Posta"}, // Mail
    {60, "Cronologia lavori"}, // Job History
    {61, "Configurazione"}, // Configuration
    {62, "TCP/IP"}, // TCP/IP
    {63, "IPv6"}, // IPv6
    {64, "DNS"}, // DNS
    {65, "Ora"}, // Time
    {66, "Notifica"}, // Notification
    {67, "Protezione"}, // Protection
    {68, "Stampanti logiche"}, // Logical Printers
    {69, "Certificati"}, // Certificates
    {70, "LRS"}, // LRS
    {71, "Azioni"}, // Actions
    {72, "Riavvia"}, // Restart
    {73, "Impostazioni predefinite"}, // Default Settings
    {74, "Aggiornamento firmware standard"}, // Standard Firmware Update
    {75, "Area download"}, // Download Area
    {76, "Tutti i manuali degli adattatori Ethernet del server di stampa e delle stampanti Bravill si trovano sul CD fornito con la stampante oppure online sui siti web principali di Bravill."}, // All manuals for both the print server ethernet adapters and the Bravill printers are held either on the CD provided with your printer or on-line at Bravill's main web sites.
    {77, "Fare clic sul link di assistenza della propria area nella <a href=\"%s\" target=\"_blank\">home page</a> del server di stampa."}, // Please click on the relevant support link on the print server's <a href="%s" target="_blank">homepage</a> for your region.
    {79, "Nome predefinito del server di stampa"}, // Default print server name
    {80, "Indirizzo hardware"}, // Hardware address
    {81, "Numero di serie"}, // Serial number
    {82, "Modello del server di stampa"}, // Print server model
    {83, "Descrizione"}, // Description
    {84, "Versione del sistema"}, // System version
    {85, "Versione del software"}, // Software version
    {86, "Versione dell'hardware"}, // Hardware version
    {87, "Rete"}, // Network
    {88, "Data e ora"}, // Date and time
    {89, "Stato della connessione"}, // Connection Status
    {90, "Nome della rete attuale"}, // Current network name
    {91, "Indirizzo P2P"}, // P2P address
    {92, "UUID"}, // UUID
    {93, "Livello"}, // Level
    {94, "Rumore"}, // Noise
    {95, "Wi-Fi Protected Setup (WPS)"}, // Wi-Fi Protected Setup (WPS)
    {96, "Produttore"}, // Manufacturer
    {97, "Ricerca Wi-Fi in corso, trovate %d reti.  Attendere %ds ..."}, // Wifi scan in progress, found %d network(s).  Please wait %ds ...
    {98, "Elenco reti"}, // Network List
    {99, "N."}, // No.
    {100, "Nome della rete (SSID)"}, // Network name (SSID)
    {101, "Crittografia"}, // Encryption
    {102, "Modalità [canale/frequenza]"}, // Mode [Channel/Freq]
    {103, "sconosciuto"}, // unknown
    {104, "Modello di stampante"}, // Printer model
    {105, "Porta stampante"}, // Printer port
    {106, "Toner/inchiostro in esaurimento"}, // Toner/Ink low
    {107, "Toner/inchiostro esaurito"}, // Toner/Ink empty
    {108, "Cartuccia toner"}, // Toner cartridge
    {109, "Intervento necessario"}, // Intervention needed
    {110, "Alimentazione manuale"}, // Manual feed
    {111, "Emulazione stampante"}, // Printer emulation
    {112, "Memoria della stampante"}, // Printer memory
    {113, "Firmware della stampante"}, // Printer firmware
    {114, "Versione del motore"}, // Engine Version
    {115, "Numero di inventario"}, // Asset Number
    {116, "Versione del motore"}, // Engine version
    {117, "Contatore della stampante"}, // Printer counter
    {118, "%ld pagine"}, // %ld pages
    {119, "%ld righe"}, // %ld lines
    {120, "Display della stampante"}, // Printer display
    {121, "Informazioni vassoio di entrata"}, // In Tray Info
    {122, "Stato vassoio di entrata"}, // In Tray Status
    {123, "Informazioni vassoio di uscita"}, // Out Tray Info
    {124, "Informazioni carta"}, // Paper Info
    {125, "Toner nero"}, // Black Toner
    {126, "Toner di scarto"}, // Waste Toner
    {127, "Tipi di supporto"}, // Media Types
    {128, "Indirizzi IPv6"}, // IPv6 addresses
    {129, "Modalità pagina di stato"}, // Status page mode
    {130, "Rivenditore"}, // Dealer
    {131, "Lingua del server di stampa"}, // Print server language
    {132, "Impostazioni Ethernet"}, // Ethernet settings
    {133, "Automatico"}, // Auto
    {134, "10BaseT HALF DUPLEX"}, // 10BaseT HALF
    {135, "10BaseT FULL DUPLEX"}, // 10BaseT FULL
    {136, "100BaseFX HALF DUPLEX"}, // 100BaseFX HALF
    {137, "100BaseTX/FX HALF DUPLEX"}, // 100BaseTX/FX HALF
    {138, "100BaseTX HALF DUPLEX"}, // 100BaseTX HALF
    {139, "100BaseFX FULL DUPLEX"}, // 100BaseFX FULL
    {140, "100BaseTX/FX FULL DUPLEX"}, // 100BaseTX/FX FULL
    {141, "100BaseTX FULL DUPLEX"}, // 100BaseTX FULL
    {142, "1000BaseT/SX FULL DUPLEX"}, // 1000BaseT/SX FULL
    {143, "1000BaseT/SX HALF DUPLEX"}, // 1000BaseT/SX HALF
    {144, "Compatibile con HP JetAdmin"}, // HP JetAdmin compatible
    {145, "Home page della stampante HP"}, // HP printer homepage
    {146, "Supporto di EPSON Status Monitor"}, // EPSON Status Monitor support
    {147, "Timeout ricezione lavori (secondi)"}, // Job reception timeout (seconds)
    {149, "1284.4 / MLC"}, // 1284.4 / MLC
    {150, "Configurazione dal pannello della stampante"}, // Configuration via printer panel
    {151, "PJL"}, // PJL
    {152, "Modalità ECP"}, // ECP mode
    {153, "Modalità porta"}, // Port mode
    {154, "Indirizzo IP"}, // IP address
    {155, "Subnet mask"}, // Subnet mask
    {156, "Gateway"}, // Gateway
    {157, "Nome host"}, // Host name
    {158, "Posizione"}, // Location
    {159, "Referente"}, // Contact person
    {160, "DHCP"}, // DHCP
    {161, "BOOTP"}, // BOOTP
    {162, "ZeroConf"}, // ZeroConf
    {163, "Router multicast come gateway"}, // Multicast router as gateway
    {164, "Indirizzo IPv6"}, // IPv6 address
    {165, "Router"}, // Router
    {166, "Lunghezza prefisso"}, // Prefix length
    {167, "Configurazione automatica"}, // Automatic configuration
    {168, "Voci SAD"}, // SAD entries
    {169, "Voci SPD"}, // SPD entries
    {170, "File di log di Racoon"}, // Racoon log file
    {171, "Usa le regole configurate"}, // Use configured rules
    {172, "Usa i file di configurazione"}, // Use configuration files
    {173, "Modalità di prova"}, // Test mode
    {174, "Modifica regole"}, // Edit rules
    {175, "Carica file"}, // Load files
    {176, "Consenti tutto"}, // Allow all
    {177, "Scarta tutto"}, // Drop all
    {178, "Richiedi IPsec"}, // Require IPsec
    {179, "Regole"}, // Rules
    {180, "Eccezioni IPsec"}, // IPsec exceptions
    {181, "Regole IPsec"}, // IPsec rules
    {182, "Regola"}, // Rule
    {183, "Filtro indirizzi"}, // Address filter
    {184, "Filtro servizi"}, // Service filter
    {185, "Azione"}, // Action
    {186, "Associazione di sicurezza (SA)"}, // Security association (SA)
    {187, "Regola predefinita"}, // Default rule
    {188, "Modifica modelli di indirizzo"}, // Edit address templates
    {189, "Modifica modelli di servizio"}, // Edit service templates
    {190, "Modifica modelli SA"}, // Edit SA templates
    {191, "Modelli di indirizzo"}, // Address Templates
    {192, "Nome"}, // Name
    {193, "Remoto (IPv4)"}, // Remote (IPv4)
    {194, "Locale (IPv6)"}, // Local (IPv6)
    {195, "Remoto (IPv6)"}, // Remote (IPv6)
    {196, "Modelli di servizio"}, // Service Templates
    {197, "Chiave precondivisa"}, // Pre-Shared Key
    {198, "Modelli SA"}, // SA Templates
    {199, "Tipo di autenticazione"}, // Authentication type
    {200, "Verifica certificato"}, // Verify certificate
    {201, "Modifica modelli IKE"}, // Edit IKE templates
    {202, "Modalità trasporto"}, // Transport mode
    {203, "Modalità tunnel"}, // Tunnel mode
    {204, "Modelli IKE"}, // IKE Templates
    {205, "Fase 1"}, // Phase1
    {206, "Fase 2"}, // Phase2
    {207, "Negoziazione"}, // Negotiation
    {208, "Tipo di incapsulamento"}, // Encapsulation type
    {209, "Gruppo Diffie-Hellman"}, // Diffie-Hellman group
    {210, "Algoritmo di crittografia"}, // Encryption algorithm
    {211, "Algoritmo di hash"}, // Hash algorithm
    {212, "Algoritmo di autenticazione"}, // Authentication algorithm
    {213, "Durata SA IKE"}, // IKE SA lifetime
    {214, "s"}, // sec
    {215, "Con protocollo AH"}, // With AH protocol
    {216, "Durata SA IPsec"}, // IPsec SA lifetime
    {217, "File di configurazione di Setkey"}, // Setkey configuration file
    {218, "File di configurazione di Racoon"}, // Racoon configuration file
    {219, "File delle chiavi precondivise"}, // Pre-Shared Key file
    {220, "Elimina"}, // Delete
    {221, "Carica"}, // Load
    {222, "Annulla"}, // Cancel
    {223, "Carica file di configurazione"}, // Load Configuration Files
    {224, "Nome Bonjour"}, // Bonjour name
    {225, "Rilasciato a"}, // Issued to
    {226, "Rilasciato da"}, // Issued by
    {227, "Validità"}, // Validity
    {228, "Lunghezza chiave RSA"}, // RSA key length
    {229, "Impronte digitali"}, // Fingerprints
    {230, "Password"}, // Password
    {231, "Nome comune"}, // Common Name
    {232, "Hash"}, // Hash
    {233, "Autenticazione EAP"}, // EAP authentication
    {234, "Titolare"}, // Owner
    {235, "Emittente"}, // Issuer
    {236, "Mostra"}, // Show
    {237, "Salva impostazioni di autenticazione"}, // Save authentication settings
    {238, "Certificati CA"}, // CA certificates
    {239, "Certificato CA"}, // CA certificate
    {240, "Indietro"}, // Back
    {241, "File del certificato CA (Base 64)"}, // CA certificate file (Base 64)
    {242, "Carica certificato CA"}, // Load CA certificate
    {243, "Numero massimo di certificati CA installati"}, // Maximal number of CA certificates installed
    {244, "Autenticazione"}, // Authentication
    {245, "Nome utente"}, // User name
    {246, "Opzioni PEAP/EAP-FAST"}, // PEAP/EAP-FAST options
    {247, "Autenticazione interna"}, // Inner Authentication
    {248, "Nome anonimo"}, // Anonymous name
    {249, "per la parte non crittografata di EAP"}, // for unencrypted part of EAP
    {250, "Componente aggiuntivo WPA"}, // WPA add-on
    {251, "facoltativo"}, // optional
    {252, "Modalità"}, // Mode
    {253, "Nome della rete"}, // Network name
    {254, "Sistema aperto"}, // Open System
    {255, "Chiave condivisa"}, // Shared Key
    {256, "Chiave WEP usata"}, // WEP key used
    {257, "alfanumerico"}, // alphanumeric
    {258, "esadecimale"}, // hexadecimal
    {259, "Immetti le chiavi come"}, // Enter keys as
    {260, "Chiave WEP"}, // WEP key
    {261, "Salva"}, // Save
    {262, "Nome di dominio"}, // Domain name
    {263, "Server DNS primario"}, // Primary DNS server
    {264, "Server DNS secondario"}, // Secondary DNS server
    {265, "SMTP"}, // SMTP
    {266, "Nome del server"}, // Server name
    {267, "Porta del server"}, // Server port
    {268, "Nome del mittente"}, // Sender name
    {269, "Firma"}, // Signature
    {270, "Autenticazione SMTP (login)"}, // SMTP Authentication (login)
    {271, "Usa impostazioni POP3"}, // Use POP3 settings
    {272, "POP3"}, // POP3
    {273, "Sicurezza"}, // Security
    {274, "disattivato"}, // off
    {275, "Elimina messaggi letti"}, // Delete read messages
    {276, "Controlla la posta ogni"}, // Check mail every
    {277, "minuto/i"}, // minute(s)
    {278, "Ignora i messaggi più grandi di"}, // Ignore mail exceeding
    {279, "Controlla la posta ora"}, // Check mail now
    {280, "SNTP"}, // SNTP
    {281, "Server dell'ora"}, // Time server
    {282, "Fuso orario"}, // Time zone
    {283, "Notifica via e-mail"}, // Email Notification
    {284, "Notifica tramite trap SNMP"}, // SNMP Trap Notification
    {285, "Cronologia lavori"}, // Job history
    {286, "intervallo di tempo (h)"}, // time interval(h)
    {287, "lavori"}, // jobs
    {288, "intervallo di pagine"}, // page interval
    {289, "Contapagine"}, // Page counter
    {290, "intervallo di tempo (h)"}, // time interval (h)
    {291, "Destinatario"}, // Recipient
    {292, "E-mail attiva"}, // Email active
    {293, "Destinatario della posta"}, // Mail recipient
    {294, "Contabilità"}, // Accounting
    {295, "Notifica per"}, // Notification for
    {296, "Errori della stampante"}, // Printer errors
    {297, "Community dei trap"}, // Trap community
    {298, "Trap di autenticazione"}, // Authentication traps
    {299, "Trap della stampante"}, // Printer traps
    {300, "Controllo degli accessi"}, // Access control
    {301, "Mittente IP"}, // IP sender
    {302, "HTTP"}, // HTTP
    {303, "Stampante logica"}, // Logical Printer
    {304, "Inizio lavoro"}, // Job start
    {305, "Fine lavoro"}, // Job end
    {306, "Cerca"}, // Search
    {307, "Sostituisci"}, // Replace
    {308, "Modalità dump esadecimale"}, // Hex dump mode
    {309, "Modalità pagina di intestazione"}, // Banner page mode
    {310, "CR + LF"}, // CR + LF
    {311, "Porta TCP/IP"}, // TCP/IP port
    {312, "Pagina di intestazione"}, // Banner page
    {313, "PostScript binario"}, // Binary PostScript
    {314, "ASCII/PostScript"}, // ASCII/PostScript
    {315, "Chiave di decrittografia AES"}, // AES decryption key
    {316, "Tipo AES"}, // AES type
    {317, "Porta ISPP"}, // ISPP port
    {318, "Stampante logica"}, // Logical printer
    {319, "Abilita chiave di installazione"}, // Enable installation key
    {320, "Consenti all'host di cambiare la chiave"}, // Allow host change of key
    {322, "Larghezza di banda"}, // Bandwidth
    {323, "TP AutoConnect"}, // TP AutoConnect
    {324, "Classe"}, // Class
    {325, "Driver"}, // Driver
    {326, "Riavvia il server di stampa"}, // Restarts the print server
    {327, "Riavvia server di stampa"}, // Restart Print Server
    {328, "Ripristina tutti i parametri ai valori predefiniti"}, // Resets all parameters to default settings
    {329, "Impostazioni predefinite"}, // Default settings
    {330, "Aggiornamento firmware dinamico"}, // Dynamic Firmware Update
    {331, "Stampa file"}, // File Printing
    {332, "Download parametri"}, // Parameter Download
    {333, "Il server di stampa si sta riavviando."}, // Print server is restarting.
    {334, "Verifica del file di aggiornamento avviata. Attendere..."}, // Verifying update file starting. Please wait...
    {336, "File del firmware"}, // Firmware file
    {337, "Scarica"}, // Download
    {338, "File da stampare"}, // Print file
    {339, "Stampa"}, // Print
    {340, "File dei parametri"}, // Parameter file
    {341, "URL di aggiornamento"}, // Update URL
    {342, "Usa server proxy"}, // Use proxy server
    {343, "Server proxy"}, // Proxy server
    {344, "I parametri del server di stampa verranno ripristinati."}, // Print server parameters will be reset.
    {345, "Certificato del server di stampa"}, // Print server certificate
    {346, "Creazione del certificato autofirmato in corso (da %d secondi)"}, // The creation of the self-signed certificate is in progress (since %d seconds)
    {347, "Il certificato autofirmato è stato installato correttamente"}, // The self-signed certificate has been installed successfully
    {348, "Creazione della richiesta di certificato in corso (da %d secondi)"}, // The creation of the certificate request is in progress (since %d seconds)
    {349, "La richiesta di certificato è stata creata correttamente"}, // The certificate request has been created successfully
    {350, "Il certificato è stato installato correttamente"}, // The certificate has been installed successfully
    {351, "Copiare la richiesta e salvarla in un file di testo."}, // Please use copy and paste and save the request in a text file.
    {352, "Almeno uno dei parametri non è valido"}, // At least one of the parameters is invalid
    {353, "La creazione di un certificato autofirmato è già in corso"}, // The creation of a self-signed certificate is already in progress
    {354, "La creazione di una richiesta di certificato è già in corso"}, // The creation of a certificate request is already in progress
    {355, "Il certificato e la richiesta di certificato non corrispondono"}, // The certificate and the certificate request do not match
    {356, "aaaa-mm-gg"}, // yyyy-mm-dd
    {357, "veloce"}, // fast
    {358, "predefinito"}, // default
    {359, "lento"}, // slow
    {360, "Crea certificato autofirmato"}, // Create self-signed certificate
    {361, "Crea richiesta di certificato"}, // Create certificate request
    {362, "Carica certificato (formato PKCS12)"}, // Load certificate (pkcs12 format)
    {363, "Elimina certificato"}, // Delete certificate
    {364, "Carica certificato"}, // Load certificate
    {365, "Carica PKCS12"}, // Load PKCS12
    {366, "Errore di download:"}, // Download error:
    {367, "Stampa non riuscita."}, // Printing failed.
    {368, "Il file è stato stampato."}, // File has been printed.
    {369, "File dei parametri non valido."}, // Invalid parameter file.
    {370, "Nessuna modifica da apportare."}, // Nothing to be changed.
    {371, "Password non valida!"}, // Invalid password!
    {372, "Non trovato!"}, // Not found!
    {373, "non è stato trovato su questo server."}, // has not been found on this server.
    {374, "Ricarica pagina"}, // Reload Page
    {375, "Cancella cronologia"}, // Clean up history
    {376, "Continua"}, // Continue
    {377, "assegnato tramite SNMP"}, // assigned via SNMP
    {378, "assegnato tramite BOOTP"}, // assigned via BOOTP
    {379, "assegnato tramite DHCP"}, // assigned via DHCP
    {380, "assegnato tramite ARP/PING"}, // assigned via ARP/PING
    {381, "assegnato dal pannello della stampante"}, // assigned via printer panel
    {382, "assegnato tramite ZeroConf"}, // assigned via ZeroConf
    {383, "assegnato tramite file dei parametri"}, // assigned via parameters file
    {384, "assegnato tramite RARP"}, // assigned via RARP
    {385, "assegnato tramite SLP"}, // assigned via SLP
    {386, "assegnato tramite EPSON ENPC"}, // assigned via EPSON ENPC
    {387, "assegnato tramite la stampante virtuale _ADM"}, // assigned via virtual _ADM printer
    {388, "assegnato tramite HTTP"}, // assigned via HTTP
    {389, "assegnato tramite Zebra"}, // assigned via Zebra
    {390, "Tabella di routing IPv6"}, // IPv6 routing table
    {391, "Protocollo"}, // Protocol
    {392, "Mittente"}, // Sender
    {393, "Dimensione"}, // Size
    {394, "[KB]"}, // [Kbyte]
    {395, "Pagine"}, // Pages
    {396, "Ora di creazione"}, // Creation time
    {397, "Durata"}, // Duration
    {398, "[secondi]"}, // [seconds]
    {399, "in attesa"}, // pending
    {400, "in elaborazione"}, // processing
    {401, "elaborazione interrotta"}, // processing stopped
    {402, "annullato"}, // aborted
    {403, "completato"}, // completed
    {404, "[byte]"}, // [byte]
    {405, "Accesso APOP non riuscito"}, // APOP login failed
    {406, "Calcolo del checksum MD5 APOP non riuscito"}, // APOP build MD5 xsum failed
    {407, "Connessione TCP chiusa"}, // TCP connection closed
    {408, "Server contattato"}, // Server contacted
    {409, "Connessione TCP stabilita"}, // TCP connect done
    {410, "Connessione TCP non riuscita"}, // TCP connect failed
    {411, "Comando DATA di invio e-mail non riuscito"}, // Send email DATA command failed
    {412, "Comando DEL non riuscito"}, // DEL command failed
    {413, "DNS completato"}, // DNS done
    {414, "Richiesta DNS non riuscita"}, // DNS request failed
    {415, "inizializzazione"}, // init
    {416, "Comando LIST non riuscito"}, // LIST command failed
    {417, "Accesso eseguito"}, // Login done
    {418, "Accesso non riuscito"}, // Login failed
    {419, "Errore di memoria"}, // Memory fault
    {420, "Invio di FROM non riuscito"}, // Send FROM failed
    {421, "Autenticazione SMTP non riuscita"}, // SMTP Authentication failed
    {422, "Nessun errore"}, // No error
    {423, "Ricezione e-mail POP non riuscita"}, // POP emails failed
    {424, "Password errata"}, // Password failed
    {425, "Comando RCPT non riuscito"}, // RCPT command failed
    {426, "Comando RETR non riuscito"}, // RETR command failed
    {427, "Analisi dell'e-mail non riuscita"}, // Scan email failed
    {428, "Invio dell'e-mail non riuscito"}, // Send email failed
    {429, "Lettura di STAT non riuscita"}, // Get STAT failed
    {430, "Analisi di STAT non riuscita"}, // Scan STAT failed
    {431, "Comando USER non riuscito"}, // USER command failed
    {432, "In corso"}, // Working
    {433, "Sconosciuto"}, // Unknown
    {434, "Stato POP3"}, // POP3 status
    {435, "E-mail ricevute"}, // Mails fetched
    {436, "Ultimo errore POP3"}, // Last POP3 error
    {437, "Informazioni SSL/TLS POP3"}, // POP3 SSL/TLS information
    {438, "Prossimo controllo della posta tra"}, // Next check for mails in
    {439, "secondi"}, // seconds
    {440, "non attivo"}, // not active
    {441, "Stato SMTP"}, // SMTP status
    {442, "E-mail inviate"}, // Mails sent
    {443, "Ultimo errore SMTP"}, // Last SMTP error
    {444, "Informazioni SSL/TLS SMTP"}, // SMTP SSL /TLS information
    {445, "non negoziato"}, // not negotiated
    {446, "negoziato"}, // negotiated
    {447, "Controllo di flusso"}, // Flow control
    {448, "Nessun collegamento"}, // No Link
    {449, "Negoziazione in corso"}, // Negotiating
    {453, "Telefono"}, // Phone
    {454, "Fax"}, // Fax
    {457, "Assistenza"}, // Support
    {458, "Home page ORV"}, // ORV Homepage
    {459, "ATTIVO"}, // ON
    {460, "DISATTIVO"}, // OFF
    {461, "Pagina di stato"}, // Status Page
    {462, "Stato generale"}, // General Status
    {463, "Bidirezionale"}, // Bidirectional
    {464, "Unidirezionale"}, // Unidirectional
    {465, "Contapagine della stampante"}, // Printer page counter
    {466, "Non attivo"}, // Not active
};
// clang-format on

} // namespace

constinit const TextColumn TEXTS_IT = text_column(IT_ENTRIES, TextCoverage::Partial);
