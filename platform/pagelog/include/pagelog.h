#pragma once
// The web container's and pages' log.
//
// Each call appends one line "YYYY-MM-DD HH:MM:SS.mmm <level> <text>" to /tmp/log/web.log
// (a logical path, under the path root). Control characters of the text are written as \xNN,
// so a logged request value can never start a line of its own; a text is cut at 2047 bytes.
// Once the file holds more than 1 MiB it becomes web.log.1 (replacing the older one) and a
// new file is started. Calls are safe from any thread.
//
// Levels: 0 information, 1 warning, 2 error. setDebugLevel(n) keeps the lines of level n and
// above; the level is 0 (everything) until it is set.

class WebDebug {
public:
    enum Level { LevelInfo = 0, LevelWarn = 1, LevelError = 2 };

    static void info(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void error(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static void setDebugLevel(int level);
};
