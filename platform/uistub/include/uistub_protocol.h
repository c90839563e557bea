#pragma once
// The protocol of the user-interface stand-in's control socket, /run/ui/control.sock under the
// platform root: a stream socket, owner-only, that accepts connections of the phone's own user
// only, at most kClientLimit at a time.
//
// One command per line (at most kLineLimit bytes with its newline); the answer is zero or more
// text lines, then "ok" or "error <reason>". A line that is too long is answered "error line too
// long" and the connection is closed. Commands:
//   dump    the state model (uistub_state.h), one "<name> <value>" line each
#include <cstddef>

namespace uistub {

inline constexpr const char* kControlSocket = "/run/ui/control.sock";
inline constexpr std::size_t kLineLimit = 1024;
inline constexpr int kClientLimit = 8;

}  // namespace uistub
