// filePassword: the password file's lines, the SHA-512 crypt(3) texts and the DES block hashes
// of earlier lines, and their salts.
#include "filePassword.h"

#include <crypt.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "orv_file.h"
#include "orv_misc.h"
#include "rootfs.h"

namespace {

// The characters of crypt(3) salts and hashes, in their order.
constexpr char kCryptAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kBlockLength = 13;  // one DES crypt(3) result, its salt first
constexpr std::size_t kPieceLength = 8;   // password characters one block covers
// The SHA-512 form of crypt(3): "$6$", the salt, "$", the hash.
constexpr char kShaPrefix[] = "$6$";
constexpr std::size_t kShaSaltLength = 16;
// The file holds secrets: its owner alone reads it.
constexpr mode_t kFileMode = 0600;

const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

std::size_t block_count(const char* password) {
    const std::size_t length = std::strlen(password);
    return length == 0 ? 1 : (length - 1) / kPieceLength + 1;
}

// A character of the crypt alphabet from the system's random source; false when it has none.
bool random_salt_character(char& c) {
    unsigned char byte = 0;
    for (;;) {
        const ssize_t got = getrandom(&byte, 1, 0);
        if (got == 1) break;
        if (got < 0 && errno != EINTR) return false;
    }
    c = kCryptAlphabet[byte % 64];  // 256 is a multiple of 64: every character is as likely
    return true;
}

bool is_sha_text(const char* text) { return std::strncmp(text, kShaPrefix, sizeof kShaPrefix - 1) == 0; }

// A name a line of the file can hold.
bool storable_name(const char* user) { return user != nullptr && *user != '\0' && std::strpbrk(user, ":\r\n") == nullptr; }

// Equal texts, compared without stopping at the first difference.
bool same_text(const filePassword::Text& a, const filePassword::Text& b) {
    const int length = a.GetLength();
    if (length != b.GetLength()) return false;
    const char* x = a;
    const char* y = b;
    unsigned char difference = 0;
    for (int i = 0; i < length; ++i) difference |= static_cast<unsigned char>(x[i] ^ y[i]);
    return difference == 0;
}

// Whether a hash is whole: a SHA-512 crypt text, or a DES text with every block the password needs.
bool complete_hash(const filePassword::Text& hash, const char* password) {
    if (is_sha_text(hash)) return static_cast<std::size_t>(hash.GetLength()) > sizeof kShaPrefix + kShaSaltLength;
    return static_cast<std::size_t>(hash.GetLength()) == kBlockLength * block_count(text_or_empty(password));
}

// crypt(3) of the key under the setting; empty when it refuses. The work area is wiped.
std::string crypt_text(const char* key, const char* setting) {
    auto work = std::make_unique<crypt_data>();
    // crypt_rn, not crypt_r: the sanitizers bind crypt_r once at start, before a plug-in that
    // brings libcrypt is opened. It reports a failure as null (or a text starting with '*').
    const char* hash = crypt_rn(key, setting, work.get(), static_cast<int>(sizeof *work));
    std::string result = hash != nullptr && hash[0] != '\0' && hash[0] != '*' ? hash : "";
    explicit_bzero(work.get(), sizeof *work);
    return result;
}

// The SHA-512 crypt text of the password under the reference's salt, or under a new random salt
// without reference.
filePassword::Text sha_text(const char* password, const char* reference) {
    std::string setting = reference;
    if (setting.empty()) {
        setting = kShaPrefix;
        for (std::size_t i = 0; i < kShaSaltLength; ++i) {
            char c = 0;
            if (!random_salt_character(c)) return filePassword::Text();
            setting += c;
        }
    }
    return filePassword::Text(crypt_text(password, setting.c_str()).c_str());
}

// The DES text: block i hashes the password's characters from 8 * i under the two salt
// characters at 13 * i of the reference; further blocks repeat the first block's salt.
filePassword::Text des_text(const char* clear, const char* reference) {
    const std::size_t blocks = block_count(clear);
    std::string salts = reference;
    while (salts.size() < kBlockLength * blocks) {
        if (!salts.empty() && salts.size() % kBlockLength == 0) {
            salts += salts[0];
            salts += salts[1];
            continue;
        }
        char c = 0;
        if (!random_salt_character(c)) return filePassword::Text();
        salts += c;
    }
    const std::size_t length = std::strlen(clear);
    filePassword::Text result;
    for (std::size_t i = 0; i < blocks; ++i) {
        char piece[kPieceLength + 1] = {};
        const std::size_t from = i * kPieceLength;
        if (from < length) std::memcpy(piece, clear + from, std::min(kPieceLength, length - from));
        // Exactly two salt characters, so crypt(3) always takes its DES form.
        const char setting[3] = {salts[i * kBlockLength], salts[i * kBlockLength + 1], '\0'};
        result += crypt_text(piece, setting).c_str();
        explicit_bzero(piece, sizeof piece);
    }
    return result;
}

}  // namespace

filePassword::filePassword(const char* path) {
    ORV_FileHelper::chFileStdio file(path, ORV_FileHelper::chFileStdio::kModeRead);
    if (!file.IsFileOpened()) return;
    std::string line;
    while (file.ReadString(line, '\n') != 0) {
        const char* cursor = line.c_str();
        std::string name;
        if (ORV_StringHelper::orvPeekPhraseByCharToken(cursor, name, ':') != 0) continue;
        std::string hash = cursor;
        if (!hash.empty() && hash.back() == '\r') hash.pop_back();
        m_users.push_back(Text(name.c_str()), Text(hash.c_str()));
    }
    file.Close();
}

filePassword::~filePassword() = default;

filePassword::UserList::iterator filePassword::find(const char* user) {
    const char* name = text_or_empty(user);
    for (UserList::iterator it = m_users.begin(); it != m_users.end(); ++it) {
        if (std::strcmp(it->first, name) == 0) return it;
    }
    return m_users.end();
}

bool filePassword::IsRightUserPassword(const char* user, const char* password) {
    if (user == nullptr || *user == '\0') return false;
    const UserList::iterator it = find(user);
    // A stored hash of another block count can never be the password's: no need to make one.
    if (it == m_users.end() || !complete_hash(it->second, password)) return false;
    return same_text(GetEncryptedText(password, it->second), it->second);
}

bool filePassword::SetUserPassword(const char* user, const char* password) {
    if (!storable_name(user)) return false;
    const UserList::iterator it = find(user);
    if (it != m_users.end() && same_text(GetEncryptedText(password, it->second), it->second)) return false;
    // A new or changed password gets the SHA-512 form with a new salt, whatever the line held.
    const Text hash = GetEncryptedText(password, nullptr);
    if (!complete_hash(hash, password)) return false;
    if (it == m_users.end())
        m_users.push_back(Text(user), hash);
    else
        it->second = hash;
    return true;
}

bool filePassword::RemoveUser(const char* user) {
    const UserList::iterator it = find(user);
    if (it == m_users.end()) return false;
    m_users.erase(it);
    return true;
}

bool filePassword::SaveToFile(const char* path) {
    rootfs::ReplaceFile file(text_or_empty(path), kFileMode, rootfs::ReplaceFile::ModeRule::Exact);
    if (!file.is_open()) return false;
    bool written = true;
    for (UserList::iterator it = m_users.begin(); it != m_users.end() && written; ++it) {
        const std::string line = std::string(it->first) + ":" + static_cast<const char*>(it->second) + "\n";
        written = file.write(line.data(), line.size());
    }
    return written && file.commit();
}

filePassword::Text filePassword::GetEncryptedText(const char* password, const char* reference) {
    const char* clear = text_or_empty(password);
    const char* stored = text_or_empty(reference);
    return *stored == '\0' || is_sha_text(stored) ? sha_text(clear, stored) : des_text(clear, stored);
}
