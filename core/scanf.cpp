// The scanf-style reader every text parser uses, one character at a time
// over a data_stream, keeping the character that ended a conversion pushed back.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "core/stream.h"

// Reads numbers, words and character sets from a data_stream under the control of a scanf-style
// format. stream_scanf walks the format, skips white space where a conversion calls for it, and
// hands numbers to stream_scan_int and stream_scan_float, which do not skip white space
// themselves. Characters are peeked at first and taken only once they fit, so the one that ends a
// token is still there for the next call. The number readers return 1 for a value, 0 for text that
// does not fit and -1 at the end of the input; stream_scanf turns these into a count of assigned
// values.
enum { SCAN_NO_WIDTH = 1000000 };

static inline int is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Letters go on past f up to 35, and anything else gives 99. The caller compares the result with
// its base, so one test rejects both a digit too large for the base and a character that is no
// digit.
static inline int digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Skips white space; the next character (-1 at the end of the input).
static inline int skip_space(data_stream *s) {
    int c;
    while ((c = stream_peekc(s)) >= 0 && is_space(c)) stream_getc(s);
    return c;
}

// Base 0 takes the base from the text, as "%i" needs. The width counts the sign and any prefix as
// well as the digits. Characters taken before a failure are not put back.
int stream_scan_int(data_stream *s, void *destination, int base, int width, int flags) {
    int limit = width > 0 ? width : SCAN_NO_WIDTH;
    int used = 0, negative = 0, digit_seen = 0;
    int c = stream_peekc(s);
    if (c < 0) return -1;
    if (c == '-' || c == '+') {
        negative = c == '-';
        stream_getc(s);
        used++;
        c = stream_peekc(s);
        if (c < 0) return -1;
    }
    if (base == 0) {
        if (c >= '1' && c <= '9') {
            base = 10;
        } else if (c == '0' && used < limit) {
            stream_getc(s);
            used++;
            // The leading zero is already a complete number, so "0" alone converts to 0.
            digit_seen = 1;
            c = stream_peekc(s);
            if (used < limit && (c == 'x' || c == 'X')) {
                stream_getc(s);
                used++;
                // After "0x" the zero was only part of the prefix, so at least one hex digit must
                // follow for a value.
                digit_seen = 0;
                base = 16;
            } else {
                base = 8;
            }
        } else {
            base = -1;  // no digit is accepted
        }
    }
    uint32_t value = 0;
    while (used < limit) {
        c = stream_peekc(s);
        if (c < 0) break;
        int d = digit_value(c);
        if (d >= base) break;
        stream_getc(s);
        used++;
        digit_seen = 1;
        // Unsigned arithmetic makes a number that is too large wrap modulo 2^32 instead of
        // overflowing a signed type: 4294967295 is stored as -1.
        value = value * (uint32_t)base + (uint32_t)d;
    }
    if (!digit_seen) return 0;
    if (negative) value = 0u - value;
    // A suppressed or null destination still consumes the number and returns 1.
    if (!(flags & SCAN_SUPPRESS) && destination) {
        if (flags & SCAN_SHORT)
            *(int16_t *)destination = (int16_t)(uint16_t)value;
        else
            *(int32_t *)destination = (int32_t)value;
    }
    return 1;
}

// Collects all digits in one mantissa and counts the decimal places in the exponent, then scales
// once at the end. "12.5" becomes 125 with exponent -1.
int stream_scan_float(data_stream *s, void *destination, int width, int flags) {
    int limit = width > 0 ? width : SCAN_NO_WIDTH;
    int used = 0, negative = 0, seen = 0, point = 0;
    int c = stream_peekc(s);
    if (c < 0) return -1;
    if (c == '-' || c == '+') {
        negative = c == '-';
        stream_getc(s);
        used++;
        if (stream_peekc(s) < 0) return -1;
    }
    long double mantissa = 0;
    int32_t exponent = 0;
    while (used < limit) {
        c = stream_peekc(s);
        if (c >= '0' && c <= '9') {
            mantissa = mantissa * 10 + (c - '0');
            if (point) exponent--;
            seen = 1;
        } else if (c == '.' && !point) {
            point = 1;
            seen = 1;
        } else {
            break;
        }
        stream_getc(s);
        used++;
    }
    if (used < limit) {
        c = stream_peekc(s);
        if (c == 'e' || c == 'E') {
            stream_getc(s);
            used++;
            int exp_negative = 0;
            c = stream_peekc(s);
            if (used < limit && (c == '-' || c == '+')) {
                exp_negative = c == '-';
                stream_getc(s);
                used++;
            }
            uint32_t e = 0;
            while (used < limit && (c = stream_peekc(s)) >= '0' && c <= '9') {
                e = e * 10u + (uint32_t)(c - '0');
                stream_getc(s);
                used++;
            }
            // The written exponent is added to the one from the decimal places: "1.25e3" has -2 +
            // 3 = 1, so 125 * 10. The unsigned detour lets an absurdly long exponent wrap without
            // signed overflow.
            exponent = (int32_t)(exp_negative ? (uint32_t)exponent - e : (uint32_t)exponent + e);
        }
    }
    if (!seen) return 0;

    // Entry i is 10 to the power 2^i, so a power of ten is the product of the entries for the set
    // bits of the exponent. For 13 = 8 + 4 + 1 these are 1e8, 1e4 and 1e1.
    static const long double powers[] = {1e1L,   1e2L,   1e4L,   1e8L,    1e16L,   1e32L,  1e64L,
                                         1e128L, 1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};
    long double value = mantissa;
    // A zero mantissa skips the scaling, because zero times an infinite power would not be a
    // number; "0e9999" stays 0.
    if (mantissa != 0 && exponent != 0) {
        uint32_t magnitude = exponent < 0 ? 0u - (uint32_t)exponent : (uint32_t)exponent;
        long double power = 1;
        // Past 10^4932 the power is infinite (and its reciprocal 0): stop there.
        while (magnitude > 4095 && power < 1e4096L) {
            power *= powers[12];
            magnitude -= 4096;
        }
        if (magnitude > 4095) magnitude = 4095;
        for (int bit = 11; bit >= 0; bit--)
            if (magnitude & (1u << bit)) power *= powers[bit];
        value = exponent > 0 ? mantissa * power : mantissa * (1 / power);
    }
    if (negative) value = -value;
    if (!(flags & SCAN_SUPPRESS) && destination) {
        // The destination is a float unless the format asked for more: "%lf" stores a double and
        // "%Lf" a long double, so the pointer must match.
        if (flags & SCAN_LONGLONG)
            *(long double *)destination = value;
        else if (flags & SCAN_LONG)
            *(double *)destination = (double)value;
        else
            *(float *)destination = (float)value;
    }
    return 1;
}

// Returns the number of values assigned. Conversions already stored keep their values when a later
// one fails.
int stream_scanf(data_stream *s, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int result = 0;
    // The starting position, from which "%n" measures.
    const uint32_t start = stream_tell(s);
    const unsigned char *p = (const unsigned char *)format;

// An input failure ends the call with the result, -1 when nothing was assigned.
#define SCAN_RETURN(value) \
    do { \
        int r_ = (value); \
        va_end(ap); \
        return r_; \
    } while (0)
#define SCAN_INPUT_FAILURE() SCAN_RETURN(result ? result : -1)

    while (*p) {
        int f = *p;
        // White space in the format matches any amount in the input, including none.
        if (is_space(f)) {
            p++;
            skip_space(s);
            continue;
        }
        if (f != '%') {
            int c = stream_peekc(s);
            // A literal character must be the very next one in the input. Otherwise the call
            // returns -1, whatever was assigned before, and the character is not consumed.
            if (c < 0 || c != f) SCAN_RETURN(-1);
            stream_getc(s);
            p++;
            continue;
        }
        p++;
        int width = 0, flags = 0;
        // Width digits and modifiers are accepted in any order. A second "l" turns long into long
        // long. For integers only "h" changes the stored size; the rest store 32 bits.
        for (;; p++) {
            if (*p >= '0' && *p <= '9')
                width = width * 10 + (*p - '0');
            else if (*p == '*')
                flags |= SCAN_SUPPRESS;
            else if (*p == 'h')
                flags |= SCAN_SHORT;
            else if (*p == 'l')
                flags |= (flags & SCAN_LONG) ? SCAN_LONGLONG : SCAN_LONG;
            else if (*p == 'L' || *p == 'q')
                flags |= SCAN_LONGLONG;
            else
                break;
        }
        int letter = *p;
        if (!letter) SCAN_RETURN(result);
        p++;
        int suppress = flags & SCAN_SUPPRESS;
        switch (letter) {
        case '%': {
            int c = stream_peekc(s);
            if (c != '%') SCAN_RETURN(-1);
            stream_getc(s);
            break;
        }
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X':
        case 'f': {
            if (skip_space(s) < 0) SCAN_INPUT_FAILURE();
            // A suppressed conversion has no argument, so none may be fetched, or the later
            // destinations would shift by one.
            void *dest = suppress ? nullptr : va_arg(ap, void *);
            int r;
            if (letter == 'f') {
                r = stream_scan_float(s, dest, width, flags);
            } else {
                int base = letter == 'd' ? 10 : letter == 'i' ? 0 : letter == 'o' ? 8 : 16;
                r = stream_scan_int(s, dest, base, width, flags);
            }
            if (r < 0) SCAN_INPUT_FAILURE();
            // Text that does not fit ends the call with the count so far, unlike the end of the
            // input, which gives -1 if nothing was assigned.
            if (r == 0) SCAN_RETURN(result);
            if (!suppress) result++;
            break;
        }
        case 's': {
            if (skip_space(s) < 0) SCAN_INPUT_FAILURE();
            char *dest = suppress ? nullptr : va_arg(ap, char *);
            int limit = width > 0 ? width : SCAN_NO_WIDTH;
            int n = 0, c;
            // The width does not include the terminating zero, so "%15s" needs room for 16
            // characters.
            while (n < limit && (c = stream_peekc(s)) >= 0 && !is_space(c)) {
                if (dest) dest[n] = (char)c;
                stream_getc(s);
                n++;
            }
            if (dest) dest[n] = 0;
            if (!suppress) result++;
            break;
        }
        // Does not skip white space and adds no terminating zero. If the input ends part way, the
        // characters read so far are in the destination but the conversion is not counted.
        case 'c': {
            char *dest = suppress ? nullptr : va_arg(ap, char *);
            int limit = width > 0 ? width : 1;
            for (int n = 0; n < limit; n++) {
                int c = stream_peekc(s);
                if (c < 0) SCAN_INPUT_FAILURE();
                if (dest) dest[n] = (char)c;
                stream_getc(s);
            }
            if (!suppress) result++;
            break;
        }
        case '[': {
            // One flag for each byte value. The format is read as unsigned char, so a character
            // above 127 cannot give a negative index.
            bool member[256] = {};
            bool negated = false;
            if (*p == '^') {
                negated = true;
                p++;
            }
            // A "]" right after the opening, or after "^", belongs to the set instead of closing
            // it.
            if (*p == ']') member[*p++] = true;
            while (*p && *p != ']') {
                // A "-" makes a range only between two characters: "a-z" adds 26 entries, while a
                // "-" just before the "]" stands for itself.
                if (p[1] == '-' && p[2] && p[2] != ']') {
                    for (int c = p[0]; c <= p[2]; c++) member[c] = true;
                    p += 3;
                } else {
                    member[*p++] = true;
                }
            }
            if (!*p) SCAN_RETURN(result);
            p++;
            char *dest = suppress ? nullptr : va_arg(ap, char *);
            int limit = width > 0 ? width : SCAN_NO_WIDTH;
            int c = stream_peekc(s);
            if (c < 0) SCAN_INPUT_FAILURE();
            int n = 0;
            // With "^" the flags name the stopping characters, so "%[^\n]" reads up to the newline
            // and leaves it in the input.
            while (n < limit && c >= 0 && member[c] != negated) {
                if (dest) dest[n] = (char)c;
                stream_getc(s);
                n++;
                c = stream_peekc(s);
            }
            // At least one character must match; otherwise the destination is left untouched,
            // without even a terminating zero.
            if (n == 0) SCAN_RETURN(result);
            if (dest) dest[n] = 0;
            if (!suppress) result++;
            break;
        }
        // Stores how far the stream has moved since the call began. It is not counted in the
        // result.
        case 'n': {
            if (suppress) break;
            void *dest = va_arg(ap, void *);
            uint32_t count = stream_tell(s) - start;
            if (flags & SCAN_SHORT)
                *(int16_t *)dest = (int16_t)count;
            else
                *(int32_t *)dest = (int32_t)count;
            break;
        }
        // Letters not listed above, such as "u" or "g", end the call with the count so far.
        default: SCAN_RETURN(result);
        }
    }
    SCAN_RETURN(result);
#undef SCAN_INPUT_FAILURE
#undef SCAN_RETURN
}

// INT32_MIN stands for "no number here", and value is read only after a successful conversion.
int stream_read_int(data_stream *s) {
    int32_t value;
    if (stream_scanf(s, "%d", &value) == 1) return value;
    return INT32_MIN;
}

int stream_skip_comments(data_stream *s) {
    int32_t count;
    do {
        // Reset on each pass because "%n" is reached only after the whole pattern has matched.
        // When the next text does not start with "#", the count stays 0 and the loop ends, with
        // the white space before that text already skipped.
        count = 0;
        stream_scanf(s, " #%*[^\n]%n", &count);
    } while (count > 0);
    return count;
}

// Takes a word without a format. The size includes the terminating zero: with size 8 at most 7
// characters are stored, and the rest of a longer word stays in the stream for the next read.
int stream_scan_word(data_stream *s, char *buffer, int size) {
    if (skip_space(s) < 0) return -1;
    // A buffer without room for one character and its terminator gets nothing written, though
    // leading white space is already gone.
    if (size < 2) return 0;
    int n = 0, c;
    while (n < size - 1 && (c = stream_peekc(s)) >= 0 && !is_space(c)) {
        buffer[n++] = (char)c;
        stream_getc(s);
    }
    buffer[n] = 0;
    return 1;
}
