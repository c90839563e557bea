// The automatic assignment of list entries to keys (see DssKeyAutoBLFList.h).
#include "DssKeyAutoBLFList.h"

// Gives the rest of the program plain functions that forward to one shared CAutoBLFList object.
// That object is a static local, built on the first call and kept until the program ends, so the
// pointer may be held but must not be deleted. Line numbers and flags are passed on unchanged.
CAutoBLFList* CAutoBLFList::GetInstance() {
    static CAutoBLFList instance;
    return &instance;
}

int CAutoBLFList::Init() { return 0; }
void CAutoBLFList::AutoSetBLFList(int, CBLFListParse*) {}
void CAutoBLFList::Clear(int) {}
void CAutoBLFList::UnboundBLFlist(int) {}
int CAutoBLFList::UpdateBlfListDsskey() { return 0; }

int AutoBLFList_Init() { return CAutoBLFList::GetInstance()->Init(); }
void AutoBLFList_AutoSetBLFList(int line, CBLFListParse* parse) { CAutoBLFList::GetInstance()->AutoSetBLFList(line, parse); }
void AutoBLFList_SetUpdateLaterFlag(int later) { CAutoBLFList::GetInstance()->SetUpdateLaterFlag(later); }
int AutoBLFList_IsNeedUpdate() { return CAutoBLFList::GetInstance()->IsNeedUpdate(); }
void AutoBLFList_Clear(int line) { CAutoBLFList::GetInstance()->Clear(line); }
void AutoBLFList_UnboundBLFlist(int force) { CAutoBLFList::GetInstance()->UnboundBLFlist(force); }
int AutoBLFList_UpdateBlfListDsskey() { return CAutoBLFList::GetInstance()->UpdateBlfListDsskey(); }
