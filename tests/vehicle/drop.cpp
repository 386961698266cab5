// A bike dropped from rest onto flat ground, the way the race set-up lifts a
// bike clear of the ground and lets it go: every model, from just above the
// ground and from 2 ft, in the normal steering model and the race's tick
// order. The world step must never complain, the bodies stay finite and the
// bike ends standing on its tyres.
#include <ode/ode.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "sanity_harness.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/collide.h"

namespace {

int ode_messages = 0;
std::string first_message;

void count_message(int num, const char *msg, va_list ap) {
    if (ode_messages++ == 0) {
        char text[512];
        std::vsnprintf(text, sizeof text, msg, ap);
        first_message = std::to_string(num) + ": " + text;
    }
}

struct drop : sanity::ride {
    void SetUp() override {
        ride::SetUp();
        ode_messages = 0;
        first_message.clear();
        dSetMessageHandler(count_message);
        dSetDebugHandler(count_message);
        dSetErrorHandler(count_message);
    }
    void TearDown() override {
        ride::TearDown();
        dSetMessageHandler(nullptr);
        dSetDebugHandler(nullptr);
        dSetErrorHandler(nullptr);
    }

    // The tick of the race: the whole bike's terrain collision, the world
    // step, the emptied contact group, the bike step.
    void race_tick() {
        bike_collide_terrain(b);
        step_after_contacts();
    }

    // Lifts the bike until neither tyre touches, then raises it so that its
    // lower tyre hangs `gap` ft above the ground, perfectly still.
    void hang(const char *model, float gap) {
        spawn(model, 256, 256, 0, 0);
        float lowest = 1e9f;
        for (bike_wheel *w : {&b->front_contact, &b->rear_contact}) {
            float y = (float)dBodyGetPosition(w->body)[1] - w->ring_radius - w->tube_radius;
            if (y < lowest) lowest = y;
        }
        bike_translate(b, 0, terrain_height(&track_terrain, 256, 256) + gap - lowest, 0);
    }

    // Height of the tyre's lowest point above the ground.
    double tyre_gap(const bike_wheel &w) const {
        const dReal *p = dBodyGetPosition(w.body);
        return p[1] - w.ring_radius - w.tube_radius - terrain_height(&track_terrain, (float)p[0], (float)p[2]);
    }
};

// Released from rest, every body falls alike: the fork and the swingarm sit
// on their top-out stops with nothing pressing them there, the tie that
// once made the solver fail every tick and let the bike sink through the
// ground. Standing and seated riders, just clear of the ground and from 2 ft.
TEST_F(drop, EveryModelLandsFromRestWithoutSolverTrouble) {
    for (float gap : {0.25f, 2.0f}) {
        for (float sit : {0.0f, 1.0f}) {
            for (int k = 0; k < BIKE_INFO_COUNT; k++) {
                const char *model = bike_info_at(k)->model_id;
                SCOPED_TRACE(testing::Message() << model << " from " << gap << " ft, sit " << sit);
                hang(model, gap);
                ASSERT_GT(tyre_gap(b->front_contact), gap - 0.01);
                ASSERT_GT(tyre_gap(b->rear_contact), gap - 0.01);
                bike_set_sit_dab(b, sit);
                ode_messages = 0;
                for (int i = 0; i < 3 * 128 && bad_ticks == 0; i++) race_tick();
                EXPECT_EQ(ode_messages, 0) << first_message;
                ASSERT_EQ(bad_ticks, 0);
                // Resting on both tyres: pressed in a little, not sunk through.
                for (const bike_wheel *w : {&b->front_contact, &b->rear_contact}) {
                    EXPECT_GT(w->depth, 0.0f);
                    EXPECT_LT(tyre_gap(*w), 0.0);
                    EXPECT_GT(tyre_gap(*w), -w->tube_radius);
                }
                EXPECT_LT(sanity::speed(frame()), 0.5);
                EXPECT_EQ(b->crash_timer, 0);
                bike_destroy(b);
                b = nullptr;
            }
        }
    }
}

}  // namespace
