#pragma once
// The retrieve-park key: retrieves the call parked at its value at once, or opens the
// retrieve-park screen when it has none.
#include "DssKey.h"

class CDssKeyRetrievePark : public CDssKey {
public:
    // Labelled "Retrieve Park".
    CDssKeyRetrievePark();
    bool OnKeyPress() override;
    // Type, key index, value and the label (by default "RetrievePark").
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    // Label and value, and the account from the record's line.
    void InitDssKeyImpl(DssKeyLogicData& data) override;
    // The label goes back to "Retrieve Park".
    virtual void OnLangChange();

private:
    int m_iLineId = -1;
};
