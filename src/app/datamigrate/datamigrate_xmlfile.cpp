// Loading and saving the tool's XML documents through the file-system root.
#include "datamigrate_xmlfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "datamigrate_log.h"
#include "rootfs.h"

namespace datamigrate {

bool FileExists(const char* path) {
    struct stat st;
    return rootfs_stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool LoadXmlFile(TiXmlDocument& document, const char* path, std::string& error) {
    struct stat st;
    if (rootfs_stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "Failed to open file";
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > kXmlFileMax) {
        error = "File larger than " + std::to_string(kXmlFileMax) + " bytes";
        return false;
    }
    std::string host = rootfs::map(path);
    if (host.empty() || !document.LoadFile(host.c_str())) {
        error = document.Error() ? document.ErrorDesc() : "Failed to open file";
        return false;
    }
    return true;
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
