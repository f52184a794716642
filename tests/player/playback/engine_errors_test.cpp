/*
 * Checks how engine error codes become text and how that text reaches the user in a message box.
 * One test passes codes straight to EngineErrorText; the other raises boxes through
 * ShowEngineError, on the main thread and on a second one, and reads them back from the headless
 * GUI's record. That record is shared state, so it is cleared before the first box.
 */
#include <gtest/gtest.h>

#include "platform/gui/headless/script.h"
#include "player/playback/engine_errors.h"

#include <atomic>
#include <thread>

#include "platform/os/threads.h"

namespace {

// Gaps between known codes, such as 4 and 7, and codes beyond them fall back to the number itself;
// -1 has its own text, but -2 does not.
TEST(EngineErrorText, TableAndFallback) {
    const struct {
        int32_t Code;
        const char* Text;
    } cases[] = {
        {0, "All is OK"},
        {1, "Memory error"},
        {2, "Can't open the file"},
        {3, "Can't find a free/valid driver"},
        {6, "Unsupported sample format"},
        {8, "Vexa_ASIO_Init has Not been successfully called"},
        {9, "Vexa_ASIO_Start has/hasn't been called"},
        {14, "Already initialized/started"},
        {18, "Can't get a free channel"},
        {20, "An illegal parameter was specified"},
        {23, "Illegal device number"},
        {25, "Illegal sample rate"},
        {27, "The stream is not a file stream"},
        {37, "Requested data is not available"},
        {40, "Connection timedout"},
        {41, "Unsupported file format"},
        {44, "Codec is not available/supported"},
        {-1, "Some other mystery error"},
        {7, "Error code #7"},
        {-2, "Error code #-2"},
        {4, "Error code #4"},
        {45, "Error code #45"},
        {6000, "Error code #6000"},
        {2147483647, "Error code #2147483647"},
        {-2147483647 - 1, "Error code #-2147483648"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineErrorText(c.Code), c.Text) << c.Code;
}

TEST(ShowEngineError, ErrorBoxNotSystemModalFromAnyThread) {
    ASSERT_TRUE(gui::InitGui());
    headless::ClearMessageBoxes();
    ShowEngineError(41);
    // The main thread shows another thread's box while it sleeps in the OS layer.
    std::atomic<bool> done{false};
    std::thread loader([&done] {
        ShowEngineError(-2);
        done = true;
    });
    // The wait must go through os::Sleep: a plain blocking join here would leave the second
    // thread's box with nobody to show it.
    while (!done)
        os::Sleep(1);
    loader.join();

    const auto boxes = headless::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Title, "Error");
    EXPECT_EQ(boxes[0].Text, "Unsupported file format");
    EXPECT_EQ(boxes[0].Style, 0x10u) << "error icon, not system-modal";
    EXPECT_FALSE(boxes[0].FromOtherThread);
    EXPECT_EQ(boxes[1].Text, "Error code #-2");
    EXPECT_EQ(boxes[1].Style, 0x10u);
    EXPECT_TRUE(boxes[1].FromOtherThread);
    headless::Reset();
}

} // namespace
