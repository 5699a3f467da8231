// The bit vocabularies of WPA/RSN that the key machine, the PMKSA cache, the authenticator
// and the network configuration share: ciphers, key management (AKMs) and protocols, and the
// named groups of AKMs. They are not the driver's capability bits of the same names
// (DriverEnc, DriverKeyMgmt), nor its key algorithm codes (KeyAlg).
#pragma once

#include "wifi/helpers/bit_set.h"

#include <cstdint>

enum class WpaCipher : uint32_t {
    None = 0x1,
    Wep40 = 0x2,
    Wep104 = 0x4,
    Tkip = 0x8,
    Ccmp = 0x10,
    AesCmac128 = 0x20, // BIP
    Gcmp = 0x40,
    Gcmp256 = 0x100,
    Ccmp256 = 0x200,
    BipGmac128 = 0x800,
    BipGmac256 = 0x1000,
    BipCmac256 = 0x2000,
    GtkNotUsed = 0x4000,
};
constexpr bool bit_set_enum(WpaCipher) {
    return true;
}

enum class WpaKeyMgmt : uint32_t {
    Ieee8021x = 0x1,
    Psk = 0x2,
    None = 0x4,
    Ieee8021xNoWpa = 0x8,
    WpaNone = 0x10,
    FtIeee8021x = 0x20,
    FtPsk = 0x40,
    Ieee8021xSha256 = 0x80,
    PskSha256 = 0x100,
    Wps = 0x200,
    Sae = 0x400,
    FtSae = 0x800,
    Cckm = 0x4000,
    Osen = 0x8000,
    Ieee8021xSuiteB = 0x10000,
    Ieee8021xSuiteB192 = 0x20000,
};
constexpr bool bit_set_enum(WpaKeyMgmt) {
    return true;
}

enum class WpaProto : uint32_t {
    Wpa = 0x1,
    Rsn = 0x2,
    Osen = 0x8,
};
constexpr bool bit_set_enum(WpaProto) {
    return true;
}

using WpaCipherSet = BitSet<WpaCipher>;
using WpaKeyMgmtSet = BitSet<WpaKeyMgmt>;
using WpaProtoSet = BitSet<WpaProto>;

// Named groups of AKMs.
constexpr WpaKeyMgmtSet WPA_AKM_8021X_FAMILY = WpaKeyMgmtSet::from_word(0x3C0A1);
constexpr WpaKeyMgmtSet WPA_AKM_PSK_FAMILY = WpaKeyMgmtSet::from_word(0xD42);
constexpr WpaKeyMgmtSet WPA_AKM_FT_FAMILY = WpaKeyMgmtSet::from_word(0x860);
constexpr WpaKeyMgmtSet WPA_AKM_SUITE_B_FAMILY = WpaKeyMgmtSet::from_word(0x30000);
constexpr WpaKeyMgmtSet WPA_AKM_WPA_FAMILY = WpaKeyMgmtSet::from_word(0x3CDE3);
// The AKMs whose EAPOL-Key frames use descriptor version 3 (AES-128-CMAC).
constexpr WpaKeyMgmtSet WPA_AKM_VERSION3_FAMILY = WpaKeyMgmtSet::from_word(0x189E0);
