#pragma once
// The automatic assignment of busy-lamp-field list entries to free keys ("AutoBlfListEnable"),
// with the flag that an update arrived during a call and is still to be done.
// Until the assignment is built only that flag is kept: no list is stored, no key is assigned or
// given back. Main thread only.
class CBLFListParse;

class CAutoBLFList {
public:
    static CAutoBLFList* GetInstance();

    int Init();
    void AutoSetBLFList(int line, CBLFListParse* parse);
    void SetUpdateLaterFlag(int later) { m_iUpdateLater = later; }
    int IsNeedUpdate() const { return m_iUpdateLater; }
    void Clear(int line);
    void UnboundBLFlist(int force);
    // 1 when a key was assigned anew.
    int UpdateBlfListDsskey();

private:
    int m_iUpdateLater = 0;
};

int AutoBLFList_Init();
void AutoBLFList_AutoSetBLFList(int line, CBLFListParse* parse);
void AutoBLFList_SetUpdateLaterFlag(int later);
int AutoBLFList_IsNeedUpdate();
void AutoBLFList_Clear(int line);
void AutoBLFList_UnboundBLFlist(int force);
int AutoBLFList_UpdateBlfListDsskey();
