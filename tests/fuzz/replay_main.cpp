// Runs a fuzz entry over every file of the corpus directories (or files) given, so the corpus
// is a regression test in the normal test build.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Walks each path given on the command line down to its files and hands the bytes of each one to
// the fuzz entry linked into the program. One counter runs by reference through the recursion,
// while failures add up through the return values. main turns both into the exit status.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int replay_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return 1;
    }
    // The extra parentheses keep this from being read as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

int replay(const std::string& path, int& count) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        std::fprintf(stderr, "replay: no such corpus %s\n", path.c_str());
        return 1;
    }
    if (!S_ISDIR(info.st_mode)) {
        ++count;
        return replay_file(path);
    }
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return 1;
    int failures = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // Following these two would recurse without end.
        if (name == "." || name == "..") continue;
        failures += replay(path + "/" + name, count);
    }
    ::closedir(dir);
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    int failures = 0, count = 0;
    for (int i = 1; i < argc; ++i) failures += replay(argv[i], count);
    std::printf("replayed %d inputs\n", count);
    // A run that found no input fails too, so an empty corpus cannot pass as a success.
    return failures == 0 && count > 0 ? 0 : 1;
}
