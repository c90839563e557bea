#pragma once
// The programmable-key model behind the key page: which key types each key module offers and
// which settings a key of a type has (rules), how many keys a page shows, how keys are read from
// and stored to the key files and their ini copies and announced to the phone (store), and the
// choices of the drop-downs (choices).
//
// DssKey_Model_Base carries the rules shared by every phone family and stores keys in the ini
// copies; Dsskey_Kestrel_Model, the one object GetModelInitObj hands out, narrows the rules and
// stores keys in the phone's XML key files, keeping the ini copies of line and expansion keys
// equal. Texts are handed out as stored; the page escapes what it shows.
#include <pugixml.hpp>

#include "DssKeyModelTypes.h"
#include "VeskList.h"

struct _HREGISTRY_;

class DssKey_Model_Base {
public:
    DssKey_Model_Base();
    virtual ~DssKey_Model_Base() = default;
    DssKey_Model_Base(const DssKey_Model_Base&) = delete;
    DssKey_Model_Base& operator=(const DssKey_Model_Base&) = delete;

    // Reading: one key whose index the caller set. With keepType the caller's type stays (what a
    // key would look like with another type).
    virtual bool GetDsskey(DssKey* key, DSSK_MODEL_TYPE model, int module, bool keepType);
    // The key numbers of a line-key page (1 to 3) or an expansion module (page = module number).
    virtual void GetKeyIndexList(Key_Display* display, DSSK_MODEL_TYPE model, int page);
    // Stores a page of keys: page is the line-key page, the expansion module, else 1. Keys whose
    // number the page does not show, and keys with a line break in a text they store, are left
    // out with a warning. With `notify` a change is announced.
    virtual bool SetDsskeyList(DSSK_MODEL_TYPE model, VeskList<DssKey>* list, int page, bool notify);
    // Puts the program keys back to their factory state; false for any other module.
    virtual bool SetFactoryDsskeyList(DSSK_MODEL_TYPE model);
    virtual bool CheckSupportDKtype(DSSK_MODEL_TYPE model, DssKey_Type type);
    // Stores one key into its ini section; true when a stored value changed.
    virtual bool SetDsskey(DSSK_MODEL_TYPE model, DssKey* key, int module);

    // Whether a key of this type, module and number has the setting.
    virtual bool EnableParamer(DSSK_PARA_TYPE para, DSSK_MODEL_TYPE model, DssKey_Type type, int index);
    virtual bool EnableValue(DSSK_MODEL_TYPE model, DssKey_Type type, int index);
    virtual bool EnableLabel(DSSK_MODEL_TYPE model, DssKey_Type type, int index);
    virtual bool EnableLine(DSSK_MODEL_TYPE model, DssKey_Type type, int index);
    virtual bool EnableExtension(DSSK_MODEL_TYPE model, DssKey_Type type, int index);
    // The key's ini section (the factory file's with `factory`); null for a module outside 0 to
    // 3 or a section that cannot be opened.
    virtual _HREGISTRY_* GetRegistryHandle(DSSK_MODEL_TYPE model, int index, int module, bool factory);
    // Whether the setting gets a drop-down (also while it is not enabled).
    virtual bool IsAttrWithList(DssKey_Type type, DSSK_PARA_TYPE para, DSSK_MODEL_TYPE model);
    // Types whose line names a group or list rather than an account.
    virtual bool IsLineWithGroupList(DssKey_Type type);

    // Choices; each appends to the list (never clears it); false for a null list.
    virtual bool GetAttrListByDKtype(VeskList<KeyValue>* list, DssKey_Type type, DSSK_PARA_TYPE para, bool enabled);
    virtual bool GetLineListByDKtype(VeskList<KeyValue>* list, DssKey_Type type, bool enabled);
    virtual bool GetValueListByDKtype(VeskList<KeyValue>* list, DssKey_Type type);
    virtual bool GetBsftGroupList(VeskList<KeyValue>* list);
    virtual bool GetXMLGroupList(VeskList<KeyValue>* list);
    virtual bool GetLocalGroupList(VeskList<KeyValue>* list);
    virtual bool GetHistoryList(VeskList<KeyValue>* list);
    virtual bool GetNetworkCalllogList(VeskList<KeyValue>* list);
    virtual bool GetAccoutList(VeskList<KeyValue>* list, bool withAuto);

    // Whether the module has the setting at all.
    bool CheckSupportParamer(DSSK_PARA_TYPE para, DSSK_MODEL_TYPE model);
    // Types of the network-server features.
    bool IsBroadsoftDKtype(DssKey_Type type);
    // Appends the types the module offers, in the page's order; false for a null list or a
    // module outside 0 to 3.
    bool GetDKtypeList(VeskList<DssKey_Type>* list, DSSK_MODEL_TYPE model);

    // The two broadcasts of a change; `changed` is the zero-terminated change list.
    bool SendMessage(DSSK_MODEL_TYPE model, const char* changed, int module);
    // Appends one key per number of the display, each read with GetDsskey.
    bool GetDsskeyList(VeskList<DssKey>* list, DSSK_MODEL_TYPE model, Key_Display* display, int module);
    // A key as the factory file holds it (texts and type; no choices).
    bool GetFactoryDsskey(DssKey* key, DSSK_MODEL_TYPE model, int module);
    bool GetFactoryData(VeskList<DssKey>* list, DSSK_MODEL_TYPE model, Key_Display* display, int module);
    // Fills one setting of a key from its ini section.
    bool GetAttrValueList(Dsskey_Attr* attr, DssKey_Type type, DSSK_PARA_TYPE para, DSSK_MODEL_TYPE model,
                          _HREGISTRY_* handle, int index);
    // The value, label and extension of a BLF List key from /tmp/tmpBLFListValues.
    bool GetBlfListDssKey(DssKey* key, DSSK_MODEL_TYPE model);

    // The kind of the attached expansion module (1 one kind, 2 the other, 0 not yet asked),
    // set each time the key numbers of module 3 are asked for.
    int expModuleKind() const { return expModuleKind_; }
    int phoneType() const { return phoneType_; }

protected:
    // A change list: the key numbers (one byte each) of the keys whose stored form changed.
    class ChangeList {
    public:
        static constexpr int kMax = 63;
        void add(int number);
        bool empty() const { return count_ == 0; }
        const char* text() const { return bytes_; }

    private:
        char bytes_[kMax + 1] = {};
        int count_ = 0;
    };

    // The keys of the list that the page shows and whose stored texts hold no line break.
    VeskList<DssKey> AcceptedKeys(DSSK_MODEL_TYPE model, VeskList<DssKey>* list, int page);
    // Sets the key's ini section to an empty key (type 0, line "-1"); true when it changed.
    bool ResetIniKey(DSSK_MODEL_TYPE model, int index, int module);
    // Whether a stored setting of the key takes the key's text.
    bool StoresParamer(DSSK_PARA_TYPE para, DSSK_MODEL_TYPE model, const DssKey& key);

private:
    int expModuleKind_ = 0;
    int phoneType_ = 0;
};

class Dsskey_Kestrel_Model : public DssKey_Model_Base {
public:
    bool GetDsskey(DssKey* key, DSSK_MODEL_TYPE model, int module, bool keepType) override;
    void GetKeyIndexList(Key_Display* display, DSSK_MODEL_TYPE model, int page) override;
    bool SetDsskeyList(DSSK_MODEL_TYPE model, VeskList<DssKey>* list, int page, bool notify) override;
    bool SetFactoryDsskeyList(DSSK_MODEL_TYPE model) override;
    bool CheckSupportDKtype(DSSK_MODEL_TYPE model, DssKey_Type type) override;
    bool EnableValue(DSSK_MODEL_TYPE model, DssKey_Type type, int index) override;
    bool IsAttrWithList(DssKey_Type type, DSSK_PARA_TYPE para, DSSK_MODEL_TYPE model) override;
    bool GetValueListByDKtype(VeskList<KeyValue>* list, DssKey_Type type) override;

    using DssKey_Model_Base::GetAttrValueList;
    using DssKey_Model_Base::SetDsskey;

    // Loads the module's key file into doc and points item at the key's element.
    bool GetXmlDataNode(DSSK_MODEL_TYPE model, int index, pugi::xml_document& doc, pugi::xml_node& item, int module);
    // Moves item by `steps` keys (appending elements past the last) and stores the key into it;
    // true when the element changed.
    bool SetDsskey(DSSK_MODEL_TYPE model, DssKey* key, pugi::xml_node& item, int steps, int page);
    // Fills one setting of a key from its itemdata element (which may be empty).
    bool GetAttrValueList(Dsskey_Attr* attr, DssKey_Type type, DSSK_PARA_TYPE para, DSSK_MODEL_TYPE model,
                          const pugi::xml_node& itemdata, int index);
    // Whether a line key is locked: the given key, or (key null) the stored first-page key at
    // the position of `index`.
    bool IsLineKeyLocked(DSSK_MODEL_TYPE model, DssKey* key, int index);
};

// The one model object, made on the first call; it lives as long as the process.
DssKey_Model_Base* GetModelInitObj();
