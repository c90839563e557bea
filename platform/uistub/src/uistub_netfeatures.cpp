// The settings screens of the network features: the "netfeature" command, with the run-time link
// to the network features and the notifications they send.
#include "uistub_netfeatures.h"

#include <dlfcn.h>

#include <cstdint>
#include <functional>
#include <map>

#include "BWCallControlRecords.h"
#include "orvmsghandler.h"
#include "uistub_internal.h"

namespace {

using Words = std::vector<std::string>;

using uistub_detail::printable;
using uistub_detail::read_flag;
using uistub_detail::rest;
using uistub_detail::result;

// Runs "netfeature" commands through a table of functions found at run time, and journals the
// messages that come back. netfeature() picks a row by function name, checks the word count and
// has the row's reader build a Call holding the parsed values. features() then supplies the table,
// and on its first success registers this handler for the table's message ranges. The Call invokes
// one slot and adds its answer lines; slots that return a flag end their answer with a result
// line. Parsing touches no library, so wrong arguments are reported first.
int record_notification(ORV_MsgQueueHelper::msgObject& msg) {
    const char* data = static_cast<const char*>(msg.GetExtraData());
    // Null data or a size of zero or less counts as no data; casting a negative size directly
    // would give a huge length. The text is built by length, so zero bytes inside the data are not
    // taken for its end.
    const size_t size = data != nullptr && msg.GetExtraSize() > 0 ? static_cast<size_t>(msg.GetExtraSize()) : 0;
    uistub_detail::record("netfeature_notification",
                          {stubjournal::number("id", msg.message), stubjournal::number("wparam", msg.wParam),
                           stubjournal::number("lparam", msg.lParam), stubjournal::text("data", std::string(data, size))});
    return 0;
}

// The network features' table; null when the program has none. The first time they are found the
// screens start following their notifications.
const uistub_netfeatures_t* features() {
    // Asked again for each command whose arguments read, so a missing table is not remembered and
    // a library loaded later can still answer.
    auto entry = reinterpret_cast<uistub_netfeatures_fn>(dlsym(RTLD_DEFAULT, UISTUB_NETFEATURES));
    const uistub_netfeatures_t* table = entry != nullptr ? entry() : nullptr;
    static bool following = false;
    if (table != nullptr && !following) {
        following = true;
        // One handler serves each range in the table. following is already set here, so later
        // commands skip the loop and no range is registered twice.
        for (const auto& range : table->notifications)
            OrvMsgHandler_RegisterMsgHandle(range[0], range[1], &record_notification);
    }
    return table;
}

// A call of one function, its arguments read; it adds its answer lines.
using Call = std::function<void(const uistub_netfeatures_t&, std::string&)>;

// least is a promise to read: netfeature() refuses shorter commands beforehand, so a reader may
// index that many words. SIZE_MAX as most leaves the end open.
struct Function {
    const char* arguments;  // the usage after the name
    size_t least;           // fewest words
    size_t most;            // most words
    // The call with the arguments read; empty for arguments that do not read.
    std::function<Call(const Words&)> read;
};

// A function of one line that answers a flag.
Function of_line(bool (*uistub_netfeatures_t::*member)(int)) {
    return {"<line>", 1, 1, [member](const Words& w) -> Call {
                int line = 0;
                if (!uistub_detail::read_int(w[0], line)) return nullptr;
                return [member, line](const uistub_netfeatures_t& f, std::string& lines) { lines += result((f.*member)(line)); };
            }};
}

// A function of a state and a line that answers a flag.
Function of_state_line(bool (*uistub_netfeatures_t::*member)(bool, int)) {
    return {"<0|1> <line>", 2, 2, [member](const Words& w) -> Call {
                bool state = false;
                int line = 0;
                if (!read_flag(w[0], state) || !uistub_detail::read_int(w[1], line)) return nullptr;
                return [member, state, line](const uistub_netfeatures_t& f, std::string& lines) {
                    lines += result((f.*member)(state, line));
                };
            }};
}

Function of_nothing(void (*uistub_netfeatures_t::*member)()) {
    // The slot returns nothing, so no result line is added.
    return {"", 0, 0, [member](const Words&) -> Call {
                return [member](const uistub_netfeatures_t& f, std::string&) { (f.*member)(); };
            }};
}

void show(const SRemoteOffice& info, std::string& lines) {
    lines += std::string("active ") + (info.bActive ? "1" : "0") + "\n";
    // printable keeps the number on one answer line whatever characters it holds.
    lines += "number " + printable(static_cast<const char*>(info.strRemoteOfficeNumber)) + "\n";
}

void show(const SSimultaneousRing& settings, std::string& lines) {
    lines += std::string("active ") + (settings.bActive ? "1" : "0") + "\n";
    lines += std::string("do_not_ring_if_on_a_call ") + (settings.bDoNotRingIfOnCall ? "1" : "0") + "\n";
    // Locations follow the two flags in list order, and an empty list adds no lines. Address 200
    // with confirmation required gives "location 200 1".
    for (const SSimRingLocation& location : settings.vecLocations)
        lines += "location " + printable(static_cast<const char*>(location.strAddress)) + " " + (location.bAnswerConfirmationRequired ? "1" : "0") +
                 "\n";
}

const std::map<std::string, Function>& functions() {
    using T = uistub_netfeatures_t;
    static const std::map<std::string, Function> table = {
        {"BWCallControl_IsAccountXSIEnable", of_line(&T::is_account_xsi_enable)},
        {"BWCallControl_CheckPhoneNumberValid",
         {"<maxLength> [<number>]", 1, SIZE_MAX,
          [](const Words& w) -> Call {
              int most = 0;
              if (!uistub_detail::read_int(w[0], most)) return nullptr;
              // The words after the length are joined by blanks, so 20 555 1234 gives most 20 and
              // number "555 1234", and 20 alone checks an empty number. The slot takes them in the
              // opposite order, number first.
              return [most, number = rest(w, 1)](const T& f, std::string& lines) {
                  lines += result(f.check_phone_number_valid(number.c_str(), most));
              };
          }}},
        {"CLID_QueryAnonymousCallState", of_line(&T::query_anonymous_call_state)},
        {"CLID_SetAnonymousCallState", of_state_line(&T::set_anonymous_call_state)},
        {"CLID_GetAnonymousCallState", of_line(&T::get_anonymous_call_state)},
        {"CLID_QueryAnonymousCallRejectionState", of_line(&T::query_anonymous_call_rejection_state)},
        {"CLID_SetAnonymousCallRejectonState", of_state_line(&T::set_anonymous_call_rejection_state)},
        {"CLID_GetAnonymousCallRejectionState", of_line(&T::get_anonymous_call_rejection_state)},
        {"CLID_CancelRequest", of_nothing(&T::cancel_clid_requests)},
        {"RO_QueryRemoteOffice", of_line(&T::query_remote_office)},
        {"RO_SetRemoteOffice",
         {"<0|1> <line> [<number>]", 2, SIZE_MAX,
          [](const Words& w) -> Call {
              bool state = false;
              int line = 0;
              if (!read_flag(w[0], state) || !uistub_detail::read_int(w[1], line)) return nullptr;
              return [state, line, number = rest(w, 2)](const T& f, std::string& lines) {
                  lines += result(f.set_remote_office(state, number.c_str(), line));
              };
          }}},
        {"RO_GetRemoteOfficeInfo",
         {"<line>", 1, 1,
          [](const Words& w) -> Call {
              int line = 0;
              if (!uistub_detail::read_int(w[0], line)) return nullptr;
              return [line](const T& f, std::string& lines) {
                  SRemoteOffice info;
                  // The fields are answered even when the call fails; they then show whatever info
                  // holds afterwards, and the result line of 0 marks them.
                  const bool got = f.get_remote_office_info(info, line);
                  show(info, lines);
                  lines += result(got);
              };
          }}},
        {"RO_CancelRequest", of_nothing(&T::cancel_remote_office_requests)},
        {"SRP_QuerySimultaneousRing", of_line(&T::query_simultaneous_ring)},
        {"SRP_SetSimultaneousRing",
         {"<line> <active 0|1> <do-not-ring-if-on-a-call 0|1> [<address> <confirm 0|1>]...", 3, SIZE_MAX,
          [](const Words& w) -> Call {
              int line = 0;
              SSimultaneousRing settings;
              // The least of 3 words keeps the unsigned w.size() - 3 from wrapping. Five words
              // leave one address with its flag; six leave an address without one and give the
              // usage.
              if (!uistub_detail::read_int(w[0], line) || !read_flag(w[1], settings.bActive) ||
                  !read_flag(w[2], settings.bDoNotRingIfOnCall) || (w.size() - 3) % 2 != 0)
                  return nullptr;
              for (size_t i = 3; i < w.size(); i += 2) {
                  SSimRingLocation location;
                  // An address is one word and cannot hold a blank, as the next word is always its
                  // flag.
                  location.strAddress = w[i].c_str();
                  // One bad flag refuses the whole command, so a partly read list does not reach
                  // the library.
                  if (!read_flag(w[i + 1], location.bAnswerConfirmationRequired)) return nullptr;
                  settings.vecLocations.push_back(location);
              }
              return [line, settings](const T& f, std::string& lines) {
                  lines += result(f.set_simultaneous_ring(settings, line));
              };
          }}},
        {"SRP_GetSimultaneousRingInfo",
         {"<line>", 1, 1,
          [](const Words& w) -> Call {
              int line = 0;
              if (!uistub_detail::read_int(w[0], line)) return nullptr;
              return [line](const T& f, std::string& lines) {
                  SSimultaneousRing settings;
                  const bool got = f.get_simultaneous_ring_info(settings, line);
                  show(settings, lines);
                  lines += result(got);
              };
          }}},
        {"SRP_CheckNumberExit",
         {"<number>", 1, SIZE_MAX,
          [](const Words& w) -> Call {
              // All the words together form the number, blanks included, so 555 1234 is checked as
              // one number.
              return [number = rest(w, 0)](const T& f, std::string& lines) {
                  lines += result(f.check_number_exit(number.c_str()));
              };
          }}},
        {"SRP_CancelRequest", of_nothing(&T::cancel_simultaneous_ring_requests)},
    };
    return table;
}

}  // namespace

namespace uistub {

// An empty return means success, even if the slot itself answered false: that shows in the result
// line, not as an error.
std::string netfeature(const std::vector<std::string>& words, std::string& lines) {
    if (words.empty()) return "usage: netfeature <function> [<arguments>...]";
    const auto found = functions().find(words[0]);
    if (found == functions().end()) return "unknown function";
    const Function& function = found->second;
    // Word 0 is the function name; the check for empty words above makes begin() + 1 valid.
    const Words arguments(words.begin() + 1, words.end());
    const Call call =
        arguments.size() < function.least || arguments.size() > function.most ? nullptr : function.read(arguments);
    if (!call) return "usage: netfeature " + words[0] + (*function.arguments != '\0' ? " " : "") + function.arguments;
    const uistub_netfeatures_t* table = features();
    if (table == nullptr) return "no network features";
    call(*table, lines);
    return std::string();
}

}  // namespace uistub
