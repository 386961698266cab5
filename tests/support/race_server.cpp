// The test race server: admits one client on a loopback UDP port, runs the
// session from hello to racing, relays states, exchanges reliable messages
// with its own sequence and acknowledgement bookkeeping, restarts and says
// goodbye; on request it drops, duplicates, reorders, truncates and invents
// datagrams. Its bytes are built here from the protocol, not by the client's
// code, so a fault on one side is not mirrored by the other.
#include "support/race_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/rmd160.h"

namespace rvtest {

// Low byte first whatever the host's order: 0x01020304 is appended as 04 03 02 01.
void server_put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
}

uint32_t server_get32(const std::vector<uint8_t> &d, size_t at) {
    // A field that runs past the end reads as 0, so handle() can fetch fields from a short
    // datagram without checking its length first.
    if (at + 4 > d.size()) return 0;
    return (uint32_t)d[at] | (uint32_t)d[at + 1] << 8 | (uint32_t)d[at + 2] << 16 | (uint32_t)d[at + 3] << 24;
}

namespace {

const int resend_steps = 64;  // half a second of ticks

std::vector<uint8_t> bytes_of(int type) { return std::vector<uint8_t>(1, (uint8_t)type); }

void append(std::vector<uint8_t> &out, const std::string &text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

race_server::~race_server() { close(); }

// A wanted_port of 0 lets the system choose a free port. After a failed bind the socket stays open
// until close() or the destructor.
bool race_server::open(const race_server_options &opts, int wanted_port) {
    options = opts;
    random.seed(opts.seed);
    socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (socket < 0) return false;
    // step() reads until recvfrom fails; on a blocking socket it would hang there once the queue
    // is empty.
    fcntl(socket, F_SETFL, fcntl(socket, F_GETFL, 0) | O_NONBLOCK);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in.sin_port = htons((uint16_t)wanted_port);
    if (bind(socket, (sockaddr *)&in, sizeof in) != 0) return false;
    socklen_t length = sizeof in;
    // Reads back the port really bound, which matters when 0 was asked for.
    getsockname(socket, (sockaddr *)&in, &length);
    port = ntohs(in.sin_port);
    return true;
}

void race_server::close() {
    if (socket >= 0) ::close(socket);
    // The -1 makes a second close() harmless and stops deliver() and step() from using the old
    // descriptor.
    socket = -1;
}

void race_server::deliver(const std::vector<uint8_t> &bytes) {
    // The client's address is unknown until step() has received its first datagram, so anything
    // sent earlier is dropped.
    if (!have_client || socket < 0) return;
    sendto(socket, bytes.data(), bytes.size(), 0, (const sockaddr *)client_address, sizeof client_address);
}

// Filtered datagrams run through the random faults in a fixed order: drop, truncate, reorder,
// duplicate. Unfiltered ones go out unchanged and once. The silent option stops both kinds.
void race_server::send_raw(const std::vector<uint8_t> &bytes, bool filtered) {
    if (options.silent) return;
    if (!filtered) {
        deliver(bytes);
        return;
    }
    if (uniform() < options.drop) return;
    std::vector<uint8_t> out = bytes;
    // The new length lies between 0 and size - 1, so at least one byte is lost and the datagram
    // may end up empty.
    if (uniform() < options.truncate && !out.empty())
        out.resize(std::uniform_int_distribution<size_t>(0, out.size() - 1)(random));
    // A held datagram goes out after the next one that is delivered: with A held, B arrives first
    // and then A. If another is to be held meanwhile, the older one is sent first, so at most one
    // waits.
    if (uniform() < options.reorder) {
        if (!held.empty()) deliver(held);
        held = out;
        return;
    }
    deliver(out);
    if (uniform() < options.duplicate) deliver(out);
    if (!held.empty()) {
        deliver(held);
        held.clear();
    }
}

std::string race_server::identity_of(uint32_t slot) {
    std::string number = std::to_string(slot + 10);
    if (options.hostile) {
        static const char *const hostile_names[] = {"/etc/passwd",  "@../../../../etc/passwd", "\\\\evil\\share\\x.png",
                                                    "@/dev/zero",   "@a\\..\\b.png",           "../outside.png",
                                                    "@fifo.png\x01"};
        std::string gear = hostile_names[slot % 7], helmet = hostile_names[(slot + 3) % 7];
        std::string graphics = options.fifo_path.empty() ? "/dev/stdin" : options.fifo_path;
        return "kx125|" + gear + "|" + graphics + "|@" + std::string(300, 'w') + ".png|" + helmet + "\n" + number +
               "1234\nRider " + std::string(400, 'n') + "|\n";
    }
    // Slot 3 gives the number 13 and the name "Rider 3".
    return "kx125|||||\n" + number + "\nRider " + std::to_string(slot);
}

// The type byte, four 32-bit fields and the 20-byte hash make 37 bytes; the track name fills the
// rest, with no terminator or length.
void race_server::send_track_info() {
    std::vector<uint8_t> d = bytes_of(4);
    server_put32(d, race_id);
    server_put32(d, options.time_limit);
    server_put32(d, options.laps);
    server_put32(d, options.start_delay);
    d.insert(d.end(), options.track_hash, options.track_hash + 20);
    append(d, options.track);
    send_raw(d);
}

// Sends one rider per call and does not move on by itself: handle() raises riders_announced when
// the client confirms the slot. A repeated call therefore sends the same rider again, which covers
// a lost datagram. Once all are confirmed it sends the race start with the client's own slot.
void race_server::announce_next() {
    if (riders_announced < options.remote_slots.size()) {
        uint32_t slot = options.remote_slots[riders_announced];
        std::vector<uint8_t> d = bytes_of(6);
        server_put32(d, race_id);
        server_put32(d, slot);
        append(d, identity_of(slot));
        send_raw(d);
        return;
    }
    std::vector<uint8_t> d = bytes_of(8);
    server_put32(d, race_id);
    server_put32(d, options.race_slot);
    append(d, "kx125|||||\n7\nLocal");
    send_raw(d);
    // The test keeps a repeated start from changing a phase that has already moved on.
    if (phase == TRACK_SENT) phase = RACE_STARTED;
}

namespace {

uint32_t get24(const std::vector<uint8_t> &state, size_t at) {
    return state[at] | state[at + 1] << 8 | state[at + 2] << 16;
}

void put24(std::vector<uint8_t> &state, size_t at, int64_t v) {
    // Clamps instead of wrapping: 100 moved by -300 becomes 0, not a place at the far end of the
    // 24-bit range.
    uint32_t u = (uint32_t)std::clamp<int64_t>(v, 0, 0xffffff);
    state[at] = (uint8_t)u;
    state[at + 1] = (uint8_t)(u >> 8);
    state[at + 2] = (uint8_t)(u >> 16);
}

}  // namespace

// A remote rider's state of this step: the client's own state (x at bytes
// 0-2, z at 6-8) moved as the options say.
std::vector<uint8_t> race_server::remote_state(size_t i) {
    // The state must hold its 39 bytes here, since get24 and put24 index without a check;
    // send_time() tests the size before calling.
    std::vector<uint8_t> state = last_client_state;
    uint32_t x = get24(state, 0);
    if (i < options.follow_x.size()) {
        put24(state, 0, (int64_t)x + options.follow_x[i]);
    } else if (options.sweep) {
        // Riders start 2000 units apart and move 40 a tick: rider 1 at tick 10 is 2400 ahead of
        // the client. The mask brings the offset back to 0 after 65535.
        put24(state, 0, x + ((server_tick * 40u + (uint32_t)i * 2000u) & 0xffffu));
    } else {
        // The client's state of trail ticks ago (its oldest one before that),
        // at the rider's grid place: on it until the client leaves its own.
        uint32_t trail = (uint32_t)std::max(0, options.trail_ticks) * (uint32_t)(i + 1);
        // Walks from the newest state to the oldest and takes the first that is old enough. With
        // trail_ticks 50, rider 1 trails by 100, so at client tick 500 it gets the newest state of
        // tick 400 or earlier. If none is that old, the loop ends holding the oldest.
        for (auto it = client_states.rbegin(); it != client_states.rend(); ++it) {
            state = it->second;
            // The trail is added on the left because subtracting it from an early client tick
            // would wrap below zero.
            if (it->first + trail <= last_client_tick) break;
        }
        if (i < options.grid_places.size()) {
            put24(state, 0, (int64_t)get24(state, 0) + options.grid_places[i].first);
            put24(state, 6, (int64_t)get24(state, 6) + options.grid_places[i].second);
        }
    }
    return state;
}

// Sends type 11 with the riders' states once a client state is known and there are remote riders,
// otherwise type 10 with the ticks alone. Both return the client's last tick beside the server's.
void race_server::send_time() {
    std::vector<uint8_t> d;
    uint32_t tick = options.hostile && uniform() < 0.02 ? 0 : server_tick;
    if (last_client_state.size() == 39 && !options.remote_slots.empty()) {
        d = bytes_of(11);
        server_put32(d, race_id);
        server_put32(d, tick);
        server_put32(d, last_client_tick);
        // A rider takes 47 bytes, 8 of header and 39 of state, after 17 bytes of datagram header,
        // so the limit of 21 riders gives 1004 bytes.
        uint32_t count = (uint32_t)std::min<size_t>(options.remote_slots.size(), 21);
        bool lie = options.hostile && uniform() < 0.05;
        server_put32(d, lie ? count + 3 : count);
        for (uint32_t i = 0; i < count; i++) {
            uint32_t slot = options.remote_slots[i];
            if (options.hostile && uniform() < 0.05) slot = 40000 + i;
            d.push_back((uint8_t)slot);
            d.push_back((uint8_t)(slot >> 8));
            d.push_back(9);
            d.push_back(0);
            server_put32(d, server_tick);
            std::vector<uint8_t> state = remote_state(i);
            d.insert(d.end(), state.begin(), state.end());
        }
    } else {
        d = bytes_of(10);
        server_put32(d, race_id);
        server_put32(d, tick);
        server_put32(d, last_client_tick);
    }
    send_raw(d);
}

// Queues the message without sending it. As next_send is the current step, the next pass of step()
// over the queue sends it, and it is repeated until a type 18 datagram confirms its sequence
// number.
void race_server::send_reliable(int kind, const std::string &payload) {
    std::vector<uint8_t> d = bytes_of(17);
    server_put32(d, sequence_out);
    d.push_back((uint8_t)kind);
    append(d, payload);
    outgoing.push_back({sequence_out, d, step_count});
    sequence_out++;
}

void race_server::send_gate_times(const std::vector<std::vector<uint32_t>> &records) {
    std::string payload;
    std::vector<uint8_t> p;
    server_put32(p, race_id);
    // The count is of records, not of values: two records of three values make a payload of 8 + 24
    // bytes.
    server_put32(p, (uint32_t)records.size());
    for (const auto &r : records)
        for (uint32_t v : r) server_put32(p, v);
    payload.assign(p.begin(), p.end());
    send_reliable(21, payload);
}

void race_server::restart() {
    // A request during a restart is ignored, so repeated requests raise race_id once. From here
    // step() repeats the type 14 datagram until the client answers it.
    if (phase == RACE_STARTED || phase == RACING) {
        race_id++;
        phase = RESTARTING;
        forget_client_states();
    }
}

// A new race: the riders wait for the client's states on its new place.
void race_server::forget_client_states() {
    client_states.clear();
    last_client_state.clear();
}

// Goes out unfiltered, so the random faults cannot lose it.
void race_server::disconnect() { send_raw(bytes_of(15), false); }

void race_server::send_garbage() {
    static const int types[] = {1, 2, 4, 6, 8, 10, 11, 13, 14, 17, 18, 0, 3, 12, 19, 200};
    int type = types[std::uniform_int_distribution<int>(0, 15)(random)];
    // Mostly up to 60 random bytes follow the type, now and then up to 1500.
    size_t length = std::uniform_int_distribution<size_t>(0, uniform() < 0.1 ? 1500 : 60)(random);
    std::vector<uint8_t> d(length + 1);
    d[0] = (uint8_t)type;
    for (size_t i = 1; i < d.size(); i++) d[i] = (uint8_t)random();
    // Some fields right, so that more of them get past the first checks.
    if (d.size() >= 5 && uniform() < 0.5) {
        d[1] = (uint8_t)race_id;
        d[2] = (uint8_t)(race_id >> 8);
        d[3] = (uint8_t)(race_id >> 16);
        d[4] = (uint8_t)(race_id >> 24);
    }
    if (type == 14) return;  // a random restart is covered by hostile()
    send_raw(d, false);
}

// Runs once per message and in sequence order, which handle() sees to. The kind is at byte 13 and
// the payload starts at 14, after the type, slot, client id and sequence number.
void race_server::act_on_reliable(const std::vector<uint8_t> &d) {
    int kind = d.size() > 13 ? d[13] : -1;
    // The min keeps the start of the range inside a datagram shorter than 14 bytes, which then
    // gives an empty text.
    std::string text(d.begin() + std::min<size_t>(14, d.size()), d.end());
    if (kind == 19) {
        chats.push_back(text);
    } else if (kind == 21 && d.size() >= 26) {
        gate_times.push_back({server_get32(d, 14), server_get32(d, 18), server_get32(d, 22)});
        // Remote riders answer the client's gate with the same second value and a shifted third
        // one: 300 with a follow_gates entry of 25 is relayed as 325. A negative entry works too,
        // since the unsigned sum wraps to a subtraction.
        std::vector<std::vector<uint32_t>> relayed;
        for (size_t i = 0; i < options.follow_gates.size() && i < options.remote_slots.size(); i++)
            relayed.push_back({options.remote_slots[i], server_get32(d, 18),
                               server_get32(d, 22) + (uint32_t)options.follow_gates[i]});
        // A record from an earlier race is kept in gate_times but not relayed.
        if (!relayed.empty() && server_get32(d, 14) == race_id) send_gate_times(relayed);
    } else if (kind == 3) {
        identities++;
    } else if (kind == 24) {
        // File parts are logged without their bytes, which go to file_bytes instead.
        commands.push_back(text.rfind("sendpart -", 0) == 0 ? std::string("sendpart") : text);
        // An upload starts with "sendfile", answered by "sendready"; the parts are then appended
        // in the order they arrive here. The size is tested before appending, so the last part
        // accepted may take file_bytes past 100000.
        if (text == "sendfile")
            send_command("sendready");
        else if (text.rfind("sendpart -", 0) == 0 && file_bytes.size() < 100000)
            file_bytes.insert(file_bytes.end(), text.begin() + 10, text.end());
        else if (text.rfind("namefile ", 0) == 0)
            file_name = text.substr(9);
    }
}

// Needs at least one byte; step() skips empty datagrams before calling.
void race_server::handle(const std::vector<uint8_t> &d) {
    int type = d[0];
    uint32_t slot = server_get32(d, 1), id = server_get32(d, 5);
    // A hello comes before the client has a slot or an id, so type 0 passes unchecked; other types
    // must carry both.
    bool ours = type == 0 || (slot == options.slot && id == options.client_id);
    if (!ours) return;
    switch (type) {
    case 0: {
        if (options.full) {
            send_raw(bytes_of(1));
            break;
        }
        std::vector<uint8_t> r = bytes_of(2);
        server_put32(r, options.slot);
        server_put32(r, options.client_id);
        server_put32(r, options.version);
        send_raw(r);
        // A repeated hello is answered again but does not throw a later phase back to ADMITTED.
        if (phase == WAITING) phase = ADMITTED;
        break;
    }
    case 3: {
        proof_seen = server_get32(d, 9);
        if (!options.password.empty()) {
            rmd160_ctx ctx;
            rmd160_init(&ctx);
            rmd160_update(&ctx, options.password.data(), (uint32_t)options.password.size());
            // The id is hashed after the password, low byte first, while the proof is taken from
            // the digest high byte first: a digest starting 12 34 56 78 gives 0x12345678.
            uint8_t idb[4] = {(uint8_t)id, (uint8_t)(id >> 8), (uint8_t)(id >> 16), (uint8_t)(id >> 24)};
            rmd160_update(&ctx, idb, 4);
            const uint8_t *g = rmd160_final(&ctx);
            uint32_t expected = (uint32_t)g[0] << 24 | (uint32_t)g[1] << 16 | (uint32_t)g[2] << 8 | g[3];
            if (expected != proof_seen) {
                bad_password = true;
                std::vector<uint8_t> e = bytes_of(16);
                append(e, "Bad password\n");
                send_raw(e);
                break;
            }
        }
        // TRACK_SENT is accepted as well, so a client that repeats its proof gets the track info
        // again.
        if (phase == ADMITTED || phase == TRACK_SENT) {
            phase = TRACK_SENT;
            send_track_info();
        }
        break;
    }
    case 5:
        if (phase == TRACK_SENT && server_get32(d, 9) == race_id) {
            // Starts again at the first rider, also when the client repeats this request.
            riders_announced = 0;
            announce_next();
        }
        break;
    case 7:
        if ((phase == TRACK_SENT || phase == RACE_STARTED) && server_get32(d, 9) == race_id) {
            uint32_t index = server_get32(d, 13);
            // Only the slot now being announced moves the list on. With slots 4 and 9, a first
            // confirmation of 4 brings 9; a second 4 just brings 9 again, and 9 then brings the
            // race start.
            if (riders_announced < options.remote_slots.size() && index == options.remote_slots[riders_announced])
                riders_announced++;
            announce_next();
        }
        break;
    case 9:
        if (phase == RACE_STARTED && server_get32(d, 9) == race_id) {
            phase = RACING;
            // The tick starts at 1 in the first race and runs on through a restart, which does not
            // reset it.
            if (server_tick == 0) server_tick = 1;
        }
        break;
    case 11:
        // 21 bytes of header and 39 of state; any other length is ignored, so last_client_state is
        // either empty or complete.
        if (d.size() == 60) {
            states_received++;
            last_client_tick = server_get32(d, 17);
            last_client_state.assign(d.begin() + 21, d.end());
            // A few seconds of them are enough for the trailing riders.
            client_states.push_back({last_client_tick, last_client_state});
            if (client_states.size() > 1024) client_states.erase(client_states.begin());
        }
        break;
    case 13: restart(); break;
    case 14:
        if (phase == RESTARTING || phase == RACING) {
            // A client that took a restart the server never sent follows it.
            race_id = server_get32(d, 9);
            phase = TRACK_SENT;
            forget_client_states();
            send_track_info();
        } else if (phase == TRACK_SENT && server_get32(d, 9) == race_id) {
            send_track_info();  // the track info was lost: again, for every repeat
        }
        break;
    case 15:
        left = true;
        phase = GONE;
        send_raw(bytes_of(15));
        break;
    case 17: {
        uint32_t s = server_get32(d, 9);
        // Confirmed before the sequence is looked at, because a repeat may mean that the earlier
        // confirmation was lost. Without this the client would go on repeating a message already
        // handled.
        std::vector<uint8_t> a = bytes_of(18);
        server_put32(a, s);
        send_raw(a);
        if (s < client_next_in) break;
        if (s > client_next_in) {
            // A message ahead of its turn is stored once, however often it is repeated.
            if (std::find(client_reorder_seq.begin(), client_reorder_seq.end(), s) == client_reorder_seq.end()) {
                client_reorder_seq.push_back(s);
                client_reorder.push_back(d);
            }
            break;
        }
        act_on_reliable(d);
        client_next_in++;
        // Works off stored messages that are now due: with 6 and 7 waiting, the arrival of 5 runs
        // 5, 6 and 7 and leaves 8 expected. The search begins again after each hit, as erasing
        // shifts the indices and the messages may be stored in any order.
        for (bool more = true; more;) {
            more = false;
            for (size_t i = 0; i < client_reorder_seq.size(); i++)
                if (client_reorder_seq[i] == client_next_in) {
                    act_on_reliable(client_reorder[i]);
                    client_next_in++;
                    client_reorder.erase(client_reorder.begin() + (long)i);
                    client_reorder_seq.erase(client_reorder_seq.begin() + (long)i);
                    more = true;
                    break;
                }
        }
        break;
    }
    case 18: {
        uint32_t s = server_get32(d, 9);
        // Taking the message off the queue is what ends its repeats; an unknown or repeated number
        // removes nothing.
        outgoing.erase(std::remove_if(outgoing.begin(), outgoing.end(),
                                      [&](const outgoing_reliable &o) { return o.sequence == s; }),
                       outgoing.end());
        break;
    }
    default: break;
    }
}

// One tick of the server: it first reads and answers everything waiting, then does the timed
// sending, so replies to this step's datagrams already follow the new phase. The steps are counted
// even while the socket is closed.
void race_server::step() {
    step_count++;
    if (socket < 0) return;
    uint8_t buffer[2048];
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = recvfrom(socket, buffer, sizeof buffer, 0, (sockaddr *)&from, &length);
        if (n < 0) break;
        std::vector<uint8_t> d(buffer, buffer + n);
        // Recorded before any check, so tests also see empty datagrams and those a silent server
        // leaves unanswered.
        received.push_back({step_count, d});
        if (n < 1) continue;
        // The first non-empty datagram fixes the address that replies go to.
        if (!have_client) {
            std::memcpy(client_address, &from, sizeof client_address);
            have_client = true;
        }
        if (!options.silent) handle(d);
    }
    if (options.silent || !have_client) return;
    if (phase == RESTARTING && step_count % 16 == 0) {
        std::vector<uint8_t> r = bytes_of(14);
        server_put32(r, race_id);
        send_raw(r);
    }
    if (phase == RACING) {
        server_tick++;
        // time_every must not be 0, as it divides here.
        if (step_count % options.time_every == 0) send_time();
    }
    for (auto &o : outgoing)
        if (step_count >= o.next_send) {
            // The next try is set 64 steps ahead, whether or not the filter lets this one through.
            o.next_send = step_count + resend_steps;
            send_raw(o.bytes);
        }
    if (options.garbage > 0 && phase == RACING && uniform() < options.garbage) send_garbage();
    if (options.hostile && phase == RACING && step_count % 97 == 0) {
        // Gate times past any list, of a slot out of range and of a bad
        // index; a race start and a rider info with out-of-range slots.
        send_gate_times({{1, 0x7fffffffu, 5}, {5000, 3, 9}, {2, 0xfffffff0u, 1}, {1, 2, 300}});
        std::vector<uint8_t> s = bytes_of(8);
        server_put32(s, race_id);
        server_put32(s, 99999);
        send_raw(s, false);
        std::vector<uint8_t> big(1500, 17);
        send_raw(big, false);
        std::vector<uint8_t> name = bytes_of(4);
        server_put32(name, 0);
        // Zeros fill the header to the 37 bytes of a track info, so the 980 letters land where the
        // track name goes.
        name.resize(37, 0);
        name.insert(name.end(), 980, 'x');
        send_raw(name, false);
    }
}

std::vector<int> race_server::types() const {
    std::vector<int> t;
    // An empty datagram is listed as -1, which keeps the result in step with received.
    for (const auto &r : received) t.push_back(r.bytes.empty() ? -1 : r.bytes[0]);
    return t;
}

int race_server::count_of(int type) const {
    int n = 0;
    for (const auto &r : received) n += !r.bytes.empty() && r.bytes[0] == type;
    return n;
}

}  // namespace rvtest
