// The Spanish texts. One line per text id, the English original in the comment.
// A missing id shows the English text (ids 148, 321 and 335 and the contact entries are
// English only). Keep every %s, %d and %ld, in the same order, and every HTML entity.
// Use only characters of Latin-1 (no typographic quotes or dashes): printers get these
// texts converted to Latin-1 or HP Roman-8.
#include "core/text_table.h"

namespace {

// clang-format off
constexpr TextEntry ES_ENTRIES[] = {
    {0, "Nombre común"}, // Common name
    {1, "Nombre de la organización"}, // Organization name
    {2, "Unidad organizativa"}, // Organizational unit
    {3, "Localidad"}, // Locality name
    {4, "Provincia o estado"}, // State name
    {5, "País"}, // Country name
    {6, "Componente(s) de dominio"}, // Domain Component(s)
    {7, "SAN (multidominio)"}, // SAN (Multi-Domain)
    {8, "Número de serie"}, // Serial
    {9, "Identificador de clave del sujeto"}, // Subject Key ID
    {10, "Dirección de correo electrónico"}, // E-mail address
    {11, "Emitido el"}, // Issued on
    {12, "Caduca el"}, // Expires on
    {13, "Archivo de certificado"}, // Certificate file
    {14, "Huella digital SHA1"}, // SHA1 fingerprint
    {15, "Huella digital SHA2"}, // SHA2 fingerprint
    {16, "¡No autorizado!"}, // Unauthorized!
    {17, "Servidor de impresión"}, // Print Server
    {18, "Seleccione su idioma"}, // Please choose your language
    {20, "Página de inicio"}, // Homepage
    {21, "Europa, Oriente Medio y África"}, // Europe, Middle East and Africa
    {22, "Correo electrónico:"}, // Email:
    {23, "Web:"}, // Web:
    {24, "Estados Unidos, Canadá y Sudamérica"}, // United States, Canada and South America
    {25, "Japón y Asia"}, // Japan and Asia
    {26, "Póngase en contacto con el distribuidor local donde adquirió el producto."}, // Please contact the local dealer where you purchased the product.
    {30, "Teléfono:"}, // Phone:
    {31, "Fax:"}, // Fax:
    {32, "Asistencia:"}, // Support:
    {33, "Ampliación de garantía gratuita:"}, // Free Guarantee Extension:
    {34, "Contactos e información de asistencia:"}, // Support Contacts &amp; Information:
    {35, "Contactos e información de ventas:"}, // Sales Contacts &amp; Information:
    {36, "OK"}, // OK
    {37, "Error diverso"}, // Miscellaneous error
    {38, "Llamar al servicio técnico"}, // Service call
    {39, "Poco papel"}, // Paper low
    {40, "No seleccionada"}, // No select
    {41, "Error del motor"}, // Engine error
    {42, "Casete no preparado"}, // Cassette not ready
    {43, "Tóner agotado"}, // Toner empty
    {44, "Atasco de papel"}, // Paper jam
    {45, "Sin papel"}, // Paper empty
    {46, "Cubierta abierta"}, // Cover open
    {47, "Poco tóner"}, // Toner low
    {48, "Calentando"}, // Warming up
    {49, "Fuera de línea"}, // Offline
    {50, "Página de inicio del servidor de impresión"}, // Print server homepage
    {51, "General"}, // General
    {52, "Inicio"}, // Home
    {53, "Impresora"}, // Printer
    {54, "Manuales"}, // Manuals
    {55, "Código abierto"}, // Open Source
    {56, "Estado"}, // Status
    {57, "Inalámbrica"}, // Wireless
    {58, "Puerto de impresora"}, // Printer Port
    {59, "Correo"}, // Mail
    {60, "Historial de trabajos"}, // Job History
    {61, "Configuración"}, // Configuration
    {62, "TCP/IP"}, // TCP/IP
    {63, "IPv6"}, // IPv6
    {64, "DNS"}, // DNS
    {65, "Hora"}, // Time
    {66, "Notificación"}, // Notification
    {67, "Protección"}, // Protection
    {68, "Impresoras lógicas"}, // Logical Printers
    {69, "Certificados"}, // Certificates
    {70, "LRS"}, // LRS
    {71, "Acciones"}, // Actions
    {72, "Reiniciar"}, // Restart
    {73, "Configuración predeterminada"}, // Default Settings
    {74, "Actualización estándar del firmware"}, // Standard Firmware Update
    {75, "Zona de descargas"}, // Download Area
    {76, "Todos los manuales de los adaptadores Ethernet del servidor de impresión y de las impresoras Bravill se encuentran en el CD suministrado con su impresora o en línea en los sitios web principales de Bravill."}, // All manuals for both the print server ethernet adapters and the Bravill printers are held either on the CD provided with your printer or on-line at Bravill's main web sites.
    {77, "Haga clic en el enlace de asistencia de su región en la <a href=\"%s\" target=\"_blank\">página de inicio</a> del servidor de impresión."}, // Please click on the relevant support link on the print server's <a href="%s" target="_blank">homepage</a> for your region.
    {79, "Nombre predeterminado del servidor de impresión"}, // Default print server name
    {80, "Dirección de hardware"}, // Hardware address
    {81, "Número de serie"}, // Serial number
    {82, "Modelo del servidor de impresión"}, // Print server model
    {83, "Descripción"}, // Description
    {84, "Versión del sistema"}, // System version
    {85, "Versión del software"}, // Software version
    {86, "Versión del hardware"}, // Hardware version
    {87, "Red"}, // Network
    {88, "Fecha y hora"}, // Date and time
    {89, "Estado de la conexión"}, // Connection Status
    {90, "Nombre de la red actual"}, // Current network name
    {91, "Dirección P2P"}, // P2P address
    {92, "UUID"}, // UUID
    {93, "Nivel"}, // Level
    {94, "Ruido"}, // Noise
    {95, "Wi-Fi Protected Setup (WPS)"}, // Wi-Fi Protected Setup (WPS)
    {96, "Fabricante"}, // Manufacturer
    {97, "Búsqueda Wi-Fi en curso, %d red(es) encontrada(s).  Espere %ds ..."}, // Wifi scan in progress, found %d network(s).  Please wait %ds ...
    {98, "Lista de redes"}, // Network List
    {99, "N.º"}, // No.
    {100, "Nombre de red (SSID)"}, // Network name (SSID)
    {101, "Cifrado"}, // Encryption
    {102, "Modo [canal/frecuencia]"}, // Mode [Channel/Freq]
    {103, "desconocido"}, // unknown
    {104, "Modelo de impresora"}, // Printer model
    {105, "Puerto de impresora"}, // Printer port
    {106, "Poco tóner/tinta"}, // Toner/Ink low
    {107, "Tóner/tinta agotado"}, // Toner/Ink empty
    {108, "Cartucho de tóner"}, // Toner cartridge
    {109, "Se requiere intervención"}, // Intervention needed
    {110, "Alimentación manual"}, // Manual feed
    {111, "Emulación de impresora"}, // Printer emulation
    {112, "Memoria de la impresora"}, // Printer memory
    {113, "Firmware de la impresora"}, // Printer firmware
    {114, "Versión del motor"}, // Engine Version
    {115, "Número de inventario"}, // Asset Number
    {116, "Versión del motor"}, // Engine version
    {117, "Contador de la impresora"}, // Printer counter
    {118, "%ld páginas"}, // %ld pages
    {119, "%ld líneas"}, // %ld lines
    {120, "Pantalla de la impresora"}, // Printer display
    {121, "Información de bandeja de entrada"}, // In Tray Info
    {122, "Estado de bandeja de entrada"}, // In Tray Status
    {123, "Información de bandeja de salida"}, // Out Tray Info
    {124, "Información del papel"}, // Paper Info
    {125, "Tóner negro"}, // Black Toner
    {126, "Tóner residual"}, // Waste Toner
    {127, "Tipos de soporte"}, // Media Types
    {128, "Direcciones IPv6"}, // IPv6 addresses
    {129, "Modo de página de estado"}, // Status page mode
    {130, "Distribuidor"}, // Dealer
    {131, "Idioma del servidor de impresión"}, // Print server language
    {132, "Configuración Ethernet"}, // Ethernet settings
    {133, "Automático"}, // Auto
    {134, "10BaseT SEMIDÚPLEX"}, // 10BaseT HALF
    {135, "10BaseT DÚPLEX COMPLETO"}, // 10BaseT FULL
    {136, "100BaseFX SEMIDÚPLEX"}, // 100BaseFX HALF
    {137, "100BaseTX/FX SEMIDÚPLEX"}, // 100BaseTX/FX HALF
    {138, "100BaseTX SEMIDÚPLEX"}, // 100BaseTX HALF
    {139, "100BaseFX DÚPLEX COMPLETO"}, // 100BaseFX FULL
    {140, "100BaseTX/FX DÚPLEX COMPLETO"}, // 100BaseTX/FX FULL
    {141, "100BaseTX DÚPLEX COMPLETO"}, // 100BaseTX FULL
    {142, "1000BaseT/SX DÚPLEX COMPLETO"}, // 1000BaseT/SX FULL
    {143, "1000BaseT/SX SEMIDÚPLEX"}, // 1000BaseT/SX HALF
    {144, "Compatible con HP JetAdmin"}, // HP JetAdmin compatible
    {145, "Página de inicio de la impresora HP"}, // HP printer homepage
    {146, "Compatibilidad con EPSON Status Monitor"}, // EPSON Status Monitor support
    {147, "Tiempo de espera de recepción de trabajos (segundos)"}, // Job reception timeout (seconds)
    {149, "1284.4 / MLC"}, // 1284.4 / MLC
    {150, "Configuración desde el panel de la impresora"}, // Configuration via printer panel
    {151, "PJL"}, // PJL
    {152, "Modo ECP"}, // ECP mode
    {153, "Modo de puerto"}, // Port mode
    {154, "Dirección IP"}, // IP address
    {155, "Máscara de subred"}, // Subnet mask
    {156, "Puerta de enlace"}, // Gateway
    {157, "Nombre de host"}, // Host name
    {158, "Ubicación"}, // Location
    {159, "Persona de contacto"}, // Contact person
    {160, "DHCP"}, // DHCP
    {161, "BOOTP"}, // BOOTP
    {162, "ZeroConf"}, // ZeroConf
    {163, "Router multicast como puerta de enlace"}, // Multicast router as gateway
    {164, "Dirección IPv6"}, // IPv6 address
    {165, "Router"}, // Router
    {166, "Longitud del prefijo"}, // Prefix length
    {167, "Configuración automática"}, // Automatic configuration
    {168, "Entradas SAD"}, // SAD entries
    {169, "Entradas SPD"}, // SPD entries
    {170, "Archivo de registro de Racoon"}, // Racoon log file
    {171, "Usar las reglas configuradas"}, // Use configured rules
    {172, "Usar archivos de configuración"}, // Use configuration files
    {173, "Modo de prueba"}, // Test mode
    {174, "Editar reglas"}, // Edit rules
    {175, "Cargar archivos"}, // Load files
    {176, "Permitir todo"}, // Allow all
    {177, "Descartar todo"}, // Drop all
    {178, "Exigir IPsec"}, // Require IPsec
    {179, "Reglas"}, // Rules
    {180, "Excepciones IPsec"}, // IPsec exceptions
    {181, "Reglas IPsec"}, // IPsec rules
    {182, "Regla"}, // Rule
    {183, "Filtro de direcciones"}, // Address filter
    {184, "Filtro de servicios"}, // Service filter
    {185, "Acción"}, // Action
    {186, "Asociación de seguridad (SA)"}, // Security association (SA)
    {187, "Regla predeterminada"}, // Default rule
    {188, "Editar plantillas de direcciones"}, // Edit address templates
    {189, "Editar plantillas de servicios"}, // Edit service templates
    {190, "Editar plantillas de SA"}, // Edit SA templates
    {191, "Plantillas de direcciones"}, // Address Templates
    {192, "Nombre"}, // Name
    {193, "Remota (IPv4)"}, // Remote (IPv4)
    {194, "Local (IPv6)"}, // Local (IPv6)
    {195, "Remota (IPv6)"}, // Remote (IPv6)
    {196, "Plantillas de servicios"}, // Service Templates
    {197, "Clave precompartida"}, // Pre-Shared Key
    {198, "Plantillas de SA"}, // SA Templates
    {199, "Tipo de autenticación"}, // Authentication type
    {200, "Verificar certificado"}, // Verify certificate
    {201, "Editar plantillas IKE"}, // Edit IKE templates
    {202, "Modo de transporte"}, // Transport mode
    {203, "Modo de túnel"}, // Tunnel mode
    {204, "Plantillas IKE"}, // IKE Templates
    {205, "Fase 1"}, // Phase1
    {206, "Fase 2"}, // Phase2
    {207, "Negociación"}, // Negotiation
    {208, "Tipo de encapsulación"}, // Encapsulation type
    {209, "Grupo Diffie-Hellman"}, // Diffie-Hellman group
    {210, "Algoritmo de cifrado"}, // Encryption algorithm
    {211, "Algoritmo hash"}, // Hash algorithm
    {212, "Algoritmo de autenticación"}, // Authentication algorithm
    {213, "Duración de la SA IKE"}, // IKE SA lifetime
    {214, "s"}, // sec
    {215, "Con protocolo AH"}, // With AH protocol
    {216, "Duración de la SA IPsec"}, // IPsec SA lifetime
    {217, "Archivo de configuración de Setkey"}, // Setkey configuration file
    {218, "Archivo de configuración de Racoon"}, // Racoon configuration file
    {219, "Archivo de claves precompartidas"}, // Pre-Shared Key file
    {220, "Eliminar"}, // Delete
    {221, "Cargar"}, // Load
    {222, "Cancelar"}, // Cancel
    {223, "Cargar archivos de configuración"}, // Load Configuration Files
    {224, "Nombre Bonjour"}, // Bonjour name
    {225, "Emitido para"}, // Issued to
    {226, "Emitido por"}, // Issued by
    {227, "Validez"}, // Validity
    {228, "Longitud de la clave RSA"}, // RSA key length
    {229, "Huellas digitales"}, // Fingerprints
    {230, "Contraseña"}, // Password
    {231, "Nombre común"}, // Common Name
    {232, "Hash"}, // Hash
    {233, "Autenticación EAP"}, // EAP authentication
    {234, "Titular"}, // Owner
    {235, "Emisor"}, // Issuer
    {236, "Mostrar"}, // Show
    {237, "Guardar la configuración de autenticación"}, // Save authentication settings
    {238, "Certificados de CA"}, // CA certificates
    {239, "Certificado de CA"}, // CA certificate
    {240, "Atrás"}, // Back
    {241, "Archivo de certificado de CA (Base 64)"}, // CA certificate file (Base 64)
    {242, "Cargar certificado de CA"}, // Load CA certificate
    {243, "Número máximo de certificados de CA instalados"}, // Maximal number of CA certificates installed
    {244, "Autenticación"}, // Authentication
    {245, "Nombre de usuario"}, // User name
    {246, "Opciones PEAP/EAP-FAST"}, // PEAP/EAP-FAST options
    {247, "Autenticación interna"}, // Inner Authentication
    {248, "Nombre anónimo"}, // Anonymous name
    {249, "para la parte no cifrada de EAP"}, // for unencrypted part of EAP
    {250, "Complemento WPA"}, // WPA add-on
    {251, "opcional"}, // optional
    {252, "Modo"}, // Mode
    {253, "Nombre de red"}, // Network name
    {254, "Sistema abierto"}, // Open System
    {255, "Clave compartida"}, // Shared Key
    {256, "Clave WEP utilizada"}, // WEP key used
    {257, "alfanumérico"}, // alphanumeric
    {258, "hexadecimal"}, // hexadecimal
    {259, "Introducir claves como"}, // Enter keys as
    {260, "Clave WEP"}, // WEP key
    {261, "Guardar"}, // Save
    {262, "Nombre de dominio"}, // Domain name
    {263, "Servidor DNS principal"}, // Primary DNS server
    {264, "Servidor DNS secundario"}, // Secondary DNS server
    {265, "SMTP"}, // SMTP
    {266, "Nombre del servidor"}, // Server name
    {267, "Puerto del servidor"}, // Server port
    {268, "Nombre del remitente"}, // Sender name
    {269, "Firma"}, // Signature
    {270, "Autenticación SMTP (login)"}, // SMTP Authentication (login)
    {271, "Usar la configuración POP3"}, // Use POP3 settings
    {272, "POP3"}, // POP3
    {273, "Seguridad"}, // Security
    {274, "desactivado"}, // off
    {275, "Eliminar mensajes leídos"}, // Delete read messages
    {276, "Comprobar el correo cada"}, // Check mail every
    {277, "minuto(s)"}, // minute(s)
    {278, "Ignorar correos de más de"}, // Ignore mail exceeding
    {279, "Comprobar el correo ahora"}, // Check mail now
    {280, "SNTP"}, // SNTP
    {281, "Servidor de hora"}, // Time server
    {282, "Zona horaria"}, // Time zone
    {283, "Notificación por correo electrónico"}, // Email Notification
    {284, "Notificación por trap SNMP"}, // SNMP Trap Notification
    {285, "Historial de trabajos"}, // Job history
    {286, "intervalo de tiempo (h)"}, // time interval(h)
    {287, "trabajos"}, // jobs
    {288, "intervalo de páginas"}, // page interval
    {289, "Contador de páginas"}, // Page counter
    {290, "intervalo de tiempo (h)"}, // time interval (h)
    {291, "Destinatario"}, // Recipient
    {292, "Correo electrónico activo"}, // Email active
    {293, "Destinatario del correo"}, // Mail recipient
    {294, "Contabilidad"}, // Accounting
    {295, "Notificación para"}, // Notification for
    {296, "Errores de impresora"}, // Printer errors
    {297, "Comunidad de traps"}, // Trap community
    {298, "Traps de autenticación"}, // Authentication traps
    {299, "Traps de impresora"}, // Printer traps
    {300, "Control de acceso"}, // Access control
    {301, "Remitente IP"}, // IP sender
    {302, "HTTP"}, // HTTP
    {303, "Impresora lógica"}, // Logical Printer
    {304, "Inicio del trabajo"}, // Job start
    {305, "Fin del trabajo"}, // Job end
    {306, "Buscar"}, // Search
    {307, "Reemplazar"}, // Replace
    {308, "Modo de volcado hexadecimal"}, // Hex dump mode
    {309, "Modo de página de separación"}, // Banner page mode
    {310, "CR + LF"}, // CR + LF
    {311, "Puerto TCP/IP"}, // TCP/IP port
    {312, "Página de separación"}, // Banner page
    {313, "PostScript binario"}, // Binary PostScript
    {314, "ASCII/PostScript"}, // ASCII/PostScript
    {315, "Clave de descifrado AES"}, // AES decryption key
    {316, "Tipo de AES"}, // AES type
    {317, "Puerto ISPP"}, // ISPP port
    {318, "Impresora lógica"}, // Logical printer
    {319, "Activar clave de instalación"}, // Enable installation key
    {320, "Permitir que el host cambie la clave"}, // Allow host change of key
    {322, "Ancho de banda"}, // Bandwidth
    {323, "TP AutoConnect"}, // TP AutoConnect
    {324, "Clase"}, // Class
    {325, "Controlador"}, // Driver
    {326, "Reinicia el servidor de impresión"}, // Restarts the print server
    {327, "Reiniciar el servidor de impresión"}, // Restart Print Server
    {328, "Restablece todos los parámetros a los valores predeterminados"}, // Resets all parameters to default settings
    {329, "Configuración predeterminada"}, // Default settings
    {330, "Actualización dinámica del firmware"}, // Dynamic Firmware Update
    {331, "Impresión de archivos"}, // File Printing
    {332, "Descarga de parámetros"}, // Parameter Download
    {333, "El servidor de impresión se está reiniciando."}, // Print server is restarting.
    {334, "Iniciando la verificación del archivo de actualización. Espere..."}, // Verifying update file starting. Please wait...
    {336, "Archivo de firmware"}, // Firmware file
    {337, "Descargar"}, // Download
    {338, "Archivo para imprimir"}, // Print file
    {339, "Imprimir"}, // Print
    {340, "Archivo de parámetros"}, // Parameter file
    {341, "URL de actualización"}, // Update URL
    {342, "Usar servidor proxy"}, // Use proxy server
    {343, "Servidor proxy"}, // Proxy server
    {344, "Se restablecerán los parámetros del servidor de impresión."}, // Print server parameters will be reset.
    {345, "Certificado del servidor de impresión"}, // Print server certificate
    {346, "Se está creando el certificado autofirmado (desde hace %d segundos)"}, // The creation of the self-signed certificate is in progress (since %d seconds)
    {347, "El certificado autofirmado se ha instalado correctamente"}, // The self-signed certificate has been installed successfully
    {348, "Se está creando la solicitud de certificado (desde hace %d segundos)"}, // The creation of the certificate request is in progress (since %d seconds)
    {349, "La solicitud de certificado se ha creado correctamente"}, // The certificate request has been created successfully
    {350, "El certificado se ha instalado correctamente"}, // The certificate has been installed successfully
    {351, "Copie la solicitud y guárdela en un archivo de texto."}, // Please use copy and paste and save the request in a text file.
    {352, "Al menos uno de los parámetros no es válido"}, // At least one of the parameters is invalid
    {353, "Ya se está creando un certificado autofirmado"}, // The creation of a self-signed certificate is already in progress
    {354, "Ya se está creando una solicitud de certificado"}, // The creation of a certificate request is already in progress
    {355, "El certificado y la solicitud de certificado no coinciden"}, // The certificate and the certificate request do not match
    {356, "aaaa-mm-dd"}, // yyyy-mm-dd
    {357, "rápido"}, // fast
    {358, "predeterminado"}, // default
    {359, "lento"}, // slow
    {360, "Crear certificado autofirmado"}, // Create self-signed certificate
    {361, "Crear solicitud de certificado"}, // Create certificate request
    {362, "Cargar certificado (formato PKCS12)"}, // Load certificate (pkcs12 format)
    {363, "Eliminar certificado"}, // Delete certificate
    {364, "Cargar certificado"}, // Load certificate
    {365, "Cargar PKCS12"}, // Load PKCS12
    {366, "Error de descarga:"}, // Download error:
    {367, "Error al imprimir."}, // Printing failed.
    {368, "El archivo se ha impreso."}, // File has been printed.
    {369, "Archivo de parámetros no válido."}, // Invalid parameter file.
    {370, "No hay nada que cambiar."}, // Nothing to be changed.
    {371, "¡Contraseña no válida!"}, // Invalid password!
    {372, "¡No encontrado!"}, // Not found!
    {373, "no se ha encontrado en este servidor."}, // has not been found on this server.
    {374, "Volver a cargar la página"}, // Reload Page
    {375, "Borrar historial"}, // Clean up history
    {376, "Continuar"}, // Continue
    {377, "asignada mediante SNMP"}, // assigned via SNMP
    {378, "asignada mediante BOOTP"}, // assigned via BOOTP
    {379, "asignada mediante DHCP"}, // assigned via DHCP
    {380, "asignada mediante ARP/PING"}, // assigned via ARP/PING
    {381, "asignada desde el panel de la impresora"}, // assigned via printer panel
    {382, "asignada mediante ZeroConf"}, // assigned via ZeroConf
    {383, "asignada mediante archivo de parámetros"}, // assigned via parameters file
    {384, "asignada mediante RARP"}, // assigned via RARP
    {385, "asignada mediante SLP"}, // assigned via SLP
    {386, "asignada mediante EPSON ENPC"}, // assigned via EPSON ENPC
    {387, "asignada mediante la impresora virtual _ADM"}, // assigned via virtual _ADM printer
    {388, "asignada mediante HTTP"}, // assigned via HTTP
    {389, "asignada mediante Zebra"}, // assigned via Zebra
    {390, "Tabla de enrutamiento IPv6"}, // IPv6 routing table
    {391, "Protocolo"}, // Protocol
    {392, "Remitente"}, // Sender
    {393, "Tamaño"}, // Size
    {394, "[KB]"}, // [Kbyte]
    {395, "Páginas"}, // Pages
    {396, "Hora de creación"}, // Creation time
    {397, "Duración"}, // Duration
    {398, "[segundos]"}, // [seconds]
    {399, "pendiente"}, // pending
    {400, "procesando"}, // processing
    {401, "procesamiento detenido"}, // processing stopped
    {402, "cancelado"}, // aborted
    {403, "completado"}, // completed
    {404, "[bytes]"}, // [byte]
    {405, "Error de inicio de sesión APOP"}, // APOP login failed
    {406, "Error al generar la suma MD5 de APOP"}, // APOP build MD5 xsum failed
    {407, "Conexión TCP cerrada"}, // TCP connection closed
    {408, "Servidor contactado"}, // Server contacted
    {409, "Conexión TCP establecida"}, // TCP connect done
    {410, "Error de conexión TCP"}, // TCP connect failed
    {411, "Error del comando DATA de envío de correo"}, // Send email DATA command failed
    {412, "Error del comando DEL"}, // DEL command failed
    {413, "DNS completado"}, // DNS done
    {414, "Error de la consulta DNS"}, // DNS request failed
    {415, "inicialización"}, // init
    {416, "Error del comando LIST"}, // LIST command failed
    {417, "Inicio de sesión correcto"}, // Login done
    {418, "Error de inicio de sesión"}, // Login failed
    {419, "Error de memoria"}, // Memory fault
    {420, "Error al enviar FROM"}, // Send FROM failed
    {421, "Error de autenticación SMTP"}, // SMTP Authentication failed
    {422, "Sin errores"}, // No error
    {423, "Error al recoger los correos POP"}, // POP emails failed
    {424, "Contraseña incorrecta"}, // Password failed
    {425, "Error del comando RCPT"}, // RCPT command failed
    {426, "Error del comando RETR"}, // RETR command failed
    {427, "Error al analizar el correo"}, // Scan email failed
    {428, "Error al enviar el correo"}, // Send email failed
    {429, "Error al obtener STAT"}, // Get STAT failed
    {430, "Error al analizar STAT"}, // Scan STAT failed
    {431, "Error del comando USER"}, // USER command failed
    {432, "Trabajando"}, // Working
    {433, "Desconocido"}, // Unknown
    {434, "Estado POP3"}, // POP3 status
    {435, "Correos recogidos"}, // Mails fetched
    {436, "Último error POP3"}, // Last POP3 error
    {437, "Información SSL/TLS de POP3"}, // POP3 SSL/TLS information
    {438, "Próxima comprobación del correo en"}, // Next check for mails in
    {439, "segundos"}, // seconds
    {440, "inactivo"}, // not active
    {441, "Estado SMTP"}, // SMTP status
    {442, "Correos enviados"}, // Mails sent
    {443, "Último error SMTP"}, // Last SMTP error
    {444, "Información SSL/TLS de SMTP"}, // SMTP SSL /TLS information
    {445, "no negociado"}, // not negotiated
    {446, "negociado"}, // negotiated
    {447, "Control de flujo"}, // Flow control
    {448, "Sin enlace"}, // No Link
    {449, "Negociando"}, // Negotiating
    {453, "Teléfono"}, // Phone
    {454, "Fax"}, // Fax
    {457, "Asistencia"}, // Support
    {458, "Página de inicio de ORV"}, // ORV Homepage
    {459, "ACTIVADO"}, // ON
    {460, "DESACTIVADO"}, // OFF
    {461, "Página de estado"}, // Status Page
    {462, "Estado general"}, // General Status
    {463, "Bidireccional"}, // Bidirectional
    {464, "Unidireccional"}, // Unidirectional
    {465, "Contador de páginas de la impresora"}, // Printer page counter
    {466, "Inactivo"}, // Not active
};
// clang-format on

} // namespace

constinit const TextColumn TEXTS_ES = text_column(ES_ENTRIES, TextCoverage::Partial);
