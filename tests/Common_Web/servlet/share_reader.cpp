// Prints the shared text of the name given, as another process of the phone sees it.
#include <cstdio>

#include "WebSharedState.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::fputs(static_cast<const char*>(readShareText(argv[1])), stdout);
    return 0;
}
