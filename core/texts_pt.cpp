// The Portuguese texts. One line per text id, the English original in the comment.
// A missing id shows the English text (ids 148, 321 and 335 and the contact entries are
// English only). Keep every %s, %d and %ld, in the same order, and every HTML entity.
// Use only characters of Latin-1 (no typographic quotes or dashes): printers get these
// texts converted to Latin-1 or HP Roman-8.
#include "core/text_table.h"

namespace {

// clang-format off
constexpr TextEntry PT_ENTRIES[] = {
    {0, "Nome comum"}, // Common name
    {1, "Nome da organização"}, // Organization name
    {2, "Unidade organizacional"}, // Organizational unit
    {3, "Localidade"}, // Locality name
    {4, "Distrito/estado"}, // State name
    {5, "País"}, // Country name
    {6, "Componente(s) de domínio"}, // Domain Component(s)
    {7, "SAN (multidomínio)"}, // SAN (Multi-Domain)
    {8, "Número de série"}, // Serial
    {9, "Identificador da chave do titular"}, // Subject Key ID
    {10, "Endereço de e-mail"}, // E-mail address
    {11, "Emitido em"}, // Issued on
    {12, "Expira em"}, // Expires on
    {13, "Ficheiro de certificado"}, // Certificate file
    {14, "Impressão digital SHA1"}, // SHA1 fingerprint
    {15, "Impressão digital SHA2"}, // SHA2 fingerprint
    {16, "Não autorizado!"}, // Unauthorized!
    {17, "Servidor de impressão"}, // Print Server
    {18, "Escolha o seu idioma"}, // Please choose your language
    {20, "Página inicial"}, // Homepage
    {21, "Europa, Médio Oriente e África"}, // Europe, Middle East and Africa
    {22, "E-mail:"}, // Email:
    {23, "Web:"}, // Web:
    {24, "Estados Unidos, Canadá e América do Sul"}, // United States, Canada and South America
    {25, "Japão e Ásia"}, // Japan and Asia
    {26, "Contacte o revendedor local onde adquiriu o produto."}, // Please contact the local dealer where you purchased the product.
    {30, "Telefone:"}, // Phone:
    {31, "Fax:"}, // Fax:
    {32, "Assistência:"}, // Support:
    {33, "Extensão de garantia gratuita:"}, // Free Guarantee Extension:
    {34, "Contactos e informações de assistência:"}, // Support Contacts &amp; Information:
    {35, "Contactos e informações comerciais:"}, // Sales Contacts &amp; Information:
    {36, "OK"}, // OK
    {37, "Erro diverso"}, // Miscellaneous error
    {38, "Chamar a assistência técnica"}, // Service call
    {39, "Pouco papel"}, // Paper low
    {40, "Não selecionada"}, // No select
    {41, "Erro do motor"}, // Engine error
    {42, "Cassete não preparada"}, // Cassette not ready
    {43, "Toner vazio"}, // Toner empty
    {44, "Papel encravado"}, // Paper jam
    {45, "Sem papel"}, // Paper empty
    {46, "Tampa aberta"}, // Cover open
    {47, "Pouco toner"}, // Toner low
    {48, "Em aquecimento"}, // Warming up
    {49, "Offline"}, // Offline
    {50, "Página inicial do servidor de impressão"}, // Print server homepage
    {51, "Geral"}, // General
    {52, "Início"}, // Home
    {53, "Impressora"}, // Printer
    {54, "Manuais"}, // Manuals
    {55, "Código aberto"}, // Open Source
    {56, "Estado"}, // Status
    {57, "Sem fios"}, // Wireless
    {58, "Porta da impressora"}, // Printer Port
    {59, "Correio"}, // Mail
    {60, "Histórico de trabalhos"}, // Job History
    {61, "Configuração"}, // Configuration
    {62, "TCP/IP"}, // TCP/IP
    {63, "IPv6"}, // IPv6
    {64, "DNS"}, // DNS
    {65, "Hora"}, // Time
    {66, "Notificação"}, // Notification
    {67, "Proteção"}, // Protection
    {68, "Impressoras lógicas"}, // Logical Printers
    {69, "Certificados"}, // Certificates
    {70, "LRS"}, // LRS
    {71, "Ações"}, // Actions
    {72, "Reiniciar"}, // Restart
    {73, "Predefinições"}, // Default Settings
    {74, "Atualização padrão do firmware"}, // Standard Firmware Update
    {75, "Área de transferências"}, // Download Area
    {76, "Todos os manuais dos adaptadores Ethernet do servidor de impressão e das impressoras Bravill encontram-se no CD fornecido com a sua impressora ou online nos principais sítios Web da Bravill."}, // All manuals for both the print server ethernet adapters and the Bravill printers are held either on the CD provided with your printer or on-line at Bravill's main web sites.
    {77, "Clique na ligação de assistência da sua região na <a href=\"%s\" target=\"_blank\">página inicial</a> do servidor de impressão."}, // Please click on the relevant support link on the print server's <a href="%s" target="_blank">homepage</a> for your region.
    {79, "Nome predefinido do servidor de impressão"}, // Default print server name
    {80, "Endereço de hardware"}, // Hardware address
    {81, "Número de série"}, // Serial number
    {82, "Modelo do servidor de impressão"}, // Print server model
    {83, "Descrição"}, // Description
    {84, "Versão do sistema"}, // System version
    {85, "Versão do software"}, // Software version
    {86, "Versão do hardware"}, // Hardware version
    {87, "Rede"}, // Network
    {88, "Data e hora"}, // Date and time
    {89, "Estado da ligação"}, // Connection Status
    {90, "Nome da rede atual"}, // Current network name
    {91, "Endereço P2P"}, // P2P address
    {92, "UUID"}, // UUID
    {93, "Nível"}, // Level
    {94, "Ruído"}, // Noise
    {95, "Wi-Fi Protected Setup (WPS)"}, // Wi-Fi Protected Setup (WPS)
    {96, "Fabricante"}, // Manufacturer
    {97, "Pesquisa Wi-Fi em curso, %d rede(s) encontrada(s).  Aguarde %ds ..."}, // Wifi scan in progress, found %d network(s).  Please wait %ds ...
    {98, "Lista de redes"}, // Network List
    {99, "N.º"}, // No.
    {100, "Nome da rede (SSID)"}, // Network name (SSID)
    {101, "Encriptação"}, // Encryption
    {102, "Modo [canal/frequência]"}, // Mode [Channel/Freq]
    {103, "desconhecido"}, // unknown
    {104, "Modelo da impressora"}, // Printer model
    {105, "Porta da impressora"}, // Printer port
    {106, "Pouco toner/tinta"}, // Toner/Ink low
    {107, "Toner/tinta vazio"}, // Toner/Ink empty
    {108, "Cartucho de toner"}, // Toner cartridge
    {109, "Intervenção necessária"}, // Intervention needed
    {110, "Alimentação manual"}, // Manual feed
    {111, "Emulação da impressora"}, // Printer emulation
    {112, "Memória da impressora"}, // Printer memory
    {113, "Firmware da impressora"}, // Printer firmware
    {114, "Versão do motor"}, // Engine Version
    {115, "Número de inventário"}, // Asset Number
    {116, "Versão do motor"}, // Engine version
    {117, "Contador da impressora"}, // Printer counter
    {118, "%ld páginas"}, // %ld pages
    {119, "%ld linhas"}, // %ld lines
    {120, "Visor da impressora"}, // Printer display
    {121, "Informações do tabuleiro de entrada"}, // In Tray Info
    {122, "Estado do tabuleiro de entrada"}, // In Tray Status
    {123, "Informações do tabuleiro de saída"}, // Out Tray Info
    {124, "Informações do papel"}, // Paper Info
    {125, "Toner preto"}, // Black Toner
    {126, "Toner residual"}, // Waste Toner
    {127, "Tipos de suporte"}, // Media Types
    {128, "Endereços IPv6"}, // IPv6 addresses
    {129, "Modo da página de estado"}, // Status page mode
    {130, "Revendedor"}, // Dealer
    {131, "Idioma do servidor de impressão"}, // Print server language
    {132, "Definições Ethernet"}, // Ethernet settings
    {133, "Automático"}, // Auto
    {134, "10BaseT SEMI-DUPLEX"}, // 10BaseT HALF
    {135, "10BaseT DUPLEX INTEGRAL"}, // 10BaseT FULL
    {136, "100BaseFX SEMI-DUPLEX"}, // 100BaseFX HALF
    {137, "100BaseTX/FX SEMI-DUPLEX"}, // 100BaseTX/FX HALF
    {138, "100BaseTX SEMI-DUPLEX"}, // 100BaseTX HALF
    {139, "100BaseFX DUPLEX INTEGRAL"}, // 100BaseFX FULL
    {140, "100BaseTX/FX DUPLEX INTEGRAL"}, // 100BaseTX/FX FULL
    {141, "100BaseTX DUPLEX INTEGRAL"}, // 100BaseTX FULL
    {142, "1000BaseT/SX DUPLEX INTEGRAL"}, // 1000BaseT/SX FULL
    {143, "1000BaseT/SX SEMI-DUPLEX"}, // 1000BaseT/SX HALF
    {144, "Compatível com HP JetAdmin"}, // HP JetAdmin compatible
    {145, "Página inicial da impressora HP"}, // HP printer homepage
    {146, "Suporte do EPSON Status Monitor"}, // EPSON Status Monitor support
    {147, "Tempo limite de receção de trabalhos (segundos)"}, // Job reception timeout (seconds)
    {149, "1284.4 / MLC"}, // 1284.4 / MLC
    {150, "Configuração através do painel da impressora"}, // Configuration via printer panel
    {151, "PJL"}, // PJL
    {152, "Modo ECP"}, // ECP mode
    {153, "Modo da porta"}, // Port mode
    {154, "Endereço IP"}, // IP address
    {155, "Máscara de sub-rede"}, // Subnet mask
    {156, "Gateway"}, // Gateway
    {157, "Nome do anfitrião"}, // Host name
    {158, "Localização"}, // Location
    {159, "Pessoa de contacto"}, // Contact person
    {160, "DHCP"}, // DHCP
    {161, "BOOTP"}, // BOOTP
    {162, "ZeroConf"}, // ZeroConf
    {163, "Router multicast como gateway"}, // Multicast router as gateway
    {164, "Endereço IPv6"}, // IPv6 address
    {165, "Router"}, // Router
    {166, "Comprimento do prefixo"}, // Prefix length
    {167, "Configuração automática"}, // Automatic configuration
    {168, "Entradas SAD"}, // SAD entries
    {169, "Entradas SPD"}, // SPD entries
    {170, "Ficheiro de registo do Racoon"}, // Racoon log file
    {171, "Utilizar as regras configuradas"}, // Use configured rules
    {172, "Utilizar ficheiros de configuração"}, // Use configuration files
    {173, "Modo de teste"}, // Test mode
    {174, "Editar regras"}, // Edit rules
    {175, "Carregar ficheiros"}, // Load files
    {176, "Permitir tudo"}, // Allow all
    {177, "Rejeitar tudo"}, // Drop all
    {178, "Exigir IPsec"}, // Require IPsec
    {179, "Regras"}, // Rules
    {180, "Exceções IPsec"}, // IPsec exceptions
    {181, "Regras IPsec"}, // IPsec rules
    {182, "Regra"}, // Rule
    {183, "Filtro de endereços"}, // Address filter
    {184, "Filtro de serviços"}, // Service filter
    {185, "Ação"}, // Action
    {186, "Associação de segurança (SA)"}, // Security association (SA)
    {187, "Regra predefinida"}, // Default rule
    {188, "Editar modelos de endereço"}, // Edit address templates
    {189, "Editar modelos de serviço"}, // Edit service templates
    {190, "Editar modelos de SA"}, // Edit SA templates
    {191, "Modelos de endereço"}, // Address Templates
    {192, "Nome"}, // Name
    {193, "Remoto (IPv4)"}, // Remote (IPv4)
    {194, "Local (IPv6)"}, // Local (IPv6)
    {195, "Remoto (IPv6)"}, // Remote (IPv6)
    {196, "Modelos de serviço"}, // Service Templates
    {197, "Chave pré-partilhada"}, // Pre-Shared Key
    {198, "Modelos de SA"}, // SA Templates
    {199, "Tipo de autenticação"}, // Authentication type
    {200, "Verificar certificado"}, // Verify certificate
    {201, "Editar modelos IKE"}, // Edit IKE templates
    {202, "Modo de transporte"}, // Transport mode
    {203, "Modo de túnel"}, // Tunnel mode
    {204, "Modelos IKE"}, // IKE Templates
    {205, "Fase 1"}, // Phase1
    {206, "Fase 2"}, // Phase2
    {207, "Negociação"}, // Negotiation
    {208, "Tipo de encapsulamento"}, // Encapsulation type
    {209, "Grupo Diffie-Hellman"}, // Diffie-Hellman group
    {210, "Algoritmo de encriptação"}, // Encryption algorithm
    {211, "Algoritmo de hash"}, // Hash algorithm
    {212, "Algoritmo de autenticação"}, // Authentication algorithm
    {213, "Duração da SA IKE"}, // IKE SA lifetime
    {214, "s"}, // sec
    {215, "Com protocolo AH"}, // With AH protocol
    {216, "Duração da SA IPsec"}, // IPsec SA lifetime
    {217, "Ficheiro de configuração do Setkey"}, // Setkey configuration file
    {218, "Ficheiro de configuração do Racoon"}, // Racoon configuration file
    {219, "Ficheiro de chaves pré-partilhadas"}, // Pre-Shared Key file
    {220, "Eliminar"}, // Delete
    {221, "Carregar"}, // Load
    {222, "Cancelar"}, // Cancel
    {223, "Carregar ficheiros de configuração"}, // Load Configuration Files
    {224, "Nome Bonjour"}, // Bonjour name
    {225, "Emitido para"}, // Issued to
    {226, "Emitido por"}, // Issued by
    {227, "Validade"}, // Validity
    {228, "Comprimento da chave RSA"}, // RSA key length
    {229, "Impressões digitais"}, // Fingerprints
    {230, "Palavra-passe"}, // Password
    {231, "Nome comum"}, // Common Name
    {232, "Hash"}, // Hash
    {233, "Autenticação EAP"}, // EAP authentication
    {234, "Titular"}, // Owner
    {235, "Emissor"}, // Issuer
    {236, "Mostrar"}, // Show
    {237, "Guardar definições de autenticação"}, // Save authentication settings
    {238, "Certificados de CA"}, // CA certificates
    {239, "Certificado de CA"}, // CA certificate
    {240, "Voltar"}, // Back
    {241, "Ficheiro de certificado de CA (Base 64)"}, // CA certificate file (Base 64)
    {242, "Carregar certificado de CA"}, // Load CA certificate
    {243, "Número máximo de certificados de CA instalados"}, // Maximal number of CA certificates installed
    {244, "Autenticação"}, // Authentication
    {245, "Nome de utilizador"}, // User name
    {246, "Opções PEAP/EAP-FAST"}, // PEAP/EAP-FAST options
    {247, "Autenticação interna"}, // Inner Authentication
    {248, "Nome anónimo"}, // Anonymous name
    {249, "para a parte não encriptada do EAP"}, // for unencrypted part of EAP
    {250, "Complemento WPA"}, // WPA add-on
    {251, "opcional"}, // optional
    {252, "Modo"}, // Mode
    {253, "Nome da rede"}, // Network name
    {254, "Sistema aberto"}, // Open System
    {255, "Chave partilhada"}, // Shared Key
    {256, "Chave WEP utilizada"}, // WEP key used
    {257, "alfanumérico"}, // alphanumeric
    {258, "hexadecimal"}, // hexadecimal
    {259, "Introduzir chaves como"}, // Enter keys as
    {260, "Chave WEP"}, // WEP key
    {261, "Guardar"}, // Save
    {262, "Nome de domínio"}, // Domain name
    {263, "Servidor DNS primário"}, // Primary DNS server
    {264, "Servidor DNS secundário"}, // Secondary DNS server
    {265, "SMTP"}, // SMTP
    {266, "Nome do servidor"}, // Server name
    {267, "Porta do servidor"}, // Server port
    {268, "Nome do remetente"}, // Sender name
    {269, "Assinatura"}, // Signature
    {270, "Autenticação SMTP (login)"}, // SMTP Authentication (login)
    {271, "Utilizar as definições POP3"}, // Use POP3 settings
    {272, "POP3"}, // POP3
    {273, "Segurança"}, // Security
    {274, "desligado"}, // off
    {275, "Eliminar mensagens lidas"}, // Delete read messages
    {276, "Verificar o correio a cada"}, // Check mail every
    {277, "minuto(s)"}, // minute(s)
    {278, "Ignorar mensagens com mais de"}, // Ignore mail exceeding
    {279, "Verificar o correio agora"}, // Check mail now
    {280, "SNTP"}, // SNTP
    {281, "Servidor de hora"}, // Time server
    {282, "Fuso horário"}, // Time zone
    {283, "Notificação por e-mail"}, // Email Notification
    {284, "Notificação por trap SNMP"}, // SNMP Trap Notification
    {285, "Histórico de trabalhos"}, // Job history
    {286, "intervalo de tempo (h)"}, // time interval(h)
    {287, "trabalhos"}, // jobs
    {288, "intervalo de páginas"}, // page interval
    {289, "Contador de páginas"}, // Page counter
    {290, "intervalo de tempo (h)"}, // time interval (h)
    {291, "Destinatário"}, // Recipient
    {292, "E-mail ativo"}, // Email active
    {293, "Destinatário do correio"}, // Mail recipient
    {294, "Contabilização"}, // Accounting
    {295, "Notificação para"}, // Notification for
    {296, "Erros da impressora"}, // Printer errors
    {297, "Comunidade de traps"}, // Trap community
    {298, "Traps de autenticação"}, // Authentication traps
    {299, "Traps da impressora"}, // Printer traps
    {300, "Controlo de acesso"}, // Access control
    {301, "Remetente IP"}, // IP sender
    {302, "HTTP"}, // HTTP
    {303, "Impressora lógica"}, // Logical Printer
    {304, "Início do trabalho"}, // Job start
    {305, "Fim do trabalho"}, // Job end
    {306, "Procurar"}, // Search
    {307, "Substituir"}, // Replace
    {308, "Modo de despejo hexadecimal"}, // Hex dump mode
    {309, "Modo de página de separação"}, // Banner page mode
    {310, "CR + LF"}, // CR + LF
    {311, "Porta TCP/IP"}, // TCP/IP port
    {312, "Página de separação"}, // Banner page
    {313, "PostScript binário"}, // Binary PostScript
    {314, "ASCII/PostScript"}, // ASCII/PostScript
    {315, "Chave de desencriptação AES"}, // AES decryption key
    {316, "Tipo de AES"}, // AES type
    {317, "Porta ISPP"}, // ISPP port
    {318, "Impressora lógica"}, // Logical printer
    {319, "Ativar chave de instalação"}, // Enable installation key
    {320, "Permitir que o anfitrião altere a chave"}, // Allow host change of key
    {322, "Largura de banda"}, // Bandwidth
    {323, "TP AutoConnect"}, // TP AutoConnect
    {324, "Classe"}, // Class
    {325, "Controlador"}, // Driver
    {326, "Reinicia o servidor de impressão"}, // Restarts the print server
    {327, "Reiniciar o servidor de impressão"}, // Restart Print Server
    {328, "Repõe todos os parâmetros nas predefinições"}, // Resets all parameters to default settings
    {329, "Predefinições"}, // Default settings
    {330, "Atualização dinâmica do firmware"}, // Dynamic Firmware Update
    {331, "Impressão de ficheiros"}, // File Printing
    {332, "Transferência de parâmetros"}, // Parameter Download
    {333, "O servidor de impressão está a reiniciar."}, // Print server is restarting.
    {334, "A iniciar a verificação do ficheiro de atualização. Aguarde..."}, // Verifying update file starting. Please wait...
    {336, "Ficheiro de firmware"}, // Firmware file
    {337, "Transferir"}, // Download
    {338, "Ficheiro a imprimir"}, // Print file
    {339, "Imprimir"}, // Print
    {340, "Ficheiro de parâmetros"}, // Parameter file
    {341, "URL de atualização"}, // Update URL
    {342, "Utilizar servidor proxy"}, // Use proxy server
    {343, "Servidor proxy"}, // Proxy server
    {344, "Os parâmetros do servidor de impressão vão ser repostos."}, // Print server parameters will be reset.
    {345, "Certificado do servidor de impressão"}, // Print server certificate
    {346, "A criar o certificado autoassinado (há %d segundos)"}, // The creation of the self-signed certificate is in progress (since %d seconds)
    {347, "O certificado autoassinado foi instalado com êxito"}, // The self-signed certificate has been installed successfully
    {348, "A criar o pedido de certificado (há %d segundos)"}, // The creation of the certificate request is in progress (since %d seconds)
    {349, "O pedido de certificado foi criado com êxito"}, // The certificate request has been created successfully
    {350, "O certificado foi instalado com êxito"}, // The certificate has been installed successfully
    {351, "Copie o pedido e guarde-o num ficheiro de texto."}, // Please use copy and paste and save the request in a text file.
    {352, "Pelo menos um dos parâmetros é inválido"}, // At least one of the parameters is invalid
    {353, "Já está em curso a criação de um certificado autoassinado"}, // The creation of a self-signed certificate is already in progress
    {354, "Já está em curso a criação de um pedido de certificado"}, // The creation of a certificate request is already in progress
    {355, "O certificado e o pedido de certificado não correspondem"}, // The certificate and the certificate request do not match
    {356, "aaaa-mm-dd"}, // yyyy-mm-dd
    {357, "rápido"}, // fast
    {358, "predefinido"}, // default
    {359, "lento"}, // slow
    {360, "Criar certificado autoassinado"}, // Create self-signed certificate
    {361, "Criar pedido de certificado"}, // Create certificate request
    {362, "Carregar certificado (formato PKCS12)"}, // Load certificate (pkcs12 format)
    {363, "Eliminar certificado"}, // Delete certificate
    {364, "Carregar certificado"}, // Load certificate
    {365, "Carregar PKCS12"}, // Load PKCS12
    {366, "Erro de transferência:"}, // Download error:
    {367, "A impressão falhou."}, // Printing failed.
    {368, "O ficheiro foi impresso."}, // File has been printed.
    {369, "Ficheiro de parâmetros inválido."}, // Invalid parameter file.
    {370, "Nada a alterar."}, // Nothing to be changed.
    {371, "Palavra-passe inválida!"}, // Invalid password!
    {372, "Não encontrado!"}, // Not found!
    {373, "não foi encontrado neste servidor."}, // has not been found on this server.
    {374, "Recarregar página"}, // Reload Page
    {375, "Limpar histórico"}, // Clean up history
    {376, "Continuar"}, // Continue
    {377, "atribuído por SNMP"}, // assigned via SNMP
    {378, "atribuído por BOOTP"}, // assigned via BOOTP
    {379, "atribuído por DHCP"}, // assigned via DHCP
    {380, "atribuído por ARP/PING"}, // assigned via ARP/PING
    {381, "atribuído pelo painel da impressora"}, // assigned via printer panel
    {382, "atribuído por ZeroConf"}, // assigned via ZeroConf
    {383, "atribuído pelo ficheiro de parâmetros"}, // assigned via parameters file
    {384, "atribuído por RARP"}, // assigned via RARP
    {385, "atribuído por SLP"}, // assigned via SLP
    {386, "atribuído por EPSON ENPC"}, // assigned via EPSON ENPC
    {387, "atribuído pela impressora virtual _ADM"}, // assigned via virtual _ADM printer
    {388, "atribuído por HTTP"}, // assigned via HTTP
    {389, "atribuído por Zebra"}, // assigned via Zebra
    {390, "Tabela de encaminhamento IPv6"}, // IPv6 routing table
    {391, "Protocolo"}, // Protocol
    {392, "Remetente"}, // Sender
    {393, "Tamanho"}, // Size
    {394, "[KB]"}, // [Kbyte]
    {395, "Páginas"}, // Pages
    {396, "Hora de criação"}, // Creation time
    {397, "Duração"}, // Duration
    {398, "[segundos]"}, // [seconds]
    {399, "pendente"}, // pending
    {400, "em processamento"}, // processing
    {401, "processamento parado"}, // processing stopped
    {402, "cancelado"}, // aborted
    {403, "concluído"}, // completed
    {404, "[bytes]"}, // [byte]
    {405, "Falha no início de sessão APOP"}, // APOP login failed
    {406, "Falha ao gerar a soma MD5 APOP"}, // APOP build MD5 xsum failed
    {407, "Ligação TCP fechada"}, // TCP connection closed
    {408, "Servidor contactado"}, // Server contacted
    {409, "Ligação TCP estabelecida"}, // TCP connect done
    {410, "Falha na ligação TCP"}, // TCP connect failed
    {411, "Falha no comando DATA de envio de e-mail"}, // Send email DATA command failed
    {412, "Falha no comando DEL"}, // DEL command failed
    {413, "DNS concluído"}, // DNS done
    {414, "Falha no pedido DNS"}, // DNS request failed
    {415, "inicialização"}, // init
    {416, "Falha no comando LIST"}, // LIST command failed
    {417, "Sessão iniciada"}, // Login done
    {418, "Falha no início de sessão"}, // Login failed
    {419, "Erro de memória"}, // Memory fault
    {420, "Falha ao enviar FROM"}, // Send FROM failed
    {421, "Falha na autenticação SMTP"}, // SMTP Authentication failed
    {422, "Sem erros"}, // No error
    {423, "Falha ao obter os e-mails POP"}, // POP emails failed
    {424, "Palavra-passe incorreta"}, // Password failed
    {425, "Falha no comando RCPT"}, // RCPT command failed
    {426, "Falha no comando RETR"}, // RETR command failed
    {427, "Falha ao analisar o e-mail"}, // Scan email failed
    {428, "Falha ao enviar o e-mail"}, // Send email failed
    {429, "Falha ao obter STAT"}, // Get STAT failed
    {430, "Falha ao analisar STAT"}, // Scan STAT failed
    {431, "Falha no comando USER"}, // USER command failed
    {432, "A trabalhar"}, // Working
    {433, "Desconhecido"}, // Unknown
    {434, "Estado POP3"}, // POP3 status
    {435, "E-mails obtidos"}, // Mails fetched
    {436, "Último erro POP3"}, // Last POP3 error
    {437, "Informações SSL/TLS POP3"}, // POP3 SSL/TLS information
    {438, "Próxima verificação do correio dentro de"}, // Next check for mails in
    {439, "segundos"}, // seconds
    {440, "inativo"}, // not active
    {441, "Estado SMTP"}, // SMTP status
    {442, "E-mails enviados"}, // Mails sent
    {443, "Último erro SMTP"}, // Last SMTP error
    {444, "Informações SSL/TLS SMTP"}, // SMTP SSL /TLS information
    {445, "não negociado"}, // not negotiated
    {446, "negociado"}, // negotiated
    {447, "Controlo de fluxo"}, // Flow control
    {448, "Sem ligação"}, // No Link
    {449, "A negociar"}, // Negotiating
    {453, "Telefone"}, // Phone
    {454, "Fax"}, // Fax
    {457, "Assistência"}, // Support
    {458, "Página inicial da ORV"}, // ORV Homepage
    {459, "LIGADO"}, // ON
    {460, "DESLIGADO"}, // OFF
    {461, "Página de estado"}, // Status Page
    {462, "Estado geral"}, // General Status
    {463, "Bidirecional"}, // Bidirectional
    {464, "Unidirecional"}, // Unidirectional
    {465, "Contador de páginas da impressora"}, // Printer page counter
    {466, "Inativo"}, // Not active
};
// clang-format on

} // namespace

constinit const TextColumn TEXTS_PT = text_column(PT_ENTRIES, TextCoverage::Partial);
