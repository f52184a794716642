// The ways files reach the playlist: the open dialog, drops of files, a dropped folder.
#include "playlist_session.h"

#include "platform/os/folders.h"

namespace {

using session::MakeTone;
using session::Session;
using session::WriteWavHeader;

// PathExtension keeps the letter case it finds and ExtensionAccepted ignores case. Together they
// decide whether a dropped path is treated as a file, passed over or scanned as a folder.
TEST(Extension, OfAPath) {
    // Only a dot in the last part of the path counts, and both "/" and "\" separate parts. A dot
    // that starts the name does not count, nor does one followed by text with a space: "Vol.1
    // Remastered" has no extension and so can be scanned as a folder.
    const struct {
        const char* Path;
        const char* Extension;
    } cases[] = {
        {"/m/a.flac", "flac"},
        {"/m/a.b.FLAC", "FLAC"},
        {"/m/Album.2020", "2020"},
        {"/m/x.flac", "flac"}, // a folder of that name is taken for a file
        {"/m/Vol.1 Remastered", ""},
        {"/m/Vol.1 Remastered/track", ""},
        {"/m.d/track", ""},
        {"/m.d\\track", ""},
        {"/m/.flac", ""},
        {"/m\\.flac", ""},
        {".flac", ""},
        {"/m/._track.flac", "flac"},
        {"/m/track.", ""},
        {"/m/track", ""},
        {"track.wav", "wav"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathExtension(c.Path), c.Extension) << c.Path;
    // The whole extension has to match, apart from case: "WA" and "WAVE" are refused although they
    // resemble "WAV".
    for (const char* accepted : {"WAV", "wav", "Cue", "FLAC", "aif", "AIFF", "m4A"})
        EXPECT_TRUE(ExtensionAccepted(accepted)) << accepted;
    for (const char* refused : {"MP3", "", "WA", "WAVE", "FLA", "M4B", "ogg"})
        EXPECT_FALSE(ExtensionAccepted(refused)) << refused;
}

// Flattens the playlist and the boxes into lists of strings, so that one comparison checks
// content, order and count together. Expected folder contents come from the same platform listing,
// filtered here by the rules a scan should follow.
class Intake : public Session {
  protected:
    std::vector<std::string> Titles() {
        std::vector<std::string> titles;
        for (const TrackEntry& entry : session::Entries())
            titles.push_back(entry.Title);
        return titles;
    }
    // The audio files of a folder in the platform's listing order, without their extension.
    std::vector<std::string> Listed(const std::string& folder, const std::string& stemPrefix = "") {
        std::vector<os::FolderEntry> entries;
        // A failed listing is reported, but the function goes on and returns what it has.
        EXPECT_TRUE(os::ListFolder(folder, "*.*", entries));
        std::vector<std::string> stems;
        for (const os::FolderEntry& entry : entries) {
            // The name without its extension is also the title an audio file gets, so these stems
            // can be compared with Titles().
            const std::string stem = entry.Name.substr(0, entry.Name.rfind('.'));
            // Leaves out sub-folders, dot files and extensions that are not accepted. Searching
            // for the prefix at position 0 only is a "starts with" test, which an empty prefix
            // always passes.
            if (!entry.IsFolder && entry.Name[0] != '.' &&
                ExtensionAccepted(PathExtension(entry.Name)) && stem.rfind(stemPrefix, 0) == 0)
                stems.push_back(stem);
        }
        return stems;
    }
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const auto& box : headless::MessageBoxes())
            texts.push_back(box.Title + ": " + box.Text);
        return texts;
    }
};

TEST_F(Intake, DropsOfFilesAndFolders) {
    // One folder of each kind beside the dropped files.
    for (const char* folder : {"Album.2020", "x.flac", "Vol.1 Remastered", "Vol.1 Remastered/sub"})
        std::filesystem::create_directories(Folder + folder);
    // The WAV files promise 441 frames, 10 ms at 44.1 kHz. The one in "sub" and the one starting
    // with "._" are there to be passed over by a scan.
    for (const char* file :
         {"Album.2020/a.wav", "x.flac/a.wav", "Vol.1 Remastered/v1.wav", "Vol.1 Remastered/v2.wav",
          "Vol.1 Remastered/sub/s.wav", "f.wav", "Vol.1 Remastered/._v0.wav"})
        WriteWavHeader(Folder + file, 44100, 441);
    ASSERT_TRUE(MakeTone(Folder + "._track.flac", 44100));
    ASSERT_TRUE(MakeTone(Folder + "Vol.1 Remastered/v3.flac", 44100));
    std::ofstream(Folder + "song.mp3") << "ID3";
    std::ofstream(Folder + "Vol.1 Remastered/notes.txt") << "x";

    const std::vector<std::string> volume = Listed(Folder + "Vol.1 Remastered/");
    // v1, v2 and v3 only. This guards the cases below: were Listed to return nothing, an empty
    // playlist would pass for a correct scan.
    ASSERT_EQ(volume.size(), 3u);
    // Items are names below the test folder, Titles the playlist expected in order, and Boxes the
    // messages expected. "Album.2020" and "x.flac" differ only in the second having an accepted
    // extension: it is probed and fails with a box, while the first is passed over silently.
    struct Case {
        const char* Name;
        std::vector<std::string> Items;
        std::vector<std::string> Titles;
        std::vector<std::string> Boxes;
    } cases[] = {
        {"a folder with an extension is taken for a file", {"Album.2020"}, {}, {}},
        {"one named .flac is probed", {"x.flac"}, {}, {"Error: Error of the file 'x.flac'"}},
        {"a space after the dot: scanned, not entering sub-folders, passing over dot files",
         {"Vol.1 Remastered"},
         volume,
         {}},
        {"a trailing separator is the same folder", {"Vol.1 Remastered/"}, volume, {}},
        {"a folder beside a file gives only the file", {"Vol.1 Remastered", "f.wav"}, {"f"}, {}},
        {"a dot file dropped itself is probed", {"._track.flac"}, {"._track"}, {}},
        {"other extensions are passed over silently", {"song.mp3", "f.wav"}, {"f"}, {}},
        {"an empty drop", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Drops append and boxes pile up, so each case has to start with both empty.
        EmptyPlaylist();
        headless::ClearMessageBoxes();
        std::string items;
        // A drop arrives as one string with a line feed between full paths. The separator goes
        // before each item except the first, and an empty list gives an empty string.
        for (const std::string& item : c.Items)
            items += (items.empty() ? "" : "\n") + Folder + item;
        TakeDroppedItems(items, false);
        EXPECT_EQ(Titles(), c.Titles);
        EXPECT_EQ(BoxTexts(), c.Boxes);
    }
}

// A dropped folder plays in the order of its names, not in the order the files were made or
// the file system keeps them.
TEST_F(Intake, AFolderIsScannedInTheOrderOfItsNames) {
    const std::string folder = Folder + "album/";
    std::filesystem::create_directories(folder);
    // Made out of order and in mixed letter case, so neither the order of creation nor the case of
    // the extension can give the expected result by chance.
    for (const char* name : {"03 c.wav", "01 a.wav", "10 Z.Wav", "04 D.WAV", "02 B.wav"})
        WriteWavHeader(folder + name, 44100, 441);
    TakeDroppedItems(Folder + "album", false);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"01 a", "02 B", "03 c", "04 D", "10 Z"}));
}

TEST_F(Intake, ExtensionsKeepTheirCaseFromADropAndAreUpperCasedByAScan) {
    std::filesystem::create_directories(Folder + "scan");
    WriteWavHeader(Folder + "scan/a.Wav", 44100, 441);
    WriteWavHeader(Folder + "b.wAV", 44100, 441);
    TakeDroppedItems(Folder + "scan", false);
    TakeDroppedItems(Folder + "b.wAV\n", false); // a trailing line feed adds no item
    // Two entries, not three: the empty piece after the line feed was not taken for a path.
    ASSERT_EQ(Playlist.Count(), 2);
    EXPECT_EQ(Playlist.Copy(0).Extension, "WAV");
    EXPECT_EQ(Playlist.Copy(1).Extension, "wAV");
}

TEST_F(Intake, AFolderOfTwoRatesGivesTheTracksOfTheFirstAcceptedRate) {
    const std::string folder = Folder + "mixed/";
    std::filesystem::create_directories(folder);
    // Even numbers are 44.1 kHz and odd ones 48 kHz, three of each. The prefix tells the rate from
    // the title alone.
    for (int i = 0; i < 6; ++i)
        WriteWavHeader(folder + (i % 2 ? "r48-" : "r44-") + std::to_string(i) + ".wav",
                       i % 2 ? 48000 : 44100, 480);
    const std::vector<std::string> listed = Listed(folder);
    // The first file listed decides the playlist's rate, so the expectation is taken from the
    // listing instead of assuming which prefix comes first.
    const std::string first = listed.front().substr(0, 4);
    // Any page but the first, to show that the drop goes back to page 0.
    PageIndex = 3;
    TakeDroppedItems(Folder + "mixed", false);
    EXPECT_EQ(PageIndex, 0);
    // Files of the other rate are skipped one by one and the scan goes on. A sheet, by contrast,
    // stops at the first such file.
    EXPECT_EQ(Titles(), Listed(folder, first));
    EXPECT_EQ(PlaylistRate, first == "r44-" ? 44100 : 48000);
    EXPECT_TRUE(headless::MessageBoxes().empty());
}

TEST_F(Intake, AFolderPastNinetySixIsProbedToTheEnd) {
    const std::string folder = Folder + "many/";
    std::filesystem::create_directories(folder);
    // Two more than the 96 the playlist holds.
    for (int i = 0; i < 98; ++i)
        WriteWavHeader(folder + std::to_string(i) + ".wav", 44100, 441);
    WriteWavHeader(folder + "zz-192.wav", 192000, 441);
    // Puts the 192 kHz file out of the device's reach. Its name sorts after the numbered ones, so
    // its box can only appear if the scan went on after the list was full.
    session::SetHighestRate(96000);
    const int32_t counter = TrackIdCounter;
    TakeDroppedItems(Folder + "many", false);
    EXPECT_EQ(Playlist.Count(), 96);
    // The two files that found no room still used their ids, 98 * 2 = 196 in all, while the
    // refused 192 kHz file used none.
    EXPECT_EQ(TrackIdCounter, counter + 2 * 98); // all 98 probed
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"PCM: Sample rate too match."});
}

TEST_F(Intake, TheOpenDialog) {
    for (const char* file : {"a.wav", "b.wav", "c.wav"})
        WriteWavHeader(Folder + file, 44100, 441);
    std::ofstream(Folder + "d.mp3") << "ID3";
    gui::ActivateWindow(MainWindow);

    // The order c, a is not alphabetical, which shows that the dialog's order is kept. The MP3
    // between them is dropped without a box.
    headless::QueueFileDialogAnswer({Folder + "c.wav", Folder + "d.mp3", Folder + "a.wav"});
    // Events pending meanwhile are taken between the files, not left for the event loop.
    for (int i = 0; i < 6; ++i)
        headless::Click(gui::WindowRect(MainWindow).X + 300 + i,
                        gui::WindowRect(MainWindow).Y + 100);
    AskForAudioFiles(false);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"c", "a"}));
    // Nothing is left of the six clicks, so they were taken while the files were being added.
    EXPECT_EQ(gui::PollEvent().Kind, gui::EventNone);
    const auto dialogs = headless::FileDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Title, "Open Audio files");
    EXPECT_EQ(dialogs[0].Filters, "*.WAV,*.FLAC,*.AIFF,*.AIF,*.M4A,*.CUE|*.WAV;*.FLAC;*.AIFF;*.AIF;"
                                  "*.M4A;*.CUE|Cue (*.CUE)|*.CUE");
    EXPECT_TRUE(dialogs[0].Multiple);

    // Cancelled after "join": unchanged; after "open" (which empties first): empty.
    AskForAudioFiles(false);
    // The only queued answer is used up, so this dialog counts as cancelled and must leave the
    // playlist as it was.
    EXPECT_EQ(Titles(), (std::vector<std::string>{"c", "a"}));
    EmptyPlaylist();
    AskForAudioFiles(false);
    EXPECT_TRUE(Titles().empty());
    EXPECT_TRUE(headless::MessageBoxes().empty());
}

TEST_F(Intake, AFolderThatCannotBeListedGivesNothing) {
    // Called directly with a trailing separator, then reached through a drop: "missing" has no
    // extension, so the drop also treats it as a folder.
    ScanFolder(Folder + "missing/", false);
    TakeDroppedItems(Folder + "missing", false);
    WriteWavHeader(Folder + "plain", 44100, 441); // a file without extension, taken for a folder
    TakeDroppedItems(Folder + "plain", false);
    // Checked once for all three attempts, since none of them may add anything or show a box.
    EXPECT_EQ(Playlist.Count(), 0);
    EXPECT_TRUE(headless::MessageBoxes().empty());
}

TEST_F(Intake, ASheetWithItsAudioGivesTheTracksAndTheWholeFile) {
    const std::string folder = Folder + "album/";
    std::filesystem::create_directories(folder);
    WriteWavHeader(folder + "album.wav", 44100, 44100 * 10);
    std::ofstream(folder + "album.cue") << "PERFORMER \"P\"\nTITLE \"T\"\n"
                                           "FILE \"album.wav\" WAVE\n"
                                           "  TRACK 01 AUDIO\n    TITLE \"one\"\n"
                                           "    INDEX 01 00:00:00\n"
                                           "  TRACK 02 AUDIO\n    TITLE \"two\"\n"
                                           "    INDEX 01 00:04:00\n";
    // The tracks have no PERFORMER of their own, so the name between number and title is empty,
    // although the sheet names one for the album.
    const std::vector<std::string> sheet{"01  - one", "02  - two"};
    // Dropped together: in the order of the drop; the sheet alone: its tracks.
    TakeDroppedItems(folder + "album.cue\n" + folder + "album.wav", false);
    std::vector<std::string> expected = sheet;
    // The WAV dropped beside its sheet is not recognised as a duplicate: it adds a third entry for
    // the whole file, titled by its file name.
    expected.push_back("album");
    EXPECT_EQ(Titles(), expected);
    const TrackEntry second = Playlist.Copy(1);
    EXPECT_EQ(second.IsCueTrack, 1);
    EXPECT_EQ(second.FilePath, folder + "album.wav");
    // Four seconds in decoded bytes: 4 * 44100 * 8 = 1411200. The last track has no follower, so
    // it ends with the 10-second file at 3528000.
    EXPECT_EQ(second.CueStart, 4 * 44100 * 8);
    EXPECT_EQ(second.CueEnd, 10 * 44100 * 8);
    EXPECT_EQ(second.AlbumText, "P - T");
    EmptyPlaylist();
    TakeDroppedItems(folder + "album.cue", false);
    EXPECT_EQ(Titles(), sheet);

    // A folder scan: both, in listing order.
    EmptyPlaylist();
    TakeDroppedItems(folder, false);
    std::vector<os::FolderEntry> entries;
    ASSERT_TRUE(os::ListFolder(folder, "*.*", entries));
    // Rebuilt from the listing because the sheet and the WAV differ only in extension. The sheet's
    // two titles go in at the place where the sheet is listed.
    expected.clear();
    for (const os::FolderEntry& entry : entries) {
        if (entry.Name == "album.cue") expected.insert(expected.end(), sheet.begin(), sheet.end());
        if (entry.Name == "album.wav") expected.push_back("album");
    }
    EXPECT_EQ(Titles(), expected);
    EXPECT_TRUE(headless::MessageBoxes().empty());
}

} // namespace
