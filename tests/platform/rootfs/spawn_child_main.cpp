// Started by the spawn test: writes each argument on a line of the logical file /spawned.txt.
#include <cstdio>

#include "rootfs.h"

int main(int argc, char** argv) {
    FILE* out = rootfs_fopen("/spawned.txt", "w");
    if (!out) return 1;
    for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    return std::fclose(out) == 0 ? 0 : 1;
}
