// Fixed-width integer names used across the installer's core.
#pragma once

#include <cstddef>
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i16 = std::int16_t;
using i32 = std::int32_t;

// For a function that takes `...`: no argument in the system is floating point, so on x86-64 it
// need not save the vector registers that could carry one (some 60 bytes a function).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define NO_VECTOR_ARGUMENTS __attribute__((target("general-regs-only")))
#else
#define NO_VECTOR_ARGUMENTS
#endif
