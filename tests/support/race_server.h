// A race server for tests, written from the race protocol: one UDP socket on
// a loopback port the system chooses, stepped in lockstep with the client
// (one step per client tick). It admits one client, runs a scripted session
// and records every datagram it receives; it can be told to misbehave.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace rvtest {

struct race_server_options {
    std::string password;  // empty: none checked
    std::string track = "rabbithill";
    uint8_t track_hash[20] = {};
    uint32_t time_limit = 0, laps = 3, start_delay = 256;
    uint32_t slot = 0;  // the client's own slot
    uint32_t client_id = 0x71706f6e;
    uint32_t race_slot = 0;  // 160: the client watches
    uint32_t version = 6;
    std::vector<uint32_t> remote_slots = {1, 2};
    // Per remote rider, in order: added to the x of the client's relayed
    // state, in packed units (24 bits over the track's width). Empty: the
    // riders ride as riders do (grid_places, trail_ticks).
    std::vector<int32_t> follow_x;
    // Per remote rider: its grid place as packed (x, z) units from the
    // client's own place. The rider stands there for as long as the client
    // stands on its place, then rides the client's line as far off it,
    // trail_ticks x (its index + 1) behind. A rider without one rides the
    // client's line itself, that far behind.
    std::vector<std::pair<int32_t, int32_t>> grid_places;
    int trail_ticks = 64;
    // The riders sweep along x through the client's own place every tick
    // (the hostile soak's riders).
    bool sweep = false;
    // Per remote rider: each gate the client reports is relayed as that
    // rider's, this many ticks later (earlier when negative). Empty: none.
    std::vector<int32_t> follow_gates;
    bool full = false;   // answer every hello with "server full"
    int time_every = 4;  // server steps between time datagrams
    // Misbehaviour, each a probability per datagram the server sends.
    double drop = 0, duplicate = 0, reorder = 0, truncate = 0;
    double garbage = 0;     // extra malformed datagrams of random types
    bool hostile = false;   // hostile identities, gates, slots, ticks, sizes
    bool silent = false;    // answers nothing at all
    std::string fifo_path;  // a special file the hostile identities name
    unsigned seed = 1;
};

struct received_datagram {
    int step;
    std::vector<uint8_t> bytes;
};

struct race_server {
    race_server_options options;
    int socket = -1;
    int port = 0;
    std::vector<received_datagram> received;  // every client datagram, in order

    // The session as the server sees it.
    enum phase_t { WAITING, ADMITTED, TRACK_SENT, RACE_STARTED, RACING, RESTARTING, GONE };
    phase_t phase = WAITING;
    uint32_t race_id = 7;
    uint32_t server_tick = 0;
    int step_count = 0;
    size_t riders_announced = 0;
    uint32_t last_client_tick = 0;           // of the newest state, the echo
    std::vector<uint8_t> last_client_state;  // 39 bytes
    // The client's states of this race with their ticks, oldest first.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> client_states;
    int states_received = 0;
    std::vector<std::string> chats;                 // client chat, in acted order
    std::vector<std::vector<uint32_t>> gate_times;  // {race id, gate, tick} in acted order
    std::vector<std::string> commands;
    std::vector<uint8_t> file_bytes;
    std::string file_name;
    int identities = 0;
    bool left = false;            // a leave came and was answered
    uint32_t client_next_in = 0;  // next client reliable to act on
    uint32_t proof_seen = 0;
    bool bad_password = false;

    race_server() = default;
    ~race_server();
    race_server(const race_server &) = delete;
    race_server &operator=(const race_server &) = delete;

    // Opens the socket; false on failure.
    // port 0: one the system chooses (RV_RACE_SERVER_PORT may name one).
    bool open(const race_server_options &opts, int port = 0);
    void close();
    // Takes every waiting datagram, answers, advances the session one tick.
    void step();

    // Queues a server reliable message (sent and resent until acknowledged).
    void send_reliable(int kind, const std::string &payload);
    void send_chat(const std::string &text) { send_reliable(19, text); }
    void send_command(const std::string &text) { send_reliable(24, text); }
    void send_gate_times(const std::vector<std::vector<uint32_t>> &records);  // {slot, gate, tick}
    // Starts a restart: race_restart(R + 1) until the client acknowledges.
    void restart();
    // Sends bytes as they are (through the misbehaviour filter when filtered).
    void send_raw(const std::vector<uint8_t> &bytes, bool filtered = true);
    void disconnect();

    // Types of the datagrams received, in order.
    std::vector<int> types() const;
    int count_of(int type) const;
    uint32_t unacked() const { return (uint32_t)outgoing.size(); }

private:
    struct outgoing_reliable {
        uint32_t sequence;
        std::vector<uint8_t> bytes;
        int next_send;
    };
    std::vector<outgoing_reliable> outgoing;
    uint32_t sequence_out = 0;
    bool have_client = false;
    uint8_t client_address[16] = {};
    std::mt19937 random;
    std::vector<uint8_t> held;  // a datagram held back to reorder
    std::vector<std::vector<uint8_t>> client_reorder;
    std::vector<uint32_t> client_reorder_seq;

    double uniform() { return std::uniform_real_distribution<double>(0, 1)(random); }
    void deliver(const std::vector<uint8_t> &bytes);
    void handle(const std::vector<uint8_t> &d);
    void act_on_reliable(const std::vector<uint8_t> &d);
    void send_track_info();
    void announce_next();
    void send_time();
    std::vector<uint8_t> remote_state(size_t rider);
    void forget_client_states();
    void send_garbage();
    std::string identity_of(uint32_t slot);
};

// Little-endian helpers of the server's own.
void server_put32(std::vector<uint8_t> &out, uint32_t v);
uint32_t server_get32(const std::vector<uint8_t> &d, size_t at);

}  // namespace rvtest
