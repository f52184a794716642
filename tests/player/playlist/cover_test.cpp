// The cover search beside a track, and the cover panel as appends and the panel calls leave it.
#include "playlist_session.h"

#include <sys/stat.h>

namespace {

using session::Run;
using session::Session;
using session::WriteWavHeader;

using Cover = Session;

bool MakePicture(const std::string& path, const std::string& spec = "xc:red",
                 const std::string& size = "40x40") {
    return Run("convert -size " + size + " " + spec + " '" + path + "'");
}

// Pixels of the cover panel that differ from what expected(x, y) gives.
template <typename Expected> int Differences(Expected expected) {
    int count = 0;
    for (int y = 0; y < 220; ++y)
        for (int x = 0; x < 220; ++x)
            if (headless::CanvasPixel(CoverPanel, x, y) != expected(x, y)) ++count;
    return count;
}

int DifferencesFromBackground() {
    const gui::Image* piece = BackgroundPiece(CoverPanel);
    return Differences([&](int x, int y) { return gui::ImagePixel(piece, x, y); });
}

// The panel as it shows picture stretched to 220 x 220.
int DifferencesFromPicture(const std::string& path) {
    gui::Image* picture = gui::LoadImageFile(path);
    gui::Image* scaled = gui::ResizeImage(picture, 220, 220);
    const int count = Differences([&](int x, int y) { return gui::ImagePixel(scaled, x, y); });
    gui::FreeImage(scaled);
    gui::FreeImage(picture);
    return count;
}

TEST_F(Cover, SearchOrderAndNames) {
    struct Case {
        const char* Name;
        std::vector<std::string> Files; // "Art/" and "art/" make sub-folders
        const char* Found;              // relative to the case's folder; "" for none
    } cases[] = {
        {"png before jpg, names in any case", {"cover.jpg", "Front.PNG"}, "Front.PNG"},
        {"Art before the folder", {"folder.jpg", "Art/cover.png"}, "Art/cover.png"},
        {"png beside before jpg in Art", {"Art/front.jpg", "folder.png"}, "folder.png"},
        {"Art in another letter case", {"cover.png", "art/FOLDER.png"}, "art/FOLDER.png"},
        {"jpg in Art before jpg beside", {"front.jpg", "Art/cover.jpg"}, "Art/cover.jpg"},
        {"the name without its extension", {"cover art.png", "covers.png", "my cover.jpg"}, ""},
        {"jpeg is not jpg", {"cover.jpeg", "cover.gif"}, ""},
        {"nothing", {}, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = Folder + std::to_string(n++) + "/";
        std::filesystem::create_directories(folder);
        for (const std::string& file : c.Files) {
            std::filesystem::create_directories(std::filesystem::path(folder + file).parent_path());
            ASSERT_TRUE(MakePicture(folder + file));
        }
        // A folder named like a picture is not a picture.
        std::filesystem::create_directories(folder + "cover.PNG");
        const std::string found = c.Found;
        EXPECT_EQ(FindCoverPicture(folder + "track.flac"), found.empty() ? "" : folder + found);
    }
    // Nor is a pipe: loading it to paint would wait for a writer for ever.
    const std::string pipes = Folder + "pipes/";
    std::filesystem::create_directories(pipes + "Art");
    ASSERT_EQ(mkfifo((pipes + "Art/cover.png").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((pipes + "cover.jpg").c_str(), 0600), 0);
    ASSERT_TRUE(MakePicture(pipes + "folder.jpg"));
    EXPECT_EQ(FindCoverPicture(pipes + "track.flac"), pipes + "folder.jpg");
}

TEST_F(Cover, TheFirstAppendToAnEmptyPlaylistPaintsItsCover) {
    std::filesystem::create_directories(Folder + "a");
    std::filesystem::create_directories(Folder + "b");
    std::filesystem::create_directories(Folder + "none");
    // 500 x 300, red left and blue right: shown stretched, aspect not kept.
    ASSERT_TRUE(MakePicture(Folder + "a/cover.png", "xc:red xc:blue +append", "250x300"));
    ASSERT_TRUE(MakePicture(Folder + "b/cover.jpg", "xc:green"));
    for (const char* track : {"a/t.wav", "b/t.wav", "none/t.wav"})
        WriteWavHeader(Folder + track, 44100, 441);

    ASSERT_TRUE(Offer(Folder + "a/t.wav"));
    EXPECT_EQ(Playlist.Copy(0).CoverPath, Folder + "a/cover.png");
    EXPECT_EQ(DifferencesFromPicture(Folder + "a/cover.png"), 0);
    EXPECT_EQ(headless::CanvasPixel(CoverPanel, 0, 0), gui::Rgb(255, 0, 0));
    EXPECT_EQ(headless::CanvasPixel(CoverPanel, 219, 219), gui::Rgb(0, 0, 255));

    // Later appends leave the panel alone.
    ASSERT_TRUE(Offer(Folder + "b/t.wav"));
    EXPECT_EQ(Playlist.Copy(1).CoverPath, Folder + "b/cover.jpg");
    EXPECT_EQ(DifferencesFromPicture(Folder + "a/cover.png"), 0);

    // A first track without a cover blanks the panel.
    EmptyPlaylist();
    ASSERT_TRUE(Offer(Folder + "none/t.wav"));
    EXPECT_EQ(Playlist.Copy(0).CoverPath, "");
    EXPECT_EQ(DifferencesFromBackground(), 0);

    // While playback is active the first append does not paint.
    EmptyPlaylist();
    ASSERT_TRUE(ProbeAudioFile(Folder + "a/t.wav", "wav", true));
    AddTrack(true);
    EXPECT_EQ(DifferencesFromBackground(), 0);
}

TEST_F(Cover, PaintAndBlank) {
    ASSERT_TRUE(MakePicture(Folder + "good.png", "xc:orange"));
    std::ofstream(Folder + "broken.png") << "not a picture";
    PaintCover(Folder + "good.png");
    EXPECT_EQ(DifferencesFromPicture(Folder + "good.png"), 0);
    // A picture that does not load changes nothing.
    PaintCover(Folder + "broken.png");
    PaintCover(Folder + "missing.jpg");
    EXPECT_EQ(DifferencesFromPicture(Folder + "good.png"), 0);
    BlankCover();
    EXPECT_EQ(DifferencesFromBackground(), 0);
}

TEST_F(Cover, WithTheCoverViewOffNothingIsSearchedOrShown) {
    Settings.ShowCover = 0;
    BuildMainWindow(0);
    ASSERT_FALSE(gui::GadgetExists(CoverPanel));
    ASSERT_TRUE(MakePicture(Folder + "cover.png"));
    WriteWavHeader(Folder + "t.wav", 44100, 441);
    ASSERT_TRUE(Offer(Folder + "t.wav"));
    EXPECT_EQ(Playlist.Copy(0).CoverPath, "");
    PaintCover(Folder + "cover.png");
    BlankCover();
    EXPECT_FALSE(gui::GadgetExists(CoverPanel));
}

} // namespace
