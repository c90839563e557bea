#pragma once
// The Anywhere locations as the user interface and the server documents see them: one location,
// and the whole service with its list of locations.
#include <string>
#include <vector>

struct SAYWLocation {
    std::string m_strLocationUri;  // read from the list only, never written
    std::string m_strPhoneNumber;  // the location's key, in the cache and in the request path
    std::string m_strCountryCode;  // written in the list document only, never read
    std::string m_strDescription;
    std::string m_strOutboundAlternateNumber;
    bool m_bActive = false;
    bool m_bUseDiversionInhibitor = false;
    bool m_bAnswerConfirmationRequired = false;
    bool m_bBroadworksCallControl = false;

    void clear() { *this = SAYWLocation(); }
    // True when the phone number is exactly `number`.
    bool operator==(const std::string& number) const { return m_strPhoneNumber == number; }
};

struct SAYWLocationArray {
    bool m_bAlertAllLocationsForClickToDialCalls = false;
    // Kept with the array; not used by the library.
    bool m_bReserved = false;
    std::vector<SAYWLocation> m_locatArr;

    void clear() { *this = SAYWLocationArray(); }
    size_t size() const { return m_locatArr.size(); }
    std::vector<SAYWLocation>::iterator begin() { return m_locatArr.begin(); }
    std::vector<SAYWLocation>::iterator end() { return m_locatArr.end(); }
    std::vector<SAYWLocation>::const_iterator begin() const { return m_locatArr.begin(); }
    std::vector<SAYWLocation>::const_iterator end() const { return m_locatArr.end(); }
};
