/*
 * Reads Linux graphics cards from sysfs and /proc and presents them through adapter, kernel-query
 * and performance-counter interfaces shaped like the Windows ones. discover_cards builds the card
 * list and opens the files that are reread later. Factory, Kmt and Pdh then work through a cards_
 * list and refer to cards by position, so its order must not change while they are in use. A Pdh
 * query is opened, given one counter, collected and then read. Shares worked out from process
 * counters need two engine collections, because they come from the difference between them.
 */
#include "sampler/linux/drm.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvel::drm {

// vgem and vkms are virtual devices, and the others only drive a display set up by firmware. Their
// cards are flagged as software, which makes probe_adapters and the engine counters pass over
// them.
bool is_software_driver(std::string_view d) {
    return d == "vgem" || d == "vkms" || d == "simpledrm" || d == "efidrm" || d == "vesadrm" || d == "ofdrm";
}

namespace {

// The prefix is optional because sysfs writes "0x1234" while the PCI id list writes "1234". The
// whole text must be digits, so "12g4" gives nullopt and not 0x12.
std::optional<std::uint32_t> hex(std::string_view s) {
    if (s.starts_with("0x")) s.remove_prefix(2);
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// An empty path stays empty, so a link that could not be read becomes an empty driver or PCI name
// in discover_cards.
std::string_view basename(std::string_view p) {
    auto slash = p.rfind('/');
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

std::string read_link(const std::string& path) {
    char buf[512];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    // readlink adds no terminating NUL, so the string is built from the returned length. Failure
    // gives an empty string.
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::optional<std::uint64_t> read_u64_fd(int fd) {
    char buf[64];
    return text::parse_u64(sysfs::pread_into(fd, buf, sizeof buf));
}

std::string read_text(const std::string& path) {
    auto fd = sysfs::open_read(path);
    std::string buf;
    // Copied into an owned string because `buf` ends with this call.
    return std::string(sysfs::pread_all(fd.get(), buf));
}

// The first hwmon directory of a device.
std::string card_hwmon(const std::string& device) {
    auto dir = sysfs::open_dir(device + "/hwmon");
    std::string found;
    sysfs::for_each_entry(dir.get(), [&](std::string_view name) {
        if (!name.starts_with("hwmon")) return true;
        found = device + "/hwmon/" + std::string(name);
        return false;
    });
    return found;
}

}  // namespace

// Packs a PCI address into the two halves of an adapter id: the domain goes high, and bus, device
// and function go low. "0000:0a:02.1" gives high 0 and low 0xa00 | 0x10 | 1 = 0xa11.
std::optional<std::pair<std::uint32_t, std::uint32_t>> luid_from_pci(std::string_view a) {
    // dddd:bb:dd.f
    if (a.size() != 12 || a[4] != ':' || a[7] != ':' || a[10] != '.') return std::nullopt;
    auto domain = hex(a.substr(0, 4)), bus = hex(a.substr(5, 2)), dev = hex(a.substr(8, 2)), fn = hex(a.substr(11, 1));
    // The device has five bits and the function three in the packed value. Larger numbers would
    // run into the neighbouring field and could give two cards the same id.
    if (!domain || !bus || !dev || !fn || *dev > 31 || *fn > 7) return std::nullopt;
    return std::pair{*domain, *bus << 8 | *dev << 3 | *fn};
}

// The active level is the line marked with a star: "1: 1750Mhz *" gives 1750. The first starred
// line that has a colon decides the result, and later lines are not tried.
std::optional<std::uint64_t> current_dpm_mhz(std::string_view table) {
    for (text::Lines lines(table); auto next = lines.next();) {
        const std::string_view line = *next;
        if (line.find('*') == std::string_view::npos) continue;
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view v = text::trim(line.substr(colon + 1));
        // Counts the leading digits so that the unit and the star are cut off before parsing.
        std::size_t digits = 0;
        while (digits < v.size() && v[digits] >= '0' && v[digits] <= '9') ++digits;
        return text::parse_u64(v.substr(0, digits));
    }
    return std::nullopt;
}

// Walks the id list once. A vendor line starts with four hex digits, its device lines follow with
// one leading tab, and lines with two tabs below a device are skipped. The result is the vendor
// and device names joined by a space, or nullopt when either is not found.
std::optional<std::string> pci_ids_name(std::string_view ids, std::uint32_t vendor, std::uint32_t device) {
    std::string_view vendor_name;
    bool in_vendor = false;
    for (text::Lines lines(ids); auto next = lines.next();) {
        const std::string_view line = *next;
        if (line.empty() || line[0] == '#') continue;
        if (line[0] != '\t') {
            if (in_vendor) return std::nullopt;  // the vendor's devices are over
            // The size check comes first because it makes index 4 valid. Where the first four
            // characters are not hex, the empty optional compares unequal to any vendor.
            if (line.size() > 6 && hex(line.substr(0, 4)) == vendor && line[4] == ' ') {
                in_vendor = true;
                vendor_name = text::trim(line.substr(5));
            }
            continue;
        }
        // Device lines count only after the wanted vendor has been seen, since the same device
        // number can occur under other vendors.
        if (in_vendor && line.size() > 7 && line[1] != '\t' && hex(line.substr(1, 4)) == device && line[5] == ' ')
            return std::string(vendor_name) + " " + std::string(text::trim(line.substr(6)));
    }
    return std::nullopt;
}

// Lists the cards below `root` in index order. Each one keeps its descriptors open for later
// readings; a file that does not exist leaves its descriptor unset, and the readers use that to
// choose another source.
std::vector<Card> discover_cards(const std::string& root) {
    std::vector<Card> cards;
    std::string base;
    sysfs::join(base, root, "/sys/class/drm");
    auto dir = sysfs::open_dir(base);
    std::vector<unsigned> indices;
    sysfs::for_each_entry(dir.get(), [&](std::string_view name) {
        if (!name.starts_with("card")) return true;
        unsigned idx = 0;
        auto digits = name.substr(4);
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), idx);
        // The whole tail must be a number. This drops connector entries such as "card0-DP-1",
        // which sit in the same directory.
        if (!digits.empty() && ec == std::errc() && p == digits.data() + digits.size()) indices.push_back(idx);
        return true;
    });
    // Directory order is not fixed. Sorting the numbers keeps positions predictable and puts card2
    // before card10, which sorting by name would not.
    std::sort(indices.begin(), indices.end());

    std::string ids_path, ids;
    for (const char* candidate : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
        sysfs::join(ids_path, root, candidate);
        if (sysfs::exists(ids_path)) break;
        // Cleared after a miss, so an empty path below means that neither list exists.
        ids_path.clear();
    }

    for (unsigned idx : indices) {
        Card c;
        c.index = idx;
        const std::string card = base + "/card" + std::to_string(idx);
        const std::string device = card + "/device";
        c.driver = std::string(basename(read_link(device + "/driver")));
        c.pci = std::string(basename(read_link(device)));
        // A card with no driver link is treated like a software one.
        c.software = c.driver.empty() || is_software_driver(c.driver);
        if (auto l = luid_from_pci(c.pci)) {
            c.luid_high = l->first;
            c.luid_low = l->second;
        } else {
            // The link's last part was not a PCI address. Emptying it marks the card as non-PCI,
            // and card_for_pdev relies on that to match clients that report no address.
            c.pci.clear();
            c.luid_high = 0x80000000u;  // outside every PCI domain
            c.luid_low = idx;
        }
        auto vendor = hex(text::trim(read_text(device + "/vendor")));
        auto dev = hex(text::trim(read_text(device + "/device")));
        if (vendor && dev && !ids_path.empty()) {
            // Read only once a card with both ids turns up, then kept for the cards after it.
            if (ids.empty()) ids = read_text(ids_path);
            if (auto n = pci_ids_name(ids, *vendor, *dev)) c.name = *n;
        }
        // Without a listed name, the driver and the ids stand in, as in "drv [1234:abcd]". If an
        // id is missing too, the driver name is used alone.
        if (c.name.empty()) {
            char buf[32] = "";
            if (vendor && dev) std::snprintf(buf, sizeof buf, " [%04x:%04x]", *vendor, *dev);
            c.name = c.driver + buf;
        }
        c.vram_total = text::parse_u64(read_text(device + "/mem_info_vram_total")).value_or(0);
        c.busy = sysfs::open_read(device + "/gpu_busy_percent");
        c.vram_used = sysfs::open_read(device + "/mem_info_vram_used");
        c.sclk = sysfs::open_read(device + "/pp_dpm_sclk");
        c.gt_freq = sysfs::open_read(card + "/gt_cur_freq_mhz");
        if (std::string hw = card_hwmon(device); !hw.empty()) {
            c.temp = sysfs::open_read(hw + "/temp1_input");
            c.freq = sysfs::open_read(hw + "/freq1_input");
        }
        c.engines.reserve(8);
        cards.push_back(std::move(c));
    }
    return cards;
}

// ---- adapters ----

dxgi::Result Factory::enum_adapters1(std::uint32_t index) {
    // An index past the end is what stops the loop in probe_adapters.
    return index < cards_->size() ? dxgi::kOk : dxgi::kErrorNotFound;
}

dxgi::Result Factory::get_desc1(std::uint32_t index, dxgi::AdapterDesc1* desc) {
    if (index >= cards_->size()) return dxgi::kErrorNotFound;
    const Card& c = (*cards_)[index];
    *desc = dxgi::AdapterDesc1{};
    // The names are ASCII (PCI ids or the driver); wider text is cut to Latin-1 units here.
    for (std::size_t i = 0; i < c.name.size() && i < 127; ++i)
        desc->Description[i] = static_cast<unsigned char>(c.name[i]);
    desc->DedicatedVideoMemory = c.vram_total;
    desc->AdapterLuidLowPart = c.luid_low;
    // A non-PCI card's high half, 0x80000000, turns negative here. probe_adapters casts it back to
    // unsigned, which restores the same bits.
    desc->AdapterLuidHighPart = static_cast<std::int32_t>(c.luid_high);
    desc->Flags = c.software ? dxgi::kAdapterFlagSoftware : 0;
    return dxgi::kOk;
}

// Handles are the card's position plus one, which keeps 0 free to mean no adapter.
d3dkmt::Status Kmt::open_adapter_from_luid(std::uint64_t luid, d3dkmt::Handle* adapter) {
    for (std::size_t i = 0; i < cards_->size(); ++i) {
        if ((*cards_)[i].luid() == luid) {
            *adapter = static_cast<d3dkmt::Handle>(i + 1);
            return d3dkmt::kSuccess;
        }
    }
    return d3dkmt::kUnsuccessful;
}

// Answers by query type and exact buffer size, and anything else fails. The physical and engine
// numbers in the buffer are not read, so the answer describes the whole card whichever engine was
// asked for.
d3dkmt::Status Kmt::query_adapter_info(d3dkmt::Handle adapter, std::uint32_t type, void* data, std::uint32_t size) {
    if (adapter == 0 || adapter > cards_->size()) return d3dkmt::kUnsuccessful;
    Card& c = (*cards_)[adapter - 1];
    auto* bytes = static_cast<unsigned char*>(data);
    if (type == d3dkmt::kQueryAdapterPerfData && size == d3dkmt::kAdapterPerfDataSize) {
        auto milli = read_u64_fd(c.temp.get());
        if (!milli) return d3dkmt::kUnsuccessful;
        // hwmon temperatures are in thousandths of a degree and the caller expects tenths: 45500
        // becomes 455. The cap is applied before narrowing, so a huge value cannot wrap into a
        // plausible one.
        const auto tenths = static_cast<std::uint32_t>(std::min<std::uint64_t>(*milli / 100, UINT32_MAX));
        std::memcpy(bytes + d3dkmt::kAdapterPerfTemperature, &tenths, sizeof tenths);
        return d3dkmt::kSuccess;
    }
    if (type == d3dkmt::kQueryNodePerfData && size == d3dkmt::kNodePerfDataSize) {
        // Three sources are tried in turn: the hwmon frequency, already in hertz, then the starred
        // line of the clock table, then the card's current frequency file. The last two are in
        // megahertz and are scaled up, because the result is returned in hertz.
        std::optional<std::uint64_t> hz = read_u64_fd(c.freq.get());
        if (!hz) {
            char buf[1024];
            if (auto mhz = current_dpm_mhz(sysfs::pread_into(c.sclk.get(), buf, sizeof buf))) hz = *mhz * 1'000'000;
        }
        if (!hz) {
            if (auto mhz = read_u64_fd(c.gt_freq.get())) hz = *mhz * 1'000'000;
        }
        if (!hz) return d3dkmt::kUnsuccessful;
        std::memcpy(bytes + d3dkmt::kNodePerfFrequency, &*hz, sizeof *hz);
        return d3dkmt::kSuccess;
    }
    return d3dkmt::kUnsuccessful;
}

// ---- engine counters ----

Pdh::Pdh(std::string root, Cards cards) : root_(std::move(root)), cards_(std::move(cards)) {
    // Walking /proc is costly, so it is done only if some hardware card lacks a busy-percent file.
    for (const Card& c : *cards_)
        if (!c.software && !c.busy) need_clients_ = true;
    clients_.reserve(kMaxClients);
    usage_.reserve(256);
    previous_.reserve(256);
    seen_clients_.reserve(kMaxClients);
    instances_.reserve(256);
}

// Turns a one-based handle into its slot. Zero, a number out of range and a closed slot all give
// null, and the methods that take a handle rely on this check.
Pdh::Slot* Pdh::slot(std::uintptr_t handle) {
    if (handle == 0 || handle > std::size(slots_) || !slots_[handle - 1].open) return nullptr;
    return &slots_[handle - 1];
}

pdh::Status Pdh::open_query(pdh::QueryHandle* query) {
    for (std::size_t i = 0; i < std::size(slots_); ++i) {
        if (!slots_[i].open) {
            // Resets what an earlier query left behind. Slots are reused, so a closed handle's
            // number can come back for a new query.
            slots_[i] = Slot{};
            slots_[i].open = true;
            *query = i + 1;
            return pdh::kOk;
        }
    }
    return pdh::kInvalidHandle;
}

pdh::Status Pdh::close_query(pdh::QueryHandle query) {
    Slot* s = slot(query);
    if (!s) return pdh::kInvalidHandle;
    s->open = false;
    return pdh::kOk;
}

pdh::Status Pdh::add_engine_counter(pdh::QueryHandle query, pdh::CounterHandle* counter) {
    Slot* s = slot(query);
    // A query holds a single counter, and adding a second one fails. That is why the query's own
    // number can serve as the counter handle.
    if (!s || s->kind != Kind::None) return pdh::kInvalidHandle;
    s->kind = Kind::Engines;
    *counter = query;
    return pdh::kOk;
}

pdh::Status Pdh::add_dedicated_usage_counter(pdh::QueryHandle query, const pdh::EngineKey& adapter,
                                             pdh::CounterHandle* counter) {
    Slot* s = slot(query);
    if (!s || s->kind != Kind::None) return pdh::kInvalidHandle;
    // Cards have only physical adapter 0, so another number skips the loop and reports no object.
    // The slot is then still free to take a counter.
    for (std::size_t i = 0; adapter.physical == 0 && i < cards_->size(); ++i) {
        if ((*cards_)[i].luid_high == adapter.luid_high && (*cards_)[i].luid_low == adapter.luid_low) {
            s->kind = Kind::AdapterMemory;
            s->card = i;
            *counter = query;
            return pdh::kOk;
        }
    }
    return pdh::kCstatusNoObject;
}

std::optional<std::size_t> Pdh::card_for_pdev(std::string_view pdev) const {
    for (std::size_t i = 0; i < cards_->size(); ++i) {
        const Card& c = (*cards_)[i];
        if (c.software) continue;
        // A client without an address is matched to the first hardware card that has none either;
        // otherwise the addresses must be equal.
        if (pdev.empty() ? c.pci.empty() : c.pci == pdev) return i;
    }
    return std::nullopt;
}

// An engine's number is its position in the card's list. Names are only appended here, so a number
// keeps its meaning between passes, and the comparison with previous_ depends on that.
std::uint16_t Pdh::engine_index(Card& card, std::string_view name) {
    for (std::size_t i = 0; i < card.engines.size(); ++i)
        if (card.engines[i] == name) return static_cast<std::uint16_t>(i);
    card.engines.emplace_back(name);  // a new engine name: once per engine, not per pass
    return static_cast<std::uint16_t>(card.engines.size() - 1);
}

// Finds open descriptors that link into /dev/dri/ and keeps the matching fdinfo files open. Passes
// between scans reread those files without walking /proc again, so a process that opens a card
// later appears at the next scan.
void Pdh::rescan_clients() {
    clients_.clear();
    std::string proc;
    sysfs::join(proc, root_, "/proc");
    auto dir = sysfs::open_dir(proc);
    char path[256], link[256];
    sysfs::for_each_entry(dir.get(), [&](std::string_view pid_text) {
        if (clients_.size() == kMaxClients) return false;
        auto pid = text::parse_u64(pid_text);
        // Names that are not numbers, such as "self", are not processes.
        if (!pid) return true;
        std::snprintf(path, sizeof path, "%s/%llu/fd", proc.c_str(), static_cast<unsigned long long>(*pid));
        sysfs::Fd fds(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // The process may have ended or may not be readable by this user. It is skipped and the
        // walk goes on.
        if (!fds) return true;
        sysfs::for_each_entry(fds.get(), [&](std::string_view fd_text) {
            if (clients_.size() == kMaxClients) return false;
            char name[32];
            // readlinkat needs a terminated string, so the entry name is copied with room left for
            // the NUL.
            std::size_t n = std::min(fd_text.size(), sizeof name - 1);
            std::memcpy(name, fd_text.data(), n);
            name[n] = 0;
            ssize_t len = ::readlinkat(fds.get(), name, link, sizeof link);
            if (len <= 0 || !std::string_view(link, static_cast<std::size_t>(len)).starts_with("/dev/dri/")) return true;
            // Overwriting `path` is fine at this point because the directory it named is already
            // open.
            std::snprintf(path, sizeof path, "%s/%llu/fdinfo/%s", proc.c_str(), static_cast<unsigned long long>(*pid), name);
            sysfs::Fd info(::open(path, O_RDONLY | O_CLOEXEC));
            if (info) clients_.push_back({std::move(info), static_cast<int>(*pid)});
            return true;
        });
        return true;
    });
}

// Sums engine time per process, card and engine, and video memory per card, from the kept fdinfo
// files. Two clients of one process with 3 ms and 5 ms on the same engine become one entry of 8
// ms. Totals start from nothing each time, so the caller must move the old ones to previous_
// first.
void Pdh::read_clients() {
    usage_.clear();
    seen_clients_.clear();
    for (Card& c : *cards_) c.client_vram = 0;
    for (Client& client : clients_) {
        // The text lives in buf_, which the next client overwrites, so both walks over it have to
        // finish within this turn of the loop.
        std::string_view text = sysfs::pread_all(client.fdinfo.get(), buf_);
        if (text.empty()) continue;  // the process or its descriptor is gone
        // A first walk to learn which card and client this is; engines come in the second.
        ClientInfo info = parse_fdinfo(text, [](std::string_view, std::uint64_t) {});
        if (info.driver.empty()) continue;  // the number now names another kind of file
        auto card = card_for_pdev(info.pdev);
        // Cards with a busy-percent file are measured through that file; counting their clients
        // too would report the same load twice.
        if (!card || (*cards_)[*card].busy) continue;
        // Duplicated or inherited descriptors show the same client id and would multiply its time.
        // Descriptors that report no id cannot be compared and are all counted.
        if (info.client_id) {
            std::pair<std::uint16_t, std::uint64_t> id{static_cast<std::uint16_t>(*card), *info.client_id};
            if (std::find(seen_clients_.begin(), seen_clients_.end(), id) != seen_clients_.end()) continue;
            seen_clients_.push_back(id);  // the same client through another descriptor counts once
        }
        Card& c = (*cards_)[*card];
        c.client_vram += info.vram_bytes;
        parse_fdinfo(text, [&](std::string_view engine, std::uint64_t ns) {
            const std::uint16_t e = engine_index(c, engine);
            for (Usage& u : usage_) {
                if (u.pid == client.pid && u.card == *card && u.engine == e) {
                    u.ns += ns;
                    return;
                }
            }
            usage_.push_back({client.pid, static_cast<std::uint16_t>(*card), e, ns});
        });
    }
}

// Rebuilds the engine list from two kinds of source. A card with a busy-percent file gives one
// engine named "busy", and other cards give one entry per process and engine, so the same engine
// can appear several times.
void Pdh::build_instances(double elapsed_ns) {
    instances_.clear();
    auto add = [this](const Card& c, std::size_t engine, double value) {
        instances_.push_back({{c.luid_high, c.luid_low, 0, static_cast<std::uint32_t>(engine)}, pdh::kCstatusValidData, value});
    };
    char buf[32];
    for (Card& c : *cards_) {
        if (c.software || !c.busy) continue;
        auto busy = text::parse_u64(sysfs::pread_into(c.busy.get(), buf, sizeof buf));
        if (busy) add(c, engine_index(c, "busy"), static_cast<double>(*busy));
    }
    // Zero on the first collection, when there is no earlier total to compare with.
    if (elapsed_ns > 0) {
        for (const Usage& u : usage_) {
            for (const Usage& p : previous_) {
                if (p.pid != u.pid || p.card != u.card || p.engine != u.engine) continue;
                // Busy time gained, divided by time passed: 500 ms more over 1000 ms gives 50. A
                // total that fell, for example after a client closed, gives no entry, since the
                // unsigned difference would wrap to a huge value.
                if (u.ns >= p.ns) add((*cards_)[u.card], u.engine, static_cast<double>(u.ns - p.ns) / elapsed_ns * 100.0);
                // read_clients keeps one entry per process, card and engine, so no second match
                // can follow.
                break;
            }
        }
    }
}

pdh::Status Pdh::collect_query_data(pdh::QueryHandle query) {
    Slot* s = slot(query);
    if (!s || s->kind == Kind::None) return pdh::kInvalidHandle;
    if (s->kind == Kind::AdapterMemory) {
        Card& c = (*cards_)[s->card];
        auto used = read_u64_fd(c.vram_used.get());
        // Falls back on the sum over clients. Only an engine collection fills that sum, so it is
        // as recent as the last one and needs one to have run.
        if (!used && c.client_vram) used = c.client_vram;
        s->value = pdh::CounterValue{};
        // The call succeeds even without a reading; CStatus is what tells the caller whether the
        // value counts.
        s->value.CStatus = used ? pdh::kCstatusValidData : pdh::kCstatusNoInstance;
        s->value.largeValue = used ? static_cast<std::int64_t>(*used) : 0;
        return pdh::kOk;
    }
    // One reading of the clock serves both the rescan interval and the elapsed time, so the two
    // cannot disagree.
    const auto now = Clock::now();
    if (need_clients_) {
        if (!scanned_ || now - rescanned_at_ >= kRescanInterval) {
            rescan_clients();
            rescanned_at_ = now;
            scanned_ = true;
        }
        // Has to come before read_clients, which clears usage_. Swapping keeps the last totals for
        // comparison and reuses the older buffer.
        std::swap(previous_, usage_);
        read_clients();
    }
    const double elapsed =
        collected_ ? static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - collected_at_).count())
                   : 0.0;
    build_instances(elapsed);
    collected_at_ = now;
    collected_ = true;
    return pdh::kOk;
}

// The span looks straight into instances_, so it is valid until the next engine collection
// rebuilds that list.
pdh::Status Pdh::get_engine_instances(pdh::CounterHandle counter, std::span<const pdh::EngineInstance>* instances) {
    Slot* s = slot(counter);
    if (!s || s->kind != Kind::Engines) return pdh::kInvalidHandle;
    *instances = instances_;
    return pdh::kOk;
}

// Returns what the last collection stored in the slot and reads no file itself.
pdh::Status Pdh::get_formatted_counter_value(pdh::CounterHandle counter, pdh::CounterValue* value) {
    Slot* s = slot(counter);
    if (!s || s->kind != Kind::AdapterMemory) return pdh::kInvalidHandle;
    *value = s->value;
    return pdh::kOk;
}

}  // namespace orvel::drm
