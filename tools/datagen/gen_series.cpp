// Points series on the sample track with their standings files: a small
// field over three events with a two-moto round, a field of fifteen robots
// (the grid's second placement table) and a series of ten rounds.
#include <string>

#include "datagen.h"

namespace {

const int points[40] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
                        0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0, 0, 0, 0};

std::string row(bool scoring) {
    std::string s;
    for (int i = 0; i < 40; i++) s += std::to_string(scoring ? points[i] : 0) + (i % 20 == 19 ? "\n" : " ");
    return s;
}

// An event: its name, the track, minutes and laps, moto points, round points
// (zero unless it closes a round).
std::string event(const std::string &name, int minutes, int laps, bool closes_round) {
    return "\"" + name + "\" rabbithill " + std::to_string(minutes) + " " + std::to_string(laps) + "\n" + row(true) +
           row(closes_round);
}

}  // namespace

int gen_series_data(const std::string &root) {
    std::string three = "\"Rabbit Hill Cup\"\n3 Amateur\n20 31 45\n3\n" + event("Round 1 Moto 1", 0, 2, false) +
                        event("Round 1 Moto 2", 0, 2, true) + event("Round 2 Final", 0, 3, true);
    std::string big = "\"Big Field Challenge\"\n15 Novice\n";
    for (int i = 0; i < 15; i++) big += std::to_string(60 + i) + (i == 14 ? "\n" : " ");
    big += "3\n" + event("Heat", 0, 1, true) + event("Semi", 0, 2, true) + event("Main", 2, 1, true);
    std::string ten = "TenRounds\n3 Expert\n7 8 9\n10\n";
    for (int i = 1; i <= 10; i++) ten += event("Round " + std::to_string(i), 0, 1, true);
    // Results so far: one moto of the cup (robots 31, player, 20, 45), the
    // heat of the big field.
    std::string big_standings;
    for (int i = 1; i <= 16; i++) big_standings += std::to_string(17 - i) + " ";
    return datagen_write_text(root + "series/cup.series", three) &&
           datagen_write_text(root + "series/cup.series_standings", "3 1 4 2 \n") &&
           datagen_write_text(root + "series/bigfield.series", big) &&
           datagen_write_text(root + "series/bigfield.series_standings", big_standings + "\n") &&
           datagen_write_text(root + "series/tenrounds.series", ten);
}
