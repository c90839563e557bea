// Programmable-key model: the key-type table, which types a module offers and which settings a
// key has; the model object.
#include <algorithm>
#include <initializer_list>
#include <string>

#include "DssKeyModel.h"
#include "DssKeyModelShared.h"
#include "boardctl.h"

namespace {

// The types in the order the page offers them.
constexpr DssKey_Type kTypeOrder[] = {37, 0,  15, 13, 16, 39, 12, 9,  23, 10, 14, 11, 40, 45, 22, 27,
                                      29, 28, 30, 31, 38, 46, 1,  2,  3,  4,  5,  6,  7,  8,  25, 32,
                                      35, 47, 33, 24, 18, 19, 20, 43, 44, 34, 42, 41, 17, 49, 21, 26,
                                      36, 48, 50, 51, 52, 53, 54, 55, 56, 57, 58, 60, 59, 61};

bool OneOf(DssKey_Type type, std::initializer_list<DssKey_Type> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Offered by the base rule on every module.
bool BaseSupported(DssKey_Type type) {
    // A type in kTypeOrder that is absent here, such as 6 or 37, is offered only where a derived
    // rule adds it.
    return OneOf(type, {0,  1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 23,
                        24, 25, 27, 34, 35, 38, 39, 40, 41, 42, 45, 46, 49, 50, 55, 56, 57, 58, 59, 60, 61});
}

bool ValidModel(DSSK_MODEL_TYPE model) { return model >= DSSK_MEMORY && model <= DSSK_EXP; }

}  // namespace

// The phone type is asked for once, when the object is built, and kept for its lifetime.
DssKey_Model_Base::DssKey_Model_Base() : phoneType_(GetPhoneType()) {}

// The first call builds the object and later calls return the same one, so its state, such as the
// expansion-module kind, is shared by all callers. It is never deleted, and callers must not
// delete it either.
DssKey_Model_Base* GetModelInitObj() {
    static DssKey_Model_Base* const model = new Dsskey_Kestrel_Model;
    return model;
}

// Memory keys have no label; each other pairing of a valid setting and a valid module is
// supported.
bool DssKey_Model_Base::CheckSupportParamer(DSSK_PARA_TYPE para, DSSK_MODEL_TYPE model) {
    if (para < DSSK_PARA_VALUE || para > DSSK_PARA_EXT || !ValidModel(model)) return false;
    return !(para == DSSK_PARA_LABEL && model == DSSK_MEMORY);
}

bool DssKey_Model_Base::IsBroadsoftDKtype(DssKey_Type type) {
    return OneOf(type, {20, 39, 53, 54, 55, 56, 57, 58, 59, 60});
}

// The base rule is the same for all modules; differences between them come from derived classes.
bool DssKey_Model_Base::CheckSupportDKtype(DSSK_MODEL_TYPE model, DssKey_Type type) { return BaseSupported(type); }

// The refusals come first, so a type they name stays refused even if a later list would allow it.
// Type 44 on a program key is an example: it is offered only while BSFTActive is not "0".
bool Dsskey_Kestrel_Model::CheckSupportDKtype(DSSK_MODEL_TYPE model, DssKey_Type type) {
    // Only the exact text "0" removes these types; an empty or different value leaves them to the
    // rules below.
    if (dsskeymodel::ConfigText("BSFTActive") == "0" && (type == 44 || type == 46 || IsBroadsoftDKtype(type)))
        return false;
    if (type == 49) return false;
    if (model == DSSK_PROGRAM) {
        // The base rule would accept these types, so they have to be refused for program keys
        // before it is asked.
        if (OneOf(type, {1, 3, 4, 10, 11, 12, 14, 15, 16, 17, 18, 20, 24, 25, 35, 39, 41, 42, 56, 57, 58, 59, 60}))
            return false;
        // The base rule lacks these types, so program keys are the only module that offers them.
        if (OneOf(type, {28, 30, 31, 32, 33, 43, 44, 47})) return true;
    }
    return DssKey_Model_Base::CheckSupportDKtype(model, type);
}

// For these types the line setting names a group or list instead of an account, which changes its
// ini key and its default.
bool DssKey_Model_Base::IsLineWithGroupList(DssKey_Type type) { return OneOf(type, {22, 28, 45, 46}); }

// Appends the supported types in page order without clearing the list, so the caller should pass
// an empty one.
bool DssKey_Model_Base::GetDKtypeList(VeskList<DssKey_Type>* list, DSSK_MODEL_TYPE model) {
    if (list == nullptr || !ValidModel(model)) return false;
    for (DssKey_Type type : kTypeOrder)
        if (CheckSupportDKtype(model, type)) list->push_back(type);
    return true;
}

// An index of -1 stands for no particular key. Among the rules shown here only the label of a
// program key looks at it.
bool DssKey_Model_Base::EnableParamer(DSSK_PARA_TYPE para, DSSK_MODEL_TYPE model, DssKey_Type type, int index) {
    switch (para) {
        case DSSK_PARA_VALUE: return EnableValue(model, type, index);
        case DSSK_PARA_LINE: return EnableLine(model, type, index);
        case DSSK_PARA_LABEL: return EnableLabel(model, type, index);
        case DSSK_PARA_EXT: return EnableExtension(model, type, index);
    }
    return false;
}

bool DssKey_Model_Base::EnableValue(DSSK_MODEL_TYPE model, DssKey_Type type, int index) {
    return OneOf(type, {1, 2, 3, 9, 10, 11, 12, 13, 14, 16, 17, 23, 24, 27, 35, 40, 55, 56, 59, 60});
}

bool Dsskey_Kestrel_Model::EnableValue(DSSK_MODEL_TYPE model, DssKey_Type type, int index) {
    // On line keys the value of these two types is a mode picked from a list; IsLineKeyLocked
    // compares it with "2".
    if (model == DSSK_LINE && (type == 15 || type == 21)) return true;
    return DssKey_Model_Base::EnableValue(model, type, index);
}

bool DssKey_Model_Base::EnableLine(DSSK_MODEL_TYPE model, DssKey_Type type, int index) {
    return OneOf(type, {9, 10, 12, 13, 14, 15, 16, 22, 23, 28, 39, 45, 46, 49, 54, 55, 56});
}

bool DssKey_Model_Base::EnableExtension(DSSK_MODEL_TYPE model, DssKey_Type type, int index) {
    return type == 16 || type == 55;
}

bool DssKey_Model_Base::EnableLabel(DSSK_MODEL_TYPE model, DssKey_Type type, int index) {
    if (type == 0) return false;
    switch (model) {
        case DSSK_LINE: return type != 15 && type != 39;
        // Program keys 1 to 4 can have a label; key 5 and above cannot, and neither can a call
        // without a key number.
        case DSSK_PROGRAM: return index <= 4 && index != -1;  // the four soft keys
        // The kind was set by the last GetKeyIndexList call for expansion keys, so the page's key
        // numbers should be fetched before its labels are judged.
        case DSSK_EXP: return expModuleKind_ == 2 && type != 15;
        default: return false;
    }
}

bool DssKey_Model_Base::IsAttrWithList(DssKey_Type type, DSSK_PARA_TYPE para, DSSK_MODEL_TYPE model) {
    return para == DSSK_PARA_LINE;
}

bool Dsskey_Kestrel_Model::IsAttrWithList(DssKey_Type type, DSSK_PARA_TYPE para, DSSK_MODEL_TYPE model) {
    if (para == DSSK_PARA_LINE) return true;
    return para == DSSK_PARA_VALUE && model == DSSK_LINE && (type == 15 || type == 21);
}

// Decides for both the ini and the XML writers whether a posted text replaces the stored one.
// False means the stored text stays, not that it is cleared.
bool DssKey_Model_Base::StoresParamer(DSSK_PARA_TYPE para, DSSK_MODEL_TYPE model, const DssKey& key) {
    if (!EnableParamer(para, model, key.type, key.index) || !CheckSupportParamer(para, model)) return false;
    // A Meet-Me key shows its stored access code masked; the mask posted back keeps the code.
    return !(para == DSSK_PARA_EXT && key.type == 55 && key.extension.text == dsskeymodel::kMaskedCode);
}
