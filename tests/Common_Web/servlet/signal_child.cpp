// A process that installs the web host's crash handler and raises the signal its argument names;
// it exits with 3 when the signal returns to it.
#include <csignal>
#include <cstdlib>

#include "SettingsUpgradeServlet.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    Signal_active();
    std::raise(std::atoi(argv[1]));
    return 3;
}
