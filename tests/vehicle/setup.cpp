/*
 * Follows a bike setup from key and value strings into shared widget records, out to setup files
 * and back, and finally onto a bike. The widgets are globals that the cases change, so the fixture
 * copies them before the first case and puts the copy back before each one. Cases check single
 * widget values or the whole text the key writer produces. The last case builds a bike and sets
 * the game clock by hand to see when applying is refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/stream.h"
#include "core/util.h"
#include "net/net.h"
#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/setup.h"
#include "vehicle_fixture.h"

namespace {

// The setup keys' widget records as the process started, put back before
// every case: the cases change them, and they are per-program state.
struct setup_snapshot {
    // One list per widget kind, in the order setup_keys lists them. No key is stored, so a copy is
    // tied to its widget by position alone.
    std::vector<choice_widget> choices;
    std::vector<slider_widget> sliders;
    std::vector<text_field_widget> texts;
    std::vector<choice_widget> skins;
    int arcade_forbidden = 0;
    void take() {
        for (const setup_key &k : setup_keys) {
            if (k.kind == SETUP_CHOICE) choices.push_back(*static_cast<choice_widget *>(k.widget));
            if (k.kind == SETUP_SLIDER) sliders.push_back(*static_cast<slider_widget *>(k.widget));
            if (k.kind == SETUP_TEXT) texts.push_back(*static_cast<text_field_widget *>(k.widget));
        }
        for (const choice_widget &c : skin_choices) skins.push_back(c);
        arcade_forbidden = net_client.arcade_forbidden;
    }
    // Repeats the walk of take with one counter per kind: the first slider met gets sliders[0],
    // the next sliders[1], whatever other kinds lie between. Both walks must test the kinds alike,
    // or copies land on the wrong widgets.
    void put_back() const {
        size_t c = 0, sl = 0, t = 0;
        for (const setup_key &k : setup_keys) {
            if (k.kind == SETUP_CHOICE) *static_cast<choice_widget *>(k.widget) = choices[c++];
            if (k.kind == SETUP_SLIDER) *static_cast<slider_widget *>(k.widget) = sliders[sl++];
            if (k.kind == SETUP_TEXT) *static_cast<text_field_widget *>(k.widget) = texts[t++];
        }
        for (size_t i = 0; i < skins.size(); i++) skin_choices[i] = skins[i];
        net_client.arcade_forbidden = arcade_forbidden;
    }
};

struct setup_test : vtest::world_test {
    bike *b = nullptr;
    // The statics outlive the fixture object, so the first case run records the widgets and later
    // cases reuse that record. take appends to its lists, hence the flag that lets it run once.
    void SetUp() override {
        static setup_snapshot initial;
        static bool taken = false;
        if (!taken) initial.take();
        taken = true;
        initial.put_back();
        vtest::world_test::SetUp();
        setup_reset_refusals();
        game_clock = 0;
    }
    void TearDown() override {
        bike_destroy(b);
        vtest::world_test::TearDown();
    }
    // Gives the current widgets as text by way of a scratch file that each call overwrites. The
    // stream is closed before the file is read so that the text is complete.
    std::string written() {
        std::string path = home.file("keys.txt");
        data_stream *out = stream_open(path.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        setup_write_keys(out);
        stream_close(out);
        return rvtest::read_file(path);
    }
};

// The key must exist and be a slider, since its widget is cast without a look at the kind.
double value_of(const char *key) { return static_cast<slider_widget *>(setup_find_key(key)->widget)->value; }

const char *handling_keys[15] = {
    "leveling",           "roll_damping",          "roll_limit_angle",     "roll_limit_factor",
    "steering_damping",   "steering_strength",     "max_steering_force",   "direct_steering",
    "slow_damping_speed", "slow_damping_factor",   "land_damping_falloff", "land_damping_factor",
    "full_lock_speed",    "restricted_lock_speed", "restricted_lock"};

}  // namespace

TEST_F(setup_test, StabilityLevelsInterpolateTheTable) {
    // Each row's values follow the order of handling_keys. Levels 250 and -9 repeat the rows for
    // 100 and 0, so the level is clamped. Level 90 shows that the curve bends between 50 and 100:
    // a straight line from 65 to 80 would give roll_damping 77, not 77.5.
    struct {
        int level;
        double values[15];
    } levels[] = {
        {100, {20, 80, 35, 32, 45, 75, 400, 0, 40, 2, 0.25, 2, 10, 50, 5}},
        {0, {20, 40, 90, 0, 45, 75, 400, 1, 40, 1, 0, 1, 10, 50, 45}},
        {50, {20, 65, 42.5, 21, 45, 75, 400, 1, 40, 1.75, 0.25, 2, 10, 50, 7.5}},
        {20, {20, 50, 45, 5, 45, 75, 400, 1, 40, 1, 0.125, 1.5, 10, 50, 15}},
        {90, {20, 77.5, 35, 32, 45, 75, 400, 0.5, 40, 2, 0.25, 2, 10, 50, 5}},
        {250, {20, 80, 35, 32, 45, 75, 400, 0, 40, 2, 0.25, 2, 10, 50, 5}},
        {-9, {20, 40, 90, 0, 45, 75, 400, 1, 40, 1, 0, 1, 10, 50, 45}},
    };
    for (const auto &l : levels) {
        setup_apply_stability(l.level);
        for (int k = 0; k < 15; k++)
            EXPECT_NEAR(value_of(handling_keys[k]), l.values[k], 1e-9) << l.level << " " << handling_keys[k];
    }
    // Stability 100 is exactly the last column.
    setup_apply_stability(100);
    EXPECT_EQ(value_of("roll_damping"), 80);
    EXPECT_EQ(value_of("direct_steering"), 0);
}

TEST_F(setup_test, KeysParseByTheirKind) {
    // The result tells whether the key is known, not whether its value was taken: "abc" returns 1
    // yet leaves roll_damping alone, and 500 returns 1 but is clamped to 100. Key names must match
    // exactly, so a capital or a trailing space makes them unknown.
    struct {
        const char *key, *value;
        int known;
    } lines[] = {
        {"Bike", "yz125", 0},
        {"bike ", "yz125", 0},
        {"nonsense", "1", 0},
        {"number", "12345", 1},
        {"name", "A Rider", 1},
        {"leveling", "500", 1},
        {"roll_damping", "abc", 1},
        {"arcade", "Maybe", 1},
        {"stop_wheelies", "Front Only", 1},
        {"front_sprocket_adjustment", "-7", 1},
        {"rider_mass_distribution", "0.45", 1},
    };
    double damping_before = value_of("roll_damping");
    for (const auto &l : lines) EXPECT_EQ(setup_set_key(l.key, l.value), l.known) << l.key;
    EXPECT_STREQ(setup_number_field.text, "123");
    EXPECT_STREQ(setup_name_field.text, "A Rider");
    EXPECT_EQ(value_of("leveling"), 100);
    EXPECT_EQ(value_of("roll_damping"), damping_before);
    EXPECT_EQ(setup_arcade.selected, 1);
    EXPECT_EQ(setup_stop_wheelies.selected, 2);
    EXPECT_EQ(value_of("front_sprocket_adjustment"), -2);
    EXPECT_DOUBLE_EQ(value_of("rider_mass_distribution"), 0.45);
    std::string long_name(100, 'x');
    setup_set_key("name", long_name.c_str());
    EXPECT_EQ(std::string(setup_name_field.text), long_name.substr(0, 63));

    EXPECT_EQ(setup_set_key("bike", "yz250f"), 1);  // an old identifier
    EXPECT_STREQ(bike_choice.options[bike_choice.selected], "yz250f(2008)");
    EXPECT_EQ(skin_choices[SKIN_BIKE].selected, 0);
    EXPECT_STREQ(skin_choices[SKIN_BIKE].options[0], "default");
    setup_set_key("bike", "no_such_bike");
    EXPECT_STREQ(bike_choice.options[bike_choice.selected], "yz250f(2008)");
}

TEST_F(setup_test, WriterEmitsAll53KeysAndReadsBackExactly) {
    std::string first = written();
    int lines = 0;
    size_t at = 0;
    // The writer must follow the table's order, one line per key. at ends just past the last
    // newline, so its match with the file size below proves that nothing follows the last key.
    for (const setup_key &k : setup_keys) {
        size_t next = first.find('\n', at);
        ASSERT_NE(next, std::string::npos);
        std::string line = first.substr(at, next - at);
        EXPECT_EQ(line.substr(0, std::strlen(k.key) + 1), std::string(k.key) + "=") << line;
        at = next + 1;
        lines++;
    }
    EXPECT_EQ(lines, 53);
    EXPECT_EQ(at, first.size());
    EXPECT_NE(first.find("bike=450sxf(2013)\n"), std::string::npos);
    EXPECT_NE(first.find("stability=100.000000\n"), std::string::npos);
    EXPECT_NE(first.find("name=Joe Motocross\n"), std::string::npos);
    EXPECT_NE(first.find("rider_mass_distribution=0.330000\n"), std::string::npos);

    // Change everything to unusual values, write, reset to other values, read back.
    setup_set_key("stability", "37");
    // Set after stability, because a stability level derives roll_damping and would overwrite it.
    // The value has six decimals, as many as the writer prints, so it survives the trip through
    // text unchanged.
    setup_set_key("roll_damping", "12.345678");
    setup_set_key("bike", "rs50kx");
    setup_set_key("number", "7");
    setup_set_key("rear_brake", "Antilock");
    setup_set_key("rider_mass_distribution", "0.41");
    setup_set_key("max_dab_speed", "33.5");
    std::string second = written();
    ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/setups/mine"), second));
    setup_set_key("stability", "100");
    setup_set_key("bike", "yz125");
    setup_set_key("max_dab_speed", "5");
    ASSERT_EQ(setup_read_file("mine"), 1);
    EXPECT_EQ(written(), second);
    EXPECT_DOUBLE_EQ(value_of("roll_damping"), 12.345678);
}

TEST_F(setup_test, SampleSetupFileAndNameRules) {
    ASSERT_EQ(setup_read_file("beginner"), 1);
    EXPECT_STREQ(bike_choice.options[bike_choice.selected], "yz250f(2008)");
    EXPECT_STREQ(setup_number_field.text, "123");
    // Level 0 derives roll_damping 40, so the 55 below can only come from the file, while 45 and 1
    // agree with the derived values.
    EXPECT_EQ(value_of("stability"), 0);
    EXPECT_EQ(value_of("roll_damping"), 55);  // the file's value wins over the derived one
    EXPECT_EQ(value_of("restricted_lock"), 45);
    EXPECT_EQ(value_of("direct_steering"), 1);
    EXPECT_EQ(setup_rear_brake.selected, 1);

    // The console is cleared for each name so that a message left by an earlier one cannot satisfy
    // the count.
    for (const char *bad : {"../config", "a/b", "", "..", "x\\y", "..hidden"}) {
        console_clear();
        EXPECT_EQ(setup_file_name_ok(bad), 0) << bad;
        EXPECT_EQ(setup_read_file(bad), 0) << bad;
        EXPECT_EQ(setup_write_file(bad), 0) << bad;
        EXPECT_GE(vtest::console_count("Bad setup name"), 1) << bad;
    }
    // Where "../config" would have landed, seen from the setups folder.
    EXPECT_FALSE(rvtest::file_exists(home.file("Rutvane/config")));
    EXPECT_EQ(setup_file_name_ok("race.day-2"), 1);
    EXPECT_EQ(setup_read_file("not_there"), 0);
    ASSERT_EQ(setup_write_file("race.day-2"), 1);
    EXPECT_EQ(rvtest::read_file(home.file("Rutvane/setups/race.day-2")), written());
}

TEST_F(setup_test, ApplyingWaitsForAStandingBike) {
    b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    setup_set_key("fork_compression_adjustment", "100");
    setup_set_key("max_dab_speed", "20");
    setup_set_key("stop_wheelies", "Yes");
    setup_set_key("roll_limit_angle", "35");
    // No world step runs in this case, so the frame keeps exactly this speed: 0.2 is refused, and
    // 0.1 further down is accepted.
    dBodySetLinearVel(bike_frame_body(b), 0.2, 0, 0);
    setup_apply_to_bike(b);
    EXPECT_EQ(b->fork_compression_damping, 60);  // nothing applied
    EXPECT_EQ(vtest::console_count("Settings not applied.  Mechanic can't keep up error."), 0);
    // The refusal is silent at clock 0, reported at 3 and not repeated at 18.
    game_clock = 3;
    setup_apply_to_bike(b);
    EXPECT_EQ(vtest::console_count("Settings not applied.  Mechanic can't keep up error."), 1);
    game_clock = 18;
    setup_apply_to_bike(b);
    EXPECT_EQ(vtest::console_count("Settings not applied.  Mechanic can't keep up error."), 1);

    dBodySetLinearVel(bike_frame_body(b), 0.1, 0, 0);
    setup_apply_to_bike(b);
    EXPECT_FLOAT_EQ(b->fork_compression_damping, 120);
    // Applying converts units: 20 becomes about 29.33 here, and 35 degrees about 0.611 radians.
    EXPECT_NEAR(b->handling.max_dab_speed, 20 * 1.4666667, 1e-4);
    EXPECT_NEAR(b->handling.roll_limit_angle, 35 * M_PI / 180, 1e-6);
    EXPECT_EQ(bike_stop_wheelies_mode(b), 3);
    EXPECT_EQ(bike_arcade_physics(b), 1);
    EXPECT_EQ(bike_front_antilock(b), 1);
    EXPECT_EQ(bike_rear_antilock(b), 0);
    EXPECT_FLOAT_EQ(b->fork_spring_rate, (b->info.fork_spring_range[0] + b->info.fork_spring_range[1]) / 2);
    EXPECT_FLOAT_EQ(b->rider_vertical_spring, 0.5f);

    setup_set_key("fork_compression_adjustment", "0");
    setup_set_key("stop_wheelies", "Front Only");
    net_install_hooks();
    // The arcade choice has not changed since it gave 1 above, so the 0 below comes from this
    // flag. It is cleared straight after the apply, as the checks read only the bike.
    net_client.arcade_forbidden = 1;
    setup_apply_to_bike(b);
    net_client.arcade_forbidden = 0;
    EXPECT_FLOAT_EQ(b->fork_compression_damping, 30);
    EXPECT_EQ(bike_stop_wheelies_mode(b), 2);
    EXPECT_EQ(bike_arcade_physics(b), 0);
}
