// The Japanese texts. One line per text id, the English original in the comment.
// A missing id shows the English text (ids 148, 321 and 335 and the contact entries are
// English only). Keep every %s, %d and %ld, in the same order, and every HTML entity.
#include "core/text_table.h"

namespace {

// clang-format off
constexpr TextEntry JP_ENTRIES[] = {
    {0, "コモンネーム"}, // Common name
    {1, "組織名"}, // Organization name
    {2, "部署名"}, // Organizational unit
    {3, "市区町村名"}, // Locality name
    {4, "都道府県名"}, // State name
    {5, "国名"}, // Country name
    {6, "ドメインコンポーネント"}, // Domain Component(s)
    {7, "SAN (マルチドメイン)"}, // SAN (Multi-Domain)
    {8, "シリアル番号"}, // Serial
    {9, "サブジェクト鍵識別子"}, // Subject Key ID
    {10, "メールアドレス"}, // E-mail address
    {11, "発行日"}, // Issued on
    {12, "有効期限"}, // Expires on
    {13, "証明書ファイル"}, // Certificate file
    {14, "SHA1 フィンガープリント"}, // SHA1 fingerprint
    {15, "SHA2 フィンガープリント"}, // SHA2 fingerprint
    {16, "権限がありません！"}, // Unauthorized!
    {17, "プリントサーバー"}, // Print Server
    {18, "言語を選択してください"}, // Please choose your language
    {20, "ホームページ"}, // Homepage
    {21, "ヨーロッパ・中東・アフリカ"}, // Europe, Middle East and Africa
    {22, "メール："}, // Email:
    {23, "Web:"}, // Web:
    {24, "米国・カナダ・南米"}, // United States, Canada and South America
    {25, "日本・アジア"}, // Japan and Asia
    {26, "製品をお買い求めの販売店にお問い合わせください。"}, // Please contact the local dealer where you purchased the product.
    {30, "電話："}, // Phone:
    {31, "FAX:"}, // Fax:
    {32, "サポート："}, // Support:
    {33, "無償保証延長："}, // Free Guarantee Extension:
    {34, "サポート窓口と情報："}, // Support Contacts &amp; Information:
    {35, "販売窓口と情報："}, // Sales Contacts &amp; Information:
    {36, "OK"}, // OK
    {37, "その他のエラー"}, // Miscellaneous error
    {38, "サービスコール"}, // Service call
    {39, "用紙残量少"}, // Paper low
    {40, "ノーセレクト"}, // No select
    {41, "エンジンエラー"}, // Engine error
    {42, "カセット未装着"}, // Cassette not ready
    {43, "トナー切れ"}, // Toner empty
    {44, "紙づまり"}, // Paper jam
    {45, "用紙切れ"}, // Paper empty
    {46, "カバーオープン"}, // Cover open
    {47, "トナー残量少"}, // Toner low
    {48, "ウォームアップ中"}, // Warming up
    {49, "オフライン"}, // Offline
    {50, "プリントサーバーのホームページ"}, // Print server homepage
    {51, "一般"}, // General
    {52, "ホーム"}, // Home
    {53, "プリンター"}, // Printer
    {54, "マニュアル"}, // Manuals
    {55, "オープンソース"}, // Open Source
    {56, "ステータス"}, // Status
    {57, "無線LAN"}, // Wireless
    {58, "プリンターポート"}, // Printer Port
    {59, "メール"}, // Mail
    {60, "ジョブ履歴"}, // Job History
    {61, "設定"}, // Configuration
    {62, "TCP/IP"}, // TCP/IP
    {63, "IPv6"}, // IPv6
    {64, "DNS"}, // DNS
    {65, "時刻"}, // Time
    {66, "通知"}, // Notification
    {67, "保護"}, // Protection
    {68, "論理プリンター"}, // Logical Printers
    {69, "証明書"}, // Certificates
    {70, "LRS"}, // LRS
    {71, "操作"}, // Actions
    {72, "再起動"}, // Restart
    {73, "初期設定"}, // Default Settings
    {74, "標準ファームウェア更新"}, // Standard Firmware Update
    {75, "ダウンロード"}, // Download Area
    {76, "プリントサーバーのイーサネットアダプターと Bravill プリンターのマニュアルはすべて、プリンターに付属の CD または Bravill の主要な Web サイトで提供されています。"}, // All manuals for both the print server ethernet adapters and the Bravill printers are held either on the CD provided with your printer or on-line at Bravill's main web sites.
    {77, "プリントサーバーの<a href=\"%s\" target=\"_blank\">ホームページ</a>で、お住まいの地域のサポートリンクをクリックしてください。"}, // Please click on the relevant support link on the print server's <a href="%s" target="_blank">homepage</a> for your region.
    {79, "プリントサーバーの初期名"}, // Default print server name
    {80, "ハードウェアアドレス"}, // Hardware address
    {81, "シリアル番号"}, // Serial number
    {82, "プリントサーバーのモデル"}, // Print server model
    {83, "説明"}, // Description
    {84, "システムバージョン"}, // System version
    {85, "ソフトウェアバージョン"}, // Software version
    {86, "ハードウェアバージョン"}, // Hardware version
    {87, "ネットワーク"}, // Network
    {88, "日付と時刻"}, // Date and time
    {89, "接続状態"}, // Connection Status
    {90, "現在のネットワーク名"}, // Current network name
    {91, "P2P アドレス"}, // P2P address
    {92, "UUID"}, // UUID
    {93, "レベル"}, // Level
    {94, "ノイズ"}, // Noise
    {95, "Wi-Fi Protected Setup (WPS)"}, // Wi-Fi Protected Setup (WPS)
    {96, "メーカー"}, // Manufacturer
    {97, "Wi-Fi をスキャン中です。%d 個のネットワークが見つかりました。%d 秒お待ちください..."}, // Wifi scan in progress, found %d network(s).  Please wait %ds ...
    {98, "ネットワーク一覧"}, // Network List
    {99, "番号"}, // No.
    {100, "ネットワーク名 (SSID)"}, // Network name (SSID)
    {101, "暗号化"}, // Encryption
    {102, "モード [チャネル/周波数]"}, // Mode [Channel/Freq]
    {103, "不明"}, // unknown
    {104, "プリンターのモデル"}, // Printer model
    {105, "プリンターポート"}, // Printer port
    {106, "トナー/インク残量少"}, // Toner/Ink low
    {107, "トナー/インク切れ"}, // Toner/Ink empty
    {108, "トナーカートリッジ"}, // Toner cartridge
    {109, "要対応"}, // Intervention needed
    {110, "手差し"}, // Manual feed
    {111, "プリンターエミュレーション"}, // Printer emulation
    {112, "プリンターメモリー"}, // Printer memory
    {113, "プリンターファームウェア"}, // Printer firmware
    {114, "エンジンバージョン"}, // Engine Version
    {115, "資産番号"}, // Asset Number
    {116, "エンジンバージョン"}, // Engine version
    {117, "プリンターカウンター"}, // Printer counter
    {118, "%ld ページ"}, // %ld pages
    {119, "%ld 行"}, // %ld lines
    {120, "プリンターの表示"}, // Printer display
    {121, "給紙トレイ情報"}, // In Tray Info
    {122, "給紙トレイの状態"}, // In Tray Status
    {123, "排紙トレイ情報"}, // Out Tray Info
    {124, "用紙情報"}, // Paper Info
    {125, "ブラックトナー"}, // Black Toner
    {126, "廃トナー"}, // Waste Toner
    {127, "用紙の種類"}, // Media Types
    {128, "IPv6 アドレス"}, // IPv6 addresses
    {129, "ステータスページモード"}, // Status page mode
    {130, "販売店"}, // Dealer
    {131, "プリントサーバーの言語"}, // Print server language
    {132, "イーサネット設定"}, // Ethernet settings
    {133, "自動"}, // Auto
    {134, "10BaseT 半二重"}, // 10BaseT HALF
    {135, "10BaseT 全二重"}, // 10BaseT FULL
    {136, "100BaseFX 半二重"}, // 100BaseFX HALF
    {137, "100BaseTX/FX 半二重"}, // 100BaseTX/FX HALF
    {138, "100BaseTX 半二重"}, // 100BaseTX HALF
    {139, "100BaseFX 全二重"}, // 100BaseFX FULL
    {140, "100BaseTX/FX 全二重"}, // 100BaseTX/FX FULL
    {141, "100BaseTX 全二重"}, // 100BaseTX FULL
    {142, "1000BaseT/SX 全二重"}, // 1000BaseT/SX FULL
    {143, "1000BaseT/SX 半二重"}, // 1000BaseT/SX HALF
    {144, "HP JetAdmin 互換"}, // HP JetAdmin compatible
    {145, "HP プリンターのホームページ"}, // HP printer homepage
    {146, "EPSON ステータスモニター対応"}, // EPSON Status Monitor support
    {147, "ジョブ受信タイムアウト (秒)"}, // Job reception timeout (seconds)
    {149, "1284.4 / MLC"}, // 1284.4 / MLC
    {150, "プリンターの操作パネルによる設定"}, // Configuration via printer panel
    {151, "PJL"}, // PJL
    {152, "ECP モード"}, // ECP mode
    {153, "ポートモード"}, // Port mode
    {154, "IP アドレス"}, // IP address
    {155, "サブネットマスク"}, // Subnet mask
    {156, "ゲートウェイ"}, // Gateway
    {157, "ホスト名"}, // Host name
    {158, "設置場所"}, // Location
    {159, "管理者"}, // Contact person
    {160, "DHCP"}, // DHCP
    {161, "BOOTP"}, // BOOTP
    {162, "ZeroConf"}, // ZeroConf
    {163, "マルチキャストルーターをゲートウェイとして使用"}, // Multicast router as gateway
    {164, "IPv6 アドレス"}, // IPv6 address
    {165, "ルーター"}, // Router
    {166, "プレフィックス長"}, // Prefix length
    {167, "自動設定"}, // Automatic configuration
    {168, "SAD エントリー"}, // SAD entries
    {169, "SPD エントリー"}, // SPD entries
    {170, "Racoon ログファイル"}, // Racoon log file
    {171, "設定済みのルールを使用"}, // Use configured rules
    {172, "設定ファイルを使用"}, // Use configuration files
    {173, "テストモード"}, // Test mode
    {174, "ルールの編集"}, // Edit rules
    {175, "ファイルの読み込み"}, // Load files
    {176, "すべて許可"}, // Allow all
    {177, "すべて破棄"}, // Drop all
    {178, "IPsec 必須"}, // Require IPsec
    {179, "ルール"}, // Rules
    {180, "IPsec の例外"}, // IPsec exceptions
    {181, "IPsec ルール"}, // IPsec rules
    {182, "ルール"}, // Rule
    {183, "アドレスフィルター"}, // Address filter
    {184, "サービスフィルター"}, // Service filter
    {185, "動作"}, // Action
    {186, "セキュリティアソシエーション (SA)"}, // Security association (SA)
    {187, "デフォルトルール"}, // Default rule
    {188, "アドレステンプレートの編集"}, // Edit address templates
    {189, "サービステンプレートの編集"}, // Edit service templates
    {190, "SA テンプレートの編集"}, // Edit SA templates
    {191, "アドレステンプレート"}, // Address Templates
    {192, "名前"}, // Name
    {193, "リモート (IPv4)"}, // Remote (IPv4)
    {194, "ローカル (IPv6)"}, // Local (IPv6)
    {195, "リモート (IPv6)"}, // Remote (IPv6)
    {196, "サービステンプレート"}, // Service Templates
    {197, "事前共有鍵"}, // Pre-Shared Key
    {198, "SA テンプレート"}, // SA Templates
    {199, "認証方式"}, // Authentication type
    {200, "証明書の検証"}, // Verify certificate
    {201, "IKE テンプレートの編集"}, // Edit IKE templates
    {202, "トランスポートモード"}, // Transport mode
    {203, "トンネルモード"}, // Tunnel mode
    {204, "IKE テンプレート"}, // IKE Templates
    {205, "フェーズ1"}, // Phase1
    {206, "フェーズ2"}, // Phase2
    {207, "ネゴシエーション"}, // Negotiation
    {208, "カプセル化方式"}, // Encapsulation type
    {209, "Diffie-Hellman グループ"}, // Diffie-Hellman group
    {210, "暗号化アルゴリズム"}, // Encryption algorithm
    {211, "ハッシュアルゴリズム"}, // Hash algorithm
    {212, "認証アルゴリズム"}, // Authentication algorithm
    {213, "IKE SA の有効期間"}, // IKE SA lifetime
    {214, "秒"}, // sec
    {215, "AH プロトコルを使用"}, // With AH protocol
    {216, "IPsec SA の有効期間"}, // IPsec SA lifetime
    {217, "Setkey 設定ファイル"}, // Setkey configuration file
    {218, "Racoon 設定ファイル"}, // Racoon configuration file
    {219, "事前共有鍵ファイル"}, // Pre-Shared Key file
    {220, "削除"}, // Delete
    {221, "読み込み"}, // Load
    {222, "キャンセル"}, // Cancel
    {223, "設定ファイルの読み込み"}, // Load Configuration Files
    {224, "Bonjour 名"}, // Bonjour name
    {225, "発行先"}, // Issued to
    {226, "発行者"}, // Issued by
    {227, "有効期間"}, // Validity
    {228, "RSA 鍵長"}, // RSA key length
    {229, "フィンガープリント"}, // Fingerprints
    {230, "パスワード"}, // Password
    {231, "コモンネーム"}, // Common Name
    {232, "ハッシュ"}, // Hash
    {233, "EAP 認証"}, // EAP authentication
    {234, "所有者"}, // Owner
    {235, "発行者"}, // Issuer
    {236, "表示"}, // Show
    {237, "認証設定を保存"}, // Save authentication settings
    {238, "CA 証明書"}, // CA certificates
    {239, "CA 証明書"}, // CA certificate
    {240, "戻る"}, // Back
    {241, "CA 証明書ファイル (Base64)"}, // CA certificate file (Base 64)
    {242, "CA 証明書の読み込み"}, // Load CA certificate
    {243, "インストールできる CA 証明書の最大数"}, // Maximal number of CA certificates installed
    {244, "認証"}, // Authentication
    {245, "ユーザー名"}, // User name
    {246, "PEAP/EAP-FAST オプション"}, // PEAP/EAP-FAST options
    {247, "内部認証"}, // Inner Authentication
    {248, "匿名名"}, // Anonymous name
    {249, "EAP の暗号化されない部分に使用"}, // for unencrypted part of EAP
    {250, "WPA アドオン"}, // WPA add-on
    {251, "オプション"}, // optional
    {252, "モード"}, // Mode
    {253, "ネットワーク名"}, // Network name
    {254, "オープンシステム"}, // Open System
    {255, "共有キー"}, // Shared Key
    {256, "使用する WEP キー"}, // WEP key used
    {257, "英数字"}, // alphanumeric
    {258, "16進数"}, // hexadecimal
    {259, "キーの入力形式"}, // Enter keys as
    {260, "WEP キー"}, // WEP key
    {261, "保存"}, // Save
    {262, "ドメイン名"}, // Domain name
    {263, "プライマリ DNS サーバー"}, // Primary DNS server
    {264, "セカンダリ DNS サーバー"}, // Secondary DNS server
    {265, "SMTP"}, // SMTP
    {266, "サーバー名"}, // Server name
    {267, "サーバーポート"}, // Server port
    {268, "送信者名"}, // Sender name
    {269, "署名"}, // Signature
    {270, "SMTP 認証 (ログイン)"}, // SMTP Authentication (login)
    {271, "POP3 の設定を使用"}, // Use POP3 settings
    {272, "POP3"}, // POP3
    {273, "セキュリティ"}, // Security
    {274, "オフ"}, // off
    {275, "既読メッセージを削除"}, // Delete read messages
    {276, "メールの確認間隔"}, // Check mail every
    {277, "分"}, // minute(s)
    {278, "次のサイズを超えるメールを無視"}, // Ignore mail exceeding
    {279, "今すぐメールを確認"}, // Check mail now
    {280, "SNTP"}, // SNTP
    {281, "タイムサーバー"}, // Time server
    {282, "タイムゾーン"}, // Time zone
    {283, "メール通知"}, // Email Notification
    {284, "SNMP トラップ通知"}, // SNMP Trap Notification
    {285, "ジョブ履歴"}, // Job history
    {286, "時間間隔 (時間)"}, // time interval(h)
    {287, "ジョブ"}, // jobs
    {288, "ページ間隔"}, // page interval
    {289, "ページカウンター"}, // Page counter
    {290, "時間間隔 (時間)"}, // time interval (h)
    {291, "受信者"}, // Recipient
    {292, "メール有効"}, // Email active
    {293, "メールの宛先"}, // Mail recipient
    {294, "アカウンティング"}, // Accounting
    {295, "通知対象"}, // Notification for
    {296, "プリンターエラー"}, // Printer errors
    {297, "トラップコミュニティ"}, // Trap community
    {298, "認証トラップ"}, // Authentication traps
    {299, "プリンタートラップ"}, // Printer traps
    {300, "アクセス制御"}, // Access control
    {301, "IP 送信元"}, // IP sender
    {302, "HTTP"}, // HTTP
    {303, "論理プリンター"}, // Logical Printer
    {304, "ジョブ開始"}, // Job start
    {305, "ジョブ終了"}, // Job end
    {306, "検索"}, // Search
    {307, "置換"}, // Replace
    {308, "16進ダンプモード"}, // Hex dump mode
    {309, "バナーページモード"}, // Banner page mode
    {310, "CR + LF"}, // CR + LF
    {311, "TCP/IP ポート"}, // TCP/IP port
    {312, "バナーページ"}, // Banner page
    {313, "バイナリ PostScript"}, // Binary PostScript
    {314, "ASCII/PostScript"}, // ASCII/PostScript
    {315, "AES 復号鍵"}, // AES decryption key
    {316, "AES の種類"}, // AES type
    {317, "ISPP ポート"}, // ISPP port
    {318, "論理プリンター"}, // Logical printer
    {319, "インストールキーを有効にする"}, // Enable installation key
    {320, "ホストによるキー変更を許可"}, // Allow host change of key
    {322, "帯域幅"}, // Bandwidth
    {323, "TP AutoConnect"}, // TP AutoConnect
    {324, "クラス"}, // Class
    {325, "ドライバー"}, // Driver
    {326, "プリントサーバーを再起動します"}, // Restarts the print server
    {327, "プリントサーバーの再起動"}, // Restart Print Server
    {328, "すべてのパラメーターを初期設定に戻します"}, // Resets all parameters to default settings
    {329, "初期設定"}, // Default settings
    {330, "ダイナミックファームウェア更新"}, // Dynamic Firmware Update
    {331, "ファイル印刷"}, // File Printing
    {332, "パラメーターのダウンロード"}, // Parameter Download
    {333, "プリントサーバーを再起動しています。"}, // Print server is restarting.
    {334, "更新ファイルの検証を開始しています。お待ちください..."}, // Verifying update file starting. Please wait...
    {336, "ファームウェアファイル"}, // Firmware file
    {337, "ダウンロード"}, // Download
    {338, "印刷するファイル"}, // Print file
    {339, "印刷"}, // Print
    {340, "パラメーターファイル"}, // Parameter file
    {341, "更新 URL"}, // Update URL
    {342, "プロキシサーバーを使用"}, // Use proxy server
    {343, "プロキシサーバー"}, // Proxy server
    {344, "プリントサーバーのパラメーターをリセットします。"}, // Print server parameters will be reset.
    {345, "プリントサーバー証明書"}, // Print server certificate
    {346, "自己署名証明書を作成しています (%d 秒経過)"}, // The creation of the self-signed certificate is in progress (since %d seconds)
    {347, "自己署名証明書が正常にインストールされました"}, // The self-signed certificate has been installed successfully
    {348, "証明書要求を作成しています (%d 秒経過)"}, // The creation of the certificate request is in progress (since %d seconds)
    {349, "証明書要求が正常に作成されました"}, // The certificate request has been created successfully
    {350, "証明書が正常にインストールされました"}, // The certificate has been installed successfully
    {351, "要求をコピーして貼り付け、テキストファイルに保存してください。"}, // Please use copy and paste and save the request in a text file.
    {352, "少なくとも 1 つのパラメーターが無効です"}, // At least one of the parameters is invalid
    {353, "自己署名証明書はすでに作成中です"}, // The creation of a self-signed certificate is already in progress
    {354, "証明書要求はすでに作成中です"}, // The creation of a certificate request is already in progress
    {355, "証明書と証明書要求が一致しません"}, // The certificate and the certificate request do not match
    {356, "yyyy-mm-dd"}, // yyyy-mm-dd
    {357, "高速"}, // fast
    {358, "標準"}, // default
    {359, "低速"}, // slow
    {360, "自己署名証明書の作成"}, // Create self-signed certificate
    {361, "証明書要求の作成"}, // Create certificate request
    {362, "証明書の読み込み (PKCS12 形式)"}, // Load certificate (pkcs12 format)
    {363, "証明書の削除"}, // Delete certificate
    {364, "証明書の読み込み"}, // Load certificate
    {365, "PKCS12 の読み込み"}, // Load PKCS12
    {366, "ダウンロードエラー："}, // Download error:
    {367, "印刷に失敗しました。"}, // Printing failed.
    {368, "ファイルを印刷しました。"}, // File has been printed.
    {369, "パラメーターファイルが無効です。"}, // Invalid parameter file.
    {370, "変更する項目はありません。"}, // Nothing to be changed.
    {371, "パスワードが正しくありません！"}, // Invalid password!
    {372, "見つかりません！"}, // Not found!
    {373, "はこのサーバー上に見つかりませんでした。"}, // has not been found on this server.
    {374, "ページの再読み込み"}, // Reload Page
    {375, "履歴の消去"}, // Clean up history
    {376, "続行"}, // Continue
    {377, "SNMP で割り当て"}, // assigned via SNMP
    {378, "BOOTP で割り当て"}, // assigned via BOOTP
    {379, "DHCP で割り当て"}, // assigned via DHCP
    {380, "ARP/PING で割り当て"}, // assigned via ARP/PING
    {381, "プリンターの操作パネルで割り当て"}, // assigned via printer panel
    {382, "ZeroConf で割り当て"}, // assigned via ZeroConf
    {383, "パラメーターファイルで割り当て"}, // assigned via parameters file
    {384, "RARP で割り当て"}, // assigned via RARP
    {385, "SLP で割り当て"}, // assigned via SLP
    {386, "EPSON ENPC で割り当て"}, // assigned via EPSON ENPC
    {387, "仮想プリンター _ADM で割り当て"}, // assigned via virtual _ADM printer
    {388, "HTTP で割り当て"}, // assigned via HTTP
    {389, "Zebra で割り当て"}, // assigned via Zebra
    {390, "IPv6 ルーティングテーブル"}, // IPv6 routing table
    {391, "プロトコル"}, // Protocol
    {392, "送信元"}, // Sender
    {393, "サイズ"}, // Size
    {394, "[KB]"}, // [Kbyte]
    {395, "ページ数"}, // Pages
    {396, "作成時刻"}, // Creation time
    {397, "所要時間"}, // Duration
    {398, "[秒]"}, // [seconds]
    {399, "待機中"}, // pending
    {400, "処理中"}, // processing
    {401, "処理停止"}, // processing stopped
    {402, "中止"}, // aborted
    {403, "完了"}, // completed
    {404, "[バイト]"}, // [byte]
    {405, "APOP ログインに失敗しました"}, // APOP login failed
    {406, "APOP の MD5 チェックサムの生成に失敗しました"}, // APOP build MD5 xsum failed
    {407, "TCP 接続を切断しました"}, // TCP connection closed
    {408, "サーバーに接続しました"}, // Server contacted
    {409, "TCP 接続が完了しました"}, // TCP connect done
    {410, "TCP 接続に失敗しました"}, // TCP connect failed
    {411, "メールの DATA コマンドの送信に失敗しました"}, // Send email DATA command failed
    {412, "DEL コマンドに失敗しました"}, // DEL command failed
    {413, "DNS 完了"}, // DNS done
    {414, "DNS 要求に失敗しました"}, // DNS request failed
    {415, "初期化"}, // init
    {416, "LIST コマンドに失敗しました"}, // LIST command failed
    {417, "ログインしました"}, // Login done
    {418, "ログインに失敗しました"}, // Login failed
    {419, "メモリーエラー"}, // Memory fault
    {420, "FROM の送信に失敗しました"}, // Send FROM failed
    {421, "SMTP 認証に失敗しました"}, // SMTP Authentication failed
    {422, "エラーなし"}, // No error
    {423, "POP メールの受信に失敗しました"}, // POP emails failed
    {424, "パスワードエラー"}, // Password failed
    {425, "RCPT コマンドに失敗しました"}, // RCPT command failed
    {426, "RETR コマンドに失敗しました"}, // RETR command failed
    {427, "メールの解析に失敗しました"}, // Scan email failed
    {428, "メールの送信に失敗しました"}, // Send email failed
    {429, "STAT の取得に失敗しました"}, // Get STAT failed
    {430, "STAT の解析に失敗しました"}, // Scan STAT failed
    {431, "USER コマンドに失敗しました"}, // USER command failed
    {432, "動作中"}, // Working
    {433, "不明"}, // Unknown
    {434, "POP3 の状態"}, // POP3 status
    {435, "受信したメール"}, // Mails fetched
    {436, "最後の POP3 エラー"}, // Last POP3 error
    {437, "POP3 SSL/TLS 情報"}, // POP3 SSL/TLS information
    {438, "次回のメール確認まで"}, // Next check for mails in
    {439, "秒"}, // seconds
    {440, "無効"}, // not active
    {441, "SMTP の状態"}, // SMTP status
    {442, "送信したメール"}, // Mails sent
    {443, "最後の SMTP エラー"}, // Last SMTP error
    {444, "SMTP SSL/TLS 情報"}, // SMTP SSL /TLS information
    {445, "ネゴシエートされていません"}, // not negotiated
    {446, "ネゴシエート済み"}, // negotiated
    {447, "フロー制御"}, // Flow control
    {448, "リンクなし"}, // No Link
    {449, "ネゴシエーション中"}, // Negotiating
    {453, "電話"}, // Phone
    {454, "FAX"}, // Fax
    {457, "サポート"}, // Support
    {458, "ORV ホームページ"}, // ORV Homepage
    {459, "オン"}, // ON
    {460, "オフ"}, // OFF
    {461, "ステータスページ"}, // Status Page
    {462, "全般ステータス"}, // General Status
    {463, "双方向"}, // Bidirectional
    {464, "単方向"}, // Unidirectional
    {465, "プリンターのページカウンター"}, // Printer page counter
    {466, "無効"}, // Not active
};
// clang-format on

} // namespace

constinit const TextColumn TEXTS_JP = text_column(JP_ENTRIES, TextCoverage::Partial);
