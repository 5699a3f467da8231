// The Traditional Chinese texts. One line per text id, the English original in the comment.
// A missing id shows the English text (ids 148, 321 and 335 and the contact entries are
// English only). Keep every %s, %d and %ld, in the same order, and every HTML entity.
#include "core/text_table.h"

namespace {

// clang-format off
constexpr TextEntry ZH_ENTRIES[] = {
    {0, "一般名稱"}, // Common name
    {1, "組織名稱"}, // Organization name
    {2, "組織單位"}, // Organizational unit
    {3, "城市"}, // Locality name
    {4, "州/省"}, // State name
    {5, "國家"}, // Country name
    {6, "網域元件"}, // Domain Component(s)
    {7, "SAN (多網域)"}, // SAN (Multi-Domain)
    {8, "序號"}, // Serial
    {9, "主體金鑰識別碼"}, // Subject Key ID
    {10, "電子郵件地址"}, // E-mail address
    {11, "發行日期"}, // Issued on
    {12, "到期日期"}, // Expires on
    {13, "憑證檔案"}, // Certificate file
    {14, "SHA1 指紋"}, // SHA1 fingerprint
    {15, "SHA2 指紋"}, // SHA2 fingerprint
    {16, "未經授權！"}, // Unauthorized!
    {17, "列印伺服器"}, // Print Server
    {18, "請選擇您的語言"}, // Please choose your language
    {20, "首頁"}, // Homepage
    {21, "歐洲、中東及非洲"}, // Europe, Middle East and Africa
    {22, "電子郵件："}, // Email:
    {23, "網站："}, // Web:
    {24, "美國、加拿大及南美洲"}, // United States, Canada and South America
    {25, "日本及亞洲"}, // Japan and Asia
    {26, "請與您購買本產品的當地經銷商聯絡。"}, // Please contact the local dealer where you purchased the product.
    {30, "電話："}, // Phone:
    {31, "傳真："}, // Fax:
    {32, "技術支援："}, // Support:
    {33, "免費延長保固："}, // Free Guarantee Extension:
    {34, "支援聯絡方式與資訊："}, // Support Contacts &amp; Information:
    {35, "銷售聯絡方式與資訊："}, // Sales Contacts &amp; Information:
    {36, "正常"}, // OK
    {37, "其他錯誤"}, // Miscellaneous error
    {38, "需要維修"}, // Service call
    {39, "紙張不足"}, // Paper low
    {40, "未選取"}, // No select
    {41, "引擎錯誤"}, // Engine error
    {42, "紙匣未就緒"}, // Cassette not ready
    {43, "碳粉已用盡"}, // Toner empty
    {44, "卡紙"}, // Paper jam
    {45, "缺紙"}, // Paper empty
    {46, "上蓋開啟"}, // Cover open
    {47, "碳粉不足"}, // Toner low
    {48, "暖機中"}, // Warming up
    {49, "離線"}, // Offline
    {50, "列印伺服器首頁"}, // Print server homepage
    {51, "一般"}, // General
    {52, "首頁"}, // Home
    {53, "印表機"}, // Printer
    {54, "手冊"}, // Manuals
    {55, "開放原始碼"}, // Open Source
    {56, "狀態"}, // Status
    {57, "無線"}, // Wireless
    {58, "印表機連接埠"}, // Printer Port
    {59, "郵件"}, // Mail
    {60, "工作記錄"}, // Job History
    {61, "組態"}, // Configuration
    {62, "TCP/IP"}, // TCP/IP
    {63, "IPv6"}, // IPv6
    {64, "DNS"}, // DNS
    {65, "時間"}, // Time
    {66, "通知"}, // Notification
    {67, "保護"}, // Protection
    {68, "邏輯印表機"}, // Logical Printers
    {69, "憑證"}, // Certificates
    {70, "LRS"}, // LRS
    {71, "動作"}, // Actions
    {72, "重新啟動"}, // Restart
    {73, "預設設定"}, // Default Settings
    {74, "標準韌體更新"}, // Standard Firmware Update
    {75, "下載區"}, // Download Area
    {76, "列印伺服器乙太網路介面卡及 Bravill 印表機的所有手冊，均可在印表機隨附的光碟中或 Bravill 的主要網站上取得。"}, // All manuals for both the print server ethernet adapters and the Bravill printers are held either on the CD provided with your printer or on-line at Bravill's main web sites.
    {77, "請在列印伺服器的<a href=\"%s\" target=\"_blank\">首頁</a>上點選您所在地區的相關支援連結。"}, // Please click on the relevant support link on the print server's <a href="%s" target="_blank">homepage</a> for your region.
    {79, "列印伺服器預設名稱"}, // Default print server name
    {80, "硬體位址"}, // Hardware address
    {81, "序號"}, // Serial number
    {82, "列印伺服器型號"}, // Print server model
    {83, "說明"}, // Description
    {84, "系統版本"}, // System version
    {85, "軟體版本"}, // Software version
    {86, "硬體版本"}, // Hardware version
    {87, "網路"}, // Network
    {88, "日期與時間"}, // Date and time
    {89, "連線狀態"}, // Connection Status
    {90, "目前的網路名稱"}, // Current network name
    {91, "P2P 位址"}, // P2P address
    {92, "UUID"}, // UUID
    {93, "訊號強度"}, // Level
    {94, "雜訊"}, // Noise
    {95, "Wi-Fi 保護設定 (WPS)"}, // Wi-Fi Protected Setup (WPS)
    {96, "製造商"}, // Manufacturer
    {97, "正在掃描 Wi-Fi，已找到 %d 個網路。請等待 %d 秒..."}, // Wifi scan in progress, found %d network(s).  Please wait %ds ...
    {98, "網路清單"}, // Network List
    {99, "編號"}, // No.
    {100, "網路名稱 (SSID)"}, // Network name (SSID)
    {101, "加密"}, // Encryption
    {102, "模式 [頻道/頻率]"}, // Mode [Channel/Freq]
    {103, "未知"}, // unknown
    {104, "印表機型號"}, // Printer model
    {105, "印表機連接埠"}, // Printer port
    {106, "碳粉/墨水不足"}, // Toner/Ink low
    {107, "碳粉/墨水已用盡"}, // Toner/Ink empty
    {108, "碳粉匣"}, // Toner cartridge
    {109, "需要處理"}, // Intervention needed
    {110, "手動送紙"}, // Manual feed
    {111, "印表機模擬"}, // Printer emulation
    {112, "印表機記憶體"}, // Printer memory
    {113, "印表機韌體"}, // Printer firmware
    {114, "引擎版本"}, // Engine Version
    {115, "資產編號"}, // Asset Number
    {116, "引擎版本"}, // Engine version
    {117, "印表機計數器"}, // Printer counter
    {118, "%ld 頁"}, // %ld pages
    {119, "%ld 行"}, // %ld lines
    {120, "印表機顯示面板"}, // Printer display
    {121, "進紙匣資訊"}, // In Tray Info
    {122, "進紙匣狀態"}, // In Tray Status
    {123, "出紙匣資訊"}, // Out Tray Info
    {124, "紙張資訊"}, // Paper Info
    {125, "黑色碳粉"}, // Black Toner
    {126, "廢碳粉"}, // Waste Toner
    {127, "媒體類型"}, // Media Types
    {128, "IPv6 位址"}, // IPv6 addresses
    {129, "狀態頁模式"}, // Status page mode
    {130, "經銷商"}, // Dealer
    {131, "列印伺服器語言"}, // Print server language
    {132, "乙太網路設定"}, // Ethernet settings
    {133, "自動"}, // Auto
    {134, "10BaseT 半雙工"}, // 10BaseT HALF
    {135, "10BaseT 全雙工"}, // 10BaseT FULL
    {136, "100BaseFX 半雙工"}, // 100BaseFX HALF
    {137, "100BaseTX/FX 半雙工"}, // 100BaseTX/FX HALF
    {138, "100BaseTX 半雙工"}, // 100BaseTX HALF
    {139, "100BaseFX 全雙工"}, // 100BaseFX FULL
    {140, "100BaseTX/FX 全雙工"}, // 100BaseTX/FX FULL
    {141, "100BaseTX 全雙工"}, // 100BaseTX FULL
    {142, "1000BaseT/SX 全雙工"}, // 1000BaseT/SX FULL
    {143, "1000BaseT/SX 半雙工"}, // 1000BaseT/SX HALF
    {144, "相容 HP JetAdmin"}, // HP JetAdmin compatible
    {145, "HP 印表機首頁"}, // HP printer homepage
    {146, "支援 EPSON Status Monitor"}, // EPSON Status Monitor support
    {147, "工作接收逾時 (秒)"}, // Job reception timeout (seconds)
    {149, "1284.4 / MLC"}, // 1284.4 / MLC
    {150, "透過印表機面板設定"}, // Configuration via printer panel
    {151, "PJL"}, // PJL
    {152, "ECP 模式"}, // ECP mode
    {153, "連接埠模式"}, // Port mode
    {154, "IP 位址"}, // IP address
    {155, "子網路遮罩"}, // Subnet mask
    {156, "閘道"}, // Gateway
    {157, "主機名稱"}, // Host name
    {158, "位置"}, // Location
    {159, "聯絡人"}, // Contact person
    {160, "DHCP"}, // DHCP
    {161, "BOOTP"}, // BOOTP
    {162, "ZeroConf"}, // ZeroConf
    {163, "使用多點傳送路由器作為閘道"}, // Multicast router as gateway
    {164, "IPv6 位址"}, // IPv6 address
    {165, "路由器"}, // Router
    {166, "首碼長度"}, // Prefix length
    {167, "自動設定"}, // Automatic configuration
    {168, "SAD 項目"}, // SAD entries
    {169, "SPD 項目"}, // SPD entries
    {170, "Racoon 記錄檔"}, // Racoon log file
    {171, "使用已設定的規則"}, // Use configured rules
    {172, "使用組態檔"}, // Use configuration files
    {173, "測試模式"}, // Test mode
    {174, "編輯規則"}, // Edit rules
    {175, "載入檔案"}, // Load files
    {176, "全部允許"}, // Allow all
    {177, "全部捨棄"}, // Drop all
    {178, "需要 IPsec"}, // Require IPsec
    {179, "規則"}, // Rules
    {180, "IPsec 例外"}, // IPsec exceptions
    {181, "IPsec 規則"}, // IPsec rules
    {182, "規則"}, // Rule
    {183, "位址篩選器"}, // Address filter
    {184, "服務篩選器"}, // Service filter
    {185, "動作"}, // Action
    {186, "安全性關聯 (SA)"}, // Security association (SA)
    {187, "預設規則"}, // Default rule
    {188, "編輯位址範本"}, // Edit address templates
    {189, "編輯服務範本"}, // Edit service templates
    {190, "編輯 SA 範本"}, // Edit SA templates
    {191, "位址範本"}, // Address Templates
    {192, "名稱"}, // Name
    {193, "遠端 (IPv4)"}, // Remote (IPv4)
    {194, "本機 (IPv6)"}, // Local (IPv6)
    {195, "遠端 (IPv6)"}, // Remote (IPv6)
    {196, "服務範本"}, // Service Templates
    {197, "預先共用金鑰"}, // Pre-Shared Key
    {198, "SA 範本"}, // SA Templates
    {199, "驗證類型"}, // Authentication type
    {200, "驗證憑證"}, // Verify certificate
    {201, "編輯 IKE 範本"}, // Edit IKE templates
    {202, "傳輸模式"}, // Transport mode
    {203, "通道模式"}, // Tunnel mode
    {204, "IKE 範本"}, // IKE Templates
    {205, "第 1 階段"}, // Phase1
    {206, "第 2 階段"}, // Phase2
    {207, "協商"}, // Negotiation
    {208, "封裝類型"}, // Encapsulation type
    {209, "Diffie-Hellman 群組"}, // Diffie-Hellman group
    {210, "加密演算法"}, // Encryption algorithm
    {211, "雜湊演算法"}, // Hash algorithm
    {212, "驗證演算法"}, // Authentication algorithm
    {213, "IKE SA 存留期"}, // IKE SA lifetime
    {214, "秒"}, // sec
    {215, "使用 AH 通訊協定"}, // With AH protocol
    {216, "IPsec SA 存留期"}, // IPsec SA lifetime
    {217, "Setkey 組態檔"}, // Setkey configuration file
    {218, "Racoon 組態檔"}, // Racoon configuration file
    {219, "預先共用金鑰檔"}, // Pre-Shared Key file
    {220, "刪除"}, // Delete
    {221, "載入"}, // Load
    {222, "取消"}, // Cancel
    {223, "載入組態檔"}, // Load Configuration Files
    {224, "Bonjour 名稱"}, // Bonjour name
    {225, "發給"}, // Issued to
    {226, "簽發者"}, // Issued by
    {227, "有效期間"}, // Validity
    {228, "RSA 金鑰長度"}, // RSA key length
    {229, "指紋"}, // Fingerprints
    {230, "密碼"}, // Password
    {231, "一般名稱"}, // Common Name
    {232, "雜湊"}, // Hash
    {233, "EAP 驗證"}, // EAP authentication
    {234, "擁有者"}, // Owner
    {235, "簽發者"}, // Issuer
    {236, "顯示"}, // Show
    {237, "儲存驗證設定"}, // Save authentication settings
    {238, "CA 憑證"}, // CA certificates
    {239, "CA 憑證"}, // CA certificate
    {240, "返回"}, // Back
    {241, "CA 憑證檔案 (Base64)"}, // CA certificate file (Base 64)
    {242, "載入 CA 憑證"}, // Load CA certificate
    {243, "可安裝的 CA 憑證數量上限"}, // Maximal number of CA certificates installed
    {244, "驗證"}, // Authentication
    {245, "使用者名稱"}, // User name
    {246, "PEAP/EAP-FAST 選項"}, // PEAP/EAP-FAST options
    {247, "內部驗證"}, // Inner Authentication
    {248, "匿名名稱"}, // Anonymous name
    {249, "用於 EAP 的未加密部分"}, // for unencrypted part of EAP
    {250, "WPA 附加項目"}, // WPA add-on
    {251, "選用"}, // optional
    {252, "模式"}, // Mode
    {253, "網路名稱"}, // Network name
    {254, "開放系統"}, // Open System
    {255, "共用金鑰"}, // Shared Key
    {256, "使用的 WEP 金鑰"}, // WEP key used
    {257, "英數字元"}, // alphanumeric
    {258, "十六進位"}, // hexadecimal
    {259, "金鑰輸入格式"}, // Enter keys as
    {260, "WEP 金鑰"}, // WEP key
    {261, "儲存"}, // Save
    {262, "網域名稱"}, // Domain name
    {263, "慣用 DNS 伺服器"}, // Primary DNS server
    {264, "其他 DNS 伺服器"}, // Secondary DNS server
    {265, "SMTP"}, // SMTP
    {266, "伺服器名稱"}, // Server name
    {267, "伺服器連接埠"}, // Server port
    {268, "寄件者名稱"}, // Sender name
    {269, "簽名"}, // Signature
    {270, "SMTP 驗證 (登入)"}, // SMTP Authentication (login)
    {271, "使用 POP3 設定"}, // Use POP3 settings
    {272, "POP3"}, // POP3
    {273, "安全性"}, // Security
    {274, "關閉"}, // off
    {275, "刪除已讀郵件"}, // Delete read messages
    {276, "檢查郵件間隔"}, // Check mail every
    {277, "分鐘"}, // minute(s)
    {278, "忽略超過下列大小的郵件"}, // Ignore mail exceeding
    {279, "立即檢查郵件"}, // Check mail now
    {280, "SNTP"}, // SNTP
    {281, "時間伺服器"}, // Time server
    {282, "時區"}, // Time zone
    {283, "電子郵件通知"}, // Email Notification
    {284, "SNMP 陷阱通知"}, // SNMP Trap Notification
    {285, "工作記錄"}, // Job history
    {286, "時間間隔 (小時)"}, // time interval(h)
    {287, "工作"}, // jobs
    {288, "頁數間隔"}, // page interval
    {289, "頁數計數器"}, // Page counter
    {290, "時間間隔 (小時)"}, // time interval (h)
    {291, "收件者"}, // Recipient
    {292, "啟用電子郵件"}, // Email active
    {293, "郵件收件者"}, // Mail recipient
    {294, "計費"}, // Accounting
    {295, "通知事項"}, // Notification for
    {296, "印表機錯誤"}, // Printer errors
    {297, "陷阱社群"}, // Trap community
    {298, "驗證陷阱"}, // Authentication traps
    {299, "印表機陷阱"}, // Printer traps
    {300, "存取控制"}, // Access control
    {301, "IP 傳送者"}, // IP sender
    {302, "HTTP"}, // HTTP
    {303, "邏輯印表機"}, // Logical Printer
    {304, "工作開始"}, // Job start
    {305, "工作結束"}, // Job end
    {306, "搜尋"}, // Search
    {307, "取代"}, // Replace
    {308, "十六進位傾印模式"}, // Hex dump mode
    {309, "橫幅頁模式"}, // Banner page mode
    {310, "CR + LF"}, // CR + LF
    {311, "TCP/IP 連接埠"}, // TCP/IP port
    {312, "橫幅頁"}, // Banner page
    {313, "二進位 PostScript"}, // Binary PostScript
    {314, "ASCII/PostScript"}, // ASCII/PostScript
    {315, "AES 解密金鑰"}, // AES decryption key
    {316, "AES 類型"}, // AES type
    {317, "ISPP 連接埠"}, // ISPP port
    {318, "邏輯印表機"}, // Logical printer
    {319, "啟用安裝金鑰"}, // Enable installation key
    {320, "允許主機變更金鑰"}, // Allow host change of key
    {322, "頻寬"}, // Bandwidth
    {323, "TP AutoConnect"}, // TP AutoConnect
    {324, "類別"}, // Class
    {325, "驅動程式"}, // Driver
    {326, "重新啟動列印伺服器"}, // Restarts the print server
    {327, "重新啟動列印伺服器"}, // Restart Print Server
    {328, "將所有參數重設為預設值"}, // Resets all parameters to default settings
    {329, "預設設定"}, // Default settings
    {330, "動態韌體更新"}, // Dynamic Firmware Update
    {331, "檔案列印"}, // File Printing
    {332, "參數下載"}, // Parameter Download
    {333, "列印伺服器正在重新啟動。"}, // Print server is restarting.
    {334, "開始驗證更新檔案。請稍候..."}, // Verifying update file starting. Please wait...
    {336, "韌體檔案"}, // Firmware file
    {337, "下載"}, // Download
    {338, "列印檔案"}, // Print file
    {339, "列印"}, // Print
    {340, "參數檔案"}, // Parameter file
    {341, "更新 URL"}, // Update URL
    {342, "使用 Proxy 伺服器"}, // Use proxy server
    {343, "Proxy 伺服器"}, // Proxy server
    {344, "列印伺服器參數將被重設。"}, // Print server parameters will be reset.
    {345, "列印伺服器憑證"}, // Print server certificate
    {346, "正在建立自我簽署憑證 (已經過 %d 秒)"}, // The creation of the self-signed certificate is in progress (since %d seconds)
    {347, "已成功安裝自我簽署憑證"}, // The self-signed certificate has been installed successfully
    {348, "正在建立憑證要求 (已經過 %d 秒)"}, // The creation of the certificate request is in progress (since %d seconds)
    {349, "已成功建立憑證要求"}, // The certificate request has been created successfully
    {350, "已成功安裝憑證"}, // The certificate has been installed successfully
    {351, "請複製該要求並貼上儲存到文字檔中。"}, // Please use copy and paste and save the request in a text file.
    {352, "至少有一個參數無效"}, // At least one of the parameters is invalid
    {353, "已在建立自我簽署憑證"}, // The creation of a self-signed certificate is already in progress
    {354, "已在建立憑證要求"}, // The creation of a certificate request is already in progress
    {355, "憑證與憑證要求不符"}, // The certificate and the certificate request do not match
    {356, "yyyy-mm-dd"}, // yyyy-mm-dd
    {357, "快速"}, // fast
    {358, "預設"}, // default
    {359, "慢速"}, // slow
    {360, "建立自我簽署憑證"}, // Create self-signed certificate
    {361, "建立憑證要求"}, // Create certificate request
    {362, "載入憑證 (PKCS12 格式)"}, // Load certificate (pkcs12 format)
    {363, "刪除憑證"}, // Delete certificate
    {364, "載入憑證"}, // Load certificate
    {365, "載入 PKCS12"}, // Load PKCS12
    {366, "下載錯誤："}, // Download error:
    {367, "列印失敗。"}, // Printing failed.
    {368, "檔案已列印。"}, // File has been printed.
    {369, "參數檔案無效。"}, // Invalid parameter file.
    {370, "沒有需要變更的項目。"}, // Nothing to be changed.
    {371, "密碼無效！"}, // Invalid password!
    {372, "找不到！"}, // Not found!
    {373, "在此伺服器上找不到。"}, // has not been found on this server.
    {374, "重新載入頁面"}, // Reload Page
    {375, "清除記錄"}, // Clean up history
    {376, "繼續"}, // Continue
    {377, "透過 SNMP 指派"}, // assigned via SNMP
    {378, "透過 BOOTP 指派"}, // assigned via BOOTP
    {379, "透過 DHCP 指派"}, // assigned via DHCP
    {380, "透過 ARP/PING 指派"}, // assigned via ARP/PING
    {381, "透過印表機面板指派"}, // assigned via printer panel
    {382, "透過 ZeroConf 指派"}, // assigned via ZeroConf
    {383, "透過參數檔案指派"}, // assigned via parameters file
    {384, "透過 RARP 指派"}, // assigned via RARP
    {385, "透過 SLP 指派"}, // assigned via SLP
    {386, "透過 EPSON ENPC 指派"}, // assigned via EPSON ENPC
    {387, "透過虛擬印表機 _ADM 指派"}, // assigned via virtual _ADM printer
    {388, "透過 HTTP 指派"}, // assigned via HTTP
    {389, "透過 Zebra 指派"}, // assigned via Zebra
    {390, "IPv6 路由表"}, // IPv6 routing table
    {391, "通訊協定"}, // Protocol
    {392, "傳送者"}, // Sender
    {393, "大小"}, // Size
    {394, "[KB]"}, // [Kbyte]
    {395, "頁數"}, // Pages
    {396, "建立時間"}, // Creation time
    {397, "持續時間"}, // Duration
    {398, "[秒]"}, // [seconds]
    {399, "等待中"}, // pending
    {400, "處理中"}, // processing
    {401, "處理已停止"}, // processing stopped
    {402, "已中止"}, // aborted
    {403, "已完成"}, // completed
    {404, "[位元組]"}, // [byte]
    {405, "APOP 登入失敗"}, // APOP login failed
    {406, "建立 APOP MD5 總和檢查碼失敗"}, // APOP build MD5 xsum failed
    {407, "TCP 連線已關閉"}, // TCP connection closed
    {408, "已聯絡伺服器"}, // Server contacted
    {409, "TCP 連線已建立"}, // TCP connect done
    {410, "TCP 連線失敗"}, // TCP connect failed
    {411, "傳送郵件 DATA 命令失敗"}, // Send email DATA command failed
    {412, "DEL 命令失敗"}, // DEL command failed
    {413, "DNS 完成"}, // DNS done
    {414, "DNS 要求失敗"}, // DNS request failed
    {415, "初始化"}, // init
    {416, "LIST 命令失敗"}, // LIST command failed
    {417, "登入成功"}, // Login done
    {418, "登入失敗"}, // Login failed
    {419, "記憶體錯誤"}, // Memory fault
    {420, "傳送 FROM 失敗"}, // Send FROM failed
    {421, "SMTP 驗證失敗"}, // SMTP Authentication failed
    {422, "沒有錯誤"}, // No error
    {423, "接收 POP 郵件失敗"}, // POP emails failed
    {424, "密碼錯誤"}, // Password failed
    {425, "RCPT 命令失敗"}, // RCPT command failed
    {426, "RETR 命令失敗"}, // RETR command failed
    {427, "解析郵件失敗"}, // Scan email failed
    {428, "傳送郵件失敗"}, // Send email failed
    {429, "取得 STAT 失敗"}, // Get STAT failed
    {430, "解析 STAT 失敗"}, // Scan STAT failed
    {431, "USER 命令失敗"}, // USER command failed
    {432, "運作中"}, // Working
    {433, "未知"}, // Unknown
    {434, "POP3 狀態"}, // POP3 status
    {435, "已接收郵件"}, // Mails fetched
    {436, "上次 POP3 錯誤"}, // Last POP3 error
    {437, "POP3 SSL/TLS 資訊"}, // POP3 SSL/TLS information
    {438, "下次檢查郵件的剩餘時間"}, // Next check for mails in
    {439, "秒"}, // seconds
    {440, "未啟用"}, // not active
    {441, "SMTP 狀態"}, // SMTP status
    {442, "已傳送郵件"}, // Mails sent
    {443, "上次 SMTP 錯誤"}, // Last SMTP error
    {444, "SMTP SSL/TLS 資訊"}, // SMTP SSL /TLS information
    {445, "未協商"}, // not negotiated
    {446, "已協商"}, // negotiated
    {447, "流量控制"}, // Flow control
    {448, "無連結"}, // No Link
    {449, "協商中"}, // Negotiating
    {453, "電話"}, // Phone
    {454, "傳真"}, // Fax
    {457, "技術支援"}, // Support
    {458, "ORV 首頁"}, // ORV Homepage
    {459, "開"}, // ON
    {460, "關"}, // OFF
    {461, "狀態頁"}, // Status Page
    {462, "一般狀態"}, // General Status
    {463, "雙向"}, // Bidirectional
    {464, "單向"}, // Unidirectional
    {465, "印表機頁數計數器"}, // Printer page counter
    {466, "未啟用"}, // Not active
};
// clang-format on

} // namespace

constinit const TextColumn TEXTS_ZH = text_column(ZH_ENTRIES, TextCoverage::Partial);
