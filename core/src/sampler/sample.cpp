/*
 * Writes one sample as JSON, each function adding its part to a writer that is passed down.
 * sample_event_payload opens the outer object, and the readings, fps and ping go into it side by
 * side. Missing text and missing Wi-Fi rates are written as null, so their keys stay present in
 * the output.
 */
#include "sampler/sample.hpp"

#include "fps/frame_stats.hpp"
#include "ping/ping_stats.hpp"

namespace orvel {

// Assigning to a string that is already there lets it reuse its storage; a new one is constructed
// only when the optional is empty.
void assign_optional_text(std::optional<std::string>& to, std::string_view from) {
    if (to) to->assign(from);
    else to.emplace(from);
}

namespace {

// Writes the value alone, so the key must have been written just before.
void text_or_null(json::Writer& w, const std::optional<std::string>& s) {
    if (s) w.value(std::string_view(*s));
    else w.null();
}

}  // namespace

void serialize_hardware_info(const HardwareInfo& h, json::Writer& w) {
    w.begin_object();
    w.key("cpuName"); text_or_null(w, h.cpuName);
    w.field("cores", h.cores);
    w.field("threads", h.threads);
    w.field("cpuMhz", h.cpuMhz);
    w.field("cpuTemp", h.cpuTemp);
    w.key("gpuName"); text_or_null(w, h.gpuName);
    w.field("vram", h.vram);
    w.field("vramUsed", h.vramUsed);
    w.field("gpuMhz", h.gpuMhz);
    w.field("gpuTemp", h.gpuTemp);
    w.field("installed", h.installed);
    w.key("memoryType"); text_or_null(w, h.memoryType);
    w.field("speed", h.speed);
    w.field("slots", h.slots);
    w.end_object();
}

void serialize_link_rates(const LinkRates& rates, json::Writer& w) {
    w.begin_object();
    w.field("rx", rates.rx);
    w.field("tx", rates.tx);
    w.end_object();
}

// Opens no object of its own, which is what keeps cpu and hardware on the same level as fps and
// ping.
void serialize_readings(const Readings& r, json::Writer& w) {
    w.field("cpu", r.cpu);
    w.field("gpu", r.gpu);
    w.field("ramBytes", r.ramBytes);
    w.field("totalBytes", r.totalBytes);
    w.field("availableBytes", r.availableBytes);
    w.key("hardware"); serialize_hardware_info(r.hardware, w);
    w.key("wifi");
    if (r.wifi) serialize_link_rates(*r.wifi, w);
    else w.null();
}

void sample_event_payload(std::string& out, const Readings& r, const FrameStats& fps, const PingStats& ping) {
    out.clear();
    json::Writer w(out);
    w.begin_object();
    serialize_readings(r, w);
    w.key("fps"); serialize_frame_stats(fps, w);
    w.key("ping"); serialize_ping_stats(ping, w);
    w.end_object();
}

}  // namespace orvel
