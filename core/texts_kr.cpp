// The Korean texts. One line per text id, the English original in the comment.
// A missing id shows the English text (ids 148, 321 and 335 and the contact entries are
// English only). Keep every %s, %d and %ld, in the same order, and every HTML entity.
#include "core/text_table.h"

namespace {

// clang-format off
constexpr TextEntry KR_ENTRIES[] = {
    {0, "일반 이름"}, // Common name
    {1, "조직 이름"}, // Organization name
    {2, "조직 단위"}, // Organizational unit
    {3, "구/군/시"}, // Locality name
    {4, "시/도"}, // State name
    {5, "국가"}, // Country name
    {6, "도메인 구성 요소"}, // Domain Component(s)
    {7, "SAN (멀티 도메인)"}, // SAN (Multi-Domain)
    {8, "일련 번호"}, // Serial
    {9, "주체 키 식별자"}, // Subject Key ID
    {10, "전자 메일 주소"}, // E-mail address
    {11, "발급일"}, // Issued on
    {12, "만료일"}, // Expires on
    {13, "인증서 파일"}, // Certificate file
    {14, "SHA1 지문"}, // SHA1 fingerprint
    {15, "SHA2 지문"}, // SHA2 fingerprint
    {16, "권한이 없습니다!"}, // Unauthorized!
    {17, "프린트 서버"}, // Print Server
    {18, "언어를 선택하십시오"}, // Please choose your language
    {20, "홈페이지"}, // Homepage
    {21, "유럽, 중동 및 아프리카"}, // Europe, Middle East and Africa
    {22, "전자 메일:"}, // Email:
    {23, "웹:"}, // Web:
    {24, "미국, 캐나다 및 남미"}, // United States, Canada and South America
    {25, "일본 및 아시아"}, // Japan and Asia
    {26, "제품을 구입하신 현지 대리점에 문의하십시오."}, // Please contact the local dealer where you purchased the product.
    {30, "전화:"}, // Phone:
    {31, "팩스:"}, // Fax:
    {32, "지원:"}, // Support:
    {33, "무상 보증 연장:"}, // Free Guarantee Extension:
    {34, "지원 연락처 및 정보:"}, // Support Contacts &amp; Information:
    {35, "영업 연락처 및 정보:"}, // Sales Contacts &amp; Information:
    {36, "정상"}, // OK
    {37, "기타 오류"}, // Miscellaneous error
    {38, "서비스 요청"}, // Service call
    {39, "용지 부족"}, // Paper low
    {40, "선택 안 됨"}, // No select
    {41, "엔진 오류"}, // Engine error
    {42, "카세트 준비 안 됨"}, // Cassette not ready
    {43, "토너 없음"}, // Toner empty
    {44, "용지 걸림"}, // Paper jam
    {45, "용지 없음"}, // Paper empty
    {46, "덮개 열림"}, // Cover open
    {47, "토너 부족"}, // Toner low
    {48, "예열 중"}, // Warming up
    {49, "오프라인"}, // Offline
    {50, "프린트 서버 홈페이지"}, // Print server homepage
    {51, "일반"}, // General
    {52, "홈"}, // Home
    {53, "프린터"}, // Printer
    {54, "설명서"}, // Manuals
    {55, "오픈 소스"}, // Open Source
    {56, "상태"}, // Status
    {57, "무선"}, // Wireless
    {58, "프린터 포트"}, // Printer Port
    {59, "메일"}, // Mail
    {60, "작업 기록"}, // Job History
    {61, "구성"}, // Configuration
    {62, "TCP/IP"}, // TCP/IP
    {63, "IPv6"}, // IPv6
    {64, "DNS"}, // DNS
    {65, "시간"}, // Time
    {66, "알림"}, // Notification
    {67, "보호"}, // Protection
    {68, "논리 프린터"}, // Logical Printers
    {69, "인증서"}, // Certificates
    {70, "LRS"}, // LRS
    {71, "작업"}, // Actions
    {72, "다시 시작"}, // Restart
    {73, "기본 설정"}, // Default Settings
    {74, "표준 펌웨어 업데이트"}, // Standard Firmware Update
    {75, "다운로드 영역"}, // Download Area
    {76, "프린트 서버 이더넷 어댑터와 Bravill 프린터의 모든 설명서는 프린터와 함께 제공된 CD 또는 Bravill의 주요 웹 사이트에서 온라인으로 확인할 수 있습니다."}, // All manuals for both the print server ethernet adapters and the Bravill printers are held either on the CD provided with your printer or on-line at Bravill's main web sites.
    {77, "프린트 서버 <a href=\"%s\" target=\"_blank\">홈페이지</a>에서 해당 지역의 지원 링크를 클릭하십시오."}, // Please click on the relevant support link on the print server's <a href="%s" target="_blank">homepage</a> for your region.
    {79, "프린트 서버 기본 이름"}, // Default print server name
    {80, "하드웨어 주소"}, // Hardware address
    {81, "일련 번호"}, // Serial number
    {82, "프린트 서버 모델"}, // Print server model
    {83, "설명"}, // Description
    {84, "시스템 버전"}, // System version
    {85, "소프트웨어 버전"}, // Software version
    {86, "하드웨어 버전"}, // Hardware version
    {87, "네트워크"}, // Network
    {88, "날짜 및 시간"}, // Date and time
    {89, "연결 상태"}, // Connection Status
    {90, "현재 네트워크 이름"}, // Current network name
    {91, "P2P 주소"}, // P2P address
    {92, "UUID"}, // UUID
    {93, "신호 세기"}, // Level
    {94, "잡음"}, // Noise
    {95, "Wi-Fi 보호 설정 (WPS)"}, // Wi-Fi Protected Setup (WPS)
    {96, "제조업체"}, // Manufacturer
    {97, "Wi-Fi 검색 중, %d개의 네트워크를 찾았습니다.  %d초 동안 기다리십시오..."}, // Wifi scan in progress, found %d network(s).  Please wait %ds ...
    {98, "네트워크 목록"}, // Network List
    {99, "번호"}, // No.
    {100, "네트워크 이름 (SSID)"}, // Network name (SSID)
    {101, "암호화"}, // Encryption
    {102, "모드 [채널/주파수]"}, // Mode [Channel/Freq]
    {103, "알 수 없음"}, // unknown
    {104, "프린터 모델"}, // Printer model
    {105, "프린터 포트"}, // Printer port
    {106, "토너/잉크 부족"}, // Toner/Ink low
    {107, "토너/잉크 없음"}, // Toner/Ink empty
    {108, "토너 카트리지"}, // Toner cartridge
    {109, "조치 필요"}, // Intervention needed
    {110, "수동 급지"}, // Manual feed
    {111, "프린터 에뮬레이션"}, // Printer emulation
    {112, "프린터 메모리"}, // Printer memory
    {113, "프린터 펌웨어"}, // Printer firmware
    {114, "엔진 버전"}, // Engine Version
    {115, "자산 번호"}, // Asset Number
    {116, "엔진 버전"}, // Engine version
    {117, "프린터 카운터"}, // Printer counter
    {118, "%ld 페이지"}, // %ld pages
    {119, "%ld 줄"}, // %ld lines
    {120, "프린터 디스플레이"}, // Printer display
    {121, "입력 용지함 정보"}, // In Tray Info
    {122, "입력 용지함 상태"}, // In Tray Status
    {123, "출력 용지함 정보"}, // Out Tray Info
    {124, "용지 정보"}, // Paper Info
    {125, "검정 토너"}, // Black Toner
    {126, "폐토너"}, // Waste Toner
    {127, "용지 종류"}, // Media Types
    {128, "IPv6 주소"}, // IPv6 addresses
    {129, "상태 페이지 모드"}, // Status page mode
    {130, "대리점"}, // Dealer
    {131, "프린트 서버 언어"}, // Print server language
    {132, "이더넷 설정"}, // Ethernet settings
    {133, "자동"}, // Auto
    {134, "10BaseT 반이중"}, // 10BaseT HALF
    {135, "10BaseT 전이중"}, // 10BaseT FULL
    {136, "100BaseFX 반이중"}, // 100BaseFX HALF
    {137, "100BaseTX/FX 반이중"}, // 100BaseTX/FX HALF
    {138, "100BaseTX 반이중"}, // 100BaseTX HALF
    {139, "100BaseFX 전이중"}, // 100BaseFX FULL
    {140, "100BaseTX/FX 전이중"}, // 100BaseTX/FX FULL
    {141, "100BaseTX 전이중"}, // 100BaseTX FULL
    {142, "1000BaseT/SX 전이중"}, // 1000BaseT/SX FULL
    {143, "1000BaseT/SX 반이중"}, // 1000BaseT/SX HALF
    {144, "HP JetAdmin 호환"}, // HP JetAdmin compatible
    {145, "HP 프린터 홈페이지"}, // HP printer homepage
    {146, "EPSON Status Monitor 지원"}, // EPSON Status Monitor support
    {147, "작업 수신 제한 시간 (초)"}, // Job reception timeout (seconds)
    {149, "1284.4 / MLC"}, // 1284.4 / MLC
    {150, "프린터 패널을 통한 구성"}, // Configuration via printer panel
    {151, "PJL"}, // PJL
    {152, "ECP 모드"}, // ECP mode
    {153, "포트 모드"}, // Port mode
    {154, "IP 주소"}, // IP address
    {155, "서브넷 마스크"}, // Subnet mask
    {156, "게이트웨이"}, // Gateway
    {157, "호스트 이름"}, // Host name
    {158, "위치"}, // Location
    {159, "담당자"}, // Contact person
    {160, "DHCP"}, // DHCP
    {161, "BOOTP"}, // BOOTP
    {162, "ZeroConf"}, // ZeroConf
    {163, "멀티캐스트 라우터를 게이트웨이로 사용"}, // Multicast router as gateway
    {164, "IPv6 주소"}, // IPv6 address
    {165, "라우터"}, // Router
    {166, "접두사 길이"}, // Prefix length
    {167, "자동 구성"}, // Automatic configuration
    {168, "SAD 항목"}, // SAD entries
    {169, "SPD 항목"}, // SPD entries
    {170, "Racoon 로그 파일"}, // Racoon log file
    {171, "구성된 규칙 사용"}, // Use configured rules
    {172, "구성 파일 사용"}, // Use configuration files
    {173, "테스트 모드"}, // Test mode
    {174, "규칙 편집"}, // Edit rules
    {175, "파일 로드"}, // Load files
    {176, "모두 허용"}, // Allow all
    {177, "모두 삭제"}, // Drop all
    {178, "IPsec 필요"}, // Require IPsec
    {179, "규칙"}, // Rules
    {180, "IPsec 예외"}, // IPsec exceptions
    {181, "IPsec 규칙"}, // IPsec rules
    {182, "규칙"}, // Rule
    {183, "주소 필터"}, // Address filter
    {184, "서비스 필터"}, // Service filter
    {185, "동작"}, // Action
    {186, "보안 연결 (SA)"}, // Security association (SA)
    {187, "기본 규칙"}, // Default rule
    {188, "주소 템플릿 편집"}, // Edit address templates
    {189, "서비스 템플릿 편집"}, // Edit service templates
    {190, "SA 템플릿 편집"}, // Edit SA templates
    {191, "주소 템플릿"}, // Address Templates
    {192, "이름"}, // Name
    {193, "원격 (IPv4)"}, // Remote (IPv4)
    {194, "로컬 (IPv6)"}, // Local (IPv6)
    {195, "원격 (IPv6)"}, // Remote (IPv6)
    {196, "서비스 템플릿"}, // Service Templates
    {197, "사전 공유 키"}, // Pre-Shared Key
    {198, "SA 템플릿"}, // SA Templates
    {199, "인증 유형"}, // Authentication type
    {200, "인증서 확인"}, // Verify certificate
    {201, "IKE 템플릿 편집"}, // Edit IKE templates
    {202, "전송 모드"}, // Transport mode
    {203, "터널 모드"}, // Tunnel mode
    {204, "IKE 템플릿"}, // IKE Templates
    {205, "1단계"}, // Phase1
    {206, "2단계"}, // Phase2
    {207, "협상"}, // Negotiation
    {208, "캡슐화 유형"}, // Encapsulation type
    {209, "Diffie-Hellman 그룹"}, // Diffie-Hellman group
    {210, "암호화 알고리즘"}, // Encryption algorithm
    {211, "해시 알고리즘"}, // Hash algorithm
    {212, "인증 알고리즘"}, // Authentication algorithm
    {213, "IKE SA 수명"}, // IKE SA lifetime
    {214, "초"}, // sec
    {215, "AH 프로토콜 사용"}, // With AH protocol
    {216, "IPsec SA 수명"}, // IPsec SA lifetime
    {217, "Setkey 구성 파일"}, // Setkey configuration file
    {218, "Racoon 구성 파일"}, // Racoon configuration file
    {219, "사전 공유 키 파일"}, // Pre-Shared Key file
    {220, "삭제"}, // Delete
    {221, "로드"}, // Load
    {222, "취소"}, // Cancel
    {223, "구성 파일 로드"}, // Load Configuration Files
    {224, "Bonjour 이름"}, // Bonjour name
    {225, "발급 대상"}, // Issued to
    {226, "발급자"}, // Issued by
    {227, "유효 기간"}, // Validity
    {228, "RSA 키 길이"}, // RSA key length
    {229, "지문"}, // Fingerprints
    {230, "암호"}, // Password
    {231, "일반 이름"}, // Common Name
    {232, "해시"}, // Hash
    {233, "EAP 인증"}, // EAP authentication
    {234, "소유자"}, // Owner
    {235, "발급자"}, // Issuer
    {236, "표시"}, // Show
    {237, "인증 설정 저장"}, // Save authentication settings
    {238, "CA 인증서"}, // CA certificates
    {239, "CA 인증서"}, // CA certificate
    {240, "뒤로"}, // Back
    {241, "CA 인증서 파일 (Base64)"}, // CA certificate file (Base 64)
    {242, "CA 인증서 로드"}, // Load CA certificate
    {243, "설치할 수 있는 최대 CA 인증서 수"}, // Maximal number of CA certificates installed
    {244, "인증"}, // Authentication
    {245, "사용자 이름"}, // User name
    {246, "PEAP/EAP-FAST 옵션"}, // PEAP/EAP-FAST options
    {247, "내부 인증"}, // Inner Authentication
    {248, "익명 이름"}, // Anonymous name
    {249, "EAP의 암호화되지 않은 부분에 사용"}, // for unencrypted part of EAP
    {250, "WPA 추가 설정"}, // WPA add-on
    {251, "선택 사항"}, // optional
    {252, "모드"}, // Mode
    {253, "네트워크 이름"}, // Network name
    {254, "개방형 시스템"}, // Open System
    {255, "공유 키"}, // Shared Key
    {256, "사용할 WEP 키"}, // WEP key used
    {257, "영숫자"}, // alphanumeric
    {258, "16진수"}, // hexadecimal
    {259, "키 입력 형식"}, // Enter keys as
    {260, "WEP 키"}, // WEP key
    {261, "저장"}, // Save
    {262, "도메인 이름"}, // Domain name
    {263, "기본 DNS 서버"}, // Primary DNS server
    {264, "보조 DNS 서버"}, // Secondary DNS server
    {265, "SMTP"}, // SMTP
    {266, "서버 이름"}, // Server name
    {267, "서버 포트"}, // Server port
    {268, "보낸 사람 이름"}, // Sender name
    {269, "서명"}, // Signature
    {270, "SMTP 인증 (로그인)"}, // SMTP Authentication (login)
    {271, "POP3 설정 사용"}, // Use POP3 settings
    {272, "POP3"}, // POP3
    {273, "보안"}, // Security
    {274, "끄기"}, // off
    {275, "읽은 메시지 삭제"}, // Delete read messages
    {276, "메일 확인 간격"}, // Check mail every
    {277, "분"}, // minute(s)
    {278, "다음 크기를 초과하는 메일 무시"}, // Ignore mail exceeding
    {279, "지금 메일 확인"}, // Check mail now
    {280, "SNTP"}, // SNTP
    {281, "시간 서버"}, // Time server
    {282, "시간대"}, // Time zone
    {283, "전자 메일 알림"}, // Email Notification
    {284, "SNMP 트랩 알림"}, // SNMP Trap Notification
    {285, "작업 기록"}, // Job history
    {286, "시간 간격 (시간)"}, // time interval(h)
    {287, "작업"}, // jobs
    {288, "페이지 간격"}, // page interval
    {289, "페이지 카운터"}, // Page counter
    {290, "시간 간격 (시간)"}, // time interval (h)
    {291, "받는 사람"}, // Recipient
    {292, "전자 메일 사용"}, // Email active
    {293, "메일 받는 사람"}, // Mail recipient
    {294, "사용량 집계"}, // Accounting
    {295, "알림 대상"}, // Notification for
    {296, "프린터 오류"}, // Printer errors
    {297, "트랩 커뮤니티"}, // Trap community
    {298, "인증 트랩"}, // Authentication traps
    {299, "프린터 트랩"}, // Printer traps
    {300, "액세스 제어"}, // Access control
    {301, "IP 보낸 사람"}, // IP sender
    {302, "HTTP"}, // HTTP
    {303, "논리 프린터"}, // Logical Printer
    {304, "작업 시작"}, // Job start
    {305, "작업 종료"}, // Job end
    {306, "검색"}, // Search
    {307, "바꾸기"}, // Replace
    {308, "16진 덤프 모드"}, // Hex dump mode
    {309, "배너 페이지 모드"}, // Banner page mode
    {310, "CR + LF"}, // CR + LF
    {311, "TCP/IP 포트"}, // TCP/IP port
    {312, "배너 페이지"}, // Banner page
    {313, "바이너리 PostScript"}, // Binary PostScript
    {314, "ASCII/PostScript"}, // ASCII/PostScript
    {315, "AES 암호 해독 키"}, // AES decryption key
    {316, "AES 유형"}, // AES type
    {317, "ISPP 포트"}, // ISPP port
    {318, "논리 프린터"}, // Logical printer
    {319, "설치 키 사용"}, // Enable installation key
    {320, "호스트의 키 변경 허용"}, // Allow host change of key
    {322, "대역폭"}, // Bandwidth
    {323, "TP AutoConnect"}, // TP AutoConnect
    {324, "클래스"}, // Class
    {325, "드라이버"}, // Driver
    {326, "프린트 서버를 다시 시작합니다"}, // Restarts the print server
    {327, "프린트 서버 다시 시작"}, // Restart Print Server
    {328, "모든 매개 변수를 기본 설정으로 재설정합니다"}, // Resets all parameters to default settings
    {329, "기본 설정"}, // Default settings
    {330, "동적 펌웨어 업데이트"}, // Dynamic Firmware Update
    {331, "파일 인쇄"}, // File Printing
    {332, "매개 변수 다운로드"}, // Parameter Download
    {333, "프린트 서버를 다시 시작하는 중입니다."}, // Print server is restarting.
    {334, "업데이트 파일 확인을 시작합니다. 잠시 기다리십시오..."}, // Verifying update file starting. Please wait...
    {336, "펌웨어 파일"}, // Firmware file
    {337, "다운로드"}, // Download
    {338, "인쇄할 파일"}, // Print file
    {339, "인쇄"}, // Print
    {340, "매개 변수 파일"}, // Parameter file
    {341, "업데이트 URL"}, // Update URL
    {342, "프록시 서버 사용"}, // Use proxy server
    {343, "프록시 서버"}, // Proxy server
    {344, "프린트 서버 매개 변수가 재설정됩니다."}, // Print server parameters will be reset.
    {345, "프린트 서버 인증서"}, // Print server certificate
    {346, "자체 서명 인증서를 만드는 중입니다 (%d초 경과)"}, // The creation of the self-signed certificate is in progress (since %d seconds)
    {347, "자체 서명 인증서가 설치되었습니다"}, // The self-signed certificate has been installed successfully
    {348, "인증서 요청을 만드는 중입니다 (%d초 경과)"}, // The creation of the certificate request is in progress (since %d seconds)
    {349, "인증서 요청이 생성되었습니다"}, // The certificate request has been created successfully
    {350, "인증서가 설치되었습니다"}, // The certificate has been installed successfully
    {351, "요청을 복사하여 텍스트 파일에 저장하십시오."}, // Please use copy and paste and save the request in a text file.
    {352, "매개 변수 중 하나 이상이 잘못되었습니다"}, // At least one of the parameters is invalid
    {353, "자체 서명 인증서를 이미 만드는 중입니다"}, // The creation of a self-signed certificate is already in progress
    {354, "인증서 요청을 이미 만드는 중입니다"}, // The creation of a certificate request is already in progress
    {355, "인증서와 인증서 요청이 일치하지 않습니다"}, // The certificate and the certificate request do not match
    {356, "yyyy-mm-dd"}, // yyyy-mm-dd
    {357, "빠름"}, // fast
    {358, "기본값"}, // default
    {359, "느림"}, // slow
    {360, "자체 서명 인증서 만들기"}, // Create self-signed certificate
    {361, "인증서 요청 만들기"}, // Create certificate request
    {362, "인증서 로드 (PKCS12 형식)"}, // Load certificate (pkcs12 format)
    {363, "인증서 삭제"}, // Delete certificate
    {364, "인증서 로드"}, // Load certificate
    {365, "PKCS12 로드"}, // Load PKCS12
    {366, "다운로드 오류:"}, // Download error:
    {367, "인쇄하지 못했습니다."}, // Printing failed.
    {368, "파일이 인쇄되었습니다."}, // File has been printed.
    {369, "매개 변수 파일이 잘못되었습니다."}, // Invalid parameter file.
    {370, "변경할 내용이 없습니다."}, // Nothing to be changed.
    {371, "암호가 잘못되었습니다!"}, // Invalid password!
    {372, "찾을 수 없습니다!"}, // Not found!
    {373, "이(가) 이 서버에 없습니다."}, // has not been found on this server.
    {374, "페이지 새로 고침"}, // Reload Page
    {375, "기록 지우기"}, // Clean up history
    {376, "계속"}, // Continue
    {377, "SNMP로 할당됨"}, // assigned via SNMP
    {378, "BOOTP로 할당됨"}, // assigned via BOOTP
    {379, "DHCP로 할당됨"}, // assigned via DHCP
    {380, "ARP/PING으로 할당됨"}, // assigned via ARP/PING
    {381, "프린터 패널에서 할당됨"}, // assigned via printer panel
    {382, "ZeroConf로 할당됨"}, // assigned via ZeroConf
    {383, "매개 변수 파일로 할당됨"}, // assigned via parameters file
    {384, "RARP로 할당됨"}, // assigned via RARP
    {385, "SLP로 할당됨"}, // assigned via SLP
    {386, "EPSON ENPC로 할당됨"}, // assigned via EPSON ENPC
    {387, "가상 프린터 _ADM으로 할당됨"}, // assigned via virtual _ADM printer
    {388, "HTTP로 할당됨"}, // assigned via HTTP
    {389, "Zebra로 할당됨"}, // assigned via Zebra
    {390, "IPv6 라우팅 테이블"}, // IPv6 routing table
    {391, "프로토콜"}, // Protocol
    {392, "보낸 사람"}, // Sender
    {393, "크기"}, // Size
    {394, "[KB]"}, // [Kbyte]
    {395, "페이지"}, // Pages
    {396, "생성 시간"}, // Creation time
    {397, "소요 시간"}, // Duration
    {398, "[초]"}, // [seconds]
    {399, "대기 중"}, // pending
    {400, "처리 중"}, // processing
    {401, "처리 중지됨"}, // processing stopped
    {402, "중단됨"}, // aborted
    {403, "완료됨"}, // completed
    {404, "[바이트]"}, // [byte]
    {405, "APOP 로그인 실패"}, // APOP login failed
    {406, "APOP MD5 체크섬 생성 실패"}, // APOP build MD5 xsum failed
    {407, "TCP 연결 종료됨"}, // TCP connection closed
    {408, "서버에 연결됨"}, // Server contacted
    {409, "TCP 연결 완료"}, // TCP connect done
    {410, "TCP 연결 실패"}, // TCP connect failed
    {411, "메일 DATA 명령 전송 실패"}, // Send email DATA command failed
    {412, "DEL 명령 실패"}, // DEL command failed
    {413, "DNS 완료"}, // DNS done
    {414, "DNS 요청 실패"}, // DNS request failed
    {415, "초기화"}, // init
    {416, "LIST 명령 실패"}, // LIST command failed
    {417, "로그인 완료"}, // Login done
    {418, "로그인 실패"}, // Login failed
    {419, "메모리 오류"}, // Memory fault
    {420, "FROM 전송 실패"}, // Send FROM failed
    {421, "SMTP 인증 실패"}, // SMTP Authentication failed
    {422, "오류 없음"}, // No error
    {423, "POP 메일 수신 실패"}, // POP emails failed
    {424, "암호 오류"}, // Password failed
    {425, "RCPT 명령 실패"}, // RCPT command failed
    {426, "RETR 명령 실패"}, // RETR command failed
    {427, "메일 분석 실패"}, // Scan email failed
    {428, "메일 전송 실패"}, // Send email failed
    {429, "STAT 가져오기 실패"}, // Get STAT failed
    {430, "STAT 분석 실패"}, // Scan STAT failed
    {431, "USER 명령 실패"}, // USER command failed
    {432, "작업 중"}, // Working
    {433, "알 수 없음"}, // Unknown
    {434, "POP3 상태"}, // POP3 status
    {435, "가져온 메일"}, // Mails fetched
    {436, "마지막 POP3 오류"}, // Last POP3 error
    {437, "POP3 SSL/TLS 정보"}, // POP3 SSL/TLS information
    {438, "다음 메일 확인까지"}, // Next check for mails in
    {439, "초"}, // seconds
    {440, "사용 안 함"}, // not active
    {441, "SMTP 상태"}, // SMTP status
    {442, "보낸 메일"}, // Mails sent
    {443, "마지막 SMTP 오류"}, // Last SMTP error
    {444, "SMTP SSL/TLS 정보"}, // SMTP SSL /TLS information
    {445, "협상되지 않음"}, // not negotiated
    {446, "협상됨"}, // negotiated
    {447, "흐름 제어"}, // Flow control
    {448, "링크 없음"}, // No Link
    {449, "협상 중"}, // Negotiating
    {453, "전화"}, // Phone
    {454, "팩스"}, // Fax
    {457, "지원"}, // Support
    {458, "ORV 홈페이지"}, // ORV Homepage
    {459, "켜짐"}, // ON
    {460, "꺼짐"}, // OFF
    {461, "상태 페이지"}, // Status Page
    {462, "일반 상태"}, // General Status
    {463, "양방향"}, // Bidirectional
    {464, "단방향"}, // Unidirectional
    {465, "프린터 페이지 카운터"}, // Printer page counter
    {466, "사용 안 함"}, // Not active
};
// clang-format on

} // namespace

constinit const TextColumn TEXTS_KR = text_column(KR_ENTRIES, TextCoverage::Partial);
