// Line ids and the outward layer (see FWD_DNDCommon.h).
#include "FWD_DNDCommon.h"

#include <cstring>

#include "FWD_DNDSeam.h"

namespace {

// Checks and expands line ids against a fixed count of accounts, and passes synchronisation and
// key light requests to the libraries above through the tables of FWD_DNDSeam.h. The callers here
// fetch the table at each call and test it for null, so a request made before its library is there
// gets a fixed answer or does nothing.
constexpr int kAccountNum = 6;

const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace

// ALL_LINES_ID (0x1111) lies outside 0 to 5, so it passes only with allowAll; -1 and 6 are refused
// either way and logged.
bool FD_IsValidLineId(int iLineId, bool allowAll, const char* file, int line) {
    if ((iLineId >= 0 && iLineId < kAccountNum) || (allowAll && iLineId == ALL_LINES_ID)) return true;
    FWD_DND_LOG(LOGSINK_ERROR, "Invalid LineId [%d], NUM[%d]! File:[%s] Line:[%d]\n", iLineId, kAccountNum,
                base_name(file), line);
    return false;
}

void FD_LogUnexpectedNull(const char* file, int line) {
    FWD_DND_LOG(LOGSINK_ERROR, "Unexpected NULL pointer ! File:[%s] Line:[%d]\n", base_name(file), line);
}

// Both ends are inclusive: ALL_LINES_ID gives 0 and 5, account 3 gives 3 and 3. The id is not
// checked here, so 9 would come back as 9 and 9.
void FD_LineRange(int iLineId, int& first, int& last) {
    first = iLineId == ALL_LINES_ID ? 0 : iLineId;
    last = iLineId == ALL_LINES_ID ? kAccountNum - 1 : iLineId;
}

namespace NS_FD_EI {

int AccountNum() { return kAccountNum; }

int DefaultAccountID() {
    const divertquietx_accounts_t* accounts = divertquiet_accounts();
    return accounts != nullptr ? accounts->default_account_id() : -1;
}

// A missing table and a refused request both give 0.
int SyncToServer(int type, int iLineId, void* data) {
    const divertquietx_units_t* units = divertquiet_units();
    return units != nullptr && units->sync_to_server(type, iLineId, data) ? 1 : 0;
}

void UpdateDNDLight() {
    if (const divertquietx_keys_t* keys = divertquiet_keys()) keys->update_dnd_light();
}

void UpdateStatusByDNDChanged(int, int iLineId) {
    if (const divertquietx_keys_t* keys = divertquiet_keys()) keys->update_status_by_dnd_or_fwd_changed(iLineId);
}

void UpdateDSSKeyStatusByFWDChanged() {
    if (const divertquietx_keys_t* keys = divertquiet_keys()) keys->update_status_by_dnd_or_fwd_changed(-1);
}

void UpDateDSSKeyCustomFWDLight() {
    if (const divertquietx_keys_t* keys = divertquiet_keys()) keys->update_custom_fwd_light();
}

int RequestForward(int, int, const char*) { return 0; }
int SetFwdTarget(const char*) { return 1; }
int SetStatus(int, int) { return 1; }

void UpdateWnd() {}
void IdleUpdate() {}

}  // namespace NS_FD_EI
