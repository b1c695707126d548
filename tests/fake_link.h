// Fakes of the core's calls into other devices. A test executable that links
// with -Wl,--wrap=SYMBOL has every call from the core to SYMBOL (the mangled
// name) reach the function declared with CORVANE_FAKE_OF(SYMBOL) instead; the
// product keeps its own definitions.
//
// Every fake is followed by CORVANE_FAKE_CHECK(fake, real, SYMBOL), which
// ties it to the function it stands in for when the test builds: the fake
// must have the real function's type (a compile error otherwise), and SYMBOL
// must be the real function's linker name in an executable linked with
// --wrap=SYMBOL (the reference to __real_SYMBOL binds to the real definition
// only then; a link error otherwise). A changed signature cannot silently
// detach a fake.
#pragma once

#include <type_traits>

#define CORVANE_FAKE_OF(symbol) asm("__wrap_" #symbol)

// (Attributes of the real declaration, such as format or nonnull, are no part
// of the type compared.)
#define CORVANE_FAKE_CHECK(fake, real, symbol)                                                          \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wignored-attributes\"")             \
  static_assert(std::is_same_v<decltype(fake), decltype(real)>, #fake " must have the type of " #real); \
  _Pragma("GCC diagnostic pop")                                                                         \
  decltype(real) corvane_real_##fake asm("__real_" #symbol);                                            \
  [[gnu::used]] static decltype(real)* const corvane_real_ref_##fake = corvane_real_##fake
