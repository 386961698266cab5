// The program's one assertion, RV_ASSERT(condition, message): checked in
// debug and sanitizer builds, compiled out of release builds (NDEBUG). It
// states what a caller must get right, not what outside data may get wrong:
// bad input is still met by a message and a failure result. The message, a
// string literal, says in a few words what broke.
#pragma once

// Writes "Assertion failed: <condition> (<file>:<line>): <message>" to the log
// and to standard error and aborts the program.
[[noreturn]] void platform_assert_failed(const char *condition, const char *message, const char *file, int line);

#ifdef NDEBUG
// Not evaluated; the operand stays visible to the compiler, so values used only
// in assertions raise no unused warnings.
#define RV_ASSERT(cond, message) ((void)sizeof((cond) ? 1 : 0), (void)sizeof("" message))
#else
#define RV_ASSERT(cond, message) ((cond) ? (void)0 : platform_assert_failed(#cond, "" message, __FILE__, __LINE__))
#endif
