// SPDX-License-Identifier: AGPL-3.0-or-later
// Hot loops built twice, for AVX2 and for any x86-64, with the copy for the
// machine chosen when the library loads. AVX2 alone, without FMA: fused
// multiply-adds would round differently, and every sum must come out bit for
// bit the same on any machine.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(MIROVANE_ONE_BUILD_OF_HOT_LOOPS)
#define MIROVANE_WIDE __attribute__((target_clones("avx2", "default")))
#else
#define MIROVANE_WIDE
#endif
