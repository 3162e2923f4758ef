/* The C interface of the installed library, from C: an 8 x 8 black
 * picture encoded exact and decoded again. */
#include <stdio.h>
#include <string.h>

#include "pvrtc/pvrtc.h"

/* Checks through the C header alone that a known picture encodes to known bytes, decodes back to
   the same pixels, and that a bad size is refused. The steps share two buffers, so their order
   matters: the decoder reads what the encoder wrote. The first failure prints its reason and
   returns 1. */
int main(void)
{
    unsigned char pixels[8 * 8 * 3];
    /* 64 pixels at 4 bits each make 32 bytes, which is four packets of 8. */
    unsigned char data[32];
    /* Black: both colours opaque black, every modulation value 0. */
    static const unsigned char packet[8] = {0, 0, 0, 0, 0, 0x80, 0, 0x80};
    pvrtc_status status;
    size_t i;

    if (pvrtc_data_size(PVRTC_FORMAT_RGB_4BPP, 8, 8) != sizeof data) return puts("wrong data size"), 1;
    memset(pixels, 0, sizeof pixels);
    status = pvrtc_encode(pixels, 8, 8, 8 * 3, PVRTC_LAYOUT_BGR8, PVRTC_FORMAT_RGB_4BPP, PVRTC_QUALITY_EXACT, 2,
                          data, sizeof data);
    if (status != PVRTC_OK) return printf("encode: %s\n", pvrtc_status_text(status)), 1;
    for (i = 0; i < sizeof data; ++i) {
        if (data[i] != packet[i % 8]) return puts("wrong packet bytes"), 1;
    }
    /* Overwrites the black input, so a decoder that leaves a pixel untouched shows up as 9. */
    memset(pixels, 9, sizeof pixels);
    status = pvrtc_decode(data, sizeof data, PVRTC_FORMAT_RGB_4BPP, PVRTC_DECODER_EXACT, 1, pixels, 8, 8, 8 * 3,
                          PVRTC_LAYOUT_BGR8);
    if (status != PVRTC_OK) return printf("decode: %s\n", pvrtc_status_text(status)), 1;
    for (i = 0; i < sizeof pixels; ++i) {
        if (pixels[i] != 0) return puts("wrong pixels"), 1;
    }
    /* The row stride of 24 bytes still covers 6 pixels (18 bytes), so only the width can be the
       reason for refusal. */
    if (pvrtc_encode(pixels, 6, 8, 8 * 3, PVRTC_LAYOUT_BGR8, PVRTC_FORMAT_RGB_4BPP, PVRTC_QUALITY_EXACT, 1, data,
                     sizeof data) != PVRTC_BAD_SIZE) {
        return puts("a 6 x 8 picture was not refused"), 1;
    }
    puts("ok");
    return 0;
}
