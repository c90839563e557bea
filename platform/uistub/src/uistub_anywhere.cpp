// The settings screens of the Anywhere locations: the "anywhere" command, with the run-time link to
// the Anywhere library and the notifications it sends.
#include "uistub_anywhere.h"

#include <dlfcn.h>

#include <cstdint>
#include <functional>
#include <map>

#include "AnywhereLocation.h"
#include "orvmsghandler.h"
#include "uistub_internal.h"

namespace {

using Words = std::vector<std::string>;
using T = uistub_anywhere_t;

using uistub_detail::printable;
using uistub_detail::read_flag;
using uistub_detail::read_int;
using uistub_detail::rest;
using uistub_detail::result;

// Turns the words of one "anywhere" command into a call through a table of library functions, and
// journals the messages the library sends. anywhere() finds the function by name, checks the word
// count and lets that row's reader turn the text into a ready Call. Only then does locations()
// look the library up, so a badly formed command gets its usage even when the library is absent.
// The Call runs at once and appends its answer lines, while an error goes back as the return
// value. Notifications take a separate path, to this handler, after the first successful lookup.
int record_notification(ORV_MsgQueueHelper::msgObject& msg) {
    uistub_detail::record("anywhere_notification", {stubjournal::number("id", msg.message),
                                                    stubjournal::number("wparam", msg.wParam),
                                                    stubjournal::number("lparam", msg.lParam)});
    return 0;
}

// The Anywhere table; null when the program has none. The first time it is found the screens
// start following its notifications.
const uistub_anywhere_t* locations() {
    // The lookup by name runs for each well-formed command, so the program links without the
    // library and one loaded later is still found.
    auto entry = reinterpret_cast<uistub_anywhere_fn>(dlsym(RTLD_DEFAULT, UISTUB_ANYWHERE));
    const uistub_anywhere_t* table = entry != nullptr ? entry() : nullptr;
    static bool following = false;
    // An earlier failed lookup leaves the registration to a later command, and once it is done
    // further commands do not repeat it.
    if (table != nullptr && !following) {
        following = true;
        OrvMsgHandler_RegisterMsgHandle(table->notifications[0], table->notifications[1], &record_notification);
    }
    return table;
}

using Call = std::function<void(const T&, std::string&)>;

// The word limits are checked before read runs, so a reader indexes its words without checking. A
// new row must set least to cover each word its reader takes unconditionally.
struct Function {
    const char* arguments;  // the usage after the name
    size_t least;           // fewest words
    size_t most;            // most words
    // The call with the arguments read; empty for arguments that do not read.
    std::function<Call(const Words&)> read;
};

// "<number> <active 0|1> [<description>]" from `first` on.
bool read_location(const Words& w, size_t first, SAYWLocation& location) {
    // Needs at least first + 2 words. With first 0, the words 100 1 Front desk give number 100,
    // active true and description "Front desk"; without further words the description is empty. On
    // a bad flag the number and description are already filled, so callers drop the location.
    location.m_strPhoneNumber = w[first];
    location.m_strDescription = rest(w, first + 2);
    return read_flag(w[first + 1], location.m_bActive);
}

void show(const SAYWLocation& l, std::string& lines) {
    // A line break in the number or description would split the answer, hence printable. An empty
    // description leaves a blank at the end of the line.
    lines += "location " + printable(l.m_strPhoneNumber) + " " + (l.m_bActive ? "1" : "0") + " " +
             printable(l.m_strDescription) + "\n";
}

// The member pointer names a slot of the table, not a function, so the row can be built before the
// library is found; the slot is read when the Call runs.
Function of_number(void (*T::*member)(const std::string&)) {
    return {"<number>", 1, 1, [member](const Words& w) -> Call {
                return [member, number = w[0]](const T& f, std::string&) { (f.*member)(number); };
            }};
}

// The Call adds no lines, so a caller sees success only from the empty error text.
Function of_nothing(void (*T::*member)()) {
    return {"", 0, 0, [member](const Words&) -> Call { return [member](const T& f, std::string&) { (f.*member)(); }; }};
}

const std::map<std::string, Function>& functions() {
    static const std::map<std::string, Function> table = {
        {"AnyWhere_SetLineID",
         {"<line>", 1, 1,
          [](const Words& w) -> Call {
              int line = 0;
              if (!read_int(w[0], line)) return nullptr;
              return [line](const T& f, std::string&) { f.set_line_id(line); };
          }}},
        {"AnyWhere_GetLineID",
         {"", 0, 0,
          [](const Words&) -> Call {
              return [](const T& f, std::string& lines) { lines += "line " + std::to_string(f.get_line_id()) + "\n"; };
          }}},
        {"AnyWhere_RequestAllLocationList",
         {"", 0, 0,
          [](const Words&) -> Call {
              return [](const T& f, std::string& lines) { lines += result(f.request_all_location_list()); };
          }}},
        {"AnyWhere_RequestLocationDetail", of_number(&T::request_location_detail)},
        {"AnyWhere_RequestQueryLocationExist", of_number(&T::request_query_location_exist)},
        {"AnyWhere_RequestAddLocation",
         {"<number> <active> [<description>]", 2, SIZE_MAX,
          [](const Words& w) -> Call {
              SAYWLocation location;
              if (!read_location(w, 0, location)) return nullptr;
              return [location](const T& f, std::string&) { f.request_add_location(location); };
          }}},
        {"AnyWhere_RequestModifyLocation",
         {"<old-number> <number> <active> [<description>]", 3, SIZE_MAX,
          [](const Words& w) -> Call {
              SAYWLocation location;
              // Reading starts at word 1 since word 0 is the old number; the least of 3 covers
              // both words that read_location indexes.
              if (!read_location(w, 1, location)) return nullptr;
              return [number = w[0], location](const T& f, std::string&) { f.request_modify_location(number, location); };
          }}},
        {"AnyWhere_RequestModifyMutilLocations",
         {"[<old-number> <number> <active>]...", 0, SIZE_MAX,
          [](const Words& w) -> Call {
              // Zero words pass and send empty lists; four words do not form whole groups and give
              // the usage.
              if (w.size() % 3 != 0) return nullptr;
              std::vector<std::string> numbers;
              SAYWLocationArray changes;
              for (size_t i = 0; i < w.size(); i += 3) {
                  SAYWLocation location;
                  location.m_strPhoneNumber = w[i + 1];
                  if (!read_flag(w[i + 2], location.m_bActive)) return nullptr;
                  // Both lists grow together, so entry n of one belongs to entry n of the other:
                  // 100 200 1 300 300 0 gives old numbers 100 and 300 with changes 200 active and
                  // 300 inactive.
                  numbers.push_back(w[i]);
                  changes.m_locatArr.push_back(location);
              }
              // Captured copies are const in a plain lambda; mutable lets the function receive
              // them as changeable lists.
              return [numbers, changes](const T& f, std::string& lines) mutable {
                  lines += result(f.request_modify_mutil_locations(numbers, changes));
              };
          }}},
        {"AnyWhere_RequestDeleteLocation", of_number(&T::request_delete_location)},
        {"AnyWhere_RequestDeleteAllLocation", of_nothing(&T::request_delete_all_location)},
        {"AnyWhere_GetCachedLocationCount",
         {"", 0, 0,
          [](const Words&) -> Call {
              return [](const T& f, std::string& lines) {
                  lines += "count " + std::to_string(f.get_cached_location_count()) + "\n";
              };
          }}},
        {"AnyWhere_GetAllLocationsQueryResultList",
         {"", 0, 0,
          [](const Words&) -> Call {
              return [](const T& f, std::string& lines) {
                  SAYWLocationArray all;
                  f.get_all_locations_query_result_list(all);
                  lines += std::string("alert ") + (all.m_bAlertAllLocationsForClickToDialCalls ? "1" : "0") + "\n";
                  for (const SAYWLocation& l : all) show(l, lines);
              };
          }}},
        {"AnyWhere_GetCachedLocationInfoByNumber",
         {"<number>", 1, 1,
          [](const Words& w) -> Call {
              return [number = w[0]](const T& f, std::string& lines) {
                  SAYWLocation l;
                  // The location line is written even when the lookup fails, so the result line
                  // has to be read before the fields are used.
                  const bool got = f.get_cached_location_info_by_number(number, l);
                  show(l, lines);
                  lines += result(got);
              };
          }}},
        {"AnyWhere_GetLocationDetailQueryResult",
         {"", 0, 0,
          [](const Words&) -> Call {
              return [](const T& f, std::string& lines) {
                  SAYWLocation l;
                  const bool got = f.get_location_detail_query_result(l);
                  show(l, lines);
                  lines += result(got);
              };
          }}},
        {"AnyWhere_CheckNumberExit",
         {"<number>", 1, 1,
          [](const Words& w) -> Call {
              return [number = w[0]](const T& f, std::string& lines) { lines += result(f.check_number_exit(number.c_str())); };
          }}},
        {"AnyWhere_CancelLatestRequest", of_nothing(&T::cancel_latest_request)},
        {"AnyWhere_CancelAllRequest", of_nothing(&T::cancel_all_request)},
    };
    return table;
}

}  // namespace

namespace uistub {

// Returns an empty string on success, otherwise the reason. lines is touched only by the Call, so
// a refused command leaves it as it was.
std::string anywhere(const std::vector<std::string>& words, std::string& lines) {
    if (words.empty()) return "usage: anywhere <function> [<arguments>...]";
    const auto found = functions().find(words[0]);
    if (found == functions().end()) return "unknown function";
    const Function& function = found->second;
    const Words arguments(words.begin() + 1, words.end());
    const Call call =
        arguments.size() < function.least || arguments.size() > function.most ? nullptr : function.read(arguments);
    if (!call) return "usage: anywhere " + words[0] + (*function.arguments != '\0' ? " " : "") + function.arguments;
    const uistub_anywhere_t* table = locations();
    if (table == nullptr) return "no Anywhere locations";
    call(*table, lines);
    return std::string();
}

}  // namespace uistub
