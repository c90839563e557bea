#pragma once
// The network directory: the directories that the network server offers over its XSI interface
// (group, enterprise, their common phone books, the personal directory and named custom
// directories), configured from the settings, downloaded page by page through network file jobs
// and kept as one list per directory URL, plus the combined list "All Contact". One object on the
// phone application's main thread; other threads read the lists only under the list lock.
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "BroadSoftRecords.h"
#include "TaskActionCallbackBase.h"
#include "orv_thread.h"

namespace NS_TA {
class CNetworkFileAction;
}

namespace NS_DIRECTORY {

// Key and display name of the combined list and its configured item.
constexpr char kBroadSoftAllContact[] = "All Contact";
// The click action of the configured item at position p is this prefix and p + 1.
constexpr char kBroadSoftClickActionPattern[] = "broadsoft_phonebook_x";
// A list download was handled: wParam 0, lParam 1 downloaded, 0 failed, 401 refused credentials;
// the request URL with its NUL as extra data.
constexpr MSGID DIRECTORY_BSFT_DOWNLOADED = 0x780;

// The download state of a list.
enum BroadSoftListStatus : int {
    BSFT_LIST_IDLE = 0,
    BSFT_LIST_READY = 1,
    BSFT_LIST_DOWNLOADING = 2,
    BSFT_LIST_DOWNLOADED = 3,
    BSFT_LIST_FAILED = 4,
    BSFT_LIST_CANCELLED = 5,
};

// "BsftCustomListStatus": the state of the custom directories' name list.
enum BroadSoftCustomListStatus : int {
    BSFT_CUSTOM_LIST_NONE = 0,
    BSFT_CUSTOM_LIST_FETCHING = 2,
    BSFT_CUSTOM_LIST_FETCHED = 3,
    BSFT_CUSTOM_LIST_FAILED = 4,
};

class CContactBSTSearchHelper;

class CContactBroadSoftModel : public NS_TA::CTaskActionCallbackBase {
public:
    // One downloaded list. A per-URL list owns its entries (the model deletes them when it clears
    // the list); the "All Contact" list borrows those of the others.
    class ListItemData {
    public:
        ListItemData();
        // Empties the list without deleting the entries and sets the numbers to 0.
        void Reset();

        std::list<ContactBroadSoftItemBase*> m_listItem;
        int m_nStatus;             // BroadSoftListStatus
        int m_nServerTotalCount;   // "totalAvailableRecords" of the last page
        int m_nCountPerPage;       // "numberOfRecords" of the last page
    };

    // The model, created (configuration loaded, downloads started) on the first call.
    static CContactBroadSoftModel* GetInstance();
    // Deletes the model when it exists (the end of the program).
    static void ReleaseInstance();

    // ---- Life ----
    // Timer, configuration and the first downloads; true.
    bool MyInit();
    // Stops the timer and forgets the configured items and the lists; true.
    bool MyFinal();
    // 0 after reading the configuration again and downloading everything anew; -14 (nothing
    // changed) without network.
    int ReloadConfigure();
    // Drops the lists and downloads every configured directory; false without network (error -14).
    bool Update();
    // The reload timer: reloads unless a call is in progress; 1.
    int OnTimeoutMessage(ORV_MsgQueueHelper::msgObject& msg);

    // ---- Configured items (positions in menu order) ----
    int GetTotalConfigurableItemCount() const;
    BroadSoftConfigItem* GetConfigDataByIndex(int index) const;
    void SetConfigDataByIndex(int index, const BroadSoftConfigItem& item);
    bool IsItemConfigured(int index) const;
    bool IsItemConfigured(const std::string& url) const;
    BroadSoftConfigItem* GetConfigDataByUrl(const std::string& url) const;
    // The click-action number (position + 1) of the item among the first seven whose URL is the
    // text up to its first "?"; -1 when none.
    int GetCofigIndexByFullUrl(const std::string& url) const;
    std::string GetConfiguredItemName(int index) const;
    // The display name of the n-th item that has one.
    std::string GetConfiguredItemNameInConfigured(int n) const;
    bool GetConfiguredList(std::list<std::string>* names) const;
    // Every URL but "All Contact".
    bool GetConfigureUrlList(std::list<std::string>* urls) const;
    bool IsBroadSoftPhoneBookConfigured() const;
    const std::string& GetDisplayName() const { return m_strDisplayName; }

    // ---- Click actions ("broadsoft_phonebook_<position + 1>") ----
    std::string GetCofigUrl(const std::string& action) const;
    bool IsCustomContact(const std::string& action) const;
    bool IsPersonalV2(const std::string& action) const;

    // ---- URL tests (letter case ignored, but IsOnlySearchEnterprise) ----
    static bool IsCommonDir(const std::string& url);
    static bool IsPersonal(const std::string& url);
    static bool IsV1_0(const std::string& url);
    // A group or group common URL while the enterprise directory is configured: searched through
    // the enterprise directory and left out of the combined list.
    bool IsOnlySearchEnterprise(const std::string& url) const;

    // Calls the number with the name on an account the call logic chooses; its result.
    int CallOut(const std::string& number, const std::string& name);
    // Empties "BsftCustomListAll", with `all` also "BsftCustomListUse".
    void ClearCustomList(bool all);
    void ResetCustomListStatus();

    // ---- The lists ----
    ListItemData* MyFindItemData(const std::string& key) const;
    // Append a copy of the entry to the key's list; its position, -1 without list.
    int MyAddGroupItem(const std::string& key, const ContactBroadSoftGroup& entry);
    int MyAddEnterpriseItem(const std::string& key, const ContactBroadSoftEnterprise& entry);
    int MyAddCommonItem(const std::string& key, const ContactBroadSoftCommon& entry);
    int MyAddPersonalItem(const std::string& key, const ContactBroadSoftPersonal& entry);
    int MyAddCustomItem(const std::string& key, const ContactBroadSoftCustom& entry);
    // Deletes every list (with `keepConfigured` not those of configured URLs); "All Contact" is
    // only emptied. True.
    bool MyClearMap(bool keepConfigured);
    // Deletes the key's list, keeping its map entry without list; false without one.
    bool MyRemoveListByUrl(const std::string& key);
    // The combined list anew from the lists of these keys (not those searched through the
    // enterprise directory), merged in sort order.
    void ReCreatAllContactList(const std::list<std::string>& keys);
    void MyClearConfigVector();
    // One configured item per non-empty name of the comma-separated list, URL base + "/" + name.
    void MyInsertCustomConfig(const std::string& base, const std::string& names);

    // ---- Requests ----
    // Makes the key's list ready (creating it) unless it is downloading or downloaded; its state,
    // 0 when none could be created.
    int MyMakeReadyForDownload(const std::string& key);
    // Starts the download of a ready list: 2 when the job was handed over, else 4.
    int MyExecDownload(const std::string& url, bool notify, bool sync);
    // Marks the current list cancelled; false without one.
    bool CancelDownload();
    // Cuts the paging part ("?start=" or "&start=" on) off the URL.
    static void FilterParameters(std::string& url);
    // Appends "key=value" (value between "*" with wildcards), joined with "?" or "&"; nothing to
    // an empty URL.
    static void AddUrlParameter(std::string& url, const std::string& key, const std::string& value, bool wildcards);
    // Appends the criteria of a search.
    void AddParameters(std::string& url, const ContactBroadSoftItemData& criteria) const;
    static void SetSearchCriteriaModeOr(std::string& url, bool modeOr);
    void OnTaskActionCallback(NS_TA::CTaskAction* job) override;

    // ---- Documents ----
    // Reads a downloaded page into the key's list and asks for the next page; false when the file,
    // the list or a known root is missing.
    bool MyLoadDataFromFile(const std::string& key, const std::string& path);
    bool MyLoadGroupXml(const std::string& key, const pugi::xml_node& root);
    bool MyLoadEnterpriseXml(const std::string& key, const pugi::xml_node& root);
    bool MyLoadCommonXml(const std::string& key, const pugi::xml_node& root);
    bool MyLoadPersonalXml(const std::string& key, const pugi::xml_node& root);
    bool MyLoadCustomXml(const std::string& key, const pugi::xml_node& root);
    // Reads the index of the custom directories, stores "BsftCustomListAll" and "BsftCustomListUse"
    // and leaves the names in use in `names`.
    bool MyLoadCustomListFromFile(std::string& names, const std::string& path);

    // ---- Look-ups and list requests ----
    // The display name of the entry with exactly this number over every configured list (the last
    // match wins, the first personal match at once); empty when none.
    std::string GetContactNameByNumber(const std::string& number);
    // The first entry of the current list with exactly this display name (borrowed), or null.
    ContactBroadSoftItemBase* GetBroadSoftContactByName(const std::string& name);
    // A screen's list request: 0 copied (or nothing to search for), 1 downloading, 2 the download
    // did not start, 6 no such directory, 7 no network, 10 no record, a failed copy or no usable
    // state.
    int GetContactListByClickAction(ContactBroadSoftListData* listData, const std::string& action,
                                    ContactBroadSoftItemData& criteria, bool clearFirst, bool search);
    // The wanted window of one downloaded list.
    bool MyCopyList(ContactBroadSoftListData* listData, const ListItemData* list);
    // The wanted window of the combined list rebuilt from these keys.
    bool MyCopyList(ContactBroadSoftListData* listData, const std::list<std::string>& urls);
    // Whether a server search of the URL is worth sending; appends its parameters to `url`. A
    // display name of only "," is emptied in `criteria`.
    bool PreSearchProcess(std::string& url, ContactBroadSoftItemData& criteria);

    // ---- Incremental search over the downloaded lists ----
    // Appends the wanted window of the entries of `url`'s list ("All Contact" too) matching `key`;
    // any thread.
    bool Search(ContactBroadSoftListData* listData, const std::string& url, const std::string& key);
    // The same for the directory a click action names; it becomes the current list.
    bool SearchLocal(ContactBroadSoftListData* listData, const std::string& action, const std::string& key);

    // ---- The personal directory ----
    bool AddContact2Personal(ContactBroadSoftPersonal* entry);
    bool AddPersonal(const std::string& url, ContactBroadSoftPersonal& entry, bool flag);
    // Writes the one-entry upload document; false when it could not be written.
    bool SaveToFile(ContactBroadSoftPersonal& entry);
    // Uploads the document "/config/data/<name>.xml" to the URL, one upload at a time.
    bool MyExecPost(const std::string& url, std::string& name, bool flag);
    bool EditPersonalContact(std::string action, const std::string& oldName, ContactBroadSoftPersonal& entry);
    bool EditPersonal(const std::string& url, const std::string& oldName, ContactBroadSoftPersonal& entry);
    bool DeleteContactsInPersonal(std::list<std::string>& names, const std::string& action);
    bool BeforeDeleteList(const std::string& url, std::list<std::string>& names);
    // Sends the next queued deletion.
    bool DeletePersonal(const std::string& url);
    // Continues the queue after the deletion of this key (URL "/" encoded name).
    bool MyDeleteNext(const std::string& key);
    // DELETE of the URL and the name as one encoded path segment.
    bool MyExecDelete(const std::string& url, const std::string& name, bool sync);
    // Copies the entry of the current list with this display name into the local contacts or
    // the blacklist: the local model's result, -1 without entry or for a kind not copied.
    int BroadSoft2Local(const std::string& name);
    int BroadSoft2Black(const std::string& name);

private:
    friend struct BroadSoftModelProbe;  // tests
    friend class CContactBSTSearchHelper;

    // The entry removed from its list and from the combined list, then deleted (under m_csList).
    void MyEraseEntry(ListItemData& list, std::list<ContactBroadSoftItemBase*>::iterator entry);
    // The delete branch of the job callback.
    void MyDeleteFinished(NS_TA::CNetworkFileAction* job);
    // The upload branch: the next waiting addition is written and posted.
    void MyUploadFinished(NS_TA::CNetworkFileAction* job);
    // Writes the document and posts it now; false when either failed.
    bool MyPostNow(const std::string& url, ContactBroadSoftPersonal& entry);
    void MyPushConfigItem(std::unique_ptr<BroadSoftConfigItem> item);

    CContactBroadSoftModel();
    ~CContactBroadSoftModel() override;

    void MyLoadDataFromConfig();
    // The next download file and its number: numbers 1, 2, 3, 4, 0 in turn, skipping those whose
    // job has not come back; above 4 when all five are out.
    std::string MyNextDownloadFile(int& number);
    // A download job of the URL into the next download file, with the XSI login and this model as
    // callback; null when none could be created.
    NS_TA::CNetworkFileAction* MyCreateJob(const std::string& url, bool notify, bool sync);
    // Hands the job over; a synchronous one is handled at once. False (the job released) when the
    // job system refused it.
    bool MyHandOver(NS_TA::CNetworkFileAction* job);
    // Forgets the job's file number and releases the job.
    void MyDestroyJob(NS_TA::CNetworkFileAction* job);
    void MyHandleCustomList(NS_TA::CNetworkFileAction* job);
    // Appends a new copy of the entry to the key's list (under the list lock).
    int MyAddItem(const std::string& key, ContactBroadSoftItemBase* copy);
    static void MyDeleteEntries(ListItemData& list);

    static CContactBroadSoftModel* m_pInst;

    std::map<std::string, std::unique_ptr<ListItemData>> m_mapList;
    std::vector<std::unique_ptr<BroadSoftConfigItem>> m_vecConfigItem;
    std::string m_strDisplayName;
    std::string m_strCurrentUrl;
    ListItemData* m_pAllContactList = nullptr;  // held in m_mapList
    int m_nFileIndex = 0;
    // The jobs out, with the number of their download file (-1 for uploads and deletions).
    std::map<NS_TA::CNetworkFileAction*, int> m_mapJobFile;
    // A job of this model fetches the custom directories' name list.
    bool m_bCustomListOut = false;
    std::string m_strUser;
    std::string m_strPassword;
    std::string m_strPort;
    ORV_MsgQueueHelper::chThreadTimer m_timerUpdate;
    bool m_bEnterpriseConfigured = false;
    mutable ORV_MsgQueueHelper::chCriticalSection m_csList;

    // Held for a whole search and while the search object is created or deleted; taken before
    // m_csList, never while holding it.
    std::mutex m_mutexSearch;
    std::unique_ptr<CContactBSTSearchHelper> m_pSearchHelper;
    // Personal names still to be deleted, one DELETE at a time.
    std::list<std::string> m_listDeleteName;
    // Edits waiting for the deletion of their old entry: key the DELETE's URL.
    std::map<std::string, ContactBroadSoftPersonal> m_mapEditPersonal;
    // The personal upload out (one at a time) and the additions waiting for it.
    NS_TA::CNetworkFileAction* m_pUploadJob = nullptr;
    std::deque<std::pair<std::string, ContactBroadSoftPersonal>> m_queueUpload;
};

}  // namespace NS_DIRECTORY
