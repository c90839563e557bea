// The parse records.
#include "XMLParseData.h"

void ReleaseParseData(XMLParseData* data) { delete data; }
