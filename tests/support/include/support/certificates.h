#pragma once
// Certificates for tests, made with the openssl tool at test time: PEM files <name>.pem
// (certificate) and <name>.key (private key) in a folder, valid for two days.

#include <string>
#include <utility>
#include <vector>

namespace support {

struct CertificateSpec {
    CertificateSpec(std::string name, std::string common_name, std::vector<std::string> alt_names = {})
        : name(std::move(name)), common_name(std::move(common_name)), alt_names(std::move(alt_names)) {}

    // Variants: another key type, an encrypted key, another issuer, self-signed.
    CertificateSpec with_key(std::string type) const;
    CertificateSpec with_password(std::string password) const;
    CertificateSpec signed_by(std::string ca) const;
    CertificateSpec self_signed() const { return signed_by(""); }

    std::string name;
    std::string common_name;
    std::vector<std::string> alt_names;  // subjectAltName entries ("DNS:host", "IP:127.0.0.1")
    std::string key = "rsa:2048";        // "rsa:2048", or "ec" for a P-256 key
    std::string key_password;            // empty: the key is not encrypted
    // The CA that signs it: <issuer>.pem and <issuer>.key in the same folder. Empty: self-signed,
    // which also makes a CA certificate for others to name as issuer.
    std::string issuer = "ca";
};

// Makes the files of one certificate in `dir` (created when missing); throws when openssl fails.
void make_certificate(const std::string& dir, const CertificateSpec& spec);

// A self-signed CA <name>.pem / <name>.key with the common name given.
void make_certificate_authority(const std::string& dir, const std::string& name, const std::string& common_name);

}  // namespace support
