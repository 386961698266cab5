// The software mixer: level tables, voice lists by level and the block mix.
#include "platform/mixer.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Play and stop leave their requests in these flags; mixer_mix clears them only after both
// channels of a block are mixed, so the left and right node see the same request.
enum : uint8_t {
    voice_loop = 1,
    voice_in_lists = 2,
    voice_stereo = 4,
    voice_restart = 8,
    voice_stop = 16,
    voice_ended = 32,  // a non-looping node reached the data end in this block
};

// One output channel of a voice. A listed node sits in the list of its level, so level may only
// change while the node is unlinked.
struct mixer_node {
    mixer_sample *owner;
    mixer_node *next;
    mixer_node *back;
    uint32_t pos;   // offset of the next data byte
    uint32_t frac;  // one data sample = 2^32
    uint8_t level;
    uint8_t current;  // the level used in the last block
};

// Shared by a voice and its clones.
struct mixer_data {
    int refs;
    uint32_t length;
    uint8_t bytes[];  // length samples and 3 spare bytes
};

}  // namespace

struct mixer_sample {
    mixer_node left;
    mixer_node right;
    uint32_t base_rate;
    uint32_t rate;
    int32_t volume;
    int32_t pan;
    uint8_t flags;
    mixer_data *data;
};

static bool tables_built = false;
static int8_t level_tables[32][256];  // [level][byte]; level 0 is all zero
// List heads, indexed by level. Nothing here takes a lock, so calls that change voices must not
// overlap a running mixer_mix.
static mixer_node *left_lists[32];
static mixer_node *right_lists[32];

// Scales bytes centred on 128 to signed values: at level 31, byte 255 gives 126 * 31 / 32 = 122
// and byte 1 gives -122, while 127 to 129 all give 0. It also empties the lists, so it must run
// only once, before a voice is linked.
static void build_tables() {
    memset(level_tables, 0, sizeof level_tables);
    for (int L = 1; L < 32; L++) {
        int8_t *t = level_tables[L];
        for (int j = 1; j <= 127; j++) {
            int v = (j - 1) * L / 32;
            t[128 + j] = (int8_t)v;
            t[128 - j] = (int8_t)-v;
        }
        t[0] = (int8_t) - (127 * L / 32);
    }
    for (int i = 0; i < 32; i++) left_lists[i] = right_lists[i] = nullptr;
    tables_built = true;
}

static mixer_node **list_of(mixer_node *node) {
    bool is_left = node == &node->owner->left;
    return is_left ? &left_lists[node->level] : &right_lists[node->level];
}

static void node_link(mixer_node *node) {
    mixer_node **head = list_of(node);
    node->back = nullptr;
    node->next = *head;
    if (*head) (*head)->back = node;
    *head = node;
}

// The node must be linked at its present level: without a back pointer it is taken for the head,
// which list_of finds through level.
static void node_unlink(mixer_node *node) {
    if (node->back)
        node->back->next = node->next;
    else
        *list_of(node) = node->next;
    if (node->next) node->next->back = node->back;
    node->next = node->back = nullptr;
}

static void voice_link(mixer_sample *v) {
    node_link(&v->left);
    if (v->flags & voice_stereo) node_link(&v->right);
}

static void voice_unlink(mixer_sample *v) {
    node_unlink(&v->left);
    if (v->flags & voice_stereo) node_unlink(&v->right);
}

// Splits the volume into levels 0 to 31 per channel. At full volume, pan 0 gives 32767 * 32767 >>
// 26 = 15 on both sides; pan -0x8000 gives 31 left and 0 right. A listed voice is relinked around
// the change, since its lists follow from its levels.
static void voice_set_levels(mixer_sample *v) {
    bool listed = v->flags & voice_in_lists;
    if (listed) voice_unlink(v);
    uint32_t volume = (uint32_t)v->volume;
    v->left.level = (uint8_t)(((uint32_t)(0x7fff - v->pan) * volume) >> 26);
    v->right.level = (uint8_t)(((uint32_t)(v->pan + 0x8000) * volume) >> 26);
    if (listed) voice_link(v);
}

// Stores the data converted to the output rate: 11025 samples at rate 11025 become 22050 for an
// output of 22050. Rate 0 keeps the bytes as they are, and null data makes silence. Null comes
// back for bad arguments, an unusable converted length or lack of memory.
mixer_sample *mixer_sample_create(const mix_request *request, int length, const void *data, int rate) {
    if (!request || request->rate <= 0 || length <= 0 || rate < 0) return nullptr;
    uint64_t m = (uint64_t)length;
    if (rate) m = (uint64_t)length * (uint32_t)request->rate / (uint32_t)rate;
    if (m == 0 || m > 0x7fffffff) return nullptr;
    if (!tables_built) build_tables();

    mixer_data *block = (mixer_data *)malloc(sizeof(mixer_data) + m + 3);
    mixer_sample *v = (mixer_sample *)calloc(1, sizeof(mixer_sample));
    if (!block || !v) {
        free(block);
        free(v);
        return nullptr;
    }
    const uint8_t *in = (const uint8_t *)data;
    uint8_t *out = block->bytes;
    if (!in) {
        memset(out, 0x80, m);
    } else if (!rate) {
        memcpy(out, in, m);
    } else {
        // Resamples by repeating or skipping input without a division per sample: p moves by the
        // whole step and err collects the remainder. 3 samples stretched to 6 read 0, 0, 1, 1, 2,
        // 2.
        uint64_t step = (uint64_t)length / m, r = (uint64_t)length % m, p = 0, err = 0;
        for (uint64_t i = 0; i < m; i++) {
            out[i] = in[p];
            p += step;
            err += r;
            if (err >= m) {
                err -= m;
                p++;
            }
        }
    }
    for (int i = 0; i < 3; i++) out[m + i] = out[(uint64_t)i % m];
    block->refs = 1;
    block->length = (uint32_t)m;

    v->data = block;
    v->left.owner = v->right.owner = v;
    v->base_rate = (uint32_t)request->rate;
    v->flags = request->stereo ? voice_stereo : 0;
    mixer_sample_set_rate(v, request->rate);
    mixer_sample_set_volume(v, 0x7fff);
    mixer_sample_set_pan(v, 0);
    mixer_sample_set_loop(v, 0);
    return v;
}

mixer_sample *mixer_sample_clone(mixer_sample *voice) {
    if (!voice) return nullptr;
    mixer_sample *v = (mixer_sample *)malloc(sizeof(mixer_sample));
    if (!v) return nullptr;
    *v = *voice;
    v->flags &= (uint8_t) ~(voice_in_lists | voice_restart | voice_stop | voice_ended);
    // The copied owner and links belong to the original; keeping them would mix or unlink the
    // wrong voice.
    for (mixer_node *n : {&v->left, &v->right}) {
        n->owner = v;
        n->next = n->back = nullptr;
        n->current = 0;
    }
    v->data->refs++;
    return v;
}

void mixer_sample_free(mixer_sample *voice) {
    if (!voice) return;
    if (voice->flags & voice_in_lists) voice_unlink(voice);
    if (--voice->data->refs == 0) free(voice->data);
    free(voice);
}

// The position is reset in mixer_voice_mix, after the half-wave under way, not here. Clearing
// voice_stop takes back a stop that no block has handled yet.
int mixer_sample_play(mixer_sample *v) {
    v->flags |= voice_restart;
    v->flags &= (uint8_t) ~(voice_stop | voice_ended);
    if (!(v->flags & voice_in_lists)) {
        v->flags |= voice_in_lists;
        voice_link(v);
    }
    return 1;
}

// Only a request: a listed voice still counts as playing until the next mixer_mix takes it out.
int mixer_sample_stop(mixer_sample *v) {
    v->flags |= voice_stop;
    return 1;
}

int mixer_sample_set_rate(mixer_sample *v, int rate) {
    v->rate = rate > 0 ? (uint32_t)rate : 0;
    return 1;
}

int mixer_sample_set_volume(mixer_sample *v, int volume) {
    v->volume = volume < 0 ? 0 : volume > 0x7fff ? 0x7fff : volume;
    voice_set_levels(v);
    return 1;
}

int mixer_sample_set_pan(mixer_sample *v, int pan) {
    if (!(v->flags & voice_stereo)) pan = -0x8000;
    v->pan = pan < -0x8000 ? -0x8000 : pan > 0x7fff ? 0x7fff : pan;
    voice_set_levels(v);
    return 1;
}

int mixer_sample_set_loop(mixer_sample *v, int flag) {
    v->flags = (uint8_t)((v->flags & ~voice_loop) | (flag & 1));
    return 1;
}

int mixer_sample_get_position(mixer_sample *v) {
    if ((v->flags & voice_in_lists) && !(v->flags & voice_restart)) return (int)v->left.pos;
    return 0;
}

// Treats the data as a ring, so position may be negative or past the end. Longer input keeps only
// its tail: 10 bytes at position 0 into 4 become the last 4 at position 6, so two go to offset 2
// and two to offset 0. Clones share the change.
int mixer_sample_write(mixer_sample *v, int length, const void *data, int position) {
    if (!data || length <= 0) return 1;
    const uint8_t *src = (const uint8_t *)data;
    int64_t c = v->data->length, a = length, pos = position;
    if (a > c) {
        src += a - c;
        pos += a - c;
        a = c;
    }
    int64_t start = ((pos % c) + c) % c;
    int64_t first = a < c - start ? a : c - start;
    uint8_t *bytes = v->data->bytes;
    memcpy(bytes + start, src, (size_t)first);
    memcpy(bytes, src + first, (size_t)(a - first));
    return 1;
}

// Mixes one node for n frames into acc.
static void mixer_voice_mix(mixer_node *node, int32_t *acc, bool audible, int n) {
    mixer_sample *v = node->owner;
    const uint8_t *bytes = v->data->bytes;
    const uint32_t len = v->data->length;
    const uint32_t base = v->base_rate, rate = v->rate;
    const uint32_t istep = rate / base;
    // The step's fraction in units of 2^-32. Dividing 2^31 and doubling last keeps it within 32
    // bits: base 22050 and rate 33075 give istep 1 and fstep 2147471550, just under a half.
    const uint32_t fstep = (rate % base) * (0x80000000u / base) * 2;
    const bool loop = v->flags & voice_loop;

    int target = (!audible || (v->flags & voice_stop)) ? 0 : node->level;
    int current = node->current;
    int done = 0;
    bool ended = false;  // this node reached the end of non-looping data

    // A voice at rate 0 holds its place and adds nothing.
    if (rate != 0 && current != 0 && (target != current || (v->flags & voice_restart))) {
        // Finish the current half-wave at the old level.
        const int8_t *table = level_tables[current];
        // The top bit tells the half-wave, as silence is 0x80. Changing level where it flips
        // avoids a jump in the middle of a wave.
        const uint8_t start_bit = bytes[node->pos] & 0x80;
        while (done < n) {
            uint8_t b = bytes[node->pos];
            if ((b & 0x80) != start_bit) break;
            acc[done++] += table[b];
            uint32_t f = node->frac + fstep;
            // A sum below fstep means the 32-bit fraction wrapped, which carries one whole sample.
            uint64_t pos = (uint64_t)node->pos + istep + (f < fstep);
            node->frac = f;
            if (pos >= len) {
                node->pos = 0;
                node->frac = 0;
                if (!loop) {
                    v->flags |= voice_ended;
                    ended = true;
                }
                break;
            }
            node->pos = (uint32_t)pos;
        }
    }
    // Set even when the old half-wave filled the whole block, so a new level waits one block at
    // most.
    node->current = (uint8_t)target;
    if (v->flags & voice_restart) {
        node->pos = 0;
        node->frac = 0;
    }
    if ((v->flags & voice_stop) || ended || done >= n) return;

    int remaining = n - done;
    acc += done;
    if (target == 0) {
        // A silent voice still moves on, to be in place when it is audible again: 441 frames at
        // rate 33075 and base 22050 advance it by 661 samples.
        uint64_t pos = node->pos + (uint64_t)remaining * rate / base;
        node->frac = 0;
        if (pos >= len) {
            if (loop) {
                pos %= len;
            } else {
                v->flags |= voice_ended;
                pos = 0;
            }
        }
        node->pos = (uint32_t)pos;
        return;
    }
    if (rate == 0) return;

    const int8_t *table = level_tables[target];
    if (rate == base) {
        uint32_t pos = node->pos;
        while (remaining > 0) {
            uint32_t k = len - pos;
            if ((uint32_t)remaining < k) k = (uint32_t)remaining;
            const uint8_t *src = bytes + pos;
            for (uint32_t i = 0; i < k; i++) acc[i] += table[src[i]];
            acc += k;
            remaining -= (int)k;
            pos += k;
            if (pos >= len) {
                pos = 0;
                if (!loop) {
                    v->flags |= voice_ended;
                    node->frac = 0;
                    break;
                }
            }
        }
        node->pos = pos;
        return;
    }

    // General step: positions in 32.32 fixed point; a run ends where the
    // pointer passes the last byte, and a loop carries the overshoot over.
    const uint64_t end = (uint64_t)len << 32;
    const uint64_t step = ((uint64_t)istep << 32) | fstep;
    uint64_t p = ((uint64_t)node->pos << 32) | node->frac;
    for (;;) {
        // Tested before the frame count, so the stored position lies inside the data even when the
        // block stops exactly at the end.
        if (p >= end) {
            if (!loop) {
                v->flags |= voice_ended;
                p = 0;
                break;
            }
            p %= end;
        }
        if (remaining == 0) break;
        // Frames until p reaches the end, rounded up. With 10 samples, p at 8 and a step of 1.5, k
        // is 2 (8 and 9.5); p is then 11, and a loop goes on at 1.
        uint64_t k = (end - p + step - 1) / step;
        if (k > (uint64_t)remaining) k = (uint64_t)remaining;
        for (uint64_t i = 0; i < k; i++) {
            acc[i] += table[bytes[p >> 32]];
            p += step;
        }
        acc += k;
        remaining -= (int)k;
    }
    node->pos = (uint32_t)(p >> 32);
    node->frac = (uint32_t)p;
}

void mixer_mix(mix_request *request) {
    const int n = request->frames;
    const bool stereo = request->stereo;
    if (n <= 0) return;
    memset(request->left, 0, sizeof(int32_t) * (size_t)n);
    if (stereo) memset(request->right, 0, sizeof(int32_t) * (size_t)n);

    if (tables_built) {
        int budget = request->budget;
        // Loudest level first, so a short budget drops the quietest nodes. Each node costs one, so
        // a stereo voice can take two. Nodes past the budget or at level 0 are still passed on, to
        // keep their positions moving.
        for (int L = 31; L >= 0; L--) {
            mixer_node *a = left_lists[L], *b = stereo ? right_lists[L] : nullptr;
            while (a || b) {
                if (a) {
                    mixer_node *next = a->next;
                    bool audible = budget > 0 && L > 0;
                    if (audible) budget--;
                    mixer_voice_mix(a, request->left, audible, n);
                    a = next;
                }
                if (b) {
                    mixer_node *next = b->next;
                    bool audible = budget > 0 && L > 0;
                    if (audible) budget--;
                    mixer_voice_mix(b, request->right, audible, n);
                    b = next;
                }
            }
        }
        // A listed voice has its left node in these lists, so this pass meets it once. It must
        // follow the mixing of both channels, which still need the restart and stop flags.
        for (int L = 0; L < 32; L++) {
            for (mixer_node *a = left_lists[L]; a;) {
                mixer_node *next = a->next;
                mixer_sample *v = a->owner;
                v->flags &= (uint8_t)~voice_restart;
                // After a restart the channels can differ, as each first finishes its own
                // half-wave; the left position then counts for both.
                v->right.pos = v->left.pos;
                v->right.frac = v->left.frac;
                if (v->flags & (voice_stop | voice_ended)) {
                    v->flags &= (uint8_t) ~(voice_stop | voice_ended | voice_in_lists);
                    voice_unlink(v);
                }
                a = next;
            }
        }
    }

    const int channels = stereo ? 2 : 1;
    if (request->output_16bit) {
        int16_t *out = (int16_t *)request->output;
        for (int i = 0; i < n; i++)
            for (int c = 0; c < channels; c++) {
                int32_t x = (c ? request->right : request->left)[i];
                // The clip keeps the 16-bit result within -32512..32512: a sum of 200 gives 127 *
                // 256 = 32512.
                x = x < -127 ? -127 : x > 127 ? 127 : x;
                out[i * channels + c] = (int16_t)(x * 256);
            }
    } else {
        uint8_t *out = (uint8_t *)request->output;
        for (int i = 0; i < n; i++)
            for (int c = 0; c < channels; c++) {
                int32_t x = (c ? request->right : request->left)[i];
                x = x < -128 ? -128 : x > 127 ? 127 : x;
                // Flipping the top bit centres the value on 128 again: -128 gives 0, 0 gives 128
                // and 127 gives 255.
                out[i * channels + c] = (uint8_t)(x ^ 0x80);
            }
    }
}

int mixer_level_value(int level, int byte) {
    if (level <= 0 || level > 31 || byte < 0 || byte > 255) return 0;
    if (!tables_built) build_tables();
    return level_tables[level][byte];
}

// These follow from volume and pan; the last block may have used 0 instead, when the budget was
// spent.
void mixer_sample_levels(const mixer_sample *voice, int *left, int *right) {
    *left = voice->left.level;
    *right = voice->right.level;
}

int mixer_sample_length(const mixer_sample *voice) { return (int)voice->data->length; }

int mixer_sample_is_playing(const mixer_sample *voice) { return (voice->flags & voice_in_lists) ? 1 : 0; }

// Points into the block shared with clones, valid until the last voice using it is freed.
const uint8_t *mixer_sample_bytes(const mixer_sample *voice) { return voice->data->bytes; }
