#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devport_device.h"

namespace support {

// A scripted character device for the devport tests and the code that reads device files: reads
// return the queued records, requests the scripted answers, writes are recorded. Serve it in the
// test process with RegisteredDevice or over a socket with DeviceServer.
class FakeDevice : public devx::Device {
public:
    FakeDevice();
    ~FakeDevice() override;
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    // A record for a later read; each read returns one record (its start when the buffer is
    // smaller) and blocks while there is none.
    void queue_record(const std::string& bytes);

    // The answer to `request`: `bytes` copied into the argument and the rest of the argument's
    // size (devx::ioctl_shape) zeroed, then `result` (a count, or -errno). By-value requests take
    // no bytes. An unscripted request fails with ENOTTY.
    void answer(unsigned long request, int result, const std::string& bytes = {});

    // A request the device received: its number and, for a by-value request, the argument.
    struct Request {
        unsigned long request = 0;
        intptr_t value = 0;
        bool operator==(const Request& other) const { return request == other.request && value == other.value; }
    };

    // What the device received: the writes, and the requests in order.
    std::vector<std::string> writes() const;
    std::vector<Request> requests() const;

    // Keeps the first `size` bytes at the argument of every later `request` (for requests whose
    // argument's layout devx::ioctl_shape does not know), in order.
    void keep_argument(unsigned long request, std::size_t size);
    std::vector<std::string> arguments(unsigned long request) const;

    ssize_t read(void* buffer, std::size_t size, bool nonblocking) override;
    ssize_t write(const void* data, std::size_t size) override;
    int ioctl(unsigned long request, void* arg) override;
    int ready_fd() const override { return ready_fd_; }

private:
    struct Answer {
        int result;
        std::string bytes;
    };

    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::string> records_;
    std::map<unsigned long, Answer> answers_;
    std::map<unsigned long, std::size_t> kept_sizes_;
    std::map<unsigned long, std::vector<std::string>> kept_arguments_;
    std::vector<std::string> writes_;
    std::vector<Request> requests_;
    int ready_fd_ = -1;  // an eventfd holding 1 while records wait
};

// The key bitmap of an input device's EVIOCGKEY: `size` bytes with the bit of each key code set
// (bit n in byte n / 8 at position n % 8).
std::string key_bitmap(std::initializer_list<int> keys, std::size_t size);

// Registers a device under a logical path for the object's lifetime.
class RegisteredDevice {
public:
    // Throws when the path has a device registered already.
    RegisteredDevice(std::string path, std::shared_ptr<devx::Device> device);
    ~RegisteredDevice();
    RegisteredDevice(const RegisteredDevice&) = delete;
    RegisteredDevice& operator=(const RegisteredDevice&) = delete;

private:
    std::string path_;
};

}  // namespace support
