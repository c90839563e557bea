#pragma once
// The protocol of the user-interface stand-in's control socket, /run/ui/control.sock under the
// platform root: a stream socket, owner-only, that accepts connections of the phone's own user
// only, at most kClientLimit at a time.
//
// One command per line (at most kLineLimit bytes with its newline), its words separated by blanks;
// the answer is zero or more text lines, then "ok" or "error <reason>". A line that is too long is
// answered "error line too long" and the connection is closed; wrong arguments "error usage: ...".
// Commands:
//   dump                       the state model (uistub_state.h), one "<name> <value>" line each
//   key <code>                 a key press (decimal or 0x-hexadecimal code; a keypad key is its
//                              character, '1' = 49; the hook 0x2000081 off, 0x2000080 on): for the
//                              focused call, else outside the talk window (a keypad digit opens
//                              the pre-dial screen); a printable key the call logic leaves goes
//                              into a dialling screen's entry box
//   dial <number> [<account>]  places a call to the number (account id, -1 or none: the phone
//                              chooses); "error not placed" when no call was started
//   answer                     answers the focused ringing call ("error no incoming call")
//   hangup                     ends the focused call ("error no call")
//   action <type> [<wParam> [<lParam> [<text>]]]
//                              a talk-screen action for the focused session ("error no call");
//                              the words after lParam, joined by blanks, give its data as the
//                              focused screen takes it: the text, or a number (the first word)
//                              and a name (the rest); "error the action takes no text" for an
//                              action without data, "error the action's data is no text" for
//                              one whose data no text gives
//   dsskey <index>             a press of the programmable key of that absolute index, as the
//                              key panel presses it ("error no key" when no key has the index,
//                              "error not taken" when the press did nothing, "error no key
//                              library" in a program without the programmable keys)
//   idlekey <code>             a key press on the idle screen (soft keys 0x01000030 to 0x01000033,
//                              navigation, OK, Cancel and the feature keys), handed to the common
//                              units' programmable keys: "result <n>", the press's result ("error
//                              not on the idle screen", "error no common units")
//   consent allow|deny         the user's answer to the remote-control pop-up ("error nothing
//                              asked" while it is not shown; "error no common units" without them)
//   netfeature <function> [<arguments>...]
//                              a call of the network features' settings screens to the flat
//                              function of that name (uistub_netfeatures.h), its answer lines
//                              then; "error no network features" without them in the program,
//                              "error unknown function". Arguments (lines are account indexes,
//                              states 0 or 1; a number is the rest of the line):
//                                BWCallControl_IsAccountXSIEnable <line>
//                                BWCallControl_CheckPhoneNumberValid <maxLength> [<number>]
//                                CLID_QueryAnonymousCallState, CLID_GetAnonymousCallState,
//                                CLID_QueryAnonymousCallRejectionState,
//                                CLID_GetAnonymousCallRejectionState, RO_QueryRemoteOffice,
//                                SRP_QuerySimultaneousRing <line>
//                                CLID_SetAnonymousCallState, CLID_SetAnonymousCallRejectonState
//                                  <state> <line>
//                                RO_SetRemoteOffice <state> <line> [<number>]
//                                SRP_SetSimultaneousRing <line> <active> <do-not-ring-if-on-a-call>
//                                  [<address> <answer-confirmation>]...
//                                SRP_CheckNumberExit <number>
//                                RO_GetRemoteOfficeInfo <line>: "active <state>", "number <text>"
//                                SRP_GetSimultaneousRingInfo <line>: "active <state>",
//                                  "do_not_ring_if_on_a_call <state>", one
//                                  "location <address> <answer-confirmation>" each
//                                CLID_CancelRequest, RO_CancelRequest, SRP_CancelRequest
//                              A function's result is its last line, "result 0" or "result 1"
//                              (none for the cancels); texts show control characters and "\" as
//                              \xNN.
//   anywhere <function> [<arguments>...]
//                              a call of the Anywhere settings screens to the flat function of
//                              that name (uistub_anywhere.h), its answer lines then; "error no
//                              Anywhere locations" without them in the program, "error unknown
//                              function". Arguments (numbers are one word, states 0 or 1, a
//                              description is the rest of the line):
//                                AnyWhere_SetLineID <line>
//                                AnyWhere_RequestLocationDetail, AnyWhere_RequestQueryLocationExist,
//                                AnyWhere_RequestDeleteLocation, AnyWhere_CheckNumberExit,
//                                AnyWhere_GetCachedLocationInfoByNumber <number>
//                                AnyWhere_RequestAddLocation <number> <active> [<description>]
//                                AnyWhere_RequestModifyLocation <old-number> <number> <active>
//                                  [<description>]
//                                AnyWhere_RequestModifyMutilLocations
//                                  [<old-number> <number> <active>]...
//                                AnyWhere_GetLineID: "line <n>"; AnyWhere_GetCachedLocationCount:
//                                  "count <n>"
//                                AnyWhere_GetAllLocationsQueryResultList: "alert <state>", then
//                                  one "location <number> <active> <description>" each
//                                AnyWhere_GetCachedLocationInfoByNumber,
//                                  AnyWhere_GetLocationDetailQueryResult: one "location" line
//                                AnyWhere_RequestAllLocationList, AnyWhere_RequestDeleteAllLocation,
//                                AnyWhere_CancelLatestRequest, AnyWhere_CancelAllRequest
//                              Results as for netfeature.
// The call commands need the call logic in the program ("error no call logic").
#include <cstddef>

namespace uistub {

inline constexpr const char* kControlSocket = "/run/ui/control.sock";
inline constexpr std::size_t kLineLimit = 1024;
inline constexpr int kClientLimit = 8;

}  // namespace uistub
