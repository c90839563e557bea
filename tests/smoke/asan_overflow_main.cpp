// Writes one byte past a heap block; AddressSanitizer must stop the program.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    volatile int past = 16 + (argc - 1);
    char* block = static_cast<char*>(std::malloc(16));
    block[past] = 'x';
    std::printf("%c\n", block[past]);
    std::free(block);
    return 0;
}
