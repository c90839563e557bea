// The Bluetooth manager's device list: the file of paired headsets, the reconciliation with the
// adapter's own list, the scan list, deletion, reordering and the read functions (see
// BlueToothManager.h).
#include <algorithm>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>
#include <vector>

#include "BlueToothManager.h"
#include "CommonUnitsInterface.h"
#include "CommonUnitsLog.h"
#include "rootfs.h"

namespace {

// Keeps the list of Bluetooth headsets in step with the saved file, the adapter, scans and the
// user's changes. m_listDevice owns the records, and m_listScan only points into it, so a record
// has to leave both together. LoadFile fills the list from the file, GetDeviceFromDrive aligns it
// with the adapter, and OnFoundDevice adds scan hits that UpdateScanedDeviceInfo later completes
// or drops. The order of the list carries meaning: it is saved as it stands and AdjustDevicePos
// changes it. The read functions at the end copy records out under the lock.
constexpr char kConfigFile[] = "/config/data//bluetoothconfig.xml";
// Length of an address as text: six pairs of hex digits and five separators, 12 + 5.
constexpr std::size_t kMacLength = 17;
// Outside input fills the lists: found devices and scan reports beyond these are not kept.
constexpr std::size_t kDeviceLimit = 64;
constexpr std::size_t kScanLimit = 128;

// A text field of a property record, read within its width (it need not be terminated).
std::string Field(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }

void SetMac(DeviceInfo& info, const std::string& mac) {
    // Clears the whole field first, so a shorter address leaves no tail of the old one.
    std::memset(info.szMac, 0, sizeof info.szMac);
    std::memcpy(info.szMac, mac.data(), std::min(mac.size(), kMacLength));
}

std::string PropertyMac(const BT_DEVICE_PROPERTY& property) {
    return Field(property.address, std::min(sizeof property.address, kMacLength));
}

std::string PropertyName(const BT_DEVICE_PROPERTY& property) {
    // The alias wins over the device's own name; the name is used only when the alias is empty.
    const std::string alias = Field(property.alias, sizeof property.alias);
    return !alias.empty() ? alias : Field(property.name, sizeof property.name);
}

}  // namespace

DeviceInfo* CBlueToothManager::FindDevice(const std::string& mac) {
    // The comparison is exact, including upper and lower case. The pointer leads into the list and
    // stays valid until that record is erased, since a std::list does not move its elements.
    for (DeviceInfo& info : m_listDevice)
        if (mac == info.szMac) return &info;
    return nullptr;
}

int CBlueToothManager::PairedCount() const {
    return static_cast<int>(std::count_if(m_listDevice.begin(), m_listDevice.end(),
                                          [](const DeviceInfo& info) { return BT_IsPairedState(info.eState); }));
}

int CBlueToothManager::AutoConnectCount() const {
    return static_cast<int>(std::count_if(m_listDevice.begin(), m_listDevice.end(),
                                          [](const DeviceInfo& info) { return info.bAutoConnect; }));
}

void CBlueToothManager::EraseDevice(std::list<DeviceInfo>::iterator it) {
    DeviceInfo* record = &*it;
    // The scan list goes first, while the address still belongs to a live record. remove takes out
    // repeated entries of the pointer too, so none is left dangling.
    m_listScan.remove(record);
    m_listDevice.erase(it);
}

void CBlueToothManager::ClearDeviceList() {
    Locked lock(*this);
    // Emptied together with the device list, because its pointers lead into those records.
    m_listScan.clear();
    m_listDevice.clear();
}

void CBlueToothManager::LogDeviceList() const {
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Bluetooth list size is: %d\n", static_cast<int>(m_listDevice.size()));
    for (const DeviceInfo& info : m_listDevice)
        COMMONUNITS_LOG(LOGSINK_NORMAL, "mac [%s], state[%d]\n", info.szMac, info.eState);
}

// ---- The file ----

void CBlueToothManager::LoadFile() {
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Load Bluetooth file\n");
    pugi::xml_document document;
    // A missing or unreadable file leaves the list as it is. Parsing is done before the lock is
    // taken, so readers do not wait for the file.
    if (!document.load_file(rootfs::map(kConfigFile).c_str())) return;
    const pugi::xml_node root = document.child("bluetooth");
    if (!root) return;
    Locked lock(*this);
    for (pugi::xml_node device = root.child("device"); device; device = device.next_sibling("device")) {
        const std::string mac = device.attribute("mac").value();
        // The address is the key of a record, so an entry without one is skipped.
        if (mac.empty()) continue;
        DeviceInfo info;
        SetMac(info, mac);
        COMMONUNITS_LOG(LOGSINK_NORMAL, "Load Bluetooth mac is [%s]\n", info.szMac);
        // A headset listed already (loaded by an earlier start) stays as it is.
        if (FindDevice(info.szMac) != nullptr || m_listDevice.size() >= kDeviceLimit) continue;
        // A missing attribute keeps the default of DeviceInfo; of the auto-connect values only "1"
        // switches it on.
        if (const pugi::xml_attribute name = device.attribute("name")) info.strName = name.value();
        if (const pugi::xml_attribute mark = device.attribute("autoconnect"))
            info.bAutoConnect = std::strcmp(mark.value(), "1") == 0;
        m_listDevice.push_back(info);
    }
}

void CBlueToothManager::SaveFile() {
    std::string text;
    {
        // The lock covers building the text only. The file is written after this block, so slow
        // storage does not hold up other threads.
        Locked lock(*this);
        if (m_listDevice.empty()) return;
        COMMONUNITS_LOG(LOGSINK_NORMAL, "Save Bluetooth file\n");
        pugi::xml_document document;
        pugi::xml_node declaration = document.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "utf-8";
        pugi::xml_node root = document.append_child("bluetooth");
        for (const DeviceInfo& info : m_listDevice) {
            // Scan hits that were never paired share this list and must not reach the file.
            if (info.szMac[0] == '\0' || !BT_IsPairedState(info.eState)) continue;
            pugi::xml_node device = root.append_child("device");
            device.append_attribute("mac") = info.szMac;
            device.append_attribute("name") = info.strName.c_str();
            device.append_attribute("autoconnect") = info.bAutoConnect ? "1" : "0";
        }
        std::ostringstream out;
        document.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
        text = out.str();
    }
    // A stop during the save leaves the old file or the new one.
    rootfs::ReplaceFile file(kConfigFile);
    // The chain stops at the first failure, so commit runs only after the whole text was written.
    if (!file.is_open() || !file.write(text.data(), text.size()) || !file.commit())
        COMMONUNITS_LOG(LOGSINK_WARNING, "Save Bluetooth file failed\n");
}

// ---- The adapter's list ----

void CBlueToothManager::CopyBluetoothInfo(DeviceInfo& info, const BT_DEVICE_PROPERTY& property, int type) {
    // Fills a record from the adapter's data and derives its state. Not paired gives
    // BT_STATE_INIT, and a live connection gives BT_STATE_CONNECTED. Otherwise a state that
    // already counts as paired is kept, and any other becomes BT_STATE_PAIRED. The address is set
    // first because the connection test reads it from the record.
    info.iDeviceType = type;
    SetMac(info, PropertyMac(property));
    info.strName = PropertyName(property);
    if (property.paired == 0)
        info.eState = BT_STATE_INIT;
    else if (IsDeviceConnected(info.szMac))
        info.eState = BT_STATE_CONNECTED;
    else if (!BT_IsPairedState(info.eState))
        info.eState = BT_STATE_PAIRED;
}

void CBlueToothManager::GetDeviceFromDrive() {
    if (m_BTDongleInstance == nullptr) return;
    {
        Locked lock(*this);
        std::vector<DeviceInfo> found;
        BT_DEVICE previous = nullptr;
        // Bounds the walk to 64 * 4 = 256 steps, so an adapter list that never ends cannot hold
        // this thread. The factor leaves room for devices that are not headsets, which use up
        // steps but are not kept.
        for (std::size_t walked = 0; walked < kDeviceLimit * 4; ++walked) {
            BT_DEVICE next = nullptr;
            BT_DEVICE_PROPERTY property{};
            if (bt_iterate_devices(m_BTDongleInstance, previous, &next, &property) != 0) {
                COMMONUNITS_LOG(LOGSINK_ERROR, "bt_iterate_devices error\n");
                break;
            }
            // A successful call without a device marks the end of the adapter's list.
            if (next == nullptr) break;
            previous = next;
            const std::string mac = PropertyMac(property);
            const int type = bt_dev_get_type(m_BTDongleInstance, mac.c_str());
            COMMONUNITS_LOG(LOGSINK_NORMAL, "Get device: eType=[%d], mac=[%s]\n", type, mac.c_str());
            // Devices of unknown type are removed from the adapter. Known types other than
            // headsets stay there and are just not listed.
            if (type == BT_DEVICE_TYPE_UNKNOWN) {
                bt_remove_device(m_BTDongleInstance, mac.c_str());
            } else if (type == BT_DEVICE_TYPE_HEADSET && found.size() < kDeviceLimit) {
                DeviceInfo info;
                CopyBluetoothInfo(info, property, type);
                found.push_back(info);
            }
        }
        if (found.empty()) COMMONUNITS_LOG(LOGSINK_NORMAL, "List from driver is empty\n");
        // First pass: records the adapter no longer knows are erased.
        for (auto it = m_listDevice.begin(); it != m_listDevice.end();) {
            const auto known = std::find_if(found.begin(), found.end(), [&](const DeviceInfo& info) {
                return std::strcmp(info.szMac, it->szMac) == 0;
            });
            // Taken before the erase, which invalidates it.
            auto next = std::next(it);
            if (known == found.end()) EraseDevice(it);
            it = next;
        }
        for (const DeviceInfo& info : found) {
            // Second pass: a known headset is updated field by field, so its place and its
            // auto-connect mark survive; a new one goes to the end. With A, B, C listed and C, A,
            // D from the adapter, the result is A, C, D.
            if (DeviceInfo* listed = FindDevice(info.szMac)) {
                listed->iDeviceType = info.iDeviceType;
                listed->strName = info.strName;
                listed->eState = info.eState;
            } else if (m_listDevice.size() < kDeviceLimit) {
                m_listDevice.push_back(info);
            }
        }
        LogDeviceList();
    }
    // Started after the block above has released the lock.
    StartSaveTimer();
}

void CBlueToothManager::OnFoundDevice(const std::string& mac) {
    if (m_BTDongleInstance == nullptr) return;
    const int type = bt_dev_get_type(m_BTDongleInstance, mac.c_str());
    // An unknown type is let through, as the adapter may not have learned it yet;
    // UpdateScanedDeviceInfo asks again and drops the device if it is still unknown.
    if (type != BT_DEVICE_TYPE_HEADSET && type != BT_DEVICE_TYPE_UNKNOWN) {
        COMMONUNITS_LOG(LOGSINK_NORMAL, "Found device[%s], but the type is not headset, is[%d]\n", mac.c_str(), type);
        return;
    }
    if (type == BT_DEVICE_TYPE_UNKNOWN) COMMONUNITS_LOG(LOGSINK_NORMAL, "Found device[%s], but it is unkown type\n", mac.c_str());
    Locked lock(*this);
    // Cut to the length SetMac stores. A longer text would never equal a stored address, and each
    // report would add another record.
    DeviceInfo* info = FindDevice(mac.substr(0, kMacLength));
    if (info == nullptr) {
        if (m_listDevice.size() >= kDeviceLimit) return;
        DeviceInfo added;
        SetMac(added, mac);
        m_listDevice.push_back(added);
        // Points to the list's own copy, because the local record ends with this block.
        info = &m_listDevice.back();
    }
    // A device reported twice is entered twice; UpdateScanedDeviceInfo filters the repeats out.
    if (m_listScan.size() < kScanLimit) m_listScan.push_back(info);
}

void CBlueToothManager::UpdateScanedDeviceInfo() {
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Update unknown device\n");
    Locked lock(*this);
    // Works on a copy without repeats. EraseDevice changes m_listScan during the loop, and a
    // repeated pointer would be read again after its record was erased.
    std::vector<DeviceInfo*> scanned;
    for (DeviceInfo* info : m_listScan)
        if (std::find(scanned.begin(), scanned.end(), info) == scanned.end()) scanned.push_back(info);
    for (DeviceInfo* info : scanned) {
        const std::string mac = info->szMac;
        info->iDeviceType = bt_dev_get_type(m_BTDongleInstance, mac.c_str());
        if (info->iDeviceType == BT_DEVICE_TYPE_UNKNOWN) {
            bt_remove_device(m_BTDongleInstance, mac.c_str());
            // Erasing needs an iterator, so the record is looked up by its address in memory.
            const auto it = std::find_if(m_listDevice.begin(), m_listDevice.end(),
                                         [&](const DeviceInfo& listed) { return &listed == info; });
            if (it != m_listDevice.end()) EraseDevice(it);
            continue;
        }
        BT_DEVICE_PROPERTY property{};
        // If the properties cannot be read, the record stays with its new type and its old name
        // and state.
        if (bt_dev_get_property(m_BTDongleInstance, mac.c_str(), &property) == 0)
            CopyBluetoothInfo(*info, property, info->iDeviceType);
    }
}

void CBlueToothManager::UpdateDeviceName(const BT_DEVICE_PROPERTY& property) {
    const std::string mac = PropertyMac(property);
    DeviceInfo* info = FindDevice(mac);
    // Reports about devices that are not listed are ignored; no record is added here.
    if (info == nullptr) return;
    const std::string name = PropertyName(property);
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Device property: mac[%s], name[%s], alias[%s], paired[%d], connected[%d]\n",
                    mac.c_str(), Field(property.name, sizeof property.name).c_str(),
                    Field(property.alias, sizeof property.alias).c_str(), property.paired, property.connected);
    Locked lock(*this);
    info->strName = name;
}

// ---- Deletion and order ----

bool CBlueToothManager::DeleteDevice(const char* mac) {
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Delete device index[%s]\n", mac != nullptr ? mac : "");
    {
        Locked lock(*this);
        for (auto it = m_listDevice.begin(); it != m_listDevice.end();) {
            auto next = std::next(it);
            // A null mac selects the whole list; otherwise the loop ends after the first match.
            if (mac == nullptr || std::strcmp(it->szMac, mac) == 0) {
                // Copied from the record, so the address remains usable whatever happens to the
                // record during the steps below.
                const std::string address = it->szMac;
                if (m_BTDongleInstance != nullptr) {
                    COMMONUNITS_LOG(LOGSINK_NORMAL, "Delete device [%s]\n", address.c_str());
                    // The connection is closed before the adapter is told to forget the device.
                    DisconnectDevice(address);
                    bt_remove_device(m_BTDongleInstance, address.c_str());
                }
                EraseDevice(it);
                if (mac != nullptr) break;
            }
            it = next;
        }
    }
    // Also reached when no record matched; the save, the screen update and the result true do not
    // depend on a deletion.
    StartSaveTimer();
    UpdateUI(OPERATION_LIST_CHANGED, true);
    return true;
}

// Moves a headset past its nearest paired neighbour. Unpaired records in between are skipped,
// since a step past them would change nothing among the paired ones. Returns false, without
// saving, when the address is unknown or there is nowhere to move. The moves use splice, which
// relinks the node without copying it, so pointers held in m_listScan stay valid.
bool CBlueToothManager::AdjustDevicePos(const std::string& mac, bool up) {
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Adjust device[%s] pos %s\n", mac.c_str(), up ? "up" : "down");
    bool moved = false;
    {
        Locked lock(*this);
        const auto it = std::find_if(m_listDevice.begin(), m_listDevice.end(),
                                     [&](const DeviceInfo& info) { return mac == info.szMac; });
        if (it == m_listDevice.end()) return false;
        const auto paired = [](const DeviceInfo& info) { return BT_IsPairedState(info.eState); };
        if (up) {
            if (it != m_listDevice.begin()) {
                // Falls back to the front when no paired record lies above. With A paired, x
                // unpaired and B, moving B up finds A and gives B, A, x.
                auto before = m_listDevice.begin();
                for (auto above = it; above != m_listDevice.begin();) {
                    --above;
                    if (paired(*above)) {
                        before = above;
                        break;
                    }
                }
                m_listDevice.splice(before, m_listDevice, it);
                moved = true;
            }
        } else {
            const auto below = std::find_if(std::next(it), m_listDevice.end(), paired);
            if (below != m_listDevice.end()) {
                // Moving down is done by lifting the next paired record in front of this one: for
                // A, x, B with B paired, moving A down gives B, A, x.
                m_listDevice.splice(it, m_listDevice, below);
                moved = true;
            }
        }
    }
    if (!moved) return false;
    StartSaveTimer();
    // A new order can matter for the automatic connection, but an existing connection is left
    // alone.
    if (!IsCurrentConnected()) AutoConnect(-1);
    return true;
}

// ---- Reads from other threads ----

bool CBlueToothManager::GetDeviceList(std::list<DeviceInfo>& out) {
    Locked lock(*this);
    // Appends to the caller's list without clearing it. The records are copies, so they can be
    // read after the lock is released.
    out.insert(out.end(), m_listDevice.begin(), m_listDevice.end());
    return true;
}

bool CBlueToothManager::GetScanedDeviceList(std::list<DeviceInfo>& out) {
    Locked lock(*this);
    // Copies the records behind the pointers while the lock keeps them alive. A device reported
    // more than once can appear more than once.
    for (const DeviceInfo* info : m_listScan) out.push_back(*info);
    return true;
}

bool CBlueToothManager::GetBluetoothInfoByMac(const char* mac, DeviceInfo& out) {
    if (mac == nullptr) return false;
    Locked lock(*this);
    const DeviceInfo* info = FindDevice(mac);
    if (info == nullptr) return false;
    // Copied under the lock, because the pointer from FindDevice is good only while no other
    // thread can erase the record.
    out = *info;
    return true;
}

bool CBlueToothManager::GetDeviceInfo(DeviceInfo& out) {
    // A local copy of the adapter's own properties, so the texts below can be taken from it after
    // the lock is released. On failure out is left untouched.
    BT_DEVICE_PROPERTY property{};
    {
        // The Bluetooth thread clears the handle under this lock before it closes the adapter.
        Locked lock(*this);
        if (m_BTDongleInstance == nullptr || bt_get_property(m_BTDongleInstance, &property) != 0) {
            COMMONUNITS_LOG(LOGSINK_ERROR, "Get device info fail\n");
            return false;
        }
    }
    // Takes the name field directly; the alias that PropertyName prefers for headsets is not used
    // for the adapter itself.
    out.strName = Field(property.name, sizeof property.name);
    SetMac(out, PropertyMac(property));
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Get device info, mac=%s, name=%s\n", out.szMac, out.strName.c_str());
    return true;
}

// The flat read functions forward to the one manager, which does the locking, so callers need no
// lock of their own.
bool Bluetooth_GetDeviceList(std::list<DeviceInfo>& out) { return CBlueToothManager::GetInstance()->GetDeviceList(out); }
bool Bluetooth_GetScanedDeviceList(std::list<DeviceInfo>& out) {
    return CBlueToothManager::GetInstance()->GetScanedDeviceList(out);
}
bool Bluetooth_GetBluetoothInfoByMac(const char* mac, DeviceInfo& out) {
    return CBlueToothManager::GetInstance()->GetBluetoothInfoByMac(mac, out);
}
bool Bluetooth_GetDeviceInfo(DeviceInfo& out) { return CBlueToothManager::GetInstance()->GetDeviceInfo(out); }
