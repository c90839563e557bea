// Archives made with GNU tar.
#include "tar_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "support/child_process.h"
#include "support/files.h"

namespace servlettest {

namespace fs = std::filesystem;

// Hands argument lists to the tar program, run as a child process for at most 60 seconds. Its
// output goes to a log in the temp folder named after this process's pid, so runs within one
// process must follow one another; the text ends up in the exception when tar times out, dies or
// exits non-zero. make_tar packs a whole folder, while make_hostile_archives lays out one source
// folder and picks members from it, bending their names with --transform.
void run_tar(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"tar"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string output = fs::temp_directory_path() / ("tar-" + std::to_string(::getpid()) + ".log");
    fs::remove(output);
    support::ChildProcess tool({argv, support::environment_with({}), output});
    const auto status = tool.wait(std::chrono::milliseconds(60000));
    const std::string said = support::read_file(output).value_or("");
    fs::remove(output);
    if (!status || !status->exited() || status->code() != 0) throw std::runtime_error("tar failed: " + said);
}

std::string make_tar(const std::string& archive, const std::string& dir, const std::vector<std::string>& more) {
    std::vector<std::string> arguments = {"-cf", archive, "-C", dir};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back(".");
    run_tar(arguments);
    return archive;
}

std::vector<HostileArchive> make_hostile_archives(const std::string& work, const std::string& victim,
                                                  const std::string& climb, const std::string& prefix) {
    const std::string src = work + "/hostile-src";
    fs::create_directories(src);
    support::write_file(src + "/evil.txt", "evil\n");
    const std::string good = prefix + "good.txt";
    fs::create_directories(fs::path(src + "/" + good).parent_path());
    support::write_file(src + "/" + good, "good\n");
    support::write_file(src + "/a", "a\n");
    // Both names share one inode, so tar stores the second as a link to the first. The call throws
    // if `b` exists, so `work` must not hold an earlier hostile-src.
    fs::create_hard_link(src + "/a", src + "/b");
    fs::create_symlink(fs::path(victim).parent_path(), src + "/link");
    ::mkfifo((src + "/fifo").c_str(), 0644);
    const std::string victim_name = fs::path(victim).filename().string();
    // Commas delimit the expression because `to` may hold slashes; a comma in `to` would break it.
    auto rename_evil = [](const std::string& to) { return "--transform=s,^evil.txt$," + to + ","; };

    std::vector<HostileArchive> archives = {
        {"an absolute name", work + "/absolute.tar", true},
        {"a .. step", work + "/climb.tar", true},
        {"a link, then a file through it", work + "/symlink.tar", false},
        {"a hard link, then a file over it", work + "/hardlink.tar", false},
        {"a FIFO", work + "/fifo.tar", false},
    };
    // -P keeps a leading "/" or a ".." that tar would otherwise strip from the names.
    run_tar({"-cPf", archives[0].archive, "-C", src, good, rename_evil(victim), "evil.txt"});
    run_tar({"-cPf", archives[1].archive, "-C", src, good, rename_evil(climb), "evil.txt"});
    run_tar({"-cf", archives[2].archive, "-C", src, good, "link", rename_evil("link/" + victim_name), "evil.txt"});
    // The R flag spares member names, so only the link target of `b` turns from `a` into `climb`;
    // the next run appends a plain file also named `b`.
    run_tar({"-cPf", archives[3].archive, "-C", src, good, "a", "b", "--transform=s,^a$," + climb + ",R"});
    run_tar({"-rPf", archives[3].archive, "-C", src, rename_evil("b"), "evil.txt"});
    run_tar({"-cf", archives[4].archive, "-C", src, good, "fifo"});
    return archives;
}

}  // namespace servlettest
