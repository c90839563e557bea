#pragma once
// A test root holding the fixture key files of tests/Common_Web/servlet/dsskey (line, program
// and expansion keys, their ini copies, the factory program keys and the group lists), a fresh
// programmable-key model, and the stand-in phone application "app_ziRazod", which answers the
// expansion query as told and records the announcements. "BSFTActive" is "1".
#include <gtest/gtest.h>

#include <iosfwd>
#include <string>
#include <vector>

#include "DssKeyModel.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"

namespace servlettest {

// Synchronous; the expansion modules attached (count + 16 x type + 1024 with a headset).
constexpr MSGID kEnumExtension = 0x3000e;

// An announcement: BROAD_MSG_CONFIG_CHANGE with its parameters and extra data as sent.
struct Change {
    WPARAM area;
    LPARAM lparam;
    std::string extra;
    bool operator==(const Change& other) const {
        return area == other.area && lparam == other.lparam && extra == other.extra;
    }
};
void PrintTo(const Change& change, std::ostream* out);
// A change list as sent: the key numbers, one byte each, and the terminating zero.
std::string KeyList(std::initializer_list<int> numbers);

// A key as a file holds it: type, value, line, label, extension.
struct KeyText {
    std::string type, value, line, label, extension;
    bool operator==(const KeyText& other) const;
};
void PrintTo(const KeyText& key, std::ostream* out);

inline DSSK_PARA_TYPE Para(int para) { return static_cast<DSSK_PARA_TYPE>(para); }
inline DSSK_MODEL_TYPE Model(int model) { return static_cast<DSSK_MODEL_TYPE>(model); }

std::vector<int> Values(const VeskList<int>& list);
// "key=value" of each entry, joined by ",".
std::string Choices(const VeskList<KeyValue>& list);
inline std::string Choices(const Dsskey_Attr& attr) { return Choices(attr.valueList); }
// The key with that number in a list of keys; fails the test when there is none.
DssKey& Key(VeskList<DssKey>& keys, int number);

// The content of a fixture file.
std::string Fixture(const std::string& name);
// Puts the fixture key files, ini copies, factory program keys and group lists into a root.
void WriteKeyFiles(const support::PhoneRoot& root);

class DssKeyModelFixture : public ::testing::Test {
protected:
    DssKeyModelFixture();

    // The types GetDKtypeList offers for the module.
    std::vector<int> Types(DSSK_MODEL_TYPE model);
    // Whether a key has each setting (module and key rules both), value first.
    std::vector<bool> Has(DSSK_MODEL_TYPE model, int type, int index);
    // The keys of a page as the key page reads them.
    bool ReadPage(DSSK_MODEL_TYPE model, int page, VeskList<DssKey>& keys);

    // The key `number` of a key file whose first item is key `first`.
    KeyText FileKey(const std::string& file, const char* root, int number, int first) const;
    void SetFileKey(const std::string& file, const char* root, int number, int first, const KeyText& key) const;
    int FileKeyCount(const std::string& file, const char* root) const;
    // DKtype, Value, Line, Label and PickupValue of an ini section ("" where missing).
    KeyText IniKey(const std::string& file, const std::string& section) const;
    // Fails the test unless xmllint finds the file well formed.
    void ExpectWellFormed(const std::string& file) const;

    // The announcements the stand-in received since the last call.
    std::vector<Change> ConfigChanges();
    // How often the web log holds `text`.
    int Logged(const std::string& text) const;
    void Remove(const std::string& file) const;

    support::PhoneRoot root;
    support::QueueStub phone{root, "app_ziRazod"};
    Dsskey_Kestrel_Model model_;

private:
    std::size_t seen_ = 0;
    LPARAM marker_ = 0;
};

}  // namespace servlettest
