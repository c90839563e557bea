#pragma once
// Tar archives for the upload tests, made with GNU tar: good ones from a folder, and hostile
// ones aimed at a file outside the folder they are unpacked into.
#include <string>
#include <vector>

namespace servlettest {

// Runs GNU tar with the arguments; throws with its output when it fails.
void run_tar(const std::vector<std::string>& arguments);

// The archive (host path) of everything in the host folder `dir`, member names relative to it.
std::string make_tar(const std::string& archive, const std::string& dir, const std::vector<std::string>& more = {});

struct HostileArchive {
    std::string what;
    std::string archive;  // host path
    bool refused;         // the whole archive is refused (else its other members unpack)
};

// In the host folder `work`, archives whose members try to write "evil" into the victim file: an
// absolute name (`victim`, its host path), a ".." step (`climb`: the victim's name seen from the
// folder the archive is unpacked into, "../x/victim.txt"), a symbolic link to the victim's folder
// with a file through it, a hard link to the victim with a file over it, and a FIFO. Each also
// holds the plain file "good.txt", under the folder `prefix` when one is given ("factory/").
std::vector<HostileArchive> make_hostile_archives(const std::string& work, const std::string& victim,
                                                  const std::string& climb, const std::string& prefix = "");

}  // namespace servlettest
