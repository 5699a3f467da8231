// The Simplified Chinese texts. One line per text id, the English original in the comment.
// A missing id shows the English text (ids 148, 321 and 335 and the contact entries are
// English only). Keep every %s, %d and %ld, in the same order, and every HTML entity.
#include "core/text_table.h"

namespace {

// clang-format off
constexpr TextEntry CN_ENTRIES[] = {
    {0, "通用名称"}, // Common name
    {1, "组织名称"}, // Organization name
    {2, "组织单位"}, // Organizational unit
    {3, "城市"}, // Locality name
    {4, "省/州"}, // State name
    {5, "国家"}, // Country name
    {6, "域组件"}, // Domain Component(s)
    {7, "SAN (多域名)"}, // SAN (Multi-Domain)
    {8, "序列号"}, // Serial
    {9, "使用者密钥标识符"}, // Subject Key ID
    {10, "电子邮件地址"}, // E-mail address
    {11, "颁发日期"}, // Issued on
    {12, "到期日期"}, // Expires on
    {13, "证书文件"}, // Certificate file
    {14, "SHA1 指纹"}, // SHA1 fingerprint
    {15, "SHA2 指纹"}, // SHA2 fingerprint
    {16, "未经授权！"}, // Unauthorized!
    {17, "打印服务器"}, // Print Server
    {18, "请选择您的语言"}, // Please choose your language
    {20, "主页"}, // Homepage
    {21, "欧洲、中东和非洲"}, // Europe, Middle East and Africa
    {22, "电子邮件："}, // Email:
    {23, "网址："}, // Web:
    {24, "美国、加拿大和南美洲"}, // United States, Canada and South America
    {25, "日本和亚洲"}, // Japan and Asia
    {26, "请联系您购买产品的当地经销商。"}, // Please contact the local dealer where you purchased the product.
    {30, "电话："}, // Phone:
    {31, "传真："}, // Fax:
    {32, "技术支持："}, // Support:
    {33, "免费延长保修："}, // Free Guarantee Extension:
    {34, "支持联系方式和信息："}, // Support Contacts &amp; Information:
    {35, "销售联系方式和信息："}, // Sales Contacts &amp; Information:
    {36, "正常"}, // OK
    {37, "其他错误"}, // Miscellaneous error
    {38, "需要维修"}, // Service call
    {39, "纸张不足"}, // Paper low
    {40, "未选中"}, // No select
    {41, "引擎错误"}, // Engine error
    {42, "纸盒未就绪"}, // Cassette not ready
    {43, "碳粉已用完"}, // Toner empty
    {44, "卡纸"}, // Paper jam
    {45, "缺纸"}, // Paper empty
    {46, "盖板打开"}, // Cover open
    {47, "碳粉不足"}, // Toner low
    {48, "正在预热"}, // Warming up
    {49, "脱机"}, // Offline
    {50, "打印服务器主页"}, // Print server homepage
    {51, "常规"}, // General
    {52, "首页"}, // Home
    {53, "打印机"}, // Printer
    {54, "手册"}, // Manuals
    {55, "开源软件"}, // Open Source
    {56, "状态"}, // Status
    {57, "无线"}, // Wireless
    {58, "打印机端口"}, // Printer Port
    {59, "邮件"}, // Mail
    {60, "作业历史记录"}, // Job History
    {61, "配置"}, // Configuration
    {62, "TCP/IP"}, // TCP/IP
    {63, "IPv6"}, // IPv6
    {64, "DNS"}, // DNS
    {65, "时间"}, // Time
    {66, "通知"}, // Notification
    {67, "保护"}, // Protection
    {68, "逻辑打印机"}, // Logical Printers
    {69, "证书"}, // Certificates
    {70, "LRS"}, // LRS
    {71, "操作"}, // Actions
    {72, "重新启动"}, // Restart
    {73, "默认设置"}, // Default Settings
    {74, "标准固件更新"}, // Standard Firmware Update
    {75, "下载区"}, // Download Area
    {76, "打印服务器以太网适配器和 Bravill 打印机的所有手册均可在打印机随附的光盘中或在 Bravill 的主要网站上在线获取。"}, // All manuals for both the print server ethernet adapters and the Bravill printers are held either on the CD provided with your printer or on-line at Bravill's main web sites.
    {77, "请在打印服务器的<a href=\"%s\" target=\"_blank\">主页</a>上点击您所在地区的相关支持链接。"}, // Please click on the relevant support link on the print server's <a href="%s" target="_blank">homepage</a> for your region.
    {79, "打印服务器默认名称"}, // Default print server name
    {80, "硬件地址"}, // Hardware address
    {81, "序列号"}, // Serial number
    {82, "打印服务器型号"}, // Print server model
    {83, "描述"}, // Description
    {84, "系统版本"}, // System version
    {85, "软件版本"}, // Software version
    {86, "硬件版本"}, // Hardware version
    {87, "网络"}, // Network
    {88, "日期和时间"}, // Date and time
    {89, "连接状态"}, // Connection Status
    {90, "当前网络名称"}, // Current network name
    {91, "P2P 地址"}, // P2P address
    {92, "UUID"}, // UUID
    {93, "信号强度"}, // Level
    {94, "噪声"}, // Noise
    {95, "Wi-Fi 保护设置 (WPS)"}, // Wi-Fi Protected Setup (WPS)
    {96, "制造商"}, // Manufacturer
    {97, "正在扫描 Wi-Fi，已找到 %d 个网络。请等待 %d 秒..."}, // Wifi scan in progress, found %d network(s).  Please wait %ds ...
    {98, "网络列表"}, // Network List
    {99, "编号"}, // No.
    {100, "网络名称 (SSID)"}, // Network name (SSID)
    {101, "加密"}, // Encryption
    {102, "模式 [信道/频率]"}, // Mode [Channel/Freq]
    {103, "未知"}, // unknown
    {104, "打印机型号"}, // Printer model
    {105, "打印机端口"}, // Printer port
    {106, "碳粉/墨水不足"}, // Toner/Ink low
    {107, "碳粉/墨水已用完"}, // Toner/Ink empty
    {108, "碳粉盒"}, // Toner cartridge
    {109, "需要干预"}, // Intervention needed
    {110, "手动进纸"}, // Manual feed
    {111, "打印机仿真"}, // Printer emulation
    {112, "打印机内存"}, // Printer memory
    {113, "打印机固件"}, // Printer firmware
    {114, "引擎版本"}, // Engine Version
    {115, "资产编号"}, // Asset Number
    {116, "引擎版本"}, // Engine version
    {117, "打印机计数器"}, // Printer counter
    {118, "%ld 页"}, // %ld pages
    {119, "%ld 行"}, // %ld lines
    {120, "打印机显示屏"}, // Printer display
    {121, "进纸盒信息"}, // In Tray Info
    {122, "进纸盒状态"}, // In Tray Status
    {123, "出纸盒信息"}, // Out Tray Info
    {124, "纸张信息"}, // Paper Info
    {125, "黑色碳粉"}, // Black Toner
    {126, "废碳粉"}, // Waste Toner
    {127, "介质类型"}, // Media Types
    {128, "IPv6 地址"}, // IPv6 addresses
    {129, "状态页模式"}, // Status page mode
    {130, "经销商"}, // Dealer
    {131, "打印服务器语言"}, // Print server language
    {132, "以太网设置"}, // Ethernet settings
    {133, "自动"}, // Auto
    {134, "10BaseT 半双工"}, // 10BaseT HALF
    {135, "10BaseT 全双工"}, // 10BaseT FULL
    {136, "100BaseFX 半双工"}, // 100BaseFX HALF
    {137, "100BaseTX/FX 半双工"}, // 100BaseTX/FX HALF
    {138, "100BaseTX 半双工"}, // 100BaseTX HALF
    {139, "100BaseFX 全双工"}, // 100BaseFX FULL
    {140, "100BaseTX/FX 全双工"}, // 100BaseTX/FX FULL
    {141, "100BaseTX 全双工"}, // 100BaseTX FULL
    {142, "1000BaseT/SX 全双工"}, // 1000BaseT/SX FULL
    {143, "1000BaseT/SX 半双工"}, // 1000BaseT/SX HALF
    {144, "兼容 HP JetAdmin"}, // HP JetAdmin compatible
    {145, "HP 打印机主页"}, // HP printer homepage
    {146, "支持 EPSON Status Monitor"}, // EPSON Status Monitor support
    {147, "作业接收超时 (秒)"}, // Job reception timeout (seconds)
    {149, "1284.4 / MLC"}, // 1284.4 / MLC
    {150, "通过打印机面板配置"}, // Configuration via printer panel
    {151, "PJL"}, // PJL
    {152, "ECP 模式"}, // ECP mode
    {153, "端口模式"}, // Port mode
    {154, "IP 地址"}, // IP address
    {155, "子网掩码"}, // Subnet mask
    {156, "网关"}, // Gateway
    {157, "主机名"}, // Host name
    {158, "位置"}, // Location
    {159, "联系人"}, // Contact person
    {160, "DHCP"}, // DHCP
    {161, "BOOTP"}, // BOOTP
    {162, "ZeroConf"}, // ZeroConf
    {163, "将组播路由器用作网关"}, // Multicast router as gateway
    {164, "IPv6 地址"}, // IPv6 address
    {165, "路由器"}, // Router
    {166, "前缀长度"}, // Prefix length
    {167, "自动配置"}, // Automatic configuration
    {168, "SAD 条目"}, // SAD entries
    {169, "SPD 条目"}, // SPD entries
    {170, "Racoon 日志文件"}, // Racoon log file
    {171, "使用已配置的规则"}, // Use configured rules
    {172, "使用配置文件"}, // Use configuration files
    {173, "测试模式"}, // Test mode
    {174, "编辑规则"}, // Edit rules
    {175, "加载文件"}, // Load files
    {176, "全部允许"}, // Allow all
    {177, "全部丢弃"}, // Drop all
    {178, "要求 IPsec"}, // Require IPsec
    {179, "规则"}, // Rules
    {180, "IPsec 例外"}, // IPsec exceptions
    {181, "IPsec 规则"}, // IPsec rules
    {182, "规则"}, // Rule
    {183, "地址过滤器"}, // Address filter
    {184, "服务过滤器"}, // Service filter
    {185, "操作"}, // Action
    {186, "安全关联 (SA)"}, // Security association (SA)
    {187, "默认规则"}, // Default rule
    {188, "编辑地址模板"}, // Edit address templates
    {189, "编辑服务模板"}, // Edit service templates
    {190, "编辑 SA 模板"}, // Edit SA templates
    {191, "地址模板"}, // Address Templates
    {192, "名称"}, // Name
    {193, "远程 (IPv4)"}, // Remote (IPv4)
    {194, "本地 (IPv6)"}, // Local (IPv6)
    {195, "远程 (IPv6)"}, // Remote (IPv6)
    {196, "服务模板"}, // Service Templates
    {197, "预共享密钥"}, // Pre-Shared Key
    {198, "SA 模板"}, // SA Templates
    {199, "认证类型"}, // Authentication type
    {200, "验证证书"}, // Verify certificate
    {201, "编辑 IKE 模板"}, // Edit IKE templates
    {202, "传输模式"}, // Transport mode
    {203, "隧道模式"}, // Tunnel mode
    {204, "IKE 模板"}, // IKE Templates
    {205, "第 1 阶段"}, // Phase1
    {206, "第 2 阶段"}, // Phase2
    {207, "协商"}, // Negotiation
    {208, "封装类型"}, // Encapsulation type
    {209, "Diffie-Hellman 组"}, // Diffie-Hellman group
    {210, "加密算法"}, // Encryption algorithm
    {211, "哈希算法"}, // Hash algorithm
    {212, "认证算法"}, // Authentication algorithm
    {213, "IKE SA 生存期"}, // IKE SA lifetime
    {214, "秒"}, // sec
    {215, "使用 AH 协议"}, // With AH protocol
    {216, "IPsec SA 生存期"}, // IPsec SA lifetime
    {217, "Setkey 配置文件"}, // Setkey configuration file
    {218, "Racoon 配置文件"}, // Racoon configuration file
    {219, "预共享密钥文件"}, // Pre-Shared Key file
    {220, "删除"}, // Delete
    {221, "加载"}, // Load
    {222, "取消"}, // Cancel
    {223, "加载配置文件"}, // Load Configuration Files
    {224, "Bonjour 名称"}, // Bonjour name
    {225, "颁发给"}, // Issued to
    {226, "颁发者"}, // Issued by
    {227, "有效期"}, // Validity
    {228, "RSA 密钥长度"}, // RSA key length
    {229, "指纹"}, // Fingerprints
    {230, "密码"}, // Password
    {231, "通用名称"}, // Common Name
    {232, "哈希"}, // Hash
    {233, "EAP 认证"}, // EAP authentication
    {234, "所有者"}, // Owner
    {235, "颁发者"}, // Issuer
    {236, "显示"}, // Show
    {237, "保存认证设置"}, // Save authentication settings
    {238, "CA 证书"}, // CA certificates
    {239, "CA 证书"}, // CA certificate
    {240, "返回"}, // Back
    {241, "CA 证书文件 (Base64)"}, // CA certificate file (Base 64)
    {242, "加载 CA 证书"}, // Load CA certificate
    {243, "可安装的 CA 证书的最大数量"}, // Maximal number of CA certificates installed
    {244, "认证"}, // Authentication
    {245, "用户名"}, // User name
    {246, "PEAP/EAP-FAST 选项"}, // PEAP/EAP-FAST options
    {247, "内部认证"}, // Inner Authentication
    {248, "匿名名称"}, // Anonymous name
    {249, "用于 EAP 的未加密部分"}, // for unencrypted part of EAP
    {250, "WPA 附加项"}, // WPA add-on
    {251, "可选"}, // optional
    {252, "模式"}, // Mode
    {253, "网络名称"}, // Network name
    {254, "开放系统"}, // Open System
    {255, "共享密钥"}, // Shared Key
    {256, "使用的 WEP 密钥"}, // WEP key used
    {257, "字母数字"}, // alphanumeric
    {258, "十六进制"}, // hexadecimal
    {259, "密钥输入格式"}, // Enter keys as
    {260, "WEP 密钥"}, // WEP key
    {261, "保存"}, // Save
    {262, "域名"}, // Domain name
    {263, "首选 DNS 服务器"}, // Primary DNS server
    {264, "备用 DNS 服务器"}, // Secondary DNS server
    {265, "SMTP"}, // SMTP
    {266, "服务器名称"}, // Server name
    {267, "服务器端口"}, // Server port
    {268, "发件人名称"}, // Sender name
    {269, "签名"}, // Signature
    {270, "SMTP 认证 (登录)"}, // SMTP Authentication (login)
    {271, "使用 POP3 设置"}, // Use POP3 settings
    {272, "POP3"}, // POP3
    {273, "安全"}, // Security
    {274, "关闭"}, // off
    {275, "删除已读邮件"}, // Delete read messages
    {276, "检查邮件间隔"}, // Check mail every
    {277, "分钟"}, // minute(s)
    {278, "忽略超过以下大小的邮件"}, // Ignore mail exceeding
    {279, "立即检查邮件"}, // Check mail now
    {280, "SNTP"}, // SNTP
    {281, "时间服务器"}, // Time server
    {282, "时区"}, // Time zone
    {283, "电子邮件通知"}, // Email Notification
    {284, "SNMP 陷阱通知"}, // SNMP Trap Notification
    {285, "作业历史记录"}, // Job history
    {286, "时间间隔 (小时)"}, // time interval(h)
    {287, "作业"}, // jobs
    {288, "页数间隔"}, // page interval
    {289, "页数计数器"}, // Page counter
    {290, "时间间隔 (小时)"}, // time interval (h)
    {291, "收件人"}, // Recipient
    {292, "启用电子邮件"}, // Email active
    {293, "邮件收件人"}, // Mail recipient
    {294, "记账"}, // Accounting
    {295, "通知事项"}, // Notification for
    {296, "打印机错误"}, // Printer errors
    {297, "陷阱团体名"}, // Trap community
    {298, "认证陷阱"}, // Authentication traps
    {299, "打印机陷阱"}, // Printer traps
    {300, "访问控制"}, // Access control
    {301, "IP 发送方"}, // IP sender
    {302, "HTTP"}, // HTTP
    {303, "逻辑打印机"}, // Logical Printer
    {304, "作业开始"}, // Job start
    {305, "作业结束"}, // Job end
    {306, "查找"}, // Search
    {307, "替换"}, // Replace
    {308, "十六进制转储模式"}, // Hex dump mode
    {309, "标题页模式"}, // Banner page mode
    {310, "CR + LF"}, // CR + LF
    {311, "TCP/IP 端口"}, // TCP/IP port
    {312, "标题页"}, // Banner page
    {313, "二进制 PostScript"}, // Binary PostScript
    {314, "ASCII/PostScript"}, // ASCII/PostScript
    {315, "AES 解密密钥"}, // AES decryption key
    {316, "AES 类型"}, // AES type
    {317, "ISPP 端口"}, // ISPP port
    {318, "逻辑打印机"}, // Logical printer
    {319, "启用安装密钥"}, // Enable installation key
    {320, "允许主机更改密钥"}, // Allow host change of key
    {322, "带宽"}, // Bandwidth
    {323, "TP AutoConnect"}, // TP AutoConnect
    {324, "类别"}, // Class
    {325, "驱动程序"}, // Driver
    {326, "重新启动打印服务器"}, // Restarts the print server
    {327, "重新启动打印服务器"}, // Restart Print Server
    {328, "将所有参数恢复为默认设置"}, // Resets all parameters to default settings
    {329, "默认设置"}, // Default settings
    {330, "动态固件更新"}, // Dynamic Firmware Update
    {331, "文件打印"}, // File Printing
    {332, "参数下载"}, // Parameter Download
    {333, "打印服务器正在重新启动。"}, // Print server is restarting.
    {334, "开始验证更新文件。请稍候..."}, // Verifying update file starting. Please wait...
    {336, "固件文件"}, // Firmware file
    {337, "下载"}, // Download
    {338, "打印文件"}, // Print file
    {339, "打印"}, // Print
    {340, "参数文件"}, // Parameter file
    {341, "更新 URL"}, // Update URL
    {342, "使用代理服务器"}, // Use proxy server
    {343, "代理服务器"}, // Proxy server
    {344, "打印服务器参数将被重置。"}, // Print server parameters will be reset.
    {345, "打印服务器证书"}, // Print server certificate
    {346, "正在创建自签名证书 (已用 %d 秒)"}, // The creation of the self-signed certificate is in progress (since %d seconds)
    {347, "自签名证书已成功安装"}, // The self-signed certificate has been installed successfully
    {348, "正在创建证书请求 (已用 %d 秒)"}, // The creation of the certificate request is in progress (since %d seconds)
    {349, "证书请求已成功创建"}, // The certificate request has been created successfully
    {350, "证书已成功安装"}, // The certificate has been installed successfully
    {351, "请复制该请求并将其保存到文本文件中。"}, // Please use copy and paste and save the request in a text file.
    {352, "至少有一个参数无效"}, // At least one of the parameters is invalid
    {353, "已在创建自签名证书"}, // The creation of a self-signed certificate is already in progress
    {354, "已在创建证书请求"}, // The creation of a certificate request is already in progress
    {355, "证书与证书请求不匹配"}, // The certificate and the certificate request do not match
    {356, "yyyy-mm-dd"}, // yyyy-mm-dd
    {357, "快"}, // fast
    {358, "默认"}, // default
    {359, "慢"}, // slow
    {360, "创建自签名证书"}, // Create self-signed certificate
    {361, "创建证书请求"}, // Create certificate request
    {362, "加载证书 (PKCS12 格式)"}, // Load certificate (pkcs12 format)
    {363, "删除证书"}, // Delete certificate
    {364, "加载证书"}, // Load certificate
    {365, "加载 PKCS12"}, // Load PKCS12
    {366, "下载错误："}, // Download error:
    {367, "打印失败。"}, // Printing failed.
    {368, "文件已打印。"}, // File has been printed.
    {369, "参数文件无效。"}, // Invalid parameter file.
    {370, "没有需要更改的内容。"}, // Nothing to be changed.
    {371, "密码无效！"}, // Invalid password!
    {372, "未找到！"}, // Not found!
    {373, "在此服务器上未找到。"}, // has not been found on this server.
    {374, "重新加载页面"}, // Reload Page
    {375, "清除历史记录"}, // Clean up history
    {376, "继续"}, // Continue
    {377, "通过 SNMP 分配"}, // assigned via SNMP
    {378, "通过 BOOTP 分配"}, // assigned via BOOTP
    {379, "通过 DHCP 分配"}, // assigned via DHCP
    {380, "通过 ARP/PING 分配"}, // assigned via ARP/PING
    {381, "通过打印机面板分配"}, // assigned via printer panel
    {382, "通过 ZeroConf 分配"}, // assigned via ZeroConf
    {383, "通过参数文件分配"}, // assigned via parameters file
    {384, "通过 RARP 分配"}, // assigned via RARP
    {385, "通过 SLP 分配"}, // assigned via SLP
    {386, "通过 EPSON ENPC 分配"}, // assigned via EPSON ENPC
    {387, "通过虚拟打印机 _ADM 分配"}, // assigned via virtual _ADM printer
    {388, "通过 HTTP 分配"}, // assigned via HTTP
    {389, "通过 Zebra 分配"}, // assigned via Zebra
    {390, "IPv6 路由表"}, // IPv6 routing table
    {391, "协议"}, // Protocol
    {392, "发送方"}, // Sender
    {393, "大小"}, // Size
    {394, "[KB]"}, // [Kbyte]
    {395, "页数"}, // Pages
    {396, "创建时间"}, // Creation time
    {397, "持续时间"}, // Duration
    {398, "[秒]"}, // [seconds]
    {399, "等待中"}, // pending
    {400, "处理中"}, // processing
    {401, "处理已停止"}, // processing stopped
    {402, "已中止"}, // aborted
    {403, "已完成"}, // completed
    {404, "[字节]"}, // [byte]
    {405, "APOP 登录失败"}, // APOP login failed
    {406, "生成 APOP MD5 校验和失败"}, // APOP build MD5 xsum failed
    {407, "TCP 连接已关闭"}, // TCP connection closed
    {408, "已联系服务器"}, // Server contacted
    {409, "TCP 连接已建立"}, // TCP connect done
    {410, "TCP 连接失败"}, // TCP connect failed
    {411, "发送邮件 DATA 命令失败"}, // Send email DATA command failed
    {412, "DEL 命令失败"}, // DEL command failed
    {413, "DNS 完成"}, // DNS done
    {414, "DNS 请求失败"}, // DNS request failed
    {415, "初始化"}, // init
    {416, "LIST 命令失败"}, // LIST command failed
    {417, "登录成功"}, // Login done
    {418, "登录失败"}, // Login failed
    {419, "内存错误"}, // Memory fault
    {420, "发送 FROM 失败"}, // Send FROM failed
    {421, "SMTP 认证失败"}, // SMTP Authentication failed
    {422, "无错误"}, // No error
    {423, "接收 POP 邮件失败"}, // POP emails failed
    {424, "密码错误"}, // Password failed
    {425, "RCPT 命令失败"}, // RCPT command failed
    {426, "RETR 命令失败"}, // RETR command failed
    {427, "解析邮件失败"}, // Scan email failed
    {428, "发送邮件失败"}, // Send email failed
    {429, "获取 STAT 失败"}, // Get STAT failed
    {430, "解析 STAT 失败"}, // Scan STAT failed
    {431, "USER 命令失败"}, // USER command failed
    {432, "正在工作"}, // Working
    {433, "未知"}, // Unknown
    {434, "POP3 状态"}, // POP3 status
    {435, "已接收邮件"}, // Mails fetched
    {436, "上次 POP3 错误"}, // Last POP3 error
    {437, "POP3 SSL/TLS 信息"}, // POP3 SSL/TLS information
    {438, "下次检查邮件的剩余时间"}, // Next check for mails in
    {439, "秒"}, // seconds
    {440, "未启用"}, // not active
    {441, "SMTP 状态"}, // SMTP status
    {442, "已发送邮件"}, // Mails sent
    {443, "上次 SMTP 错误"}, // Last SMTP error
    {444, "SMTP SSL/TLS 信息"}, // SMTP SSL /TLS information
    {445, "未协商"}, // not negotiated
    {446, "已协商"}, // negotiated
    {447, "流量控制"}, // Flow control
    {448, "无链路"}, // No Link
    {449, "正在协商"}, // Negotiating
    {453, "电话"}, // Phone
    {454, "传真"}, // Fax
    {457, "技术支持"}, // Support
    {458, "ORV 主页"}, // ORV Homepage
    {459, "开"}, // ON
    {460, "关"}, // OFF
    {461, "状态页"}, // Status Page
    {462, "常规状态"}, // General Status
    {463, "双向"}, // Bidirectional
    {464, "单向"}, // Unidirectional
    {465, "打印机页数计数器"}, // Printer page counter
    {466, "未启用"}, // Not active
};
// clang-format on

} // namespace

constinit const TextColumn TEXTS_CN = text_column(CN_ENTRIES, TextCoverage::Partial);
