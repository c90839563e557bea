#pragma once
// The journal of the recording stand-ins: every call a stand-in records is kept in memory (the
// newest kLimit entries, all components in one list, in call order) and, with [log] journal=1
// in the platform settings, appended as one JSON line to /run/journal/<component>.jsonl under
// the platform root, e.g. {"call":"ledlamp_PostEvent","event":7,"on":1}.
//
// Safe from any thread. The observer, when set, is called for every entry after it is stored,
// on the recording thread and without a lock held, so that a test can merge the stand-ins'
// calls with its own records into one ordered list.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace stubjournal {

inline constexpr std::size_t kLimit = 4096;

struct Field {
    std::string name;
    std::string value;
    bool number = false;  // written without quotes in the JSON line
};

struct Entry {
    std::string component;  // the stand-in, as in its JSON file name ("uistub", "glowctl")
    std::string call;       // the function's name ("UIManager_Init")
    std::vector<Field> fields;

    // The value of a field, empty when the entry has none of that name.
    std::string field(std::string_view name) const;
    // {"call":"...",<fields>}
    std::string json() const;
};

// The text as a JSON string: quoted, with quotes, backslashes and control characters escaped.
std::string json_text(const std::string& text);

// Appends one line to /run/journal/<component>.jsonl when [log] journal=1 (record does it for its
// entries; a recorder with a journal of its own uses it for the same file layout).
void append_line(const std::string& component, const std::string& line);

Field number(const char* name, long long value);
Field text(const char* name, std::string value);

void record(const char* component, const char* call, std::vector<Field> fields = {});

// The entries kept, oldest first; only those of `component` when it is not empty.
std::vector<Entry> entries(std::string_view component = {});
void clear();

using Observer = void (*)(const Entry& entry);
// nullptr removes the observer.
void set_observer(Observer observer);

}  // namespace stubjournal
