// The result chain: records of a name and a number, built in order and freed together.
#include <cstring>

#include "dirquery_internal.h"

namespace dirquery {
namespace {

// The longest prefix of `text` before any NUL that fits `size` - 1 bytes and ends on a whole
// UTF-8 character.
std::string_view fitting(std::string_view text, size_t size) {
    text = text.substr(0, text.find('\0'));
    if (text.size() < size) return text;
    size_t length = size - 1;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return text.substr(0, length);
}

}  // namespace

void ChainBuilder::append(std::string_view name, std::string_view number) {
    if (full() || number.empty() || number.find('\0') != std::string_view::npos) return;
    auto* record = new trelvik_ldap_entry{};
    if (number.size() >= sizeof record->number) {
        DQ_LOG(LOGSINK_WARNING, "dirquery: a number of %zu bytes is left out\n", number.size());
        delete record;
        return;
    }
    const std::string_view shown = fitting(name, sizeof record->name);
    std::memcpy(record->name, shown.data(), shown.size());
    std::memcpy(record->number, number.data(), number.size());
    (tail_ ? tail_->next : head_) = record;
    tail_ = record;
    ++count_;
}

trelvik_ldap_entry* ChainBuilder::release() {
    trelvik_ldap_entry* chain = head_;
    head_ = tail_ = nullptr;
    count_ = 0;
    return chain;
}

}  // namespace dirquery

extern "C" void trelvik_ldap_memfree(trelvik_ldap_entry* chain) {
    while (chain) {
        trelvik_ldap_entry* next = chain->next;
        delete chain;
        chain = next;
    }
}
