#pragma once
// The request files of the XSI requesters: a fixed set of names in a folder, taken in turn and
// skipped while a request holds one.
#include <functional>
#include <string>

namespace NS_TA {

// The next of the names `prefix` followed by 0 to `last` in decimal, taken in turn from `counter`
// (moved past each name tried, back to 0 after `last`), that `held` does not claim for its path in
// `dir`: an entry left there is removed and the file created empty, exclusively, mode 0600, without
// following a link. The name taken; "" when every name was held or could not be created (each path
// that could not be is handed to `failed`).
std::string TakeRequestFile(const std::string& dir, const std::string& prefix, int last, int& counter,
                            const std::function<bool(const std::string& path)>& held,
                            const std::function<void(const std::string& path)>& failed);

}  // namespace NS_TA
