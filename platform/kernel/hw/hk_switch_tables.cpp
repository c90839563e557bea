// Switch model tables: VLAN table and event table, address table with its search.
#include <cstring>
#include <mutex>

#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_switch_model.h"

namespace {

// VLAN table access (page 0x05) and the 802.1Q page's event table.
constexpr unsigned kVlanPage = 0x05;
constexpr unsigned kVlanControl = 0x80;
constexpr unsigned kVlanIndex = 0x81;
constexpr unsigned kVlanEntry = 0x83;
// Writing this bit starts a command; the model clears it when done, unless the test made the table
// stuck.
constexpr uint32_t kVlanStart = 0x80;
constexpr uint32_t kVlanEntryMask = 0x3FFFF;

constexpr unsigned kQPage = 0x34;
constexpr unsigned kEventControl = 0x40;
constexpr unsigned kEventData = 0x44;
constexpr uint32_t kEventEntryBusy = 1u << 0;
constexpr uint32_t kEventEntryWrite = 1u << 1;
constexpr uint32_t kEventFinalBusy = 1u << 2;

// Address table access (page 0x05).
constexpr unsigned kArlPage = 0x05;
constexpr unsigned kArlControl = 0x00;
constexpr unsigned kArlMacIndex = 0x02;
constexpr unsigned kArlVidIndex = 0x08;
// Bin 0 uses 0x10 and 0x18, bin 1 uses 0x20 and 0x28.
constexpr unsigned kArlBinMacVid = 0x10;  // + 0x10 per bin
constexpr unsigned kArlBinData = 0x18;
constexpr uint32_t kArlStart = 0x80;
constexpr uint32_t kArlRead = 0x01;
constexpr unsigned kSearchControl = 0x50;
constexpr unsigned kSearchResultMacVid[2] = {0x60, 0x70};
constexpr unsigned kSearchResultData[2] = {0x68, 0x78};
constexpr uint32_t kSearchStart = 0x80;
constexpr uint32_t kSearchValid = 0x01;
constexpr uint32_t kArlValid = 1u << 16;

hk::SwitchModel& model() { return hk::switch_model(); }

uint64_t reg64(unsigned page, unsigned offset) {
    return (static_cast<uint64_t>(hk::switch_reg(page, offset, 1)) << 32) |
           hk::switch_reg(page, offset, 0);
}

void set_reg64(unsigned page, unsigned offset, uint64_t value) {
    hk::switch_reg(page, offset, 0) = static_cast<uint32_t>(value);
    hk::switch_reg(page, offset, 1) = static_cast<uint32_t>(value >> 32);
}

// The VLAN goes in bits 48 to 59 above the address: VLAN 5 with 00:11:22:33:44:55 gives
// 0x0005001122334455. Bits 60 to 63 are 0.
uint64_t arl_key(uint64_t mac, unsigned vid) {
    return (static_cast<uint64_t>(vid & 0xFFF) << 48) | (mac & 0xFFFFFFFFFFFFull);
}

// Folds the key into ten bits by XOR of its ten-bit pieces; key 0x403 has pieces 3 and 1, giving 2
// before the modulo. A forced bucket overrides this for commands and lookups alike, so entries
// stored under another bucket are no longer found by address, though a search still lists them.
unsigned bucket_of_key(uint64_t key) {
    if (model().arl_forced_bucket >= 0) return static_cast<unsigned>(model().arl_forced_bucket);
    unsigned hash = 0;
    for (unsigned shift = 0; shift < 64; shift += 10) hash ^= (key >> shift) & 0x3FF;
    return hash % HK_SWITCH_ARL_BUCKETS;
}

// Command 0 writes the indexed entry, 1 reads it into the entry register and 2 clears the whole
// table. The command takes effect even when the table is stuck; only the completion is withheld.
void vlan_command(uint32_t control) {
    unsigned vid = hk::switch_reg(kVlanPage, kVlanIndex, 0) & 0xFFF;
    switch (control & 3) {
    case 0:
        model().vlan[vid] = hk::switch_reg(kVlanPage, kVlanEntry, 0) & kVlanEntryMask;
        break;
    case 1:
        hk::switch_reg(kVlanPage, kVlanEntry, 0) = model().vlan[vid];
        break;
    case 2:
        std::memset(model().vlan, 0, sizeof model().vlan);
        break;
    default:
        hk_fault("VLAN table command 3");
        break;
    }
    if (!model().stuck[HK_SWITCH_VLAN_TABLE])
        hk::switch_reg(kVlanPage, kVlanControl, 0) = control & ~kVlanStart;
}

// Bits 8 to 15 and 4 to 7 pick the entry: 0x1233 writes the data register to entry [0x12][3].
// Completion clears bits in the register word itself, so the written value must be stored there
// before this runs.
void vlan_event_command(uint32_t control) {
    uint32_t& stored = hk::switch_reg(kQPage, kEventControl, 0);
    if (control & kEventEntryBusy) {
        uint32_t& entry = model().vlan_event[(control >> 8) & 0xFF][(control >> 4) & 0xF];
        if (control & kEventEntryWrite)
            entry = hk::switch_reg(kQPage, kEventData, 0);
        else
            hk::switch_reg(kQPage, kEventData, 0) = entry;
        if (!model().stuck[HK_SWITCH_VLAN_EVENT]) stored &= ~kEventEntryBusy;
    }
    // This busy bit is handled apart from the entry access, so one write can carry both and either
    // can be stuck alone.
    if ((control & kEventFinalBusy) && !model().stuck[HK_SWITCH_VLAN_EVENT_FINAL])
        stored &= ~kEventFinalBusy;
}

// The index registers only choose the bucket; all its bins then move at once between table and
// registers. A write replaces every bin, so changing one entry means reading the bucket first and
// writing the other bins back unchanged.
void arl_command(uint32_t control) {
    uint64_t key = arl_key(reg64(kArlPage, kArlMacIndex), hk::switch_reg(kArlPage, kArlVidIndex, 0));
    auto& bins = model().arl[bucket_of_key(key)];
    for (unsigned i = 0; i < HK_SWITCH_ARL_BINS; ++i) {
        unsigned mac_vid = kArlBinMacVid + 0x10 * i, data = kArlBinData + 0x10 * i;
        if (control & kArlRead) {
            set_reg64(kArlPage, mac_vid, bins[i].mac_vid);
            hk::switch_reg(kArlPage, data, 0) = bins[i].data;
        } else {
            // The word is stored as given, without checking that it hashes to this bucket; a
            // lookup finds it only if it does.
            bins[i].mac_vid = reg64(kArlPage, mac_vid);
            bins[i].data = hk::switch_reg(kArlPage, data, 0);
        }
    }
    if (!model().stuck[HK_SWITCH_ARL]) hk::switch_reg(kArlPage, kArlControl, 0) = control & ~kArlStart;
}

// Copies the valid entries in bucket and bin order, so table changes made during the search do not
// show in its results. Starting again discards the rest of an earlier search.
void search_start() {
    model().search_results.clear();
    for (const auto& bins : model().arl)
        for (const hk::ArlBin& bin : bins)
            if (bin.data & kArlValid) model().search_results.push_back(bin);
    model().search_next = 0;
    model().search_pair_loaded = false;
}

// A poll of the search control loads the next pair of results; none left ends the search.
uint32_t search_poll() {
    uint32_t& control = hk::switch_reg(kArlPage, kSearchControl, 0);
    // While a pair waits to be taken, repeated polls return the same word and skip nothing.
    if (!(control & kSearchStart) || model().search_pair_loaded) return control;
    auto& results = model().search_results;
    // Clearing the word drops the start bit too, which tells the reader that the search is over.
    if (model().search_next >= results.size()) {
        control = 0;
        return control;
    }
    for (unsigned i = 0; i < 2; ++i) {
        hk::ArlBin result{0, 0};
        // With an odd count the last pair is filled up with a zero entry, whose valid bit is
        // clear. Three entries take two polls to deliver, and the third poll ends the search.
        if (model().search_next < results.size()) result = results[model().search_next++];
        set_reg64(kArlPage, kSearchResultMacVid[i], result.mac_vid);
        hk::switch_reg(kArlPage, kSearchResultData[i], 0) = result.data;
    }
    model().search_pair_loaded = true;
    control = kSearchStart | kSearchValid;
    return control;
}

}  // namespace

uint64_t hk::mac_number(const uint8_t mac[6]) {
    uint64_t number = 0;
    for (int i = 0; i < 6; ++i) number = (number << 8) | mac[i];
    return number;
}

// Returns false for a write without a start bit, leaving it to the caller; event control writes
// are taken whatever their value.
bool hk::switch_table_write(unsigned page, unsigned offset, unsigned word, uint32_t value) {
    if (word != 0) return false;
    if (page == kVlanPage && offset == kVlanControl && (value & kVlanStart)) {
        vlan_command(value);
    } else if (page == kQPage && offset == kEventControl) {
        // Reported as handled although nothing is done; reads of the register give 0 meanwhile.
        if (model().vlan_event_absent) return true;
        vlan_event_command(value);
    } else if (page == kArlPage && offset == kArlControl && (value & kArlStart)) {
        arl_command(value);
    } else if (page == kArlPage && offset == kSearchControl && (value & kSearchStart)) {
        search_start();
    } else {
        return false;
    }
    return true;
}

bool hk::switch_table_read(unsigned page, unsigned offset, unsigned word, uint32_t* value) {
    if (word != 0) return false;
    if (page == kQPage && offset == kEventControl && model().vlan_event_absent) {
        *value = 0;
    } else if (page == kArlPage && offset == kSearchControl) {
        *value = search_poll();
    } else if (page == kArlPage && offset == kSearchResultData[1]) {
        // The second result read, the pair is taken: the next poll loads another.
        *value = hk::switch_reg(page, offset, 0);
        // Reading this register is what moves the search on, even when the second result is empty.
        // A reader that skips it is shown the same pair at each poll.
        if (model().search_pair_loaded) {
            model().search_pair_loaded = false;
            hk::switch_reg(kArlPage, kSearchControl, 0) &= ~kSearchValid;
        }
    } else {
        return false;
    }
    return true;
}

// Must run before any address lookup or command, since it gives the bucket vector its size. The
// stuck flags and the registers are left alone, and no lock is taken.
void hk::switch_tables_reset() {
    std::memset(model().vlan, 0, sizeof model().vlan);
    std::memset(model().vlan_event, 0, sizeof model().vlan_event);
    model().vlan_event_absent = false;
    model().arl.assign(HK_SWITCH_ARL_BUCKETS, {});
    model().arl_forced_bucket = -1;
    model().search_results.clear();
    model().search_next = 0;
    model().search_pair_loaded = false;
}

extern "C" uint32_t hk_switch_vlan_entry(unsigned vid) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return model().vlan[vid & 0xFFF];
}

// Sets the entry directly, past the command registers; the number wraps at 4096 and the value is
// cut to 18 bits as in a command.
extern "C" void hk_switch_set_vlan_entry(unsigned vid, uint32_t entry) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    model().vlan[vid & 0xFFF] = entry & kVlanEntryMask;
}

extern "C" void hk_switch_set_vlan_event_absent(int absent) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    model().vlan_event_absent = absent != 0;
}

extern "C" void hk_switch_arl_force_bucket(int bucket) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    // A negative number returns to hashing; the modulo keeps a forced one within the bucket
    // vector.
    model().arl_forced_bucket = bucket < 0 ? -1 : bucket % HK_SWITCH_ARL_BUCKETS;
}

// Takes no lock, because the frame path calls it with the mutex already held. A match always has
// the valid bit set, so 0 can only mean not found.
uint32_t hk::switch_arl_find(const uint8_t mac[6], unsigned vid) {
    uint64_t key = arl_key(hk::mac_number(mac), vid);
    for (const hk::ArlBin& bin : model().arl[bucket_of_key(key)])
        if ((bin.data & kArlValid) && bin.mac_vid == key) return bin.data;
    return 0;
}

// The locking form for callers outside the model; calling it with the mutex held would deadlock.
extern "C" uint32_t hk_switch_arl_lookup(const uint8_t mac[6], unsigned vid) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return hk::switch_arl_find(mac, vid);
}

extern "C" size_t hk_switch_arl_entries(void) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    size_t count = 0;
    for (const auto& bins : model().arl)
        for (const hk::ArlBin& bin : bins) count += (bin.data & kArlValid) ? 1 : 0;
    return count;
}
