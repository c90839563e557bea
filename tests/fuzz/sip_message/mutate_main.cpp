// Runs the fuzz entry for a number of seconds over random mutations of the corpus files
// (byte flips, inserts, deletions, duplicated and spliced ranges), so the normal test build
// exercises the parser beyond the fixed corpus. Usage: sip_message_mutate <corpus dir> <seconds>.
#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Loads the whole corpus into memory, then until the deadline picks a random input, mutates a copy
// and passes it to the fuzz entry. The corpus itself stays unchanged, so mutations do not build up
// from one run to the next. The generator is seeded from the random device, so two runs normally
// try different inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> read_corpus(const std::string& dir) {
    std::vector<std::string> inputs;
    DIR* handle = ::opendir(dir.c_str());
    // The empty result makes main stop with an error.
    if (handle == nullptr) return inputs;
    while (dirent* entry = ::readdir(handle)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::ifstream in(dir + "/" + name, std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ::closedir(handle);
    return inputs;
}

// Applies one to eight random steps to its own copy of the input. The corpus must not be empty,
// since the splice step takes a remainder by its size; main checks this first.
std::string mutate(std::string input, const std::vector<std::string>& corpus, std::mt19937& random) {
    static const char kInteresting[] = "\r\n\t ;:,<>\"@%\\/=?&[]()-*0";
    int steps = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < steps; ++i) {
        // An empty input gets position 0, because a remainder by zero is undefined; the inserts at
        // 153 and 163 can still make it grow.
        size_t at = input.empty() ? 0 : random() % input.size();
        switch (random() % 6) {
            case 0:
                if (!input.empty()) input[at] = static_cast<char>(random());
                break;
            case 1:
                // The minus one leaves out the literal's closing NUL.
                input.insert(at, 1, kInteresting[random() % (sizeof kInteresting - 1)]);
                break;
            case 2:
                // erase stops at the end of the text, so a count of 8 with 3 characters left
                // removes 3.
                if (!input.empty()) input.erase(at, 1 + random() % 8);
                break;
            case 3:
                // substr makes a separate copy of 0 to 31 characters before the text is changed.
                if (!input.empty()) input.insert(at, input.substr(random() % input.size(), random() % 32));
                break;
            case 4: {
                const std::string& other = corpus[random() % corpus.size()];
                if (!other.empty()) input.insert(at, other.substr(random() % other.size(), random() % 64));
                break;
            }
            default:
                if (!input.empty()) input[at] = kInteresting[random() % (sizeof kInteresting - 1)];
                break;
        }
    }
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <corpus dir> <seconds>\n", argv[0]);
        return 2;
    }
    std::vector<std::string> corpus = read_corpus(argv[1]);
    if (corpus.empty()) {
        std::fprintf(stderr, "no corpus in %s\n", argv[1]);
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    std::mt19937 random(std::random_device{}());
    long runs = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string input = mutate(corpus[random() % corpus.size()], corpus, random);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        ++runs;
    }
    std::printf("ran %ld mutated inputs\n", runs);
    return 0;
}
