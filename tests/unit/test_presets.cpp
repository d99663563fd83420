// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pprojdata/presets.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct Model {
    Model() { proj.start(44100.0); }

    std::string state() const { return proj.savestate().text(); }

    pprojdata proj;
};

// The row's own entry for tag, if it names that setting.
const psetting *named(const ppreset &preset, int tag)
{
    for (const psetting &s : preset.settings)
        if (s.tag == tag)
            return &s;
    return nullptr;
}

}  // namespace

TEST(Presets, NamesAndStatesAreDistinctAndTheFirstIsTheDefault)
{
    ASSERT_GE(presetcount, 12);
    std::set<std::string> names, states;
    for (int n = 0; n < presetcount; ++n) {
        const std::string name = factorypresets[n].name;
        EXPECT_FALSE(name.empty()) << n;
        // The LV2 manifest writes it inside a quoted string.
        EXPECT_EQ(name.find_first_of("\"\\\n"), std::string::npos) << name;
        EXPECT_TRUE(names.insert(name).second) << "two presets named " << name;
        Model m;
        m.proj.applypreset(n);
        EXPECT_TRUE(states.insert(m.state()).second) << name << " sounds like another preset";
    }
    Model fresh, first;
    first.proj.applypreset(0);
    EXPECT_EQ(first.state(), fresh.state());
    EXPECT_EQ(first.state(), "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000");
}

// Each preset from settings moved away from every default: what its row
// names is set as written, everything else it sets is back at its default,
// and the tuner display stays as the player left it.
TEST(Presets, EachSetsItsRowAndTheDefaultsElsewhere)
{
    for (int n = 0; n < presetcount; ++n) {
        const ppreset &preset = factorypresets[n];
        SCOPED_TRACE(preset.name);
        Model m;
        for (int tag = 0; tag < m.proj.paramtotal(); ++tag) {
            pparam &p = m.proj.param(tag);
            p.setplain(p.kind == pcon_menu ? p.min + p.range : p.min + 0.3 * p.range, pround::truncate);
        }
        m.proj.applypreset(n);
        for (int tag = 0; tag < m.proj.paramtotal(); ++tag) {
            const pparam &p = m.proj.param(tag);
            const psetting *s = named(preset, tag);
            if (!presetsets(tag)) {
                EXPECT_EQ(s, nullptr) << p.name.text();
                EXPECT_EQ(p.getvalue(), p.min + (p.kind == pcon_menu ? p.range : 0.3 * p.range)) << p.name.text();
            } else if (s == nullptr) {
                EXPECT_EQ(p.getvalue(), p.def) << p.name.text();
            } else if (p.kind == pcon_menu) {
                ASSERT_NE(s->entry, nullptr) << p.name.text();
                EXPECT_STREQ(m.proj.menus[p.menu][size_t(p.getivalue())].text.text(), s->entry) << p.name.text();
            } else {
                EXPECT_EQ(s->entry, nullptr) << p.name.text();
                EXPECT_NEAR(p.getvalue(), s->plain, 1e-12) << p.name.text();
                EXPECT_GE(s->plain, p.min) << p.name.text();
                EXPECT_LE(s->plain, p.min + p.range) << p.name.text();
            }
        }
    }
}

// A project saved after choosing a preset reopens with that preset's
// settings, byte for byte, whatever the state text's precision.
TEST(Presets, SavedStateRestoresThePreset)
{
    for (int n = 0; n < presetcount; ++n) {
        SCOPED_TRACE(factorypresets[n].name);
        Model chosen;
        chosen.proj.applypreset(n);
        const std::string saved = chosen.state();
        Model reopened;
        reopened.proj.restorestate(saved.c_str(), int(saved.size() + 1));
        EXPECT_EQ(reopened.state(), saved);
        for (int tag = 0; tag < chosen.proj.paramtotal(); ++tag) {
            const pparam &a = chosen.proj.param(tag), &b = reopened.proj.param(tag);
            if (a.kind == pcon_menu)
                EXPECT_EQ(b.getivalue(), a.getivalue()) << a.name.text();
            else  // to the state text's three decimals
                EXPECT_NEAR(b.getvalue(), a.getvalue(), 0.0005 * a.range) << a.name.text();
        }
    }
}

TEST(Presets, ApplyingCuesTheEnginesAndTheEditorAsARestoreDoes)
{
    struct Row { int n; bool cued; };
    const Row rows[] = {{0, true}, {presetcount - 1, true}, {-1, false}, {presetcount, false}};
    for (const Row &r : rows) {
        Model m;
        m.proj.changed = false;
        m.proj.guirefresh = false;
        m.proj.changetype = pfxchange_none;
        const std::string before = m.state();
        m.proj.applypreset(r.n);
        EXPECT_EQ(m.proj.changed.load(), r.cued) << r.n;
        EXPECT_EQ(m.proj.guirefresh.load(), r.cued) << r.n;
        EXPECT_EQ(m.proj.changetype.load(), r.cued ? pfxchange_reinit : pfxchange_none) << r.n;
        if (!r.cued)
            EXPECT_EQ(m.state(), before) << r.n;
    }
}
