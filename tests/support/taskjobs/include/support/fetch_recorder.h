#pragma once
// Records the calls of the transfer library through its test hook (one per process) while it
// lives, with copies of their arguments, and makes the calls the test names fail.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "fetchkit.h"

namespace support {

class FetchRecorder {
public:
    struct Call {
        fetchkitx_function function;
        int number[2];
        // dl_set_option: the text of a text option, the number of a number option, the record
        // of option 9.
        std::string text;
        int32_t integer = 0;
        dl_ring_record ring{};
        // HTTP calls: the request record's texts (the body as long as its Content-Length).
        intptr_t method = -1;
        std::string url;
        std::string user;
        std::string password;
        std::string header;
        std::string body;
        bool has_body = false;
        // Ring download: the extra text; the local path of dl_http_recv_to_file.
        std::string extra;
        std::string path;
    };

    FetchRecorder();
    ~FetchRecorder();
    FetchRecorder(const FetchRecorder&) = delete;
    FetchRecorder& operator=(const FetchRecorder&) = delete;

    std::vector<Call> calls() const;
    std::vector<Call> calls(fetchkitx_function function) const;
    // The ids of the dl_set_option calls, in order.
    std::vector<int> option_ids() const;
    // The calls of this function answer `code` from now on; for dl_set_option only those of
    // `option` (-1: every option).
    void fail(fetchkitx_function function, int code, int option = -1);
    // Forgets the calls recorded so far (the failures stay).
    void clear();

private:
    static void forget();
};

}  // namespace support
