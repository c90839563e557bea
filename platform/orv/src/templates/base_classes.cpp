/*
 * Gives iniObjList an out-of-line constructor and destructor, both defaulted.
 */
#include "orv_templates/orv_base_classes.h"

namespace ORV_FileHelper {

iniObjList::iniObjList() = default;
iniObjList::~iniObjList() = default;

}  // namespace ORV_FileHelper
