#ifndef PVRTC_C_TESTS_CPP_ENTRY_POINTS_H
#define PVRTC_C_TESTS_CPP_ENTRY_POINTS_H

/* The C++ entry points (Ostrel::Encode, Decode, CheckSize, DataSize,
 * StatusText) with the C interface's arguments, one thread, for the C test
 * to compare with. Enumerations in range only. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int cpp_encode(const void* pixels, int width, int height, ptrdiff_t stride, int layout, int format, int quality,
               void* out, size_t out_size);
int cpp_decode(const void* data, size_t size, int format, int decoder, void* pixels, int width, int height,
               ptrdiff_t stride, int layout);
int cpp_check_size(int format, int width, int height);
size_t cpp_data_size(int format, int width, int height);
const char* cpp_status_text(int status);

#ifdef __cplusplus
}
#endif

#endif
