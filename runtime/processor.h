// What the processor the program runs on offers of the vector instructions
// the fast paths use, asked once. Each fast path is built for its
// instructions alone (a target attribute) and taken only where they are.
#pragma once

namespace runtime {

#if defined(__x86_64__)
inline bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
inline bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
// The target of a function built for what HasAvx512 asks for, and for
// what HasAvx512Bytes asks for.
#define ONDRELLE_TARGET_AVX512 "avx512f,avx512bw"
#define ONDRELLE_TARGET_AVX512_BYTES "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt"

// 64 bytes compared at once into a mask (AVX-512 F and BW).
inline bool HasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}
// AVX-512 for bytes: the bytes of a vector squeezed to its front, or
// spread, by one instruction (VBMI2), on vectors of any width (VL).
inline bool HasAvx512Bytes() {
    static const bool has = HasAvx512() && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                            __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
    return has;
}
#endif

}  // namespace runtime
