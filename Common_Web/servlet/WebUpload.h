#pragma once
// Uploads: the space budget of a destination folder and moving a received file into place.
#include "HttpRequest.h"

// Bytes of `path` (not following links) and, for a folder, of everything in it; kept within
// int, 0 when it cannot be read.
int GetDirSize(const char* path);
// Free bytes of the file system holding `path` (65536 fewer on JFFS2), kept within int; 0 when
// it cannot be read.
int GetPartionFreeSize(const char* path);

// Whether the request's upload may go into `folder`: its declared length L must be at least 1,
// L + the folder's size + 1 at most maxSize, and L below the free space of /config/ less 5119.
// 1 yes; 0 with the notice text in `message` (64 bytes) when the folder is missing or there is
// no room, 0 without one for a null argument.
int CheckUploadFile(HttpRequest* request, const char* folder, char* message, int maxSize);
// The same budget for a received file (outside `folder`) by its real size; a file that does
// not fit is removed. 1 when it fits.
int CheckReceivedUploadFile(const char* file, const char* folder, char* message, int maxSize);

// Moves `from` over `to` in one step. 1 on success; 0 when it fails, `to` left as it was.
int RenameUploadFile(const char* from, const char* to);

// The file stored for an upload field: its first value when that names a regular file the
// container made from `pattern` (a logical path ending in "XXXXXX"), else null. A plain form
// field of the same name never names a file this way.
const char* ReceivedUploadPath(HttpRequest* request, const char* field, const char* pattern);
