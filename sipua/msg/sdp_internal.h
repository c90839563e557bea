#pragma once
// Helpers shared by the SDP modules.
#include <initializer_list>

#include "msg/util.h"

// Releases each text (NULL ones included) through the library's free hook.
inline void sdp_release_texts(std::initializer_list<char*> texts) {
    for (char* text : texts) core_util_free(text);
}
