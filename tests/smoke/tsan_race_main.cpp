// Two threads write one counter without a lock; ThreadSanitizer must fail the program.
#include <cstdio>
#include <thread>

int main() {
    int counter = 0;
    std::thread other([&counter] { ++counter; });
    ++counter;
    other.join();
    std::printf("%d\n", counter);
    return 0;
}
