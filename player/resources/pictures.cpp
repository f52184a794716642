/*
 * Wraps two embedded PNG images, each a byte array with its own 64-bit length symbol, in
 * pointer-and-size pairs that refer to the bytes without copying them.
 */
#include "player/resources/pictures.h"

#include <cstdint>

extern "C" {
extern const unsigned char TindorStartupPicturePng[];
extern const uint64_t TindorStartupPicturePngSize;
extern const unsigned char TindorMainPicturePng[];
extern const uint64_t TindorMainPicturePngSize;
}

CarriedPicture StartupPictureFile() {
    return {TindorStartupPicturePng, size_t(TindorStartupPicturePngSize)};
}

CarriedPicture MainPictureFile() {
    return {TindorMainPicturePng, size_t(TindorMainPicturePngSize)};
}
