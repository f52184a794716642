// Fonts by face name and point size, with the player's face aliases.
#include "platform/gui/runtime.h"

#include <fontconfig/fontconfig.h>

#include <cmath>

namespace gui {

namespace {

// The player asks for the faces of its original desktop; these stand in for them.
constexpr const char* FontAliases = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="pattern">
    <test name="family"><string>Tahoma</string></test>
    <edit name="family" mode="assign" binding="strong"><string>DejaVu Sans</string></edit>
  </match>
  <match target="pattern">
    <test name="family"><string>Segoe UI</string></test>
    <edit name="family" mode="assign" binding="strong"><string>Open Sans</string></edit>
  </match>
  <match target="pattern">
    <test name="family"><string>Segoe UI Light</string></test>
    <edit name="family" mode="assign" binding="strong"><string>Open Sans</string></edit>
    <edit name="weight" mode="assign" binding="strong"><const>light</const></edit>
  </match>
</fontconfig>
)";

} // namespace

void core::LoadFontAliases() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    FcInit();
    FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(),
                                   reinterpret_cast<const FcChar8*>(FontAliases), FcTrue);
}

Font* LoadFont(const std::string& face, int points) {
    if (face.empty() || points <= 0) return nullptr;
    core::LoadFontAliases();
    auto* font = new Font{pango_font_description_new()};
    pango_font_description_set_family(font->Description, face.c_str());
    // Points at 96 dpi, given as pixels so that no display's resolution changes them.
    pango_font_description_set_absolute_size(font->Description,
                                             std::round(points * 96.0 / 72.0) * PANGO_SCALE);
    return font;
}

void FreeFont(Font* font) {
    if (!font) return;
    pango_font_description_free(font->Description);
    delete font;
}

} // namespace gui

// Fontconfig's own start (FcInit alone) leaves allocations that only FcFini releases, and
// FcFini cannot run while the text layout keeps its font maps. Leak checks of programs that
// link the runtime pass over that library's memory; ours is still checked.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
