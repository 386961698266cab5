// The input event queue of a window, key names (the keyboard layout's, a
// fixed table and "0x%x"), controller button names, aliases and interning,
// and the SDL scan code translation to set-1 codes.
#include "platform/input.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/devices.h"
#include "platform/log.h"
#include "platform/window.h"

// ---- The queue ----

namespace {

// Strictly later: equal stamps give false, which lets event_queue_push keep events of the same
// time in order of arrival.
bool stamp_later(int32_t s1, int32_t us1, int32_t s2, int32_t us2) { return s1 > s2 || (s1 == s2 && us1 > us2); }

}  // namespace

// Keeps the ring sorted by stamp, oldest at the head, by insertion from the tail. With 10, 20 and
// 30 queued, a new 20 moves the 30 back one slot and settles behind the old 20. A full queue drops
// the new event. Bit 31 of the stored code marks a release, so codes have 31 bits.
void event_queue_push(input_event_queue *queue, int code, int pressed, int seconds, int microseconds) {
    if (queue->count >= INPUT_QUEUE_SIZE) return;
    int at = (queue->head + queue->count) % INPUT_QUEUE_SIZE;
    uint32_t stored = (uint32_t)code & 0x7fffffffu;
    if (!pressed) stored |= 0x80000000u;
    queue->count++;
    // Move it towards the head past every event stamped later than itself.
    while (at != queue->head) {
        // Adding the size before subtracting 1 keeps the remainder from going negative: slot 0 is
        // preceded by the last slot.
        int before = (at + INPUT_QUEUE_SIZE - 1) % INPUT_QUEUE_SIZE;
        if (!stamp_later(queue->seconds[before], queue->microseconds[before], seconds, microseconds)) break;
        queue->code[at] = queue->code[before];
        queue->seconds[at] = queue->seconds[before];
        queue->microseconds[at] = queue->microseconds[before];
        at = before;
    }
    queue->code[at] = stored;
    queue->seconds[at] = seconds;
    queue->microseconds[at] = microseconds;
}

// Takes the oldest event and splits the stored code into code and pressed state. Output pointers
// may be null, and nothing is written when it returns 0.
int event_queue_pop(input_event_queue *queue, int *code, int *pressed, int *seconds, int *microseconds, int limited,
                    int limit_seconds, int limit_microseconds) {
    if (queue->count <= 0) return 0;
    int h = queue->head;
    // The head has the earliest stamp, so if it is past the limit, the rest are too. An event
    // stamped exactly at the limit is still delivered.
    if (limited && stamp_later(queue->seconds[h], queue->microseconds[h], limit_seconds, limit_microseconds)) return 0;
    uint32_t stored = queue->code[h];
    if (code) *code = (int)(stored & 0x7fffffffu);
    if (pressed) *pressed = (stored & 0x80000000u) ? 0 : 1;
    if (seconds) *seconds = queue->seconds[h];
    if (microseconds) *microseconds = queue->microseconds[h];
    queue->head = (h + 1) % INPUT_QUEUE_SIZE;
    queue->count--;
    return 1;
}

// The producers' way into the queue, under the same lock that locked_pop takes. Without a window
// or a lock the event is dropped.
void input_event_push(dorl_window *window, int code, int pressed, int seconds, int microseconds) {
    if (!window || !window->event_lock) return;
    std::lock_guard<std::mutex> hold(*window->event_lock);
    event_queue_push(&window->events, code, pressed, seconds, microseconds);
}

namespace {

int locked_pop(dorl_window *window, int *code, int *pressed, int *s, int *us, int limited, int ls, int lus) {
    std::lock_guard<std::mutex> hold(*window->event_lock);
    return event_queue_pop(&window->events, code, pressed, s, us, limited, ls, lus);
}

// Window messages are handled first; devices are polled only if the queue then has nothing to
// give, and the queue is tried once more. The lock is held just for each pop, because polling a
// controller calls input_event_push, which locks the same non-recursive mutex and would otherwise
// deadlock.
int next_event(dorl_window *window, int *code, int *pressed, int *s, int *us, int limited, int ls, int lus) {
    if (!window || !window->event_lock) return 0;
    window_poll_messages(window);
    if (locked_pop(window, code, pressed, s, us, limited, ls, lus)) return 1;
    input_devices_poll(window->devices);
    return locked_pop(window, code, pressed, s, us, limited, ls, lus);
}

}  // namespace

int input_next_event_before(dorl_window *window, int *code, int *pressed, int seconds, int microseconds) {
    return next_event(window, code, pressed, nullptr, nullptr, 1, seconds, microseconds);
}

int input_next_event_timed(dorl_window *window, int *code, int *pressed, int *seconds, int *microseconds) {
    return next_event(window, code, pressed, seconds, microseconds, 0, 0, 0);
}

// The first 0 switches the limit off, so the two after it are never looked at.
int input_next_event(dorl_window *window, int *code, int *pressed) {
    return next_event(window, code, pressed, nullptr, nullptr, 0, 0, 0);
}

// The same search as the pointer form, but it fills a struct that records releases instead of
// presses. When nothing is due the struct keeps its old contents.
int input_next_event_before(dorl_window *window, input_event *event, int seconds, int microseconds) {
    int pressed = 0;
    if (!next_event(window, &event->code, &pressed, &event->seconds, &event->microseconds, 1, seconds, microseconds))
        return 0;
    event->released = !pressed;
    return 1;
}

int input_next_event(dorl_window *window, input_event *event) {
    int pressed = 0;
    if (!next_event(window, &event->code, &pressed, &event->seconds, &event->microseconds, 0, 0, 0)) return 0;
    event->released = !pressed;
    return 1;
}

// ---- Names ----

namespace {

struct key_row {
    int scan;
    const char *name;
};

// Set-1 make codes on a US keyboard, 0x100 added for extended keys.
const key_row key_table[] = {
    {0x01, "Esc"},        {0x0b, "0"},           {0x02, "1"},         {0x03, "2"},
    {0x04, "3"},          {0x05, "4"},           {0x06, "5"},         {0x07, "6"},
    {0x08, "7"},          {0x09, "8"},           {0x0a, "9"},         {0x1e, "A"},
    {0x30, "B"},          {0x2e, "C"},           {0x20, "D"},         {0x12, "E"},
    {0x21, "F"},          {0x22, "G"},           {0x23, "H"},         {0x17, "I"},
    {0x24, "J"},          {0x25, "K"},           {0x26, "L"},         {0x32, "M"},
    {0x31, "N"},          {0x18, "O"},           {0x19, "P"},         {0x10, "Q"},
    {0x13, "R"},          {0x1f, "S"},           {0x14, "T"},         {0x16, "U"},
    {0x2f, "V"},          {0x11, "W"},           {0x2d, "X"},         {0x15, "Y"},
    {0x2c, "Z"},          {0x0c, "-"},           {0x0d, "="},         {0x1a, "["},
    {0x1b, "]"},          {0x27, ";"},           {0x28, "'"},         {0x29, "`"},
    {0x2b, "\\"},         {0x33, ","},           {0x34, "."},         {0x35, "/"},
    {0x0e, "Backspace"},  {0x0f, "Tab"},         {0x1c, "Enter"},     {0x1d, "Left Ctrl"},
    {0x2a, "Left Shift"}, {0x36, "Right Shift"}, {0x39, "Space"},     {0x39, " "},
    {0x3a, "Caps Lock"},  {0x11d, "Right Ctrl"}, {0x152, "Insert"},   {0x153, "Delete"},
    {0x147, "Home"},      {0x14f, "End"},        {0x149, "Page Up"},  {0x151, "Page Down"},
    {0x148, "Up"},        {0x150, "Down"},       {0x14b, "Left"},     {0x14d, "Right"},
    {0x3b, "F1"},         {0x3c, "F2"},          {0x3d, "F3"},        {0x3e, "F4"},
    {0x3f, "F5"},         {0x40, "F6"},          {0x41, "F7"},        {0x42, "F8"},
    {0x43, "F9"},         {0x44, "F10"},         {0x57, "F11"},       {0x58, "F12"},
    {0x45, "Pause"},      {0x145, "Num Lock"},   {0x135, "Keypad /"}, {0x37, "Keypad *"},
    {0x4a, "Keypad -"},   {0x47, "Keypad 7"},    {0x48, "Keypad 8"},  {0x49, "Keypad 9"},
    {0x4e, "Keypad +"},   {0x4b, "Keypad 4"},    {0x4c, "Keypad 5"},  {0x4d, "Keypad 6"},
    {0x4f, "Keypad 1"},   {0x50, "Keypad 2"},    {0x51, "Keypad 3"},  {0x11c, "Keypad Enter"},
    {0x52, "Keypad 0"},   {0x53, "Keypad ."},
};
// Catches a row lost or added by accident; change the number together with the table.
static_assert(sizeof key_table / sizeof key_table[0] == 98);

struct fixed_name {
    int code;
    const char *name;
};
const fixed_name fixed_names[] = {
    {INPUT_CLOSE, "Close"},
    {INPUT_MOUSE_LEFT, "Mouse Left"},
    {INPUT_MOUSE_MIDDLE, "Mouse Middle"},
    {INPUT_MOUSE_RIGHT, "Mouse Right"},
};

// Names the keyboard layout gives per scan code; empty where there is none.
const char *layout_names[512];
// Set only once the video system is up. Until then build_layout_names runs again on each call;
// afterwards the names stay as they were first built.
bool layout_built;

void build_layout_names() {
    if (layout_built) return;
    for (auto &n : layout_names) n = "";
    // Without the video system there is no keyboard layout to ask yet: the
    // fixed table and "0x%x" name the keys until there is one.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    layout_built = true;
    for (int sc = 1; sc < SDL_NUM_SCANCODES; sc++) {
        int code = input_key_code_from_sdl_scancode(sc);
        if (!code) continue;
        int scan = code - INPUT_KEY_BASE;
        // Several SDL scan codes can share one set-1 code: the backslash key and the non-US hash
        // key both give 0x2b. The first that yields a name keeps the slot.
        if (layout_names[scan][0]) continue;
        const char *name = SDL_GetKeyName(SDL_GetKeyFromScancode((SDL_Scancode)sc));
        if (!name || !name[0]) continue;
        // A name the layout gives to two keys names only the first, so that
        // every name leads back to its key.
        bool taken = false;
        for (int i = 0; i < 512 && !taken; i++) taken = layout_names[i][0] && strcmp(layout_names[i], name) == 0;
        if (taken) continue;
        // SDL_GetKeyName may reuse its buffer on the next call, so a lasting copy is kept. Without
        // memory the slot stays empty and the fixed table names the key.
        const char *stored = input_name_intern(name);
        if (stored) layout_names[scan] = stored;
    }
}

// Each entry owns heap copies of both strings, so callers of input_alias_add may pass temporary
// text.
struct alias_entry {
    alias_entry *next;
    char *alias;
    char *target;
};
alias_entry *aliases;

// The text continues past the struct's end: one allocation holds the link and the whole string.
struct interned {
    interned *next;
    char text[1];
};
// Kept in strcmp order, which lets a search stop early and shows where a new entry belongs.
interned *interned_list;

// Folds ASCII capitals to small letters, and white space and the underscore to a blank. Characters
// are matched one for one, so two blanks do not equal one.
int loose_char(int c) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '_') return ' ';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    return c;
}

// Looks a key name up with a comparison (exact, then loose).
int key_lookup(const char *name, bool loose, int *code) {
    // Both passes search in the same order: fixed names, layout names, then the US table. The
    // layout must come before the table: where it calls key 0x10 "A", that name has to lead to
    // 0x10 and not to the table's 0x1e.
    auto equal = [&](const char *a) { return loose ? name_compare_loose(a, name) == 0 : strcmp(a, name) == 0; };
    for (auto &f : fixed_names)
        if (equal(f.name)) {
            *code = f.code;
            return 1;
        }
    for (int i = 0; i < 512; i++)
        if (layout_names[i][0] && equal(layout_names[i])) {
            *code = INPUT_KEY_BASE + i;
            return 1;
        }
    for (auto &row : key_table)
        if (equal(row.name)) {
            *code = INPUT_KEY_BASE + row.scan;
            return 1;
        }
    return 0;
}

input_device *find_device(dorl_window *window, const char *name) {
    if (!window) return nullptr;
    for (input_device *d = window->devices; d; d = d->next)
        if (strcmp(d->name, name) == 0) return d;
    return nullptr;
}

}  // namespace

// "mouse_left" equals "Mouse Left". Strings of different length differ at the shorter one's
// terminator, so neither is read past its end. Reading the bytes as unsigned gives characters
// above 0x7f a positive value.
int name_compare_loose(const char *a, const char *b) {
    for (;; a++, b++) {
        int ca = loose_char((unsigned char)*a), cb = loose_char((unsigned char)*b);
        if (ca != cb) return ca - cb;
        if (!ca) return 0;
    }
}

// Returns one lasting address per distinct text, so interned names can be compared by pointer and
// handed out without an owner. Null means there was no memory for a new entry.
const char *input_name_intern(const char *text) {
    interned **at = &interned_list;
    while (*at) {
        int c = strcmp((*at)->text, text);
        if (c == 0) return (*at)->text;
        // The first greater text marks the insertion point: at refers to the link that must lead
        // to the new entry, be it the list head or a next field.
        if (c > 0) break;
        at = &(*at)->next;
    }
    size_t n = strlen(text);
    // The struct already counts one character, so adding the length n leaves room for the
    // terminator.
    auto *entry = static_cast<interned *>(malloc(sizeof(interned) + n));
    if (!entry) return nullptr;
    memcpy(entry->text, text, n + 1);
    entry->next = *at;
    *at = entry;
    return entry->text;
}

// The first definition of an alias stays in force and a second returns 0. Names in the list are
// therefore unique, and adding at the head cannot change what a lookup finds.
int input_alias_add(const char *alias, const char *target) {
    for (alias_entry *a = aliases; a; a = a->next)
        if (strcmp(a->alias, alias) == 0) {
            log_printf("Second alias for '%s' ('%s') ignored\n", alias, target);
            return 0;
        }
    auto *entry = static_cast<alias_entry *>(malloc(sizeof(alias_entry)));
    char *a = strdup(alias), *t = strdup(target);
    // The three allocations are checked together; free accepts those that are null.
    if (!entry || !a || !t) {
        free(entry);
        free(a);
        free(t);
        log_printf("Can't alias %s to %s -- out of memory\n", alias, target);
        return 0;
    }
    entry->alias = a;
    entry->target = t;
    entry->next = aliases;
    aliases = entry;
    return 1;
}

// Follows one step only: a target that is itself an alias is not resolved further. A name without
// an alias comes back as the same pointer.
const char *input_alias_lookup(const char *name) {
    for (alias_entry *a = aliases; a; a = a->next)
        if (strcmp(a->alias, name) == 0) return a->target;
    return name;
}

int input_key_from_name(int *code, const char *name) {
    if (!name) return 0;
    build_layout_names();
    int c = 0;
    // The exact pass goes through all names before the loose one starts, so an exact match in the
    // last table beats a loose match in the first.
    if (key_lookup(name, false, &c) || key_lookup(name, true, &c)) {
        *code = c;
        return 1;
    }
    unsigned value = 0;
    char tail = 0;
    // The extra %c detects trailing text: "0x1e" converts one item and passes, while "0x1eg"
    // converts two and fails. Values above 0x1ff lie outside the key range.
    if (sscanf(name, "0x%x%c", &value, &tail) == 1 && value <= 0x1ff) {
        *code = INPUT_KEY_BASE + (int)value;
        return 1;
    }
    return 0;
}

// Tries the alias, then key names, then the two controller button forms. The code is written only
// on success, so a caller's default survives an unknown name.
int input_code_from_name(dorl_window *window, int *code, const char *name) {
    if (!name) return 0;
    name = input_alias_lookup(name);
    if (input_key_from_name(code, name)) return 1;
    char device_name[64];
    int index = -1;
    int n = 0;
    // As with axis names, n above 0 proves that the closing bracket was reached, and name[n] that
    // nothing follows.
    bool parsed = (sscanf(name, "%63[^.].key[%d]%n", device_name, &index, &n) == 2 && n > 0 && name[n] == 0) ||
                  (sscanf(name, "%63s button %d%n", device_name, &index, &n) == 2 && n > 0 && name[n] == 0);
    if (!parsed || index < 0 || index > 255) return 0;
    input_device *device = find_device(window, device_name);
    if (!device || index >= device->button_count) return 0;
    // input_devices_poll skips devices not marked as polled, so resolving a button name is what
    // starts regular button events from its controller. Otherwise its buttons are looked at only
    // when one of its axes is read.
    device->polled = device->open_buttons ? device->open_buttons(device) : 0;
    *code = device->id + index;
    return 1;
}

// The reverse of input_code_from_name. The layout's name for a key goes before the table's, and a
// key with neither gets a "0x%x" text that input_key_from_name reads back. Null means that the
// code belongs to no known key or device, or that memory ran out.
const char *input_name_from_code(dorl_window *window, int code) {
    build_layout_names();
    for (auto &f : fixed_names)
        if (f.code == code) return f.name;
    if (code >= INPUT_KEY_BASE && code <= INPUT_KEY_BASE + 0x1ff) {
        int scan = code - INPUT_KEY_BASE;
        if (layout_names[scan][0]) return layout_names[scan];
        // The first row for a scan code gives the name: 0x39 is reported as "Space", though " " is
        // also accepted as input.
        for (auto &row : key_table)
            if (row.scan == scan) return row.name;
        char text[16];
        snprintf(text, sizeof text, "0x%x", scan);
        // The text is built in a local buffer, so the interned copy is what may leave the
        // function.
        return input_name_intern(text);
    }
    if (window) {
        // A device id fills only the upper half of a code: "Joystick1" normally gets 0x37cb0000,
        // so 0x37cb0002 reads "Joystick1 button 2", one of the forms input_code_from_name parses.
        for (input_device *d = window->devices; d; d = d->next)
            if ((unsigned)d->id == ((unsigned)code & 0xffff0000u)) {
                std::string text(d->name, strnlen(d->name, 1000));
                text += " button " + std::to_string(code & 0xff);
                return input_name_intern(text.c_str());
            }
    }
    return nullptr;
}

// ---- SDL scan codes ----

int input_key_code_from_sdl_scancode(int sc) {
    // Built on first use and indexed by SDL scan code. Static storage starts at zero, and zero
    // stands for a key without a set-1 code.
    static int table[SDL_NUM_SCANCODES];
    static bool built;
    if (!built) {
        built = true;
        const char *letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
        const int letter_codes[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1e, 0x1f, 0x20,
                                    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2c, 0x2d, 0x2e, 0x2f, 0x30, 0x31, 0x32};
        // The letters run in keyboard order and match letter_codes one for one, while SDL numbers
        // its letters alphabetically. Q is thus 16 places after SDL_SCANCODE_A and gets 0x10.
        for (int i = 0; letters[i]; i++) table[SDL_SCANCODE_A + (letters[i] - 'A')] = letter_codes[i];
        for (int i = 0; i < 9; i++) table[SDL_SCANCODE_1 + i] = 0x02 + i;
        table[SDL_SCANCODE_0] = 0x0b;
        const int pairs[][2] = {
            {SDL_SCANCODE_RETURN, 0x1c},        {SDL_SCANCODE_ESCAPE, 0x01},      {SDL_SCANCODE_BACKSPACE, 0x0e},
            {SDL_SCANCODE_TAB, 0x0f},           {SDL_SCANCODE_SPACE, 0x39},       {SDL_SCANCODE_MINUS, 0x0c},
            {SDL_SCANCODE_EQUALS, 0x0d},        {SDL_SCANCODE_LEFTBRACKET, 0x1a}, {SDL_SCANCODE_RIGHTBRACKET, 0x1b},
            {SDL_SCANCODE_BACKSLASH, 0x2b},     {SDL_SCANCODE_NONUSHASH, 0x2b},   {SDL_SCANCODE_SEMICOLON, 0x27},
            {SDL_SCANCODE_APOSTROPHE, 0x28},    {SDL_SCANCODE_GRAVE, 0x29},       {SDL_SCANCODE_COMMA, 0x33},
            {SDL_SCANCODE_PERIOD, 0x34},        {SDL_SCANCODE_SLASH, 0x35},       {SDL_SCANCODE_CAPSLOCK, 0x3a},
            {SDL_SCANCODE_F11, 0x57},           {SDL_SCANCODE_F12, 0x58},         {SDL_SCANCODE_PRINTSCREEN, 0x137},
            {SDL_SCANCODE_SCROLLLOCK, 0x46},    {SDL_SCANCODE_PAUSE, 0x45},       {SDL_SCANCODE_INSERT, 0x152},
            {SDL_SCANCODE_HOME, 0x147},         {SDL_SCANCODE_PAGEUP, 0x149},     {SDL_SCANCODE_DELETE, 0x153},
            {SDL_SCANCODE_END, 0x14f},          {SDL_SCANCODE_PAGEDOWN, 0x151},   {SDL_SCANCODE_RIGHT, 0x14d},
            {SDL_SCANCODE_LEFT, 0x14b},         {SDL_SCANCODE_DOWN, 0x150},       {SDL_SCANCODE_UP, 0x148},
            {SDL_SCANCODE_NUMLOCKCLEAR, 0x145}, {SDL_SCANCODE_KP_DIVIDE, 0x135},  {SDL_SCANCODE_KP_MULTIPLY, 0x37},
            {SDL_SCANCODE_KP_MINUS, 0x4a},      {SDL_SCANCODE_KP_PLUS, 0x4e},     {SDL_SCANCODE_KP_ENTER, 0x11c},
            {SDL_SCANCODE_KP_1, 0x4f},          {SDL_SCANCODE_KP_2, 0x50},        {SDL_SCANCODE_KP_3, 0x51},
            {SDL_SCANCODE_KP_4, 0x4b},          {SDL_SCANCODE_KP_5, 0x4c},        {SDL_SCANCODE_KP_6, 0x4d},
            {SDL_SCANCODE_KP_7, 0x47},          {SDL_SCANCODE_KP_8, 0x48},        {SDL_SCANCODE_KP_9, 0x49},
            {SDL_SCANCODE_KP_0, 0x52},          {SDL_SCANCODE_KP_PERIOD, 0x53},   {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
            {SDL_SCANCODE_APPLICATION, 0x15d},  {SDL_SCANCODE_LCTRL, 0x1d},       {SDL_SCANCODE_LSHIFT, 0x2a},
            {SDL_SCANCODE_LALT, 0x38},          {SDL_SCANCODE_LGUI, 0x15b},       {SDL_SCANCODE_RCTRL, 0x11d},
            {SDL_SCANCODE_RSHIFT, 0x36},        {SDL_SCANCODE_RALT, 0x138},       {SDL_SCANCODE_RGUI, 0x15c},
        };
        for (auto &p : pairs) table[p[0]] = p[1];
        // F1 to F10 are consecutive, 0x3b to 0x44. F11 and F12 are not next to them, at 0x57 and
        // 0x58, and so stand in the pairs above.
        for (int i = 0; i < 10; i++) table[SDL_SCANCODE_F1 + i] = 0x3b + i;
    }
    // The range is tested before the table is read, so any int may be passed; 0 means no key.
    if (sc <= 0 || sc >= SDL_NUM_SCANCODES || !table[sc]) return 0;
    return INPUT_KEY_BASE + table[sc];
}
