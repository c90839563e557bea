// Fatal consistency checks of the background jobs.
#include "TaskActionLog.h"

#include <cstdio>
#include <cstdlib>

namespace NS_TA {

void TaskActionCheckFailed(const char* check, const char* file, int line) {
    TA_LOG(LOGSINK_ERROR, "%s:%d: check \"%s\" failed\n", file, line, check);
    std::fprintf(stderr, "%s:%d: check \"%s\" failed\n", file, line, check);
    std::abort();
}

}  // namespace NS_TA
