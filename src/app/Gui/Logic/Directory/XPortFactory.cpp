// Import and export of the local contacts (see XPortFactory.h).
#include "XPortFactory.h"

namespace NS_DIRECTORY {

int XPortFactory::ImportByPath(const std::string&, bool, bool, bool) { return 1; }
int XPortFactory::ExportToPath(const std::string&) { return 1; }

}  // namespace NS_DIRECTORY
