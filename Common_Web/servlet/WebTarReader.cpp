// The tar reader: header blocks, member names, and files written below the folder's descriptor
// without following any link.
#include "WebTarReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rootfs.h"

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kMaxName = 4096;
constexpr std::size_t kMaxComponent = 255;
// The size of an extended header comes from the archive itself, and this limit bounds the memory
// read_data allocates for it.
constexpr std::uint64_t kMaxExtendedHeader = 64 * 1024;

// Owns one file descriptor, with -1 for none. It can be moved but not copied, so a descriptor is
// closed once.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        // The old descriptor passes to the moved-from object and is closed when that one dies. In
        // open_folder this keeps the parent open until the openat that uses it has returned.
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads exactly `size` bytes; false at the end of the file or on an error.
bool read_full(int fd, void* data, std::size_t size) {
    char* at = static_cast<char*>(data);
    while (size > 0) {
        // A read may deliver less than was asked for, so the loop continues from where it stopped;
        // an interrupted call is simply repeated.
        const ssize_t got = ::read(fd, at, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool write_full(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        // A write that makes no progress counts as a failure, as the loop would otherwise not end.
        if (put <= 0) return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// Rounds up to whole blocks: 0 stays 0, 1 becomes 512, 512 stays 512 and 513 becomes 1024. Sizes
// come from 12-digit octal fields, below 2^36, so the sum cannot overflow.
std::uint64_t padded(std::uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

// An octal field (blanks and NUL end it, leading blanks skipped); false for anything else, and for
// the base-256 form of very large numbers.
bool octal(const unsigned char* field, std::size_t size, std::uint64_t& value) {
    value = 0;
    std::size_t i = 0;
    while (i < size && field[i] == ' ') ++i;
    if (i < size && (field[i] & 0x80) != 0) return false;
    for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i) {
        // Multiplying by 8 shifts by three bits; a value above this bound would lose its top bits.
        if (value > (UINT64_MAX >> 3)) return false;
        value = value * 8 + (field[i] - '0');
    }
    // The rest of the field must be blank or NUL: "0000644" with a NUL gives 420, "12x" is
    // refused. A field of blanks alone reads as 0.
    for (; i < size; ++i) {
        if (field[i] != ' ' && field[i] != '\0') return false;
    }
    return true;
}

std::string field_text(const unsigned char* field, std::size_t size) {
    // A tar field that fills its whole width has no terminator, so the length is bounded by the
    // field size.
    return std::string(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), size));
}

bool checksum_matches(const unsigned char* header) {
    std::uint64_t stored = 0;
    if (!octal(header + 148, 8, stored)) return false;
    std::uint64_t unsigned_sum = 0;
    std::int64_t signed_sum = 0;
    // The checksum is the sum of the header's bytes with its own field, bytes 148 to 155, taken as
    // blanks. Some old tar programs summed signed chars, so either sum is accepted: a byte 0xE9
    // adds 233 in one and -23 in the other.
    for (std::size_t i = 0; i < kBlock; ++i) {
        const bool in_field = i >= 148 && i < 156;
        unsigned_sum += in_field ? ' ' : header[i];
        signed_sum += in_field ? ' ' : static_cast<signed char>(header[i]);
    }
    return stored == unsigned_sum || static_cast<std::int64_t>(stored) == signed_sum;
}

bool all_zero(const unsigned char* block) {
    for (std::size_t i = 0; i < kBlock; ++i) {
        if (block[i] != 0) return false;
    }
    return true;
}

// The "path" record of a pax extended header ("<length> path=<name>\n" records), if any.
std::string pax_path(const std::string& data) {
    std::string path;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t blank = data.find(' ', at);
        if (blank == std::string::npos) break;
        const unsigned long length = std::strtoul(data.c_str() + at, nullptr, 10);
        if (length < blank - at + 2 || at + length > data.size()) break;
        // For "16 path=abc/def\n" at offset 0 the blank is at 2 and the length 16, so 12
        // characters from offset 3 are taken: "path=abc/def". A later path record replaces an
        // earlier one.
        const std::string record = data.substr(blank + 1, at + length - blank - 2);  // without the "\n"
        if (record.compare(0, 5, "path=") == 0) path = record.substr(5);
        at += length;
    }
    return path;
}

// The components of a member name: "." and empty steps dropped; false for an absolute name, a
// ".." step, or a name or step too long. No components: the folder itself.
bool name_steps(const std::string& name, std::vector<std::string>& steps) {
    steps.clear();
    // A NUL inside the name is refused because the system calls would see only the part before it.
    if (name.empty() || name[0] == '/' || name.size() > kMaxName || name.find('\0') != std::string::npos) return false;
    std::size_t at = 0;
    while (at <= name.size()) {
        // Without a further "/" the step runs to the end of the name, and at then passes the size
        // and ends the loop. "a//./b/" gives the steps "a" and "b".
        const std::size_t end = std::min(name.find('/', at), name.size());
        const std::string step = name.substr(at, end - at);
        if (step == "..") return false;
        if (step.size() > kMaxComponent) return false;
        if (!step.empty() && step != ".") steps.push_back(step);
        at = end + 1;
    }
    return true;
}

// Opens (making it when missing) the folder of the first `count` steps below `folder`, never
// through a link.
Descriptor open_folder(int folder, const std::vector<std::string>& steps, std::size_t count) {
    // Works on a duplicate, so that closing it leaves the caller's descriptor open. With a count
    // of 0 the duplicate itself is the result.
    Descriptor current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    for (std::size_t i = 0; i < count && current.get() >= 0; ++i) {
        ::mkdirat(current.get(), steps[i].c_str(), 0755);
        // The result of mkdirat is not looked at, since the folder often exists already; a real
        // failure shows here instead. A link or a plain file in this place fails to open, and the
        // -1 ends the loop.
        current = Descriptor(::openat(current.get(), steps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

// Walks the archive forward without seeking. Each member has to consume its data up to the block
// boundary, or the next header would be read from the wrong place. The descriptors and the report
// belong to the caller and must outlive the object.
class Reader {
public:
    Reader(int archive, int folder, TarUnpackReport& report) : archive_(archive), folder_(folder), report_(report) {}

    bool run() {
        unsigned char header[kBlock];
        std::string long_name;
        for (bool first = true;; first = false) {
            // The end may come without its closing blocks, but not before the first header.
            if (!read_full(archive_, header, kBlock)) return !first || fail("not a tar archive");
            // Must come before the checksum test: a zero block sums to 256, its eight checksum
            // bytes counting as blanks, while it stores 0, so it would be reported as damaged.
            if (all_zero(header)) return true;
            if (!checksum_matches(header)) return fail("damaged header");
            std::uint64_t size = 0;
            if (!octal(header + 124, 12, size)) return fail("unreadable member size");
            const char type = static_cast<char>(header[156]);
            // These members carry the name of the member that follows, so long_name is kept across
            // loop turns.
            if (type == 'L' || type == 'x') {
                std::string data;
                if (!read_data(size, data)) return false;
                long_name = type == 'L' ? data.substr(0, strnlen(data.c_str(), data.size())) : pax_path(data);
                continue;
            }
            // Global pax headers and long link targets are passed over; links are not created, so
            // their targets are not needed. A pending long_name survives this step.
            if (type == 'g' || type == 'K') {
                if (!skip(size)) return false;
                continue;
            }
            std::string name = long_name;
            // Cleared at once so that the name applies to one member only.
            long_name.clear();
            if (name.empty()) name = member_name(header);
            std::vector<std::string> steps;
            if (!name_steps(name, steps)) return fail("refused member name: " + name);
            std::uint64_t mode = 0;
            // An unreadable mode or time does not stop the unpacking, unlike an unreadable size,
            // without which the next header could not be found.
            octal(header + 100, 8, mode);
            std::uint64_t mtime = 0;
            octal(header + 136, 12, mtime);
            bool ok = true;
            // An old archive marks a folder by the "/" that ends its name.
            const bool plain = type == '0' || type == '\0' || type == '7';
            // name.back() is valid because name_steps has refused an empty name. A name such as
            // "./" has no steps and goes to the folder branch, which also guarantees make_file at
            // least one step.
            if (plain && !steps.empty() && name.back() != '/') {
                ok = make_file(steps, size, mode, mtime);
            } else if (type == '5' || plain) {
                ok = make_folder(steps, mode) && skip(size);
            } else {
                ++report_.skipped;  // links, devices, FIFOs and anything else
                ok = skip(size);
            }
            if (!ok) return false;
        }
    }

private:
    static std::string member_name(const unsigned char* header) {
        const std::string name = field_text(header, 100);
        if (std::memcmp(header + 257, "ustar", 5) != 0) return name;
        // In a ustar header a long path is split: prefix "usr/share" and name "a.txt" give
        // "usr/share/a.txt".
        const std::string prefix = field_text(header + 345, 155);
        return prefix.empty() ? name : prefix + "/" + name;
    }

    bool fail(const std::string& why) {
        report_.error = why;
        return false;
    }

    bool read_data(std::uint64_t size, std::string& data) {
        if (size > kMaxExtendedHeader) return fail("extended header too large");
        // Whole blocks are read to stay on the block boundary, then only the real bytes are kept:
        // 27 bytes of data cost a read of 512.
        std::vector<char> buffer(padded(size));
        if (!read_full(archive_, buffer.data(), buffer.size())) return fail("archive cut");
        data.assign(buffer.data(), size);
        return true;
    }

    bool skip(std::uint64_t size) {
        char buffer[kBlock];
        // left starts as a multiple of the block size, so the subtraction reaches exactly 0 and
        // cannot wrap. Reading rather than seeking also reveals an archive that ends early.
        for (std::uint64_t left = padded(size); left > 0; left -= kBlock) {
            if (!read_full(archive_, buffer, kBlock)) return fail("archive cut");
        }
        return true;
    }

    bool make_folder(const std::vector<std::string>& steps, std::uint64_t mode) {
        Descriptor fd = open_folder(folder_, steps, steps.size());
        if (fd.get() < 0) return fail("cannot make a folder");
        // The owner keeps full access so that later members can be written inside: 0555 becomes
        // 0755. The mask drops set-id and sticky bits, and the target folder itself keeps its
        // mode.
        if (!steps.empty()) ::fchmod(fd.get(), static_cast<mode_t>((mode & 0777) | 0700));
        ++report_.folders;
        return true;
    }

    bool make_file(const std::vector<std::string>& steps, std::uint64_t size, std::uint64_t mode, std::uint64_t mtime) {
        Descriptor parent = open_folder(folder_, steps, steps.size() - 1);
        if (parent.get() < 0) return fail("cannot make a folder");
        // The owner can always read and write: 0444 becomes 0644. The mode given to openat is
        // reduced by the umask and ignored for an existing file, which is why fchmod sets it
        // again.
        const mode_t file_mode = static_cast<mode_t>((mode & 0777) | 0600);
        Descriptor out(::openat(parent.get(), steps.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                file_mode));
        if (out.get() < 0) return fail("cannot write " + steps.back());
        ::fchmod(out.get(), file_mode);
        std::vector<char> buffer(64 * 1024);
        // left counts padded bytes to read, data the real bytes to write. For size 70000, left is
        // 70144: the first turn reads and writes 65536, the second reads 4608 and writes 4464,
        // dropping 144 bytes of padding.
        for (std::uint64_t left = padded(size), data = size; left > 0;) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            if (!read_full(archive_, buffer.data(), chunk)) return fail("archive cut");
            const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(data, chunk));
            if (!write_full(out.get(), buffer.data(), keep)) return fail("cannot write " + steps.back());
            left -= chunk;
            data -= keep;
        }
        // Set after the last write, because writing would move the modification time to the
        // present.
        const timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
        ::futimens(out.get(), times);
        ++report_.files;
        return true;
    }

    int archive_;
    int folder_;
    TarUnpackReport& report_;
};

}  // namespace

bool UnpackTarArchive(const std::string& archive, const std::string& folder, TarUnpackReport& report) {
    // Clears counts and error text left from an earlier use of the same report.
    report = TarUnpackReport();
    Descriptor in(rootfs_open(archive.c_str(), O_RDONLY, 0));
    if (in.get() < 0) {
        report.error = "cannot read the archive";
        return false;
    }
    const std::string host = rootfs::map(folder);
    // An empty mapped path becomes -1 and ends in the same error as a folder that cannot be
    // opened.
    Descriptor out(host.empty() ? -1 : ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (out.get() < 0) {
        report.error = "cannot open the folder";
        return false;
    }
    // When this fails, members already unpacked stay on disk and in the report's counts.
    return Reader(in.get(), out.get(), report).run();
}
