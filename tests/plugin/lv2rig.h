// SPDX-License-Identifier: AGPL-3.0-or-later
// Loading the built Mirovane.lv2 as an LV2 host does: its library, control
// ports for the settings, the state interface, and the bundle's presets.
#pragma once

#include "testsignals.h"

#include <gtest/gtest.h>

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace lv2rig {

// Ports: audio in 0-1, out 2-3, events 4-5, latency 6, free-wheeling 7,
// enabled 8, then the settings in their order.
constexpr uint32_t latencyport = 6;
constexpr uint32_t firstsetting = 9;
constexpr uint32_t settingcount = 28;

struct Urids {
    std::map<std::string, LV2_URID> ids;
    static LV2_URID map(LV2_URID_Map_Handle handle, const char *uri)
    {
        auto &self = *static_cast<Urids *>(handle);
        return self.ids.emplace(uri, LV2_URID(self.ids.size() + 1)).first->second;
    }
};

// The saved properties of a state, as a host keeps them.
struct Saved {
    struct Property {
        std::string value;
        uint32_t type, flags;
    };
    std::map<uint32_t, Property> properties;

    static LV2_State_Status store(LV2_State_Handle h, uint32_t key, const void *value, size_t size, uint32_t type,
                                  uint32_t flags)
    {
        static_cast<Saved *>(h)->properties[key] = {std::string(static_cast<const char *>(value), size), type, flags};
        return LV2_STATE_SUCCESS;
    }
    static const void *retrieve(LV2_State_Handle h, uint32_t key, size_t *size, uint32_t *type, uint32_t *flags)
    {
        const auto &props = static_cast<Saved *>(h)->properties;
        const auto it = props.find(key);
        if (it == props.end())
            return nullptr;
        *size = it->second.value.size();
        *type = it->second.type;
        *flags = it->second.flags;
        return it->second.value.data();
    }
};

// The library, opened once for the tests that use it.
inline const LV2_Descriptor *descriptor()
{
    static const LV2_Descriptor *desc = [] () -> const LV2_Descriptor * {
        void *module = dlopen(MIROVANE_LV2_BUNDLE "/libMirovane.so", RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            return nullptr;
        auto entry = reinterpret_cast<const LV2_Descriptor *(*)(uint32_t)>(dlsym(module, "lv2_descriptor"));
        return entry != nullptr ? entry(0) : nullptr;
    }();
    return desc;
}

// One instance with every port connected to buffers of its own, activated.
class Instance {
public:
    explicit Instance(const LV2_Descriptor &d, double samplerate = 44100.0, int largest = 256)
        : desc(d), rate(samplerate), maxblock(largest), in{std::vector<float>(size_t(largest)), std::vector<float>(size_t(largest))},
          out{std::vector<float>(size_t(largest)), std::vector<float>(size_t(largest))}
    {
        map.handle = &urids;
        map.map = Urids::map;
        options[0] = {LV2_OPTIONS_INSTANCE, 0, map.map(&urids, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                      map.map(&urids, "http://lv2plug.in/ns/ext/atom#Int"), &maxblock};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        const LV2_Feature mapfeature{LV2_URID__map, &map}, optionsfeature{LV2_OPTIONS__options, options};
        const LV2_Feature bounded{LV2_BUF_SIZE__boundedBlockLength, nullptr};
        const LV2_Feature *features[] = {&mapfeature, &optionsfeature, &bounded, nullptr};
        handle = desc.instantiate(&desc, rate, MIROVANE_LV2_BUNDLE "/", features);
        if (handle == nullptr)
            return;
        for (uint32_t c = 0; c < 2; ++c) {
            desc.connect_port(handle, c, in[c].data());
            desc.connect_port(handle, 2 + c, out[c].data());
        }
        desc.connect_port(handle, latencyport, &latency);
        desc.connect_port(handle, 7, &freewheeling);
        desc.connect_port(handle, 8, &enabled);
        for (uint32_t s = 0; s < settingcount; ++s)
            desc.connect_port(handle, firstsetting + s, &controls[s]);
        activate();
    }
    ~Instance()
    {
        if (handle != nullptr) {
            deactivate();
            desc.cleanup(handle);
        }
    }
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;

    void activate()
    {
        if (!active)
            desc.activate(handle);
        active = true;
    }
    void deactivate()
    {
        if (active)
            desc.deactivate(handle);
        active = false;
    }

    // One run of n samples, the same input on both sides; the outputs stay
    // in out.
    void runblock(const float *x, int n)
    {
        for (int c = 0; c < 2; ++c)
            std::copy_n(x, n, in[size_t(c)].data());
        desc.run(handle, uint32_t(n));
    }

    // The left output for x on both inputs, in whole blocks.
    testsignals::signal run(const testsignals::signal &x, int block = 256)
    {
        testsignals::signal y;
        std::vector<float> piece(static_cast<size_t>(block));
        for (size_t at = 0; at + size_t(block) <= x.size(); at += size_t(block)) {
            for (int i = 0; i < block; ++i)
                piece[size_t(i)] = float(x[at + size_t(i)]);
            runblock(piece.data(), block);
            y.insert(y.end(), out[0].begin(), out[0].begin() + block);
        }
        return y;
    }

    LV2_URID urid(const char *uri) { return Urids::map(&urids, uri); }

    const LV2_State_Interface *state() const
    {
        return static_cast<const LV2_State_Interface *>(desc.extension_data(LV2_STATE__interface));
    }

    Saved save()
    {
        Saved saved;
        EXPECT_EQ(state()->save(handle, Saved::store, &saved, LV2_STATE_IS_POD, nullptr), LV2_STATE_SUCCESS);
        return saved;
    }
    void restore(const Saved &saved)
    {
        // The plug-in only reads through the handle.
        EXPECT_EQ(state()->restore(handle, Saved::retrieve, const_cast<Saved *>(&saved), 0, nullptr),
                  LV2_STATE_SUCCESS);
    }

    // The plug-in's own state text inside a saved state.
    static std::string statetext(const Saved &saved)
    {
        if (saved.properties.size() != 1)
            return {};
        juce::MemoryBlock bytes;
        bytes.fromBase64Encoding(saved.properties.begin()->second.value.c_str());
        return std::string(static_cast<const char *>(bytes.getData()), strnlen(static_cast<const char *>(bytes.getData()), bytes.getSize()));
    }
    // A saved state holding the plug-in's state text, as the plug-in saves it.
    Saved fromtext(const std::string &text)
    {
        Saved saved;
        juce::MemoryBlock bytes(text.c_str(), text.size() + 1);
        const juce::String encoded = bytes.toBase64Encoding();
        saved.properties[urid("https://www.brenmoor.com/plugins/mirovane:StateString")] = {
            std::string(encoded.toRawUTF8(), encoded.getNumBytesAsUTF8() + 1),
            urid("http://lv2plug.in/ns/ext/atom#String"), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE};
        return saved;
    }
    // A saved state naming program n, as the bundle's presets do.
    Saved fromprogram(int n)
    {
        Saved saved;
        const int32_t index = n;
        saved.properties[urid("https://www.brenmoor.com/plugins/mirovane:Program")] = {
            std::string(reinterpret_cast<const char *>(&index), sizeof index),
            urid("http://lv2plug.in/ns/ext/atom#Int"), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE};
        return saved;
    }

    const LV2_Descriptor &desc;
    const double rate;
    LV2_Handle handle = nullptr;
    float latency = 0.0f;  // what the plug-in reports, in samples
    // The ports' defaults, as a host sets them.
    std::array<float, settingcount> controls{0.5f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                             0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                             0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float freewheeling = 0.0f, enabled = 1.0f;

private:
    Urids urids;
    LV2_URID_Map map{};
    int32_t maxblock = 0;
    LV2_Options_Option options[2]{};
    bool active = false;

public:
    std::array<std::vector<float>, 2> in, out;
};

inline std::string bundlefile(const char *name)
{
    std::stringstream text;
    text << std::ifstream(std::filesystem::path(MIROVANE_LV2_BUNDLE) / name).rdbuf();
    return text.str();
}

// Every .ttl file of the bundle, one after another.
inline std::string bundledata()
{
    std::stringstream text;
    for (const auto &entry : std::filesystem::directory_iterator(MIROVANE_LV2_BUNDLE))
        if (entry.path().extension() == ".ttl")
            text << std::ifstream(entry.path()).rdbuf();
    return text.str();
}

// A factory preset as the bundle's data describes it.
struct Preset {
    std::string label;
    int program = -1;                        // the program its state names
    std::map<std::string, float> portvalues;  // by port symbol
};

inline std::vector<Preset> presets()
{
    const std::string data = bundledata();
    std::vector<Preset> found;
    const std::regex block(R"re(a pset:Preset\s*;([\s\S]*?)\]\s*\.)re");
    const std::regex label(R"re(rdfs:label "([^"]*)")re");
    const std::regex port(R"re(lv2:symbol "([^"]+)"\s*;\s*pset:value ([-+0-9.eE]+))re");
    const std::regex program(R"re(state:state \[\s*<[^>]+:Program> "(\d+)"\^\^xsd:int)re");
    for (std::sregex_iterator m(data.begin(), data.end(), block), end; m != end; ++m) {
        const std::string body = (*m)[1];
        Preset p;
        std::smatch s;
        if (std::regex_search(body, s, label))
            p.label = s[1];
        if (std::regex_search(body, s, program))
            p.program = std::stoi(s[1]);
        for (std::sregex_iterator v(body.begin(), body.end(), port), vend; v != vend; ++v)
            p.portvalues[(*v)[1]] = std::stof((*v)[2]);
        found.push_back(p);
    }
    return found;
}

// The port symbols of the settings, in port order, as the bundle's data
// gives them.
inline std::vector<std::string> settingsymbols()
{
    const std::string data = bundledata();
    std::map<int, std::string> byindex;
    const std::regex port(R"re(lv2:index (\d+) ;\s*lv2:symbol "([^"]+)")re");
    for (std::sregex_iterator m(data.begin(), data.end(), port), end; m != end; ++m)
        byindex[std::stoi((*m)[1])] = (*m)[2];
    std::vector<std::string> symbols;
    for (uint32_t s = 0; s < settingcount; ++s)
        symbols.push_back(byindex[int(firstsetting + s)]);
    return symbols;
}

}  // namespace lv2rig
