// The core's ethtool dispatch: the request record at the ifreq's data pointer goes to the
// device's ethtool operation, with the 2.6.27 privilege rule and copies to and from user space.
#include <cstring>

#include "hk_alloc.h"
#include "hk_ethtool.h"
#include "hk_internal.h"
#include "hk_netdev.h"
#include "hk_user.h"

namespace {

constexpr int kEPERM = 1, kENOMEM = 12, kEFAULT = 14, kENODEV = 19, kEINVAL = 22,
              kEOPNOTSUPP = 95;

// Requests anyone may make; every other one needs CAP_NET_ADMIN.
bool unprivileged(uint32_t cmd) {
    // Reading is not open by itself: ETHTOOL_GSET, GREGS, GLINK and GSTATS are absent and so need
    // the privilege. A few commands listed here, such as GCOALESCE and GPERMADDR, have no case in
    // dispatch and end in -EOPNOTSUPP.
    switch (cmd) {
    case ETHTOOL_GDRVINFO:
    case ETHTOOL_GMSGLVL:
    case ETHTOOL_GCOALESCE:
    case ETHTOOL_GRINGPARAM:
    case ETHTOOL_GPAUSEPARAM:
    case ETHTOOL_GRXCSUM:
    case ETHTOOL_GTXCSUM:
    case ETHTOOL_GSG:
    case ETHTOOL_GSTRINGS:
    case ETHTOOL_GTSO:
    case ETHTOOL_GPERMADDR:
    case ETHTOOL_GUFO:
    case ETHTOOL_GGSO:
    case ETHTOOL_GFLAGS:
    case ETHTOOL_GPFLAGS:
    case ETHTOOL_GRXFH:
        return true;
    default:
        return false;
    }
}

char* user_at(void* user, size_t offset) { return static_cast<char*>(user) + offset; }

template <typename Record>
int copy_in(Record* record, void* user) {
    // The copy routine reports failure as a nonzero value, which becomes -EFAULT here; copy_out
    // does the same in the other direction.
    return hk_copy_from_user(record, user, sizeof *record) ? -kEFAULT : 0;
}

template <typename Record>
int copy_out(void* user, const Record& record) {
    return hk_copy_to_user(user, &record, sizeof record) ? -kEFAULT : 0;
}

// A record followed by items of `size` bytes that the operation fills in a kernel block of
// `capacity` items; of what it says it filled, at most `limit` items reach the user.
template <typename Record, typename Fill>
int copy_out_with_items(void* user, Record& record, size_t capacity, size_t size, size_t limit,
                        Fill fill) {
    size_t bytes = capacity * size;
    // An empty set still asks for one byte, so a null result means only that memory ran out.
    void* items = hk_kmalloc(bytes > 0 ? bytes : 1, 0);
    if (!items) return -kENOMEM;
    // Items the operation leaves unfilled reach the user as zeros and not as old heap contents.
    std::memset(items, 0, bytes);
    // Runs before the record is copied out, because the operation may change the record, for
    // example its length.
    size_t filled = fill(items);
    // With a capacity of 32 and a limit of 10, an operation claiming 40 items is cut to 32 and
    // then to 10.
    filled = filled < capacity ? filled : capacity;
    filled = filled < limit ? filled : limit;
    int rc = copy_out(user, record);
    // The items go directly behind the record in user memory. They are skipped when the record
    // itself could not be written, and both outcomes pass through the hk_kfree below.
    if (rc == 0 && hk_copy_to_user(user_at(user, sizeof record), items, filled * size))
        rc = -kEFAULT;
    hk_kfree(items);
    return rc;
}

// The same for a record whose `count` field the core sets to the size of the string set.
template <typename Record, typename Fill>
int copy_out_counted(void* user, Record& record, uint32_t Record::*count, int entries, size_t size,
                     Fill fill) {
    // A negative count is an error from set_count and is passed on as the result, which spares
    // get_strings its own test.
    if (entries < 0) return entries;
    // Replaces whatever count the user sent, and is in place before the operation runs. The user's
    // buffer therefore has to hold the full set.
    record.*count = static_cast<uint32_t>(entries);
    size_t kept = static_cast<size_t>(entries);
    return copy_out_with_items(user, record, kept, size, kept, [&](void* items) {
        fill(items);
        // Read back after the operation, which may have lowered it; a raised count is cut by the
        // capacity.
        return record.*count;
    });
}

// Entries of a string set: get_sset_count, else the older per-set hooks.
int set_count(net_device* dev, const ethtool_ops* ops, uint32_t set) {
    // A driver with this hook answers for every set through it, and the older hooks are then not
    // consulted.
    if (ops->get_sset_count) return ops->get_sset_count(dev, static_cast<int>(set));
    switch (set) {
    case ETH_SS_TEST:
        return ops->self_test_count ? ops->self_test_count(dev) : -kEOPNOTSUPP;
    case ETH_SS_STATS:
        return ops->get_stats_count ? ops->get_stats_count(dev) : -kEOPNOTSUPP;
    // The older hooks know only tests and statistics, so any other set is invalid without
    // get_sset_count.
    default:
        return -kEINVAL;
    }
}

int get_value(net_device* dev, void* user, uint32_t cmd, uint32_t (*actor)(net_device*)) {
    // Operations are optional; one the driver left null makes the request unsupported before user
    // memory is touched.
    if (!actor) return -kEOPNOTSUPP;
    // The command is echoed in the record and the operation's answer becomes data, so a driver has
    // no way to report an error here.
    ethtool_value value{cmd, actor(dev)};
    return copy_out(user, value);
}

int set_value(net_device* dev, void* user, int (*actor)(net_device*, uint32_t)) {
    if (!actor) return -kEOPNOTSUPP;
    ethtool_value value{};
    if (int rc = copy_in(&value, user)) return rc;
    // The driver's return value is the result of the whole request.
    return actor(dev, value.data);
}

// Separate from set_value because this operation returns nothing: once the copy has succeeded, the
// request does too.
int set_msglevel(net_device* dev, void* user, void (*actor)(net_device*, uint32_t)) {
    if (!actor) return -kEOPNOTSUPP;
    ethtool_value value{};
    if (int rc = copy_in(&value, user)) return rc;
    actor(dev, value.data);
    return 0;
}

// A request whose record the operation fills.
template <typename Record, typename Op>
int get_record(net_device* dev, void* user, uint32_t cmd, Op op) {
    if (!op) return -kEOPNOTSUPP;
    // The user's record is not read. Fields the operation leaves alone go out as zeros.
    Record record{};
    record.cmd = cmd;
    op(dev, &record);
    return copy_out(user, record);
}

// A request whose record the operation takes.
template <typename Record, typename Op>
int set_record(net_device* dev, void* user, Op op) {
    if (!op) return -kEOPNOTSUPP;
    Record record{};
    if (int rc = copy_in(&record, user)) return rc;
    // The operation gets the kernel copy, so changes it makes to the record do not travel back to
    // the user.
    return op(dev, &record);
}

int get_settings(net_device* dev, const ethtool_ops* ops, void* user) {
    if (!ops->get_settings) return -kEOPNOTSUPP;
    ethtool_cmd cmd{};
    cmd.cmd = ETHTOOL_GSET;
    // Unlike in get_record, the operation can fail, and then the user's record stays as it was.
    if (int rc = ops->get_settings(dev, &cmd); rc < 0) return rc;
    return copy_out(user, cmd);
}

int get_drvinfo(net_device* dev, const ethtool_ops* ops, void* user) {
    if (!ops->get_drvinfo) return -kEOPNOTSUPP;
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ops->get_drvinfo(dev, &info);
    // Asked after the driver has filled the record, so these counts replace the driver's own. A
    // set that is not supported gives a negative count and leaves the field as the driver set it.
    int tests = set_count(dev, ops, ETH_SS_TEST), stats = set_count(dev, ops, ETH_SS_STATS);
    if (tests >= 0) info.testinfo_len = static_cast<uint32_t>(tests);
    if (stats >= 0) info.n_stats = static_cast<uint32_t>(stats);
    if (ops->get_regs_len) info.regdump_len = static_cast<uint32_t>(ops->get_regs_len(dev));
    if (ops->get_eeprom_len) info.eedump_len = static_cast<uint32_t>(ops->get_eeprom_len(dev));
    return copy_out(user, info);
}

// The dump goes to a block of the driver's length; at most the asked length reaches the user.
int get_regs(net_device* dev, const ethtool_ops* ops, void* user) {
    // Both hooks are needed, since without the length no block can be sized for the dump.
    if (!ops->get_regs || !ops->get_regs_len) return -kEOPNOTSUPP;
    ethtool_regs regs{};
    if (int rc = copy_in(&regs, user)) return rc;
    int length = ops->get_regs_len(dev);
    if (length < 0) return length;
    size_t capacity = static_cast<size_t>(length);
    // With a 256-byte dump and 100 bytes asked, asked is 100 while capacity stays 256: the driver
    // may write its full dump, and the user receives the first 100 bytes.
    size_t asked = regs.len < capacity ? regs.len : capacity;
    regs.len = static_cast<uint32_t>(asked);
    return copy_out_with_items(user, regs, capacity, 1, asked, [&](void* block) {
        ops->get_regs(dev, &regs, block);
        // The driver may shorten the length it was given but not raise it above what the user
        // asked for. This also fixes the length written in the record, which is copied out after
        // the fill.
        regs.len = regs.len < asked ? regs.len : static_cast<uint32_t>(asked);
        return regs.len;
    });
}

int get_strings(net_device* dev, const ethtool_ops* ops, void* user) {
    if (!ops->get_strings) return -kEOPNOTSUPP;
    ethtool_gstrings strings{};
    if (int rc = copy_in(&strings, user)) return rc;
    // string_set comes from the user; an unknown set turns into a negative count, which
    // copy_out_counted returns.
    int entries = set_count(dev, ops, strings.string_set);
    // Each string takes a fixed slot of ETH_GSTRING_LEN bytes, so the driver writes entry n at n
    // times that length.
    return copy_out_counted(user, strings, &ethtool_gstrings::len, entries, ETH_GSTRING_LEN,
                            [&](void* items) {
                                ops->get_strings(dev, strings.string_set,
                                                 static_cast<uint8_t*>(items));
                            });
}

int self_test(net_device* dev, const ethtool_ops* ops, void* user) {
    if (!ops->self_test) return -kEOPNOTSUPP;
    // Counted before the user's record is read, so a driver without tests gives its error first.
    int entries = set_count(dev, ops, ETH_SS_TEST);
    if (entries < 0) return entries;
    ethtool_test test{};
    if (int rc = copy_in(&test, user)) return rc;
    // One 64-bit result per test. The record goes out after the tests have run, so anything the
    // driver sets in it is returned with the results.
    return copy_out_counted(user, test, &ethtool_test::len, entries, sizeof(uint64_t),
                            [&](void* items) {
                                ops->self_test(dev, &test, static_cast<uint64_t*>(items));
                            });
}

int get_stats(net_device* dev, const ethtool_ops* ops, void* user) {
    if (!ops->get_ethtool_stats) return -kEOPNOTSUPP;
    // The same count that get_drvinfo reports as n_stats, which is where a caller learns how large
    // a buffer to bring.
    int entries = set_count(dev, ops, ETH_SS_STATS);
    if (entries < 0) return entries;
    ethtool_stats stats{};
    if (int rc = copy_in(&stats, user)) return rc;
    // The values are 64-bit and follow the record in the driver's order; the operation must not
    // write more than the counted entries, as the block holds no more.
    return copy_out_counted(user, stats, &ethtool_stats::n_stats, entries, sizeof(uint64_t),
                            [&](void* items) {
                                ops->get_ethtool_stats(dev, &stats, static_cast<uint64_t*>(items));
                            });
}

int phys_id(net_device* dev, const ethtool_ops* ops, void* user) {
    if (!ops->phys_id) return -kEOPNOTSUPP;
    ethtool_value id{};
    if (int rc = copy_in(&id, user)) return rc;
    // The number goes to the driver unchecked, and its return value ends the request.
    return ops->phys_id(dev, id.data);
}

// Fragmentation offload needs scatter-gather and checksumming.
int set_ufo(net_device* dev, const ethtool_ops* ops, void* user) {
    if (!ops->set_ufo) return -kEOPNOTSUPP;
    ethtool_value value{};
    if (int rc = copy_in(&value, user)) return rc;
    // Both checks apply only to switching on, so switching off is possible whatever the features
    // are. A device with scatter-gather but no NETIF_F_HW_CSUM gets -EINVAL for data 1.
    if (value.data && !(dev->features & NETIF_F_SG)) return -kEINVAL;
    if (value.data && !(dev->features & NETIF_F_HW_CSUM)) return -kEINVAL;
    return ops->set_ufo(dev, value.data);
}

// Hooks are passed on without a test here; each helper checks its own for null. The record type
// named in a case sets how many bytes are copied, so it must fit the command.
int dispatch(net_device* dev, const ethtool_ops* ops, uint32_t cmd, void* user) {
    switch (cmd) {
    case ETHTOOL_GSET:
        return get_settings(dev, ops, user);
    case ETHTOOL_SSET:
        return set_record<ethtool_cmd>(dev, user, ops->set_settings);
    case ETHTOOL_GDRVINFO:
        return get_drvinfo(dev, ops, user);
    case ETHTOOL_GREGS:
        return get_regs(dev, ops, user);
    case ETHTOOL_GMSGLVL:
        return get_value(dev, user, cmd, ops->get_msglevel);
    case ETHTOOL_SMSGLVL:
        return set_msglevel(dev, user, ops->set_msglevel);
    case ETHTOOL_NWAY_RST:
        // Carries no record beyond the command, so nothing is copied in either direction.
        return ops->nway_reset ? ops->nway_reset(dev) : -kEOPNOTSUPP;
    case ETHTOOL_GLINK:
        return get_value(dev, user, cmd, ops->get_link);
    case ETHTOOL_GRINGPARAM:
        return get_record<ethtool_ringparam>(dev, user, cmd, ops->get_ringparam);
    case ETHTOOL_SRINGPARAM:
        return set_record<ethtool_ringparam>(dev, user, ops->set_ringparam);
    case ETHTOOL_GPAUSEPARAM:
        return get_record<ethtool_pauseparam>(dev, user, cmd, ops->get_pauseparam);
    case ETHTOOL_SPAUSEPARAM:
        return set_record<ethtool_pauseparam>(dev, user, ops->set_pauseparam);
    case ETHTOOL_GRXCSUM:
        return get_value(dev, user, cmd, ops->get_rx_csum);
    case ETHTOOL_SRXCSUM:
        return set_value(dev, user, ops->set_rx_csum);
    case ETHTOOL_GTXCSUM:
        return get_value(dev, user, cmd, ops->get_tx_csum);
    case ETHTOOL_STXCSUM:
        return set_value(dev, user, ops->set_tx_csum);
    case ETHTOOL_GSG:
        return get_value(dev, user, cmd, ops->get_sg);
    case ETHTOOL_SSG:
        return set_value(dev, user, ops->set_sg);
    case ETHTOOL_GTSO:
        return get_value(dev, user, cmd, ops->get_tso);
    case ETHTOOL_STSO:
        return set_value(dev, user, ops->set_tso);
    case ETHTOOL_TEST:
        return self_test(dev, ops, user);
    case ETHTOOL_GSTRINGS:
        return get_strings(dev, ops, user);
    case ETHTOOL_PHYS_ID:
        return phys_id(dev, ops, user);
    case ETHTOOL_GSTATS:
        return get_stats(dev, ops, user);
    case ETHTOOL_GUFO:
        return get_value(dev, user, cmd, ops->get_ufo);
    // Goes through its own function instead of set_value because of the feature checks made before
    // the driver is called.
    case ETHTOOL_SUFO:
        return set_ufo(dev, ops, user);
    case ETHTOOL_GFLAGS:
        return get_value(dev, user, cmd, ops->get_flags);
    case ETHTOOL_SFLAGS:
        return set_value(dev, user, ops->set_flags);
    case ETHTOOL_GPFLAGS:
        return get_value(dev, user, cmd, ops->get_priv_flags);
    case ETHTOOL_SPFLAGS:
        return set_value(dev, user, ops->set_priv_flags);
    // Reached only after the privilege check in dev_ethtool, so a caller without the privilege
    // gets -EPERM for an unknown command, not this error.
    default:
        return -kEOPNOTSUPP;
    }
}

}  // namespace

int hk::dev_ethtool(ifreq* ifr) {
    net_device* dev = hk_netdev_by_name(ifr->ifr_name);
    // The present bit is shifted down to bit 0 of an atomic read of the state. A device that is
    // registered but not present is answered like one that does not exist.
    if (!dev || !((__atomic_load_n(&dev->state, __ATOMIC_SEQ_CST) >> HK_LINK_STATE_PRESENT) & 1))
        return -kENODEV;
    const ethtool_ops* ops = dev->ethtool_ops;
    if (!ops) return -kEOPNOTSUPP;
    void* user = ifr->ifr_data;
    uint32_t cmd;
    // Each request record begins with its command, so these four bytes are enough to choose the
    // handler, which then copies the whole record itself if it needs it.
    if (hk_copy_from_user(&cmd, user, sizeof cmd)) return -kEFAULT;
    // Comes before begin, so a refused request does not reach the driver.
    if (!unprivileged(cmd) && !hk_capable(HK_CAP_NET_ADMIN)) return -kEPERM;
    if (ops->begin) {
        int rc = ops->begin(dev);
        // A failed begin ends the request without complete, as there is nothing to undo.
        if (rc < 0) return rc;
    }
    int rc = dispatch(dev, ops, cmd, user);
    // Runs after every successful begin, whatever dispatch returned, and does not alter the
    // result.
    if (ops->complete) ops->complete(dev);
    return rc;
}

extern "C" uint32_t hk_ethtool_op_get_ufo(net_device* dev) {
    // The comparison reduces the flag to 0 or 1, whichever bit it occupies.
    return (dev->features & NETIF_F_UFO) != 0;
}

// Only flips the flag; the scatter-gather and checksum conditions are checked by set_ufo before it
// calls the hook. The cast widens the flag before it is inverted, so clearing it keeps the higher
// feature bits.
extern "C" int hk_ethtool_op_set_ufo(net_device* dev, uint32_t data) {
    if (data)
        dev->features |= NETIF_F_UFO;
    else
        dev->features &= ~static_cast<unsigned long>(NETIF_F_UFO);
    return 0;
}
