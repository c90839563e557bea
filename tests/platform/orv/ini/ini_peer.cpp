// Another process for the ini tests: reads one command per line from standard input (fields
// separated by tabs) and answers each with one line. It has its own registry cache, so the tests
// see what another process of the phone sees.
//
//   open  path section              registryOpen; 1 or 0 (the handle is kept for get/set/flush)
//   get   key                       registryGetString of the kept handle; "<none>" when missing
//   set   key value                 registrySetString; its result
//   flush                           registryFlush; its result
//   read  path section key          orvGetProfileString; "<none>" when missing
//   rset  path section key value    orvSetRegistryString; its result
//   many  path section prefix n     orvSetRegistryString of prefix0..prefix<n-1> to 0..n-1; "done"
//   spin  path section key a b      orvSetProfileString of a and b in turn until killed; "spinning"
//                                   after the first write
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "orv_profile.h"
#include "orv_registry.h"

namespace {

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) out.push_back(field);
    return out;
}

std::string answer(const std::vector<std::string>& f, _HREGISTRY_*& kept) {
    const std::string& command = f[0];
    auto arg = [&](std::size_t i) { return i < f.size() ? f[i].c_str() : ""; };
    if (command == "open") {
        kept = registryOpen(arg(1), arg(2));
        return kept ? "1" : "0";
    }
    if (command == "get") return ORV_SubClass::registryGetString(kept, arg(1), "<none>");
    if (command == "set") return std::to_string(registrySetString(kept, arg(1), arg(2)));
    if (command == "flush") return std::to_string(registryFlush(kept));
    if (command == "read") {
        char value[1024];
        orvGetProfileString(arg(1), arg(2), arg(3), value, sizeof value, "<none>");
        return value;
    }
    if (command == "rset") return std::to_string(orvSetRegistryString(arg(1), arg(2), arg(3), arg(4)));
    if (command == "many") {
        int count = std::stoi(arg(4));
        for (int i = 0; i < count; ++i)
            orvSetRegistryString(arg(1), arg(2), (std::string(arg(3)) + std::to_string(i)).c_str(),
                                 std::to_string(i).c_str());
        return "done";
    }
    if (command == "spin") {
        orvSetProfileString(arg(1), arg(2), arg(3), arg(4));
        std::cout << "spinning" << std::endl;
        for (bool first = false;; first = !first)
            orvSetProfileString(arg(1), arg(2), arg(3), first ? arg(4) : arg(5));
    }
    return "unknown command";
}

}  // namespace

int main() {
    _HREGISTRY_* kept = nullptr;
    std::string line;
    while (std::getline(std::cin, line)) {
        auto f = fields(line);
        if (f.empty()) continue;
        std::cout << answer(f, kept) << std::endl;
    }
    return 0;
}
