// Overflows a signed int; UndefinedBehaviorSanitizer must stop the program.
#include <climits>
#include <cstdio>

int main(int argc, char** argv) {
    volatile int value = INT_MAX - 1 + argc;
    int sum = value + 1;
    std::printf("%d\n", sum);
    return 0;
}
