#include "sampler/sample.hpp"

#include "fps/frame_stats.hpp"
#include "ping/ping_stats.hpp"

namespace orvel {

void assign_optional_text(std::optional<std::string>& to, std::string_view from) {
    if (to) to->assign(from);
    else to.emplace(from);
}

namespace {

void text_or_null(json::Writer& w, const std::optional<std::string>& s) {
    if (s) w.value(std::string_view(*s));
    else w.null();
}

}  // namespace

void serialize_hardware_info(const HardwareInfo& h, json::Writer& w) {
    w.begin_object();
    w.key("cpuName"); text_or_null(w, h.cpuName);
    w.key("cores"); w.value(h.cores);
    w.key("threads"); w.value(h.threads);
    w.key("cpuMhz"); w.value(h.cpuMhz);
    w.key("cpuTemp"); w.value(h.cpuTemp);
    w.key("gpuName"); text_or_null(w, h.gpuName);
    w.key("vram"); w.value(h.vram);
    w.key("vramUsed"); w.value(h.vramUsed);
    w.key("gpuMhz"); w.value(h.gpuMhz);
    w.key("gpuTemp"); w.value(h.gpuTemp);
    w.key("installed"); w.value(h.installed);
    w.key("memoryType"); text_or_null(w, h.memoryType);
    w.key("speed"); w.value(h.speed);
    w.key("slots"); w.value(h.slots);
    w.end_object();
}

void serialize_link_rates(const LinkRates& rates, json::Writer& w) {
    w.begin_object();
    w.key("rx"); w.value(rates.rx);
    w.key("tx"); w.value(rates.tx);
    w.end_object();
}

void serialize_readings(const Readings& r, json::Writer& w) {
    w.key("cpu"); w.value(r.cpu);
    w.key("gpu"); w.value(r.gpu);
    w.key("ramBytes"); w.value(r.ramBytes);
    w.key("totalBytes"); w.value(r.totalBytes);
    w.key("availableBytes"); w.value(r.availableBytes);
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
