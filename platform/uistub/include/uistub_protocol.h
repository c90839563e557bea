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
//                              key library hands it to the call logic ("error no key" when no
//                              key has the index, "error not taken" when the press did nothing)
//   idlekey <code>             a key press on the idle screen (soft keys 0x01000030 to 0x01000033,
//                              navigation, OK, Cancel and the feature keys), handed to the common
//                              units' programmable keys: "result <n>", the press's result ("error
//                              not on the idle screen", "error no common units")
//   consent allow|deny         the user's answer to the remote-control pop-up ("error nothing
//                              asked" while it is not shown; "error no common units" without them)
// The call commands need the call logic in the program ("error no call logic").
#include <cstddef>

namespace uistub {

inline constexpr const char* kControlSocket = "/run/ui/control.sock";
inline constexpr std::size_t kLineLimit = 1024;
inline constexpr int kClientLimit = 8;

}  // namespace uistub
