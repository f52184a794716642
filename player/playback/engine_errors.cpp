/*
 * Turns an engine error code into a sentence by searching a fixed table, and shows that sentence
 * in an error box.
 */
#include "player/playback/engine_errors.h"

#include "platform/gui/gui.h"

namespace {

struct ErrorText {
    int32_t Code;
    const char* Text;
};

// The codes have gaps and include a negative one, so they are matched by value; an entry's
// position in the table carries no meaning.
constexpr ErrorText ErrorTexts[] = {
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
};

} // namespace

std::string EngineErrorText(int32_t code) {
    for (const ErrorText& entry : ErrorTexts) {
        if (entry.Code == code) return entry.Text;
    }
    // A code outside the table still yields a text with its number: 5 gives "Error code #5".
    return "Error code #" + std::to_string(code);
}

void ShowEngineError(int32_t code) {
    gui::ShowMessageBox("Error", EngineErrorText(code), gui::MessageIconError);
}
