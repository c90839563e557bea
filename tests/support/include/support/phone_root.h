#pragma once

#include <initializer_list>
#include <string>
#include <utility>

namespace support {

// A temporary file-system root for one test (mkdtemp "/tmp/phone-XXXXXX") holding the
// standard tree of the phone's root and the files the test gives. While it lives, the test
// process itself runs in it too (PHONE_ROOT), so its queues meet those of the programs the
// test starts; the previous root is restored at the end. It is removed when the test passed
// and kept, with its path printed, when the test failed, so that the logs and journals of
// the processes that ran in it can be read.
class PhoneRoot {
public:
    // Files as {logical path ("/config/system/system.ini"), content}.
    explicit PhoneRoot(std::initializer_list<std::pair<std::string, std::string>> files = {});
    ~PhoneRoot();
    PhoneRoot(const PhoneRoot&) = delete;
    PhoneRoot& operator=(const PhoneRoot&) = delete;

    // The root directory on the host, the value of PHONE_ROOT for the processes of the test.
    const std::string& dir() const { return dir_; }

    // Host path of a logical absolute path inside the root.
    std::string path(const std::string& logical) const;

    // Writes a file at a logical path, creating its directories.
    void write(const std::string& logical, const std::string& content) const;
    std::string read(const std::string& logical) const;
    bool exists(const std::string& logical) const;

private:
    std::string dir_;
    std::string previous_root_;  // PHONE_ROOT before, restored at the end
    bool had_previous_root_ = false;
};

}  // namespace support
