#pragma once
// The screen-object manager: creates screen objects from finished loads, keeps the displayed ones
// on a stack and hands the topmost one to the screens. Main thread only.
#include "XmlBrowserTypes.h"

class CElementManager {
public:
    static CElementManager* GetInstance();

    // A finished load: option bit 2 with the parse records (XMLParseData*, taken over when true is
    // returned), bit 1 a download result (the local path, null on failure), bit 4 a scaling result
    // (CompressImgParam*) for the screen object `id`. False when nothing took the result.
    bool OnLoadFile(int option, int id, void* data);
    // Loads an XML object: option 3 downloads and parses a URL, 2 parses a local file.
    bool LoadElement(const char* url, int option);
    // Deletes every screen object.
    void DeleteAllElement();
    // An action for the stacked object `id`; false when there is none or it did not handle it.
    bool OnAction(int id, XB_ACTION_TYPE action, void* data);
    // The record of the object data.nElementID (-1: the topmost); false when there is none.
    bool GetToUIData(XMLLogicToUIData& data);

private:
    CElementManager() = default;
};
