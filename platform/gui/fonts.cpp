// Fonts by face name and point size; the text renderer holds the faces themselves.
#include "platform/gui/runtime.h"
#include "platform/gui/text.h"

#include <cmath>

namespace gui {

void core::LoadFaces() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    text::LoadFaces();
}

Font* LoadFont(const std::string& face, int points) {
    if (face.empty() || points <= 0) return nullptr;
    core::LoadFaces();
    // Points at 96 dpi, rounded as the Windows font mapper rounds.
    return text::NewFont(face, static_cast<int>(std::lround(points * 96.0 / 72.0)));
}

void FreeFont(Font* font) {
    text::FreeFont(font);
}

} // namespace gui
