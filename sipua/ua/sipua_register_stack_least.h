#pragma once
// Least form of the stack's registration API until the stack module provides it: the
// registration objects exist, REGISTER requests are not built yet.
struct core_message_t;
struct ecore_reg_t;

ecore_reg_t* ecore_reg_lookup(int id);
int ecore_register_build_initial_register(const char* from, const char* registrar, const char* contact,
                                          int expires, int server_index, core_message_t** request);
int ecore_register_build_register(int id, int expires, core_message_t** request);
int ecore_register_remove(int id);
