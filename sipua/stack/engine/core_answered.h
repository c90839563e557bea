#pragma once
// Answered non-INVITE server transactions kept as small records. Once such a transaction has sent
// its final response over an unreliable transport, all it does until timer J ends it is answer
// retransmissions of its request with that response again (RFC 3261 section 17.2.2): the record
// keeps only what that takes (the request's branch, method and source, the response text and the
// time timer J would end it), so that the transaction itself can go at once. The oldest record
// gives way beyond CORE_ANSWERED_LIMIT. Guarded by a mutex of its own.
#include <cstddef>
#include <cstdint>
#include <string>

struct core_answered_t;

// Records kept per engine at most.
constexpr int CORE_ANSWERED_LIMIT = 2048;

core_answered_t* core_answered_new();
void core_answered_free(core_answered_t* answered);

// Keeps the record of a request answered at now_ms: its top Via branch, CSeq method, source
// address and port, the socket its response left on, the response text and the engine clock's
// millisecond at which the record ends. Records ended by now_ms are dropped first. False when the
// branch is empty or no memory is left.
bool core_answered_keep(core_answered_t* answered, const std::string& branch, const std::string& method,
                        const std::string& source_host, int source_port, int socket, std::string response,
                        int64_t now_ms, int64_t until_ms);

// The response text and socket of the record of a request with that branch, method and source that
// has not ended at now_ms; false when there is none. Records that have ended are dropped.
bool core_answered_find(core_answered_t* answered, const std::string& branch, const std::string& method,
                        const std::string& source_host, int source_port, int64_t now_ms, std::string* response,
                        int* socket);

// Drops the records that have ended at now_ms.
void core_answered_drop_ended(core_answered_t* answered, int64_t now_ms);

// Records kept now (ended ones included until they are dropped).
size_t core_answered_count(core_answered_t* answered);
