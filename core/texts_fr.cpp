// The French texts. One line per text id, the English original in the comment.
// A missing id shows the English text (ids 148, 321 and 335 and the contact entries are
// English only). Keep every %s, %d and %ld, in the same order, and every HTML entity.
// Use only characters of Latin-1 (no typographic quotes or dashes): printers get these
// texts converted to Latin-1 or HP Roman-8.
#include "core/text_table.h"

namespace {

// clang-format off
constexpr TextEntry FR_ENTRIES[] = {
    {0, "Nom commun"}, // Common name
    {1, "Nom de l'organisation"}, // Organization name
    {2, "Unité d'organisation"}, // Organizational unit
    {3, "Localité"}, // Locality name
    {4, "Région"}, // State name
    {5, "Pays"}, // Country name
    {6, "Composant(s) de domaine"}, // Domain Component(s)
    {7, "SAN (multi-domaine)"}, // SAN (Multi-Domain)
    {8, "Numéro de série"}, // Serial
    {9, "Identifiant de clé du sujet"}, // Subject Key ID
    {10, "Adresse e-mail"}, // E-mail address
    {11, "Émis le"}, // Issued on
    {12, "Expire le"}, // Expires on
    {13, "Fichier de certificat"}, // Certificate file
    {14, "Empreinte SHA1"}, // SHA1 fingerprint
    {15, "Empreinte SHA2"}, // SHA2 fingerprint
    {16, "Non autorisé !"}, // Unauthorized!
    {17, "Serveur d'impression"}, // Print Server
    {18, "Veuillez choisir votre langue"}, // Please choose your language
    {20, "Page d'accueil"}, // Homepage
    {21, "Europe, Moyen-Orient et Afrique"}, // Europe, Middle East and Africa
    {22, "E-mail :"}, // Email:
    {23, "Web :"}, // Web:
    {24, "États-Unis, Canada et Amérique du Sud"}, // United States, Canada and South America
    {25, "Japon et Asie"}, // Japan and Asia
    {26, "Veuillez contacter le revendeur auprès duquel vous avez acheté le produit."}, // Please contact the local dealer where you purchased the product.
    {30, "Téléphone :"}, // Phone:
    {31, "Fax :"}, // Fax:
    {32, "Assistance :"}, // Support:
    {33, "Extension de garantie gratuite :"}, // Free Guarantee Extension:
    {34, "Contacts et informations d'assistance :"}, // Support Contacts &amp; Information:
    {35, "Contacts et informations commerciales :"}, // Sales Contacts &amp; Information:
    {36, "OK"}, // OK
    {37, "Erreur diverse"}, // Miscellaneous error
    {38, "Intervention technique requise"}, // Service call
    {39, "Papier presque épuisé"}, // Paper low
    {40, "Non sélectionnée"}, // No select
    {41, "Erreur du moteur"}, // Engine error
    {42, "Cassette non prête"}, // Cassette not ready
    {43, "Toner vide"}, // Toner empty
    {44, "Bourrage papier"}, // Paper jam
    {45, "Plus de papier"}, // Paper empty
    {46, "Capot ouvert"}, // Cover open
    {47, "Toner presque vide"}, // Toner low
    {48, "Préchauffage"}, // Warming up
    {49, "Hors ligne"}, // Offline
    {50, "Page d'accueil du serveur d'impression"}, // Print server homepage
    {51, "Général"}, // General
    {52, "Accueil"}, // Home
    {53, "Imprimante"}, // Printer
    {54, "Manuels"}, // Manuals
    {55, "Open Source"}, // Open Source
    {56, "État"}, // Status
    {57, "Sans fil"}, // Wireless
    {58, "Port d'imprimante"}, // Printer Port
    {59, "Messagerie"}, // Mail
    {60, "Historique des travaux"}, // Job History
    {61, "Configuration"}, // Configuration
    {62, "TCP/IP"}, // TCP/IP
    {63, "IPv6"}, // IPv6
    {64, "DNS"}, // DNS
    {65, "Heure"}, // Time
    {66, "Notification"}, // Notification
    {67, "Protection"}, // Protection
    {68, "Imprimantes logiques"}, // Logical Printers
    {69, "Certificats"}, // Certificates
    {70, "LRS"}, // LRS
    {71, "Actions"}, // Actions
    {72, "Redémarrer"}, // Restart
    {73, "Paramètres par défaut"}, // Default Settings
    {74, "Mise à jour standard du micrologiciel"}, // Standard Firmware Update
    {75, "Zone de téléchargement"}, // Download Area
    {76, "Tous les manuels des adaptateurs Ethernet du serveur d'impression et des imprimantes Bravill se trouvent sur le CD fourni avec votre imprimante ou en ligne sur les principaux sites Web de Bravill."}, // All manuals for both the print server ethernet adapters and the Bravill printers are held either on the CD provided with your printer or on-line at Bravill's main web sites.
    {77, "Veuillez cliquer sur le lien d'assistance de votre région sur la <a href=\"%s\" target=\"_blank\">page d'accueil</a> du serveur d'impression."}, // Please click on the relevant support link on the print server's <a href="%s" target="_blank">homepage</a> for your region.
    {79, "Nom par défaut du serveur d'impression"}, // Default print server name
    {80, "Adresse matérielle"}, // Hardware address
    {81, "Numéro de série"}, // Serial number
    {82, "Modèle du serveur d'impression"}, // Print server model
    {83, "Description"}, // Description
    {84, "Version du système"}, // System version
    {85, "Version du logiciel"}, // Software version
    {86, "Version du matériel"}, // Hardware version
    {87, "Réseau"}, // Network
    {88, "Date et heure"}, // Date and time
    {89, "État de la connexion"}, // Connection Status
    {90, "Nom du réseau actuel"}, // Current network name
    {91, "Adresse P2P"}, // P2P address
    {92, "UUID"}, // UUID
    {93, "Niveau"}, // Level
    {94, "Bruit"}, // Noise
    {95, "Wi-Fi Protected Setup (WPS)"}, // Wi-Fi Protected Setup (WPS)
    {96, "Fabricant"}, // Manufacturer
    {97, "Recherche Wi-Fi en cours, %d réseau(x) trouvé(s).  Veuillez patienter %ds ..."}, // Wifi scan in progress, found %d network(s).  Please wait %ds ...
    {98, "Liste des réseaux"}, // Network List
    {99, "N°"}, // No.
    {100, "Nom du réseau (SSID)"}, // Network name (SSID)
    {101, "Chiffrement"}, // Encryption
    {102, "Mode [canal/fréquence]"}, // Mode [Channel/Freq]
    {103, "inconnu"}, // unknown
    {104, "Modèle d'imprimante"}, // Printer model
    {105, "Port d'imprimante"}, // Printer port
    {106, "Toner/encre presque vide"}, // Toner/Ink low
    {107, "Toner/encre vide"}, // Toner/Ink empty
    {108, "Cartouche de toner"}, // Toner cartridge
    {109, "Intervention requise"}, // Intervention needed
    {110, "Alimentation manuelle"}, // Manual feed
    {111, "Émulation d'imprimante"}, // Printer emulation
    {112, "Mémoire de l'imprimante"}, // Printer memory
    {113, "Micrologiciel de l'imprimante"}, // Printer firmware
    {114, "Version du moteur"}, // Engine Version
    {115, "Numéro d'inventaire"}, // Asset Number
    {116, "Version du moteur"}, // Engine version
    {117, "Compteur de l'imprimante"}, // Printer counter
    {118, "%ld pages"}, // %ld pages
    {119, "%ld lignes"}, // %ld lines
    {120, "Afficheur de l'imprimante"}, // Printer display
    {121, "Informations bac d'entrée"}, // In Tray Info
    {122, "État bac d'entrée"}, // In Tray Status
    {123, "Informations bac de sortie"}, // Out Tray Info
    {124, "Informations papier"}, // Paper Info
    {125, "Toner noir"}, // Black Toner
    {126, "Toner usagé"}, // Waste Toner
    {127, "Types de support"}, // Media Types
    {128, "Adresses IPv6"}, // IPv6 addresses
    {129, "Mode de la page d'état"}, // Status page mode
    {130, "Revendeur"}, // Dealer
    {131, "Langue du serveur d'impression"}, // Print server language
    {132, "Paramètres Ethernet"}, // Ethernet settings
    {133, "Automatique"}, // Auto
    {134, "10BaseT SEMI-DUPLEX"}, // 10BaseT HALF
    {135, "10BaseT DUPLEX INTÉGRAL"}, // 10BaseT FULL
    {136, "100BaseFX SEMI-DUPLEX"}, // 100BaseFX HALF
    {137, "100BaseTX/FX SEMI-DUPLEX"}, // 100BaseTX/FX HALF
    {138, "100BaseTX SEMI-DUPLEX"}, // 100BaseTX HALF
    {139, "100BaseFX DUPLEX INTÉGRAL"}, // 100BaseFX FULL
    {140, "100BaseTX/FX DUPLEX INTÉGRAL"}, // 100BaseTX/FX FULL
    {141, "100BaseTX DUPLEX INTÉGRAL"}, // 100BaseTX FULL
    {142, "1000BaseT/SX DUPLEX INTÉGRAL"}, // 1000BaseT/SX FULL
    {143, "1000BaseT/SX SEMI-DUPLEX"}, // 1000BaseT/SX HALF
    {144, "Compatible HP JetAdmin"}, // HP JetAdmin compatible
    {145, "Page d'accueil de l'imprimante HP"}, // HP printer homepage
    {146, "Prise en charge d'EPSON Status Monitor"}, // EPSON Status Monitor support
    {147, "Délai de réception des travaux (secondes)"}, // Job reception timeout (seconds)
    {149, "1284.4 / MLC"}, // 1284.4 / MLC
    {150, "Configuration par le panneau de l'imprimante"}, // Configuration via printer panel
    {151, "PJL"}, // PJL
    {152, "Mode ECP"}, // ECP mode
    {153, "Mode du port"}, // Port mode
    {154, "Adresse IP"}, // IP address
    {155, "Masque de sous-réseau"}, // Subnet mask
    {156, "Passerelle"}, // Gateway
    {157, "Nom d'hôte"}, // Host name
    {158, "Emplacement"}, // Location
    {159, "Personne à contacter"}, // Contact person
    {160, "DHCP"}, // DHCP
    {161, "BOOTP"}, // BOOTP
    {162, "ZeroConf"}, // ZeroConf
    {163, "Routeur multicast comme passerelle"}, // Multicast router as gateway
    {164, "Adresse IPv6"}, // IPv6 address
    {165, "Routeur"}, // Router
    {166, "Longueur du préfixe"}, // Prefix length
    {167, "Configuration automatique"}, // Automatic configuration
    {168, "Entrées SAD"}, // SAD entries
    {169, "Entrées SPD"}, // SPD entries
    {170, "Fichier journal de Racoon"}, // Racoon log file
    {171, "Utiliser les règles configurées"}, // Use configured rules
    {172, "Utiliser les fichiers de configuration"}, // Use configuration files
    {173, "Mode test"}, // Test mode
    {174, "Modifier les règles"}, // Edit rules
    {175, "Charger les fichiers"}, // Load files
    {176, "Tout autoriser"}, // Allow all
    {177, "Tout rejeter"}, // Drop all
    {178, "IPsec obligatoire"}, // Require IPsec
    {179, "Règles"}, // Rules
    {180, "Exceptions IPsec"}, // IPsec exceptions
    {181, "Règles IPsec"}, // IPsec rules
    {182, "Règle"}, // Rule
    {183, "Filtre d'adresses"}, // Address filter
    {184, "Filtre de services"}, // Service filter
    {185, "Action"}, // Action
    {186, "Association de sécurité (SA)"}, // Security association (SA)
    {187, "Règle par défaut"}, // Default rule
    {188, "Modifier les modèles d'adresses"}, // Edit address templates
    {189, "Modifier les modèles de services"}, // Edit service templates
    {190, "Modifier les modèles de SA"}, // Edit SA templates
    {191, "Modèles d'adresses"}, // Address Templates
    {192, "Nom"}, // Name
    {193, "Distante (IPv4)"}, // Remote (IPv4)
    {194, "Locale (IPv6)"}, // Local (IPv6)
    {195, "Distante (IPv6)"}, // Remote (IPv6)
    {196, "Modèles de services"}, // Service Templates
    {197, "Clé prépartagée"}, // Pre-Shared Key
    {198, "Modèles de SA"}, // SA Templates
    {199, "Type d'authentification"}, // Authentication type
    {200, "Vérifier le certificat"}, // Verify certificate
    {201, "Modifier les modèles IKE"}, // Edit IKE templates
    {202, "Mode transport"}, // Transport mode
    {203, "Mode tunnel"}, // Tunnel mode
    {204, "Modèles IKE"}, // IKE Templates
    {205, "Phase 1"}, // Phase1
    {206, "Phase 2"}, // Phase2
    {207, "Négociation"}, // Negotiation
    {208, "Type d'encapsulation"}, // Encapsulation type
    {209, "Groupe Diffie-Hellman"}, // Diffie-Hellman group
    {210, "Algorithme de chiffrement"}, // Encryption algorithm
    {211, "Algorithme de hachage"}, // Hash algorithm
    {212, "Algorithme d'authentification"}, // Authentication algorithm
    {213, "Durée de vie de la SA IKE"}, // IKE SA lifetime
    {214, "s"}, // sec
    {215, "Avec le protocole AH"}, // With AH protocol
    {216, "Durée de vie de la SA IPsec"}, // IPsec SA lifetime
    {217, "Fichier de configuration Setkey"}, // Setkey configuration file
    {218, "Fichier de configuration Racoon"}, // Racoon configuration file
    {219, "Fichier de clés prépartagées"}, // Pre-Shared Key file
    {220, "Supprimer"}, // Delete
    {221, "Charger"}, // Load
    {222, "Annuler"}, // Cancel
    {223, "Charger les fichiers de configuration"}, // Load Configuration Files
    {224, "Nom Bonjour"}, // Bonjour name
    {225, "Délivré à"}, // Issued to
    {226, "Délivré par"}, // Issued by
    {227, "Validité"}, // Validity
    {228, "Longueur de la clé RSA"}, // RSA key length
    {229, "Empreintes"}, // Fingerprints
    {230, "Mot de passe"}, // Password
    {231, "Nom commun"}, // Common Name
    {232, "Hachage"}, // Hash
    {233, "Authentification EAP"}, // EAP authentication
    {234, "Titulaire"}, // Owner
    {235, "Émetteur"}, // Issuer
    {236, "Afficher"}, // Show
    {237, "Enregistrer les paramètres d'authentification"}, // Save authentication settings
    {238, "Certificats CA"}, // CA certificates
    {239, "Certificat CA"}, // CA certificate
    {240, "Retour"}, // Back
    {241, "Fichier de certificat CA (Base 64)"}, // CA certificate file (Base 64)
    {242, "Charger le certificat CA"}, // Load CA certificate
    {243, "Nombre maximal de certificats CA installés"}, // Maximal number of CA certificates installed
    {244, "Authentification"}, // Authentication
    {245, "Nom d'utilisateur"}, // User name
    {246, "Options PEAP/EAP-FAST"}, // PEAP/EAP-FAST options
    {247, "Authentification interne"}, // Inner Authentication
    {248, "Nom anonyme"}, // Anonymous name
    {249, "pour la partie non chiffrée d'EAP"}, // for unencrypted part of EAP
    {250, "Complément WPA"}, // WPA add-on
    {251, "facultatif"}, // optional
    {252, "Mode"}, // Mode
    {253, "Nom du réseau"}, // Network name
    {254, "Système ouvert"}, // Open System
    {255, "Clé partagée"}, // Shared Key
    {256, "Clé WEP utilisée"}, // WEP key used
    {257, "alphanumérique"}, // alphanumeric
    {258, "hexadécimal"}, // hexadecimal
    {259, "Saisir les clés en"}, // Enter keys as
    {260, "Clé WEP"}, // WEP key
    {261, "Enregistrer"}, // Save
    {262, "Nom de domaine"}, // Domain name
    {263, "Serveur DNS principal"}, // Primary DNS server
    {264, "Serveur DNS secondaire"}, // Secondary DNS server
    {265, "SMTP"}, // SMTP
    {266, "Nom du serveur"}, // Server name
    {267, "Port du serveur"}, // Server port
    {268, "Nom de l'expéditeur"}, // Sender name
    {269, "Signature"}, // Signature
    {270, "Authentification SMTP (login)"}, // SMTP Authentication (login)
    {271, "Utiliser les paramètres POP3"}, // Use POP3 settings
    {272, "POP3"}, // POP3
    {273, "Sécurité"}, // Security
    {274, "désactivé"}, // off
    {275, "Supprimer les messages lus"}, // Delete read messages
    {276, "Relever le courrier toutes les"}, // Check mail every
    {277, "minute(s)"}, // minute(s)
    {278, "Ignorer les messages de plus de"}, // Ignore mail exceeding
    {279, "Relever le courrier maintenant"}, // Check mail now
    {280, "SNTP"}, // SNTP
    {281, "Serveur de temps"}, // Time server
    {282, "Fuseau horaire"}, // Time zone
    {283, "Notification par e-mail"}, // Email Notification
    {284, "Notification par trap SNMP"}, // SNMP Trap Notification
    {285, "Historique des travaux"}, // Job history
    {286, "intervalle de temps (h)"}, // time interval(h)
    {287, "travaux"}, // jobs
    {288, "intervalle de pages"}, // page interval
    {289, "Compteur de pages"}, // Page counter
    {290, "intervalle de temps (h)"}, // time interval (h)
    {291, "Destinataire"}, // Recipient
    {292, "E-mail actif"}, // Email active
    {293, "Destinataire du courrier"}, // Mail recipient
    {294, "Comptabilité"}, // Accounting
    {295, "Notification pour"}, // Notification for
    {296, "Erreurs d'imprimante"}, // Printer errors
    {297, "Communauté des traps"}, // Trap community
    {298, "Traps d'authentification"}, // Authentication traps
    {299, "Traps d'imprimante"}, // Printer traps
    {300, "Contrôle d'accès"}, // Access control
    {301, "Expéditeur IP"}, // IP sender
    {302, "HTTP"}, // HTTP
    {303, "Imprimante logique"}, // Logical Printer
    {304, "Début de travail"}, // Job start
    {305, "Fin de travail"}, // Job end
    {306, "Rechercher"}, // Search
    {307, "Remplacer"}, // Replace
    {308, "Mode vidage hexadécimal"}, // Hex dump mode
    {309, "Mode page de garde"}, // Banner page mode
    {310, "CR + LF"}, // CR + LF
    {311, "Port TCP/IP"}, // TCP/IP port
    {312, "Page de garde"}, // Banner page
    {313, "PostScript binaire"}, // Binary PostScript
    {314, "ASCII/PostScript"}, // ASCII/PostScript
    {315, "Clé de déchiffrement AES"}, // AES decryption key
    {316, "Type AES"}, // AES type
    {317, "Port ISPP"}, // ISPP port
    {318, "Imprimante logique"}, // Logical printer
    {319, "Activer la clé d'installation"}, // Enable installation key
    {320, "Autoriser l'hôte à changer la clé"}, // Allow host change of key
    {322, "Bande passante"}, // Bandwidth
    {323, "TP AutoConnect"}, // TP AutoConnect
    {324, "Classe"}, // Class
    {325, "Pilote"}, // Driver
    {326, "Redémarre le serveur d'impression"}, // Restarts the print server
    {327, "Redémarrer le serveur d'impression"}, // Restart Print Server
    {328, "Rétablit les paramètres par défaut"}, // Resets all parameters to default settings
    {329, "Paramètres par défaut"}, // Default settings
    {330, "Mise à jour dynamique du micrologiciel"}, // Dynamic Firmware Update
    {331, "Impression de fichier"}, // File Printing
    {332, "Téléchargement des paramètres"}, // Parameter Download
    {333, "Le serveur d'impression redémarre."}, // Print server is restarting.
    {334, "Vérification du fichier de mise à jour en cours. Veuillez patienter..."}, // Verifying update file starting. Please wait...
    {336, "Fichier du micrologiciel"}, // Firmware file
    {337, "Télécharger"}, // Download
    {338, "Fichier à imprimer"}, // Print file
    {339, "Imprimer"}, // Print
    {340, "Fichier de paramètres"}, // Parameter file
    {341, "URL de mise à jour"}, // Update URL
    {342, "Utiliser un serveur proxy"}, // Use proxy server
    {343, "Serveur proxy"}, // Proxy server
    {344, "Les paramètres du serveur d'impression vont être réinitialisés."}, // Print server parameters will be reset.
    {345, "Certificat du serveur d'impression"}, // Print server certificate
    {346, "Création du certificat auto-signé en cours (depuis %d secondes)"}, // The creation of the self-signed certificate is in progress (since %d seconds)
    {347, "Le certificat auto-signé a été installé avec succès"}, // The self-signed certificate has been installed successfully
    {348, "Création de la demande de certificat en cours (depuis %d secondes)"}, // The creation of the certificate request is in progress (since %d seconds)
    {349, "La demande de certificat a été créée avec succès"}, // The certificate request has been created successfully
    {350, "Le certificat a été installé avec succès"}, // The certificate has been installed successfully
    {351, "Copiez la demande et enregistrez-la dans un fichier texte."}, // Please use copy and paste and save the request in a text file.
    {352, "Au moins un des paramètres n'est pas valide"}, // At least one of the parameters is invalid
    {353, "La création d'un certificat auto-signé est déjà en cours"}, // The creation of a self-signed certificate is already in progress
    {354, "La création d'une demande de certificat est déjà en cours"}, // The creation of a certificate request is already in progress
    {355, "Le certificat ne correspond pas à la demande de certificat"}, // The certificate and the certificate request do not match
    {356, "aaaa-mm-jj"}, // yyyy-mm-dd
    {357, "rapide"}, // fast
    {358, "par défaut"}, // default
    {359, "lent"}, // slow
    {360, "Créer un certificat auto-signé"}, // Create self-signed certificate
    {361, "Créer une demande de certificat"}, // Create certificate request
    {362, "Charger un certificat (format PKCS12)"}, // Load certificate (pkcs12 format)
    {363, "Supprimer le certificat"}, // Delete certificate
    {364, "Charger le certificat"}, // Load certificate
    {365, "Charger PKCS12"}, // Load PKCS12
    {366, "Erreur de téléchargement :"}, // Download error:
    {367, "Échec de l'impression."}, // Printing failed.
    {368, "Le fichier a été imprimé."}, // File has been printed.
    {369, "Fichier de paramètres non valide."}, // Invalid parameter file.
    {370, "Rien à modifier."}, // Nothing to be changed.
    {371, "Mot de passe incorrect !"}, // Invalid password!
    {372, "Introuvable !"}, // Not found!
    {373, "est introuvable sur ce serveur."}, // has not been found on this server.
    {374, "Recharger la page"}, // Reload Page
    {375, "Effacer l'historique"}, // Clean up history
    {376, "Continuer"}, // Continue
    {377, "attribuée par SNMP"}, // assigned via SNMP
    {378, "attribuée par BOOTP"}, // assigned via BOOTP
    {379, "attribuée par DHCP"}, // assigned via DHCP
    {380, "attribuée par ARP/PING"}, // assigned via ARP/PING
    {381, "attribuée par le panneau de l'imprimante"}, // assigned via printer panel
    {382, "attribuée par ZeroConf"}, // assigned via ZeroConf
    {383, "attribuée par le fichier de paramètres"}, // assigned via parameters file
    {384, "attribuée par RARP"}, // assigned via RARP
    {385, "attribuée par SLP"}, // assigned via SLP
    {386, "attribuée par EPSON ENPC"}, // assigned via EPSON ENPC
    {387, "attribuée par l'imprimante virtuelle _ADM"}, // assigned via virtual _ADM printer
    {388, "attribuée par HTTP"}, // assigned via HTTP
    {389, "attribuée par Zebra"}, // assigned via Zebra
    {390, "Table de routage IPv6"}, // IPv6 routing table
    {391, "Protocole"}, // Protocol
    {392, "Expéditeur"}, // Sender
    {393, "Taille"}, // Size
    {394, "[Ko]"}, // [Kbyte]
    {395, "Pages"}, // Pages
    {396, "Heure de création"}, // Creation time
    {397, "Durée"}, // Duration
    {398, "[secondes]"}, // [seconds]
    {399, "en attente"}, // pending
    {400, "en cours"}, // processing
    {401, "traitement interrompu"}, // processing stopped
    {402, "abandonné"}, // aborted
    {403, "terminé"}, // completed
    {404, "[octets]"}, // [byte]
    {405, "Échec de la connexion APOP"}, // APOP login failed
    {406, "Échec du calcul de la somme MD5 APOP"}, // APOP build MD5 xsum failed
    {407, "Connexion TCP fermée"}, // TCP connection closed
    {408, "Serveur contacté"}, // Server contacted
    {409, "Connexion TCP établie"}, // TCP connect done
    {410, "Échec de la connexion TCP"}, // TCP connect failed
    {411, "Échec de la commande DATA"}, // Send email DATA command failed
    {412, "Échec de la commande DEL"}, // DEL command failed
    {413, "DNS terminé"}, // DNS done
    {414, "Échec de la requête DNS"}, // DNS request failed
    {415, "initialisation"}, // init
    {416, "Échec de la commande LIST"}, // LIST command failed
    {417, "Connexion réussie"}, // Login done
    {418, "Échec de la connexion"}, // Login failed
    {419, "Erreur de mémoire"}, // Memory fault
    {420, "Échec de l'envoi de FROM"}, // Send FROM failed
    {421, "Échec de l'authentification SMTP"}, // SMTP Authentication failed
    {422, "Aucune erreur"}, // No error
    {423, "Échec de la relève des e-mails"}, // POP emails failed
    {424, "Mot de passe refusé"}, // Password failed
    {425, "Échec de la commande RCPT"}, // RCPT command failed
    {426, "Échec de la commande RETR"}, // RETR command failed
    {427, "Échec de l'analyse de l'e-mail"}, // Scan email failed
    {428, "Échec de l'envoi de l'e-mail"}, // Send email failed
    {429, "Échec de l'obtention de STAT"}, // Get STAT failed
    {430, "Échec de l'analyse de STAT"}, // Scan STAT failed
    {431, "Échec de la commande USER"}, // USER command failed
    {432, "En cours"}, // Working
    {433, "Inconnu"}, // Unknown
    {434, "État POP3"}, // POP3 status
    {435, "E-mails relevés"}, // Mails fetched
    {436, "Dernière erreur POP3"}, // Last POP3 error
    {437, "Informations SSL/TLS POP3"}, // POP3 SSL/TLS information
    {438, "Prochaine relève du courrier dans"}, // Next check for mails in
    {439, "secondes"}, // seconds
    {440, "inactif"}, // not active
    {441, "État SMTP"}, // SMTP status
    {442, "E-mails envoyés"}, // Mails sent
    {443, "Dernière erreur SMTP"}, // Last SMTP error
    {444, "Informations SSL/TLS SMTP"}, // SMTP SSL /TLS information
    {445, "non négocié"}, // not negotiated
    {446, "négocié"}, // negotiated
    {447, "Contrôle de flux"}, // Flow control
    {448, "Pas de liaison"}, // No Link
    {449, "Négociation"}, // Negotiating
    {453, "Téléphone"}, // Phone
    {454, "Fax"}, // Fax
    {457, "Assistance"}, // Support
    {458, "Page d'accueil ORV"}, // ORV Homepage
    {459, "ACTIVÉ"}, // ON
    {460, "DÉSACTIVÉ"}, // OFF
    {461, "Page d'état"}, // Status Page
    {462, "État général"}, // General Status
    {463, "Bidirectionnel"}, // Bidirectional
    {464, "Unidirectionnel"}, // Unidirectional
    {465, "Compteur de pages de l'imprimante"}, // Printer page counter
    {466, "Inactif"}, // Not active
};
// clang-format on

} // namespace

constinit const TextColumn TEXTS_FR = text_column(FR_ENTRIES, TextCoverage::Partial);
