#pragma once
// String, list and directory helpers shared by the phone application's libraries.
#include <string>

// The text with every occurrence of `from` replaced by `to`, found left to right and not
// overlapping; the inserted text is not searched again. An empty `from` changes nothing.
std::string CommonAPI_TranslateString(const std::string& text, const std::string& from, const std::string& to);
