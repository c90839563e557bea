// A scripted character device, its registration in the process, and key bitmaps.
#include "support/fake_device.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace support {

// The eventfd is readable exactly while records are queued. The mutex covers both the queue and
// this state, so pollers and read() agree.
FakeDevice::FakeDevice() : ready_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (ready_fd_ < 0) throw std::system_error(errno, std::generic_category(), "FakeDevice: eventfd");
}

FakeDevice::~FakeDevice() { ::close(ready_fd_); }

void FakeDevice::queue_record(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(bytes);
    // Only the step from empty to one record signals. Three queued records leave the counter at 1,
    // and a single read clears it again.
    if (records_.size() == 1) {
        const uint64_t one = 1;
        if (::write(ready_fd_, &one, sizeof one) != sizeof one) throw std::runtime_error("FakeDevice: eventfd write");
    }
    queued_.notify_all();
}

// A later answer for the same request replaces the earlier one, and it is repeated for every call
// rather than used up.
void FakeDevice::answer(unsigned long request, int result, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[request] = Answer{result, bytes};
}

// The size must not exceed what the caller's argument points to, since ioctl() copies that many
// bytes. It suits only requests whose argument is a pointer.
void FakeDevice::keep_argument(unsigned long request, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_sizes_[request] = size;
}

// Returns a copy made under the lock, so a test can inspect it while another thread keeps using
// the device.
std::vector<std::string> FakeDevice::arguments(unsigned long request) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = kept_arguments_.find(request);
    return found != kept_arguments_.end() ? found->second : std::vector<std::string>();
}

std::vector<std::string> FakeDevice::writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

std::vector<FakeDevice::Request> FakeDevice::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Takes one record per call. An empty queue gives -EAGAIN when nonblocking; otherwise the call
// sleeps, releasing the mutex, until queue_record() wakes it.
ssize_t FakeDevice::read(void* buffer, std::size_t size, bool nonblocking) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (records_.empty() && nonblocking) return -EAGAIN;
    queued_.wait(lock, [this] { return !records_.empty(); });
    const std::string record = std::move(records_.front());
    records_.pop_front();
    // Taking the last record resets the eventfd, or pollers would keep waking for an empty queue.
    if (records_.empty()) {
        uint64_t count;
        if (::read(ready_fd_, &count, sizeof count) != sizeof count) throw std::runtime_error("FakeDevice: eventfd read");
    }
    // What does not fit is lost with the record: 10 bytes read into a buffer of 4 return 4, and
    // the other 6 are gone.
    const std::size_t length = record.size() < size ? record.size() : size;
    std::memcpy(buffer, record.data(), length);
    return static_cast<ssize_t>(length);
}

ssize_t FakeDevice::write(const void* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    writes_.emplace_back(static_cast<const char*>(data), size);
    return static_cast<ssize_t>(size);
}

int FakeDevice::ioctl(unsigned long request, void* arg) {
    std::lock_guard<std::mutex> lock(mutex_);
    const devx::IoctlShape shape = devx::ioctl_shape(request);
    // Recorded before the lookup, so requests without an answer show up as well. A pointer
    // argument is stored as 0, as its address means nothing to a test.
    requests_.push_back({request, shape.by_value ? reinterpret_cast<intptr_t>(arg) : 0});
    const auto kept = kept_sizes_.find(request);
    // Copied before the answer is written, because the answer overwrites the same memory.
    if (kept != kept_sizes_.end() && arg != nullptr)
        kept_arguments_[request].emplace_back(static_cast<const char*>(arg), kept->second);
    const auto found = answers_.find(request);
    if (found == answers_.end()) return -ENOTTY;
    const std::string& bytes = found->second.bytes;
    if (!shape.by_value && arg != nullptr) {
        // A known request fills exactly its own size: 3 answer bytes for a size of 8 are copied
        // and followed by 5 zeros. For an unknown one the answer's length decides, so the caller's
        // buffer must hold it.
        const std::size_t size = shape.known ? shape.size : bytes.size();
        const std::size_t length = bytes.size() < size ? bytes.size() : size;
        std::memcpy(arg, bytes.data(), length);
        std::memset(static_cast<char*>(arg) + length, 0, size - length);
    }
    return found->second.result;
}

// Sets one bit per key, lowest bit first: key 30 lands in byte 3, bit 6, which is 0x40. Repeated
// keys change nothing.
std::string key_bitmap(std::initializer_list<int> keys, std::size_t size) {
    std::string bitmap(size, '\0');
    for (int key : keys) {
        // A size of 96 bytes admits keys 0 to 767.
        if (key < 0 || static_cast<std::size_t>(key) / 8 >= size) throw std::invalid_argument("key_bitmap: key outside");
        bitmap[static_cast<std::size_t>(key) / 8] = static_cast<char>(bitmap[static_cast<std::size_t>(key) / 8] | (1 << (key % 8)));
    }
    return bitmap;
}

// Registers for the lifetime of the object. When the path is taken the constructor throws, so the
// destructor does not run and the earlier registration stays.
RegisteredDevice::RegisteredDevice(std::string path, std::shared_ptr<devx::Device> device) : path_(std::move(path)) {
    if (!devx::register_device(path_, std::move(device)))
        throw std::runtime_error("RegisteredDevice: a device is registered under " + path_ + " already");
}

RegisteredDevice::~RegisteredDevice() { devx::unregister_device(path_); }

}  // namespace support
