#pragma once
// Flat functions of the Anywhere locations for the user-interface libraries. Requests use the line
// set last; their outcome arrives as the notifications of AnywhereModel.h. The reading functions
// return what the last answers left and start nothing. Main thread only.
#include <string>
#include <vector>

#include "AnywhereLocation.h"

void AnyWhere_SetLineID(int lineId);
int AnyWhere_GetLineID();
void AnyWhere_SetHost(const std::string& host);
void AnyWhere_SetTemporalDirPath(const std::string& path);

bool AnyWhere_RequestAllLocationList();
void AnyWhere_RequestLocationDetail(const std::string& number);
void AnyWhere_RequestQueryLocationExist(const std::string& number);
void AnyWhere_RequestAddLocation(const SAYWLocation& location);
void AnyWhere_RequestModifyLocation(const std::string& number, const SAYWLocation& location);
bool AnyWhere_RequestModifyMutilLocations(std::vector<std::string>& numbers, SAYWLocationArray& locations);
void AnyWhere_RequestDeleteLocation(const std::string& number);
void AnyWhere_RequestDeleteAllLocation();

int AnyWhere_GetCachedLocationCount();
void AnyWhere_GetAllLocationsQueryResultList(SAYWLocationArray& locations);
bool AnyWhere_GetCachedLocationInfoByNumber(const std::string& number, SAYWLocation& location);
bool AnyWhere_GetLocationDetailQueryResult(SAYWLocation& location);
bool AnyWhere_CheckNumberExit(const char* number);

void AnyWhere_CancelLatestRequest();
void AnyWhere_CancelAllRequest();
