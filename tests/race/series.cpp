// Points series: series files with their names, skills and tracks, files
// that are dropped or cut, a moto's result from the standings, round
// positions, a race left halfway, and the standings file written and read
// back.
#include <gtest/gtest.h>

#include <string>

#include "core/vfs.h"
#include "course_fixture.h"
#include "race/race_state.h"
#include "race/series.h"
#include "race/standings.h"
#include "race/track.h"
#include "support/test_support.h"
#include "vehicle/course.h"

using racetest::course_test;

namespace {

// Text pieces of an event, each with 40 values, a leading space and a closing newline, so they can
// be joined straight after the lap count. This table gives the winner 25 points and pays down to
// place 20.
const std::string POINTS_40 =
    " 25 22 20 18 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
// Round points. An event carrying this table closes a round; one with only zeros, as below, does
// not.
const std::string ROUND_40 = " 50 40 30 20 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
const std::string NO_ROUND_40 = " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";

// Two installed tracks on top of the course fixture. Events are expected to refer to them by
// index: 0 is "rabbithill", 1 is "flats".
struct series_test : course_test {
    char folder_a[16] = "rabbithill", folder_b[16] = "flats";
    char *folders[2] = {folder_a, folder_b};
    void SetUp() override {
        course_test::SetUp();
        track_folders = folders;
        track_count = 2;
    }
    // The global track list points into this fixture object, so it is cleared before the object
    // goes away, after the series have been freed.
    void TearDown() override {
        series_free();
        track_folders = nullptr;
        track_count = 0;
        course_test::TearDown();
    }
    // A failed ASSERT here leaves only this helper; the calling test is marked as failed but runs
    // on.
    void write(const std::string &name, const std::string &text) {
        ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/" + name), text));
    }
    // Drops the file index first so that files written since the last load are found. The list is
    // read anew, so tests look their series up again with find() after a load.
    void load() {
        vfs_free_index();
        series_load_files();
    }
    series_t *find(const char *name) {
        for (int i = 0; i < series_count; i++)
            if (!std::strcmp(series_list[i].name, name)) return &series_list[i];
        return nullptr;
    }
    // Joins the fields in file order: name, track, a 0, 3 laps, the moto points and the round
    // points. A name with spaces must bring its own quotes.
    static std::string event(const char *name, const char *track, const std::string &round = NO_ROUND_40) {
        return std::string(name) + " " + track + " 0 3\n" + POINTS_40 + round;
    }
    // A finished race in the given order of slots: the final standings.
    static void finish_in_order(std::initializer_list<int> slots) {
        int i = 0;
        for (int s : slots) race_state.final_standings[i++] = {s, 8, 1000 + i};
        race_state.live_count = i;
        // Marks the order as final, so that series_record_race_result() takes it rather than a
        // running order.
        race_state.results_final = 1;
    }
};

}  // namespace

TEST_F(series_test, NamesSkillsAndTracksOfTheFiles) {
    write("a.series", "\"Spring Cup Two\"\n3 Novice\n20 31 45\n2\n" + event("\"Moto One\"", "rabbithill") +
                          event("Moto2", "\"flats\"", ROUND_40));
    // The whole series head on one line, in a subfolder: line breaks carry no meaning, and the
    // folder stays part of the standings file's name.
    write("sub/b.series", "Plain 1 Champion 20 1 " + event("Only", "flats"));
    write("c.series", "\"Gone\" 1 Expert 20 1 " + event("X", "nosuchtrack"));
    load();
    series_t *a = find("Spring Cup Two");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->skill, 0);
    EXPECT_EQ(a->rider_count, 3);
    EXPECT_EQ(a->numbers[2], 45);
    ASSERT_EQ(a->event_count, 2);
    EXPECT_STREQ(a->events[0].name, "Moto One");
    EXPECT_EQ(a->events[0].track, 0);
    EXPECT_EQ(a->events[1].track, 1);
    EXPECT_EQ(a->events[1].laps, 3);
    EXPECT_EQ(a->events[1].moto_points[0], 25);
    EXPECT_EQ(a->events[1].round_points[1], 40);
    EXPECT_EQ(a->completed, 0);
    EXPECT_STREQ(a->standings_file, "@a.series_standings");
    series_t *b = find("Plain");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->skill, 2);  // an unknown skill is Expert
    EXPECT_STREQ(b->standings_file, "@sub/b.series_standings");
    EXPECT_EQ(find("Gone"), nullptr);  // its track is not installed
    // The generated sample series is among them.
    EXPECT_NE(find("Sample Series"), nullptr);
    EXPECT_EQ(series_selected, 0);
    EXPECT_EQ(series_running, -1);
}

TEST_F(series_test, MalformedFilesAreDroppedOrCut) {
    // Each text fails at a different field: a negative or too large rider count, an impossible
    // event count, two numbers for three riders, a word in place of the event count, and points
    // that stop after two values.
    const struct {
        const char *file, *text;
    } dropped[] = {
        {"neg.series", "Neg -1 Expert 1 "},
        {"big.series", "Big 160 Expert 1 "},
        {"events.series", "Events 1 Expert 20 2000000000 "},
        {"negevents.series", "NegEvents 1 Expert 20 -3 "},
        {"short.series", "Short 3 Expert 20 31"},
        {"noevents.series", "NoEvents 1 Expert 20 x"},
        {"partial.series", "Partial 1 Expert 20 1 Moto flats 0 3 25 22"},
        {"empty.series", ""},
    };
    for (const auto &d : dropped) write(d.file, d.text);
    write("ok.series", "Fine 2 Expert 20 31 2 " + event("A", "flats") + event("B", "flats"));
    // Places outside 1..N+1 end the reading there: the second event is cut.
    write("ok.series_standings", "1 2 3\n2 0 1\n");
    load();
    for (const char *name : {"Neg", "Big", "Events", "NegEvents", "Short", "NoEvents", "Partial"})
        EXPECT_EQ(find(name), nullptr) << name;
    series_t *ok = find("Fine");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->completed, 1);
    // Places count from 1 in the file and from 0 in memory. The player's entry follows the N
    // riders, so with two riders it is index 2, and the file's 3 becomes 2.
    EXPECT_EQ(ok->events[0].positions[2], 2);
    // Two riders and the player make 3 places, so the 4 spoils the very first row and no event
    // counts as completed.
    write("ok.series_standings", "1 2 4\n");
    load();
    EXPECT_EQ(find("Fine")->completed, 0);
    // The second row has two of its three places, so only the first is kept.
    write("ok.series_standings", "3 1 2\n1 2");
    load();
    EXPECT_EQ(find("Fine")->completed, 1);
}

TEST_F(series_test, AMotoResultIsStoredOnceAndReadBack) {
    write("m.series", "M 3 Amateur 20 31 45 2 " + event("A", "flats") + event("B", "rabbithill"));
    load();
    int index = (int)(find("M") - series_list);
    rider(0, SLOT_LOCAL, "7");
    rider(1, SLOT_ROBOT, "20");
    rider(2, SLOT_ROBOT, "31");
    rider(3, SLOT_ROBOT, "45");
    rider(4, SLOT_ROBOT, "50");  // not a series rider
    series_running = index;
    series_running_event = 0;
    // By number the order is 31, the player, 50, 20, 45. Number 50 is skipped and those behind
    // move up, which gives 20 place 2, 31 place 0, 45 place 3 and the player place 1, counted from
    // 0.
    finish_in_order({2, 0, 4, 1, 3});
    series_record_race_result();
    series_t *m = &series_list[index];
    EXPECT_EQ(m->completed, 1);
    const int positions[] = {2, 0, 3, 1};
    for (int i = 0; i < 4; i++) EXPECT_EQ(m->events[0].positions[i], positions[i]) << i;
    // Recording ends the running series; with -1 here, the second call below has nothing to store.
    EXPECT_EQ(series_running, -1);
    EXPECT_EQ(rvtest::read_file(home.file("Rutvane/m.series_standings")), "3 1 4 2 \n");
    // A second call (the next reset) stores nothing.
    series_record_race_result();
    EXPECT_EQ(m->completed, 1);
    // Read back as it was written.
    load();
    series_t *again = find("M");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->completed, 1);
    for (int i = 0; i < 4; i++) EXPECT_EQ(again->events[0].positions[i], positions[i]) << i;
}

TEST_F(series_test, ThePlayerTakesOnlyItsOwnEntryWhateverItsNumber) {
    write("p.series", "P 2 Expert 20 31 1 " + event("A", "flats"));
    load();
    series_running = (int)(find("P") - series_list);
    series_running_event = 0;
    // The player shares number 20 with a series rider. Matching by number alone would give the
    // player entry 0 instead of its own entry 2.
    rider(0, SLOT_LOCAL, "20");
    rider(1, SLOT_ROBOT, "31");
    rider(2, SLOT_ROBOT, "20");
    finish_in_order({0, 1, 2});
    series_record_race_result();
    series_t *p = find("P");
    EXPECT_EQ(p->events[0].positions[2], 0);  // the player
    EXPECT_EQ(p->events[0].positions[1], 1);  // robot 31
    EXPECT_EQ(p->events[0].positions[0], 2);  // robot 20
}

TEST_F(series_test, ARoundTieGoesToTheBetterPlaceInTheClosingMoto) {
    // Robot 20 wins moto A, robot 31 moto B; equal totals after B, which closes the round.
    write("r.series", "R 2 Expert 20 31 2 " + event("A", "flats") + event("B", "flats", ROUND_40));
    // Both robots total 25 + 22 = 47 points and the player 20 + 20 = 40. Robot 31 won the second
    // moto, so it takes the round.
    write("r.series_standings", "1 2 3\n2 1 3\n");
    load();
    series_t *r = find("R");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->completed, 2);
    EXPECT_EQ(r->events[1].round_positions[1], 0);
    EXPECT_EQ(r->events[1].round_positions[0], 1);
    EXPECT_EQ(r->events[1].round_positions[2], 2);
}

TEST_F(series_test, ARaceLeftHalfwayStoresTheRunningOrderOnce) {
    write("h.series", "H 2 Expert 20 31 1 " + event("A", "flats"));
    load();
    race_clock.total_laps = 1;
    bike *me = rider(0, SLOT_LOCAL, "7");
    // Robot 31 has passed three gates, the player two and robot 20 one. In the first pass the
    // player is still stored last, behind robot 20, despite its extra gate.
    progress(rider(1, SLOT_ROBOT, "31"), {10, 20, 30});
    progress(me, {15, 25});
    progress(rider(2, SLOT_ROBOT, "20"), {12});
    for (int finished : {0, 1}) {
        SCOPED_TRACE(finished);
        load();
        series_running = (int)(find("H") - series_list);
        series_running_event = 0;
        race_state.results_final = 0;
        // The third gate completes the player's single lap. At tick 35 it is behind robot 31's 30,
        // so it takes place 1 and robot 20 drops to 2.
        if (finished) progress(me, {15, 25, 35});
        race_update_standings();
        // Robot 20 has not finished, so the results stay open and the call below must work from
        // the running order.
        ASSERT_EQ(race_state.results_final, 0);
        series_record_race_result();
        series_t *h = find("H");
        EXPECT_EQ(h->completed, 1);
        // The player counts only when it had finished without penalty.
        EXPECT_EQ(h->events[0].positions[1], 0);
        EXPECT_EQ(h->events[0].positions[2], finished ? 1 : 2);
        EXPECT_EQ(h->events[0].positions[0], finished ? 2 : 1);
        // Empties the stored result so that the load in the second pass starts with no completed
        // event.
        write("h.series_standings", "");
    }
}
