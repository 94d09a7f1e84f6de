/*
 * Lays counter instances out in one buffer from the caller: the array of fixed-size items first,
 * then the zero-terminated names they point to. packed_size gives the bytes this takes, and
 * pack_counter_items either reports that need or fills the buffer.
 */
#include "sampler/pdh.hpp"

#include <cstring>

namespace orvel::pdh {

std::uint32_t packed_size(std::span<const Instance> items) {
    std::size_t bytes = items.size() * sizeof(CounterValueItem);
    // The names "ab" and "c" add (3 + 2) * 2 = 10 bytes, terminators included.
    for (const Instance& i : items) bytes += (i.name.size() + 1) * sizeof(char16_t);
    return static_cast<std::uint32_t>(bytes);
}

Status pack_counter_items(std::span<const Instance> items, std::uint32_t* size, std::uint32_t* count, void* buffer) {
    const std::uint32_t need = packed_size(items);
    // With a null or short buffer only the size and count are set, so the caller can allocate and
    // call again.
    if (!buffer || *size < need) {
        *size = need;
        *count = static_cast<std::uint32_t>(items.size());
        return kMoreData;
    }
    auto* base = static_cast<unsigned char*>(buffer);
    unsigned char* names = base + items.size() * sizeof(CounterValueItem);
    for (std::size_t k = 0; k < items.size(); ++k) {
        const Instance& in = items[k];
        CounterValueItem item;
        // Points into the caller's buffer, so the name is valid only as long as that buffer is.
        item.szName = reinterpret_cast<const char16_t*>(names);
        item.FmtValue.CStatus = in.status;
        item.FmtValue.doubleValue = in.value;
        std::memcpy(base + k * sizeof item, &item, sizeof item);
        std::memcpy(names, in.name.data(), in.name.size() * sizeof(char16_t));
        std::memset(names + in.name.size() * sizeof(char16_t), 0, sizeof(char16_t));
        names += (in.name.size() + 1) * sizeof(char16_t);
    }
    *size = need;
    *count = static_cast<std::uint32_t>(items.size());
    return kOk;
}

}  // namespace orvel::pdh
