// Flat functions of the Anywhere locations.
#include "AnywhereInterface.h"

#include "AnywhereLog.h"
#include "AnywhereModel.h"
#include "uistub_anywhere.h"

namespace {

// All flat functions work on this one model, so the line set by one caller also applies to the
// others. The pointer is used unchecked: GetInstance has to return an object.
CAnywhereModel& Model() { return *CAnywhereModel::GetInstance(); }

void LogRequest(const char* member) { ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereController::%s\n", member); }

}  // namespace

void AnyWhere_SetLineID(int lineId) { Model().SetLineID(lineId); }
int AnyWhere_GetLineID() { return Model().GetLineID(); }
void AnyWhere_SetHost(const std::string& host) { Model().SetHost(host); }
void AnyWhere_SetTemporalDirPath(const std::string& path) { Model().SetTemporalDirPath(path); }

// The result is the model's own and says nothing about the list itself, which is read with the
// cached-list functions once the notification has come.
bool AnyWhere_RequestAllLocationList() {
    LogRequest("RequestAllLocationList");
    return Model().RequestLocationList();
}

void AnyWhere_RequestLocationDetail(const std::string& number) {
    LogRequest("RequestLocationDetail");
    Model().RequestLocationDetail(number);
}

void AnyWhere_RequestQueryLocationExist(const std::string& number) {
    LogRequest("RequestQueryLocationExist");
    Model().RequestQueryLocationExist(number);
}

void AnyWhere_RequestAddLocation(const SAYWLocation& location) {
    LogRequest("RequestAddLocation");
    Model().RequestAddLocation(location);
}

void AnyWhere_RequestModifyLocation(const std::string& number, const SAYWLocation& location) {
    LogRequest("RequestModifyLocation");
    Model().RequestModifyLocation(number, location);
}

// Both vectors go on as non-const references, so a caller that needs its own lists unchanged
// should pass copies.
bool AnyWhere_RequestModifyMutilLocations(std::vector<std::string>& numbers, SAYWLocationArray& locations) {
    LogRequest("RequestModifyMutilLocations");
    return Model().RequestModifyMutilLocations(numbers, locations);
}

void AnyWhere_RequestDeleteLocation(const std::string& number) {
    LogRequest("RequestDeleteLocation");
    Model().RequestDeleteLocation(number);
}

void AnyWhere_RequestDeleteAllLocation() {
    LogRequest("RequestDeleteAllLocation");
    Model().RequestDeleteAllLocation();
}

int AnyWhere_GetCachedLocationCount() { return Model().GetCachedLocationCount(); }
void AnyWhere_GetAllLocationsQueryResultList(SAYWLocationArray& locations) { Model().GetAllLocationsQueryResultList(locations); }
bool AnyWhere_GetCachedLocationInfoByNumber(const std::string& number, SAYWLocation& location) {
    return Model().GetCachedLocationInfoByNumber(number, location);
}
bool AnyWhere_GetLocationDetailQueryResult(SAYWLocation& location) { return Model().GetLocationDetailQueryResult(location); }
// The pointer is handed on as it came, without a check for null here.
bool AnyWhere_CheckNumberExit(const char* number) { return Model().CheckNumberExit(number); }

void AnyWhere_CancelLatestRequest() { Model().CancelLatestRequest(); }
void AnyWhere_CancelAllRequest() { Model().CancelAllRequest(); }

namespace {

// The entries are matched to the members of uistub_anywhere_t by position, so both orders must
// change together. The compiler does not catch every swap: RequestLocationDetail,
// RequestQueryLocationExist and RequestDeleteLocation have the same signature, and exchanging two
// of them would turn a read into a deletion. SetHost and SetTemporalDirPath are not in the table.
// The last entry carries the two notification ids as values.
constexpr uistub_anywhere_t kFlatFunctions = {
    AnyWhere_SetLineID,
    AnyWhere_GetLineID,
    AnyWhere_RequestAllLocationList,
    AnyWhere_RequestLocationDetail,
    AnyWhere_RequestQueryLocationExist,
    AnyWhere_RequestAddLocation,
    AnyWhere_RequestModifyLocation,
    AnyWhere_RequestModifyMutilLocations,
    AnyWhere_RequestDeleteLocation,
    AnyWhere_RequestDeleteAllLocation,
    AnyWhere_GetCachedLocationCount,
    AnyWhere_GetAllLocationsQueryResultList,
    AnyWhere_GetCachedLocationInfoByNumber,
    AnyWhere_GetLocationDetailQueryResult,
    AnyWhere_CheckNumberExit,
    AnyWhere_CancelLatestRequest,
    AnyWhere_CancelAllRequest,
    {ANYWHERE_LOCATION_LIST, ANYWHERE_LOCATION_DETAIL},
};

}  // namespace

// The settings screens find the flat functions through this table (uistub_anywhere.h).
extern "C" __attribute__((visibility("default"))) const uistub_anywhere_t* uistub_anywhere(void) {
    // The table is a constant of static duration: the pointer stays valid while this library is
    // loaded, and the caller must not free it. The C linkage keeps the function's name unmangled,
    // so it can be looked up by that plain name.
    return &kFlatFunctions;
}
