#pragma once
// The records of the provisioning dial codes (CAutoPCodePaser, CommonUnitsInterface.h): one code
// of "/config/system/autop_code.cfg" with its server data. autop_info is handed to the
// provisioning screen as it lies: 620 bytes, each field a NUL-terminated text in a zero-filled
// array.
#include <cstddef>
#include <string>

struct autop_info {
    char user[100];            // "user"
    char password[100];        // "password"
    char server_address[256];  // "server_address"
    char name[100];            // "Name"
    char aes[32];              // "AES"
    char mac_aes[32];          // "MAC_AES"
};
static_assert(sizeof(autop_info) == 620, "the provisioning screen reads 620 bytes");
static_assert(offsetof(autop_info, password) == 100 && offsetof(autop_info, server_address) == 200 &&
                  offsetof(autop_info, name) == 456 && offsetof(autop_info, aes) == 556 &&
                  offsetof(autop_info, mac_aes) == 588,
              "the provisioning screen's layout");

// A configured code and its data (allocated zeroed, wiped when released: it holds a password).
class Autop_data {
public:
    explicit Autop_data(const std::string& code);
    ~Autop_data();
    Autop_data(const Autop_data&) = delete;
    Autop_data& operator=(const Autop_data&) = delete;

    const std::string& Code() const { return m_strCode; }
    autop_info* Info() const { return m_pInfo; }

private:
    std::string m_strCode;
    autop_info* m_pInfo;
};
