#pragma once
// Unpacking of uploaded tar archives (plain tar: ustar and the older form, with the long names
// GNU tar and pax write). Only regular files and folders are made; links, devices and FIFOs are
// skipped, so no member can point a later one elsewhere. A member whose name is absolute or
// holds a ".." step makes the whole archive refused.
#include <string>

struct TarUnpackReport {
    int files = 0;
    int folders = 0;
    int skipped = 0;    // links, devices, FIFOs and other special members
    std::string error;  // why the unpack failed
};

// Unpacks the archive at `archive` into the existing folder `folder` (logical paths). False,
// with the reason in the report, when the archive cannot be read, is damaged or cut, or holds a
// refused name; what was written until then stays, for the caller to discard.
bool UnpackTarArchive(const std::string& archive, const std::string& folder, TarUnpackReport& report);
