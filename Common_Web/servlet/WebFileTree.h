#pragma once
// Folders the pages replace whole: removing a tree, a fresh empty folder and putting a staged
// folder in the place of another. Links are never followed: a link is removed, not its target.
#include <string>

// Removes the file or folder at the logical path with everything below it; true when nothing
// is left there.
bool RemoveTree(const std::string& path);
// Removes what is at the logical path and makes it an empty folder (parents made as needed).
bool MakeEmptyFolder(const std::string& path);
// Puts the folder `staged` in the place of `target` (logical paths on one file system) in one
// step and removes the former target; when `target` does not exist `staged` just takes its
// name. False when it could not be done: `target` is then as it was.
bool ReplaceFolder(const std::string& staged, const std::string& target);
// Copies the folder `from` into the folder `to` (logical paths), over what is there, keeping
// modes and times (a regular file `from` is copied to the file `to`); links and special files are left out, so nothing outside `from` is read and
// nothing outside `to` written. False when a file or folder could not be made.
bool CopyTree(const std::string& from, const std::string& to);
