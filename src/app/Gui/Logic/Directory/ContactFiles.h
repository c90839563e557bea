#pragma once
// The files of the local phone book: the contact file, the group file, the default group file,
// the export file and the update mark. Elements are read into and written from the model's
// records; ring and photo paths are real in memory and in stored form in the two files. Safe on
// any thread (the path hider and the key map are).
#include <string>

#include <pugixml.hpp>

#include "ContactGeneralModel.h"

namespace NS_DIRECTORY {
namespace ContactFiles {

constexpr char kDataFolder[] = "/config/data/";
constexpr char kContactFileName[] = "contact_list.xml";
constexpr char kGroupFileName[] = "contact_group_list.xml";
constexpr char kExportFileName[] = "contact_xported.xml";
constexpr char kContactFile[] = "/config/data/contact_list.xml";
constexpr char kGroupFile[] = "/config/data/contact_group_list.xml";
constexpr char kUpdateMarkFile[] = "/tmp/contact_update_mark.ini";
constexpr char kContactRoot[] = "root_contact";
constexpr char kGroupRoot[] = "root_group";
// The name a file that does not hold its document is kept under.
constexpr char kBadSuffix[] = ".bad";

// A new document: the declaration (version "1.0", encoding "utf-8") and the root element, which
// is returned.
pugi::xml_node NewDocument(pugi::xml_document& document, const char* root);
// Saves the document with a tab per level through a temporary file renamed over the target, so
// the file is whole, old or new; false (and a warning) when it was not written.
bool SaveDocument(const pugi::xml_document& document, const std::string& path);

enum class Loaded { Document, Missing, Unreadable, OtherContent };
// Loads the file and finds its root element: Document with `root` set; Missing or Unreadable when
// the file could not be read; OtherContent when it was read but holds no such root element.
Loaded LoadDocument(pugi::xml_document& document, const std::string& path, const char* rootName, pugi::xml_node& root);
// Renames the file to its name with ".bad"; false when it could not be.
bool KeepAsBad(const std::string& path);

// The eleven contact attributes and the four group attributes, in their order.
void AppendContact(pugi::xml_node root, const CContactGeneralModel::ItemData& item);
void AppendGroup(pugi::xml_node root, const CContactGeneralModel::GroupData& group);
// The attributes present, over a reset record; the name index computed from the display name.
CContactGeneralModel::ItemData ReadContact(const pugi::xml_node& element);
CContactGeneralModel::GroupData ReadGroup(const pugi::xml_node& element);

// The five groups of a new phone.
bool WriteDefaultGroupFile(const std::string& path);

// ORs the bits into "type" of the update mark, creating the file when it is missing.
void OrUpdateMark(int bits);

}  // namespace ContactFiles
}  // namespace NS_DIRECTORY
