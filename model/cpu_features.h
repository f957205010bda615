#pragma once

// The processor features the vector kernel is compiled for, named once: the
// kernel's target attributes and the check that picks it at run time are
// both made from this list, so they cannot drift apart.
//
//   [[gnu::target(VERDALIS_TARGET(VERDALIS_AVX512_FEATURES))]]
//   if (VERDALIS_CPU_HAS(VERDALIS_AVX512_FEATURES)) ...
#define VERDALIS_AVX512_FEATURES(first, more)                                                      \
    first("avx512f") more("avx512dq") more("avx512bw") more("avx512vl") more("bmi2")

// The list as one target string: "avx512f,avx512dq,...".
#define VERDALIS_FEATURE_FIRST(name) name
#define VERDALIS_FEATURE_MORE(name) "," name
#define VERDALIS_TARGET(features) features(VERDALIS_FEATURE_FIRST, VERDALIS_FEATURE_MORE)

// Whether this processor has every feature of the list (after __builtin_cpu_init).
#define VERDALIS_HAS_FIRST(name) __builtin_cpu_supports(name)
#define VERDALIS_HAS_MORE(name) &&__builtin_cpu_supports(name)
#define VERDALIS_CPU_HAS(features) (features(VERDALIS_HAS_FIRST, VERDALIS_HAS_MORE))
