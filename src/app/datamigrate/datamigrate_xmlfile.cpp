// Loading and saving the tool's XML documents through the file-system root.
#include "datamigrate_xmlfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datamigrate_log.h"
#include "rootfs.h"

namespace datamigrate {

bool FileExists(const char* path) {
    struct stat st;
    return rootfs_stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// The whole file, at most kXmlFileMax bytes; false when it cannot be read or is larger.
bool ReadText(const char* path, std::string& text, std::string& error) {
    FILE* file = FileExists(path) ? rootfs_fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        error = "Failed to open file";
        return false;
    }
    text.resize(kXmlFileMax + 1);
    text.resize(std::fread(&text[0], 1, text.size(), file));
    bool ok = !std::ferror(file);
    std::fclose(file);
    if (!ok) error = "Failed to read file";
    if (text.size() > kXmlFileMax) {
        error = "File larger than " + std::to_string(kXmlFileMax) + " bytes";
        ok = false;
    }
    return ok;
}

// Where the markup that starts at `at` ends: past `close`, or the end of the text.
std::size_t Past(const std::string& text, std::size_t at, const char* close) {
    std::size_t end = text.find(close, at);
    return end == std::string::npos ? text.size() : end + std::strlen(close);
}

// The end of the start tag at `at` (its '>', outside quoted values), or the end of the text.
std::size_t StartTagEnd(const std::string& text, std::size_t at) {
    char quote = '\0';
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        char c = text[i];
        if (quote != '\0') {
            if (c == quote) quote = '\0';
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return text.size();
}

// Whether no element of the text lies more than kXmlDepthMax levels deep. The parser descends
// once per level, so a deeper file would run it out of stack.
bool NestingWithinLimit(const std::string& text) {
    std::size_t depth = 0;
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at)) {
        if (text.compare(at, 4, "<!--") == 0) {
            at = Past(text, at, "-->");
        } else if (text.compare(at, 9, "<![CDATA[") == 0) {
            at = Past(text, at, "]]>");
        } else if (text.compare(at, 2, "</") == 0) {
            if (depth > 0) --depth;
            at = Past(text, at, ">");
        } else if (text.compare(at, 2, "<!") == 0 || text.compare(at, 2, "<?") == 0) {
            at = Past(text, at, ">");
        } else {
            std::size_t end = StartTagEnd(text, at);
            if (end < text.size() && text[end - 1] != '/' && ++depth > kXmlDepthMax) return false;
            at = end;
        }
    }
    return true;
}

}  // namespace

bool LoadXmlFile(TiXmlDocument& document, const char* path, std::string& error) {
    std::string text;
    if (!ReadText(path, text, error)) return false;
    if (!NestingWithinLimit(text)) {
        error = "Elements nested deeper than " + std::to_string(kXmlDepthMax) + " levels";
        return false;
    }
    // Read from memory the way the parser reads a file (line ends made "\n" first).
    FILE* memory = text.empty() ? nullptr : fmemopen(&text[0], text.size(), "rb");
    bool loaded = memory != nullptr && document.LoadFile(memory);
    if (memory != nullptr) std::fclose(memory);
    if (!loaded) error = document.Error() ? document.ErrorDesc() : "Document empty";
    return loaded;
}

TiXmlElement* RootNamed(TiXmlDocument& document, const char* name) {
    TiXmlElement* root = document.RootElement();
    return root != nullptr && root->ValueStr() == name ? root : nullptr;
}

bool SaveXmlFile(const TiXmlDocument& document, const char* path) {
    TiXmlPrinter printer;
    document.Accept(&printer);
    rootfs::ReplaceFile file(path);
    if (file.is_open() && file.write(printer.CStr(), printer.Size()) && file.commit()) return true;
    app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_FAULT, "Fail to save file [%s]: %s", path, std::strerror(errno));
    return false;
}

TiXmlElement* StartXmlDocument(TiXmlDocument& document, const char* root) {
    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    return document.LinkEndChild(new TiXmlElement(root))->ToElement();
}

std::string AttributeText(const TiXmlElement& element, const char* name) {
    const char* value = element.Attribute(name);
    return value != nullptr ? value : "";
}

int AttributeInt(const TiXmlElement& element, const char* name, int fallback) {
    const char* value = element.Attribute(name);
    if (value == nullptr) return fallback;
    char* end = nullptr;
    long long number = std::strtoll(value, &end, 10);
    if (end == value) return fallback;
    if (number > INT_MAX) return INT_MAX;
    if (number < INT_MIN) return INT_MIN;
    return static_cast<int>(number);
}

std::string ChildText(const TiXmlElement& element, const char* name) {
    const TiXmlElement* child = element.FirstChildElement(name);
    const char* text = child != nullptr ? child->GetText() : nullptr;
    return text != nullptr ? text : "";
}

}  // namespace datamigrate
