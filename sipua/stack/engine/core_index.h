#pragma once
// Lookup of one kind's transactions by the branch of their top Via and by their Call-ID, so that
// matching a received message tries only the few transactions that can match it. Used under the
// mutex of the kind's list.
struct core_message_t;
struct core_transaction_t;
struct core_transaction_index_t;

core_transaction_index_t* core_index_new();
void core_index_free(core_transaction_index_t* index);

// Files the transaction under the branch and Call-ID it has now; 0, or -4 without memory.
int core_index_add(core_transaction_index_t* index, core_transaction_t* transaction);
// Takes the transaction out; one that is not filed is ignored.
void core_index_remove(core_transaction_index_t* index, const core_transaction_t* transaction);

// Calls visit, in filing order, with the transactions filed under the branch of the message's top
// Via and then, for a request, those of its Call-ID, until visit returns true; the transaction it
// accepted, or NULL.
using core_index_visit_fn = bool (*)(core_transaction_t* transaction, void* user);
core_transaction_t* core_index_find(const core_transaction_index_t* index, const core_message_t* message,
                                    core_index_visit_fn visit, void* user);
