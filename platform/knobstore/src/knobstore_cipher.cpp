// Enciphering and deciphering of stored values, with every copy of a secret wiped after use.
#include "knobstore_cipher.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "orv_cipher.h"

namespace knobstore {
namespace {

// A buffer for the cipher's output that forgets its content when it goes.
class SecretBuffer {
public:
    explicit SecretBuffer(std::size_t size) : bytes_(size, '\0') {}
    ~SecretBuffer() { explicit_bzero(bytes_.data(), bytes_.size()); }
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;

    char* data() { return bytes_.data(); }

private:
    std::vector<char> bytes_;
};

}  // namespace

std::string plain_form(const std::string& value) {
    SecretBuffer out(std::max(PW_DATA_OUT_SIZE, value.size() + 1));
    pw_data_decrypt(value.c_str(), out.data());  // copies a value that is not enciphered
    return out.data();
}

bool enciphered_form(const std::string& plain, std::string& out) {
    if (plain.empty()) {
        out.clear();
        return true;
    }
    if (plain.size() > PW_DATA_MAX_PLAIN) return false;
    SecretBuffer buffer(PW_DATA_OUT_SIZE);
    if (pw_data_encrypt(plain.c_str(), buffer.data()) == 0) return false;
    out = buffer.data();
    return true;
}

}  // namespace knobstore
