#pragma once
// The settings screens of the Anywhere locations, as the control socket's "anywhere" command plays
// them (uistub_protocol.h). Main thread only.
//
// The Anywhere library is found at run time among the libraries of the program, by one exported C
// function that gives the table of its flat functions (so that the screens do not link it):
//   extern "C" const uistub_anywhere_t* uistub_anywhere(void);
// With the first command that finds it the screens follow the notifications of the table's id
// range: each is recorded in the stand-ins' journal ("anywhere_notification", fields "id",
// "wparam" and "lparam").
#include <string>
#include <vector>

#include "orv_msg.h"

struct SAYWLocation;
struct SAYWLocationArray;

struct uistub_anywhere_t {
    void (*set_line_id)(int lineId);
    int (*get_line_id)();
    bool (*request_all_location_list)();
    void (*request_location_detail)(const std::string& number);
    void (*request_query_location_exist)(const std::string& number);
    void (*request_add_location)(const SAYWLocation& location);
    void (*request_modify_location)(const std::string& number, const SAYWLocation& location);
    bool (*request_modify_mutil_locations)(std::vector<std::string>& numbers, SAYWLocationArray& locations);
    void (*request_delete_location)(const std::string& number);
    void (*request_delete_all_location)();
    int (*get_cached_location_count)();
    void (*get_all_locations_query_result_list)(SAYWLocationArray& locations);
    bool (*get_cached_location_info_by_number)(const std::string& number, SAYWLocation& location);
    bool (*get_location_detail_query_result)(SAYWLocation& location);
    bool (*check_number_exit)(const char* number);
    void (*cancel_latest_request)();
    void (*cancel_all_request)();
    // The notifications of the locations: first and last id.
    MSGID notifications[2];
};
constexpr char UISTUB_ANYWHERE[] = "uistub_anywhere";
typedef const uistub_anywhere_t* (*uistub_anywhere_fn)(void);

namespace uistub {

// The "anywhere" command with the words after it: "" when done, its answer lines added to
// `lines`; else the reason of its error.
std::string anywhere(const std::vector<std::string>& words, std::string& lines);

}  // namespace uistub
