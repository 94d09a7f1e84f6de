// Graphics devices from /sys/class/drm and the figures their drivers publish: card discovery,
// the adapter enumeration and kernel queries over it, and the engine counters from the per-client
// fdinfo of /proc (or the card's own busy percentage).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sampler/dxgi.hpp"
#include "sampler/pdh.hpp"
#include "util/linux/sysfs.hpp"
#include "util/text.hpp"

namespace orvel::drm {

struct Card {
    unsigned index = 0;
    std::string driver;
    std::string pci;  // bus address, empty for a platform device
    std::uint32_t luid_low = 0;
    std::uint32_t luid_high = 0;
    bool software = false;
    std::string name;
    std::uint64_t vram_total = 0;
    sysfs::Fd busy, vram_used, temp, freq, sclk, gt_freq;
    std::vector<std::string> engines;  // engine names in first-seen order; the index is the engine's
    std::uint64_t client_vram = 0;     // bytes of VRAM the clients reported at the last collection

    std::uint64_t luid() const { return luid_low | static_cast<std::uint64_t>(luid_high) << 32; }
};

// Display-only and virtual drivers that the adapter table leaves out.
bool is_software_driver(std::string_view driver);
// The LUID parts for a PCI bus address ("0000:03:00.0"); nullopt when it is not one.
std::optional<std::pair<std::uint32_t, std::uint32_t>> luid_from_pci(std::string_view address);
// The current level of a pp_dpm_sclk table (the line marked '*'), in MHz.
std::optional<std::uint64_t> current_dpm_mhz(std::string_view table);
// The "Vendor Device" name of a PCI device from a pci.ids text.
std::optional<std::string> pci_ids_name(std::string_view ids, std::uint32_t vendor, std::uint32_t device);

std::vector<Card> discover_cards(const std::string& root);

using Cards = std::shared_ptr<std::vector<Card>>;

class Factory final : public dxgi::Factory {
public:
    explicit Factory(Cards cards) : cards_(std::move(cards)) {}
    dxgi::Result enum_adapters1(std::uint32_t index) override;
    dxgi::Result get_desc1(std::uint32_t index, dxgi::AdapterDesc1* desc) override;

private:
    Cards cards_;
};

class Kmt final : public d3dkmt::Api {
public:
    explicit Kmt(Cards cards) : cards_(std::move(cards)) {}
    d3dkmt::Status open_adapter_from_luid(std::uint64_t luid, d3dkmt::Handle* adapter) override;
    d3dkmt::Status query_adapter_info(d3dkmt::Handle adapter, std::uint32_t type, void* data, std::uint32_t size) override;
    d3dkmt::Status close_adapter(d3dkmt::Handle) override { return d3dkmt::kSuccess; }

private:
    Cards cards_;
};

// One client's figures from its fdinfo text.
struct ClientInfo {
    std::string_view driver;
    std::string_view pdev;
    std::optional<std::uint64_t> client_id;
    std::uint64_t vram_bytes = 0;
};
// Parses the fdinfo text; calls engine(name, ns, capacity) for each "drm-engine-<name>" line.
template <class F>
ClientInfo parse_fdinfo(std::string_view text, F&& engine);

class Pdh final : public pdh::Api {
public:
    using Clock = std::chrono::steady_clock;
    // Processes are looked for again this often; between, only the known DRM clients are read.
    static constexpr std::chrono::seconds kRescanInterval{5};
    static constexpr std::size_t kMaxClients = 256;

    Pdh(std::string root, Cards cards);

    pdh::Status open_query(pdh::QueryHandle* query) override;
    pdh::Status add_engine_counter(pdh::QueryHandle query, pdh::CounterHandle* counter) override;
    pdh::Status add_dedicated_usage_counter(pdh::QueryHandle query, const pdh::EngineKey& adapter,
                                            pdh::CounterHandle* counter) override;
    pdh::Status collect_query_data(pdh::QueryHandle query) override;
    pdh::Status get_engine_instances(pdh::CounterHandle counter, std::span<const pdh::EngineInstance>* instances) override;
    pdh::Status get_formatted_counter_value(pdh::CounterHandle counter, pdh::CounterValue* value) override;
    pdh::Status close_query(pdh::QueryHandle query) override;

private:
    enum class Kind { None, Engines, AdapterMemory };
    struct Slot {
        bool open = false;
        Kind kind = Kind::None;
        std::size_t card = 0;
        pdh::CounterValue value;
    };
    struct Usage {
        int pid = 0;
        std::uint16_t card = 0;
        std::uint16_t engine = 0;
        std::uint64_t ns = 0;
        };
    struct Client {
        sysfs::Fd fdinfo;
        int pid = 0;
    };

    Slot* slot(std::uintptr_t handle);
    void rescan_clients();
    void read_clients();
    void build_instances(double elapsed_ns);
    std::optional<std::size_t> card_for_pdev(std::string_view pdev) const;
    std::uint16_t engine_index(Card& card, std::string_view name);

    std::string root_;
    Cards cards_;
    bool need_clients_ = false;  // a card without its own busy percentage
    Slot slots_[4];
    std::vector<Client> clients_;
    Clock::time_point rescanned_at_{};
    bool scanned_ = false;
    std::vector<Usage> usage_, previous_;
    std::vector<std::pair<std::uint16_t, std::uint64_t>> seen_clients_;  // (card, client id)
    Clock::time_point collected_at_{};
    bool collected_ = false;
    std::vector<pdh::EngineInstance> instances_;
    std::string buf_;
};

template <class F>
ClientInfo parse_fdinfo(std::string_view text, F&& engine) {
    ClientInfo info;
    for (text::Lines lines(text); auto next = lines.next();) {
        const std::string_view line = *next;
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view key = line.substr(0, colon);
        std::string_view value = text::trim(line.substr(colon + 1));
        if (key == "drm-driver") {
            info.driver = value;
        } else if (key == "drm-pdev") {
            info.pdev = value;
        } else if (key == "drm-client-id") {
            info.client_id = text::parse_u64(value);
        } else if (key == "drm-memory-vram" || key == "drm-total-vram") {
            auto sp = value.find(' ');
            auto n = text::parse_u64(value.substr(0, sp));
            std::string_view unit = sp == std::string_view::npos ? std::string_view{} : text::trim(value.substr(sp));
            std::uint64_t scale = unit == "KiB" ? 1024 : unit == "MiB" ? 1024 * 1024 : unit == "GiB" ? 1ull << 30 : 1;
            if (n && (key == "drm-total-vram" || info.vram_bytes == 0)) info.vram_bytes = *n * scale;
        } else if (key.starts_with("drm-engine-") && !key.starts_with("drm-engine-capacity-")) {
            auto sp = value.find(' ');
            auto ns = text::parse_u64(value.substr(0, sp));
            if (ns) engine(key.substr(11), *ns);
        }
    }
    return info;
}

}  // namespace orvel::drm
