// The two pictures carried inside the player, as the PNG files they were drawn to.
#pragma once
#include <cstddef>

struct CarriedPicture {
    const unsigned char* Data;
    size_t Size;
};

// 530 x 320, the whole face of the start-up window.
CarriedPicture StartupPictureFile();
// 822 x 496, the main window's background below the title bar.
CarriedPicture MainPictureFile();
