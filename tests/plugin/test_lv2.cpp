// SPDX-License-Identifier: AGPL-3.0-or-later
// The built LV2 bundle driven as an LV2 host drives it: control ports for
// the settings, state through the state interface.
#include "testsignals.h"

#include <gtest/gtest.h>

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double rate = 44100.0;
constexpr int block = 256;
// Ports: audio in 0-1, out 2-3, events 4-5, latency 6, free-wheeling 7,
// enabled 8, then the settings in their order.
constexpr uint32_t firstsetting = 9;
enum { blend = 0, detune, pitch, key, transient, monostereo, detect, function, voice, settings };
constexpr uint32_t latencysetting = 20;

struct Urids {
    std::map<std::string, LV2_URID> ids;
    static LV2_URID map(LV2_URID_Map_Handle handle, const char *uri)
    {
        auto &self = *static_cast<Urids *>(handle);
        return self.ids.emplace(uri, LV2_URID(self.ids.size() + 1)).first->second;
    }
};

// One instance with every port connected to buffers of its own.
class Instance {
public:
    explicit Instance(const LV2_Descriptor &d) : desc(d)
    {
        map.handle = &urids;
        map.map = Urids::map;
        maxblock = block;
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
        desc.connect_port(handle, 6, &latency);
        desc.connect_port(handle, 7, &freewheeling);
        desc.connect_port(handle, 8, &enabled);
        for (uint32_t s = 0; s < settings; ++s)
            desc.connect_port(handle, firstsetting + s, &controls[s]);
        desc.activate(handle);
    }
    ~Instance()
    {
        if (handle != nullptr) {
            desc.deactivate(handle);
            desc.cleanup(handle);
        }
    }

    // The left output for x on both inputs.
    testsignals::signal run(const testsignals::signal &x)
    {
        testsignals::signal y;
        for (size_t at = 0; at + block <= x.size(); at += block) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    in[size_t(c)][size_t(i)] = float(x[at + size_t(i)]);
            desc.run(handle, block);
            y.insert(y.end(), out[0].begin(), out[0].end());
        }
        return y;
    }

    const LV2_State_Interface *state() const
    {
        return static_cast<const LV2_State_Interface *>(desc.extension_data(LV2_STATE__interface));
    }

    const LV2_Descriptor &desc;
    LV2_Handle handle = nullptr;
    float latency = 0.0f;  // what the plug-in reports, in samples
    // The ports' defaults, as a host sets them: Blend 0.5, "3rd Harmony",
    // "Transient Fix On".
    std::array<float, settings> controls{0.5f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};

private:
    Urids urids;
    LV2_URID_Map map{};
    int32_t maxblock = 0;
    LV2_Options_Option options[2]{};
    std::array<std::array<float, block>, 2> in{}, out{};
    float freewheeling = 0.0f, enabled = 1.0f;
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

class Lv2 : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = dlopen(MIROVANE_LV2_BUNDLE "/libMirovane.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto entry = reinterpret_cast<const LV2_Descriptor *(*)(uint32_t)>(dlsym(module, "lv2_descriptor"));
        ASSERT_NE(entry, nullptr);
        desc = entry(0);
        ASSERT_NE(desc, nullptr);
        EXPECT_STREQ(desc->URI, "https://www.brenmoor.com/plugins/mirovane");
    }
    void TearDown() override
    {
        if (module != nullptr)
            dlclose(module);
    }

    void *module = nullptr;
    const LV2_Descriptor *desc = nullptr;
};

double voicepitch(const testsignals::signal &y, double from, double lo, double hi)
{
    return testsignals::peakfrequency(y, int(from * rate), int(0.5 * rate), rate, lo, hi);
}

}  // namespace

TEST_F(Lv2, ControlPortsSetAndAutomateTheSettings)
{
    Instance plugin(*desc);
    ASSERT_NE(plugin.handle, nullptr);
    plugin.controls[pitch] = 18.0f;  // "+12"
    plugin.controls[blend] = 1.0f;
    const auto x = testsignals::harmonictone(220.0, rate, int(2 * rate), 0.5);
    auto y = plugin.run(testsignals::signal(x.begin(), x.begin() + long(rate)));
    EXPECT_NEAR(testsignals::cents(voicepitch(y, 0.3, 300.0, 600.0), 440.0), 0.0, 12.0);
    // Moved mid-stream, as automation moves a port.
    plugin.controls[pitch] = 13.0f;  // "+7"
    y = plugin.run(testsignals::signal(x.begin() + long(rate), x.end()));
    EXPECT_NEAR(testsignals::cents(voicepitch(y, 0.3, 250.0, 450.0), 330.0), 0.0, 12.0);
}

TEST_F(Lv2, StateRestoresTheSameSettings)
{
    Saved saved;
    {
        Instance plugin(*desc);
        ASSERT_NE(plugin.handle, nullptr);
        plugin.controls[pitch] = 18.0f;
        plugin.controls[blend] = 1.0f;
        plugin.controls[voice] = 2.0f;  // "Natural"
        plugin.run(testsignals::silence(block));
        ASSERT_NE(plugin.state(), nullptr);
        ASSERT_EQ(plugin.state()->save(plugin.handle, Saved::store, &saved, LV2_STATE_IS_POD, nullptr),
                  LV2_STATE_SUCCESS);
    }
    ASSERT_FALSE(saved.properties.empty());

    // A new instance with its ports where a host leaves them: the restored
    // state stands, and only a port the host moves afterwards changes it.
    Instance plugin(*desc);
    ASSERT_NE(plugin.handle, nullptr);
    ASSERT_EQ(plugin.state()->restore(plugin.handle, Saved::retrieve, &saved, 0, nullptr), LV2_STATE_SUCCESS);
    const auto x = testsignals::harmonictone(220.0, rate, int(rate), 0.5);
    auto y = plugin.run(x);
    EXPECT_NEAR(testsignals::cents(voicepitch(y, 0.4, 300.0, 600.0), 440.0), 0.0, 3.0);

    Saved again;
    ASSERT_EQ(plugin.state()->save(plugin.handle, Saved::store, &again, LV2_STATE_IS_POD, nullptr), LV2_STATE_SUCCESS);
    ASSERT_EQ(again.properties.size(), saved.properties.size());
    for (const auto &[key, property] : saved.properties)
        EXPECT_EQ(again.properties[key].value, property.value);
}

// Latency Aligned: the latency port reports the dry signal's wait, exactly.
TEST_F(Lv2, LatencyPortReportsTheAlignedWait)
{
    Instance plugin(*desc);
    ASSERT_NE(plugin.handle, nullptr);
    plugin.controls[blend] = 0.0f;
    plugin.controls[voice] = 2.0f;  // "Natural"
    float aligned = 0.0f;
    desc->connect_port(plugin.handle, firstsetting + latencysetting, &aligned);
    plugin.run(testsignals::silence(block));
    EXPECT_EQ(plugin.latency, 0.0f);

    // The plug-in's message thread takes the setting up and tells the port.
    aligned = 1.0f;
    for (int tries = 0; tries < 200 && plugin.latency == 0.0f; ++tries) {
        plugin.run(testsignals::silence(block));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto x = testsignals::noise(32 * block);
    const auto y = plugin.run(x);
    const auto wait = static_cast<size_t>(plugin.latency);
    EXPECT_GT(wait, size_t(0.02 * rate));
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(y[i], i < wait ? 0.0 : double(float(x[i - wait]))) << i;
}
