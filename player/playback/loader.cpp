#include "player/playback/loader.h"

#include <algorithm>
#include <cctype>

#include "platform/gui/gui.h"
#include "platform/os/files.h"
#include "player/engine/entry_points.h"
#include "player/playback/engine_errors.h"
#include "player/playback/play_marks.h"
#include "player/playback/playback_state.h"
#include "player/playback/transport.h"
#include "player/playlist/playlist_state.h"
#include "player/shell/player_state.h"
#include "player/shell/utf16.h"
#include "player/ui/layout.h"

namespace {

constexpr uint32_t PlayFlags = 0x80200110; // UTF-16 path, decode only, float, prescan
constexpr int OpenAttempts = 7;

// Set on the loading thread: the marks it records go to the queue.
thread_local bool OnLoaderThread = false;

uint32_t CreateStream(const std::string& extension, const std::u16string& path) {
    const void* file = path.c_str();
    if (extension == "wav" || extension == "aif" || extension == "aiff")
        return Engine.Vexo_StreamCreateFile(0, file, 0, 0, PlayFlags);
    if (extension == "flac") return Engine.Vexo_FLAC_StreamCreateFile(0, file, 0, 0, PlayFlags);
    if (extension == "m4a") return Engine.Vexo_ALAC_StreamCreateFile(0, file, 0, 0, PlayFlags);
    return 0;
}

// Pending window events are handled until none is left (nothing happens off the main thread).
void DrainWindowEvents() {
    if (!os::OnMainThread()) return;
    while (gui::PollEvent().Kind != gui::EventNone) {
    }
}

bool StreamAtItsEnd(uint32_t stream) {
    const uint64_t length = Engine.Vexo_ChannelGetLength(stream, 0);
    const uint64_t position = Engine.Vexo_ChannelGetPosition(stream, 0);
    return length != ~uint64_t(0) && position != ~uint64_t(0) && position >= length;
}

void EndOfSequence(int32_t why, int64_t fill) {
    if (CurrentStream.load() != 0) ReleaseCurrentStream();
    int32_t expected = SequenceGoesOn;
    SequenceEnd.compare_exchange_strong(expected, why);
    LoadState.store(LoadLastDecoded, std::memory_order_release);
    ZeroBlockFrom(StagingBuffer, fill, ZeroingLimit);
}

} // namespace

void ReleaseCurrentStream() {
    const uint32_t stream = CurrentStream.load();
    if (stream == 0) return;
    float damaged = 0;
    if (Engine.Vexo_ChannelGetAttribute(stream, VEXO_ATTRIB_DAMAGED, &damaged) != 0 && damaged > 0)
        DamagedFrames.fetch_add(int64_t(damaged));
    Engine.Vexo_ChannelStop(stream);
    Engine.Vexo_StreamFree(stream);
    CurrentStream.store(0);
}

bool FileIsReadable(const std::string& path) {
    const os::FileHandle file = os::OpenFileForReading(path);
    if (file == os::InvalidFile) return false;
    os::CloseFile(file);
    return true;
}

void LoadTrack(int32_t index) {
    if (CurrentStream.load() != 0) ReleaseCurrentStream();
    if (index < 0 || index >= Playlist.Count()) return;
    TrackEntry entry = Playlist.Copy(index);
    std::string extension = entry.Extension;
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));

    const std::u16string path = Utf8ToUtf16(entry.FilePath);
    int32_t code = 0;
    for (int attempt = 1; attempt <= OpenAttempts; ++attempt) {
        if (!FileIsReadable(entry.FilePath)) {
            // The engine was not asked, so it holds no code: its code for a file it cannot
            // open tells the user why playback ends here.
            CurrentStream.store(0);
            code = VEXO_ERROR_FILEOPEN;
            break;
        }
        CurrentStream.store(CreateStream(extension, path));
        code = Engine.Vexo_ErrorGetCode();
        if (code == 0 || attempt == OpenAttempts) break;
        os::Sleep(120);
    }
    const uint32_t stream = CurrentStream.load();
    if (stream == 0) {
        // No box once a stop is asked for: the main thread is waiting for this thread.
        if (code != 0 && StopRequest.load() == 0) {
            ShowEngineError(code);
            DrainWindowEvents();
        }
        return;
    }

    Engine.Vexo_ChannelSetDevice(stream, 0);
    os::WaitSemaphore(BufferSemaphore, os::Infinite);
    if (entry.IsCueTrack == 1) Engine.Vexo_ChannelSetPosition(stream, uint64_t(entry.CueStart), 0);

    PlayMark mark;
    const int64_t length = int64_t(Engine.Vexo_ChannelGetLength(stream, 0));
    if (entry.IsCueTrack == 1) {
        // A sheet may name an end beyond the data: the track ends with the stream.
        mark.Length = std::max<int64_t>(0, std::min(entry.CueEnd, length) - entry.CueStart);
        CurrentCueEnd.store(entry.CueEnd);
    } else {
        mark.Length = length;
        CurrentCueEnd.store(0);
    }
    mark.PlayedBytes = 0;
    mark.TrackId = entry.TrackId;
    MarkTexts.Keep(mark, entry.AlbumText, entry.Title, entry.CoverPath);
    if (OnLoaderThread) {
        PlayMarks.Push(mark);
    } else {
        NowPlaying.Write(mark);
        TakenMarks.Clear();
        TakenMarks.Append({0, mark.TrackId, mark.Title});
    }
    NextLoadIndex.store(index + 1);
}

void LoadNextTrack() {
    if (SequenceState.load() == SequenceIdle) {
        if (Playlist.Count() > 0) {
            SequenceState.store(SequenceRuns);
            LoadTrack(SelectedIndex);
        }
        return;
    }
    const int32_t next = NextLoadIndex.load();
    const int count = Playlist.Count();
    if (next < count)
        LoadTrack(next);
    else if (next == count)
        SequenceState.store(SequencePassedLast);
}

// Copies what was decoded since the last call into the growing bank and publishes its new size
// (whole words only: the rest follows with the next read).
void Publish(PlaybackBlock* growing, int64_t& published, int64_t fill) {
    if (growing == nullptr) return;
    const int64_t end = fill & ~int64_t(7);
    if (end <= published) return;
    AlignedCopy(StagingBuffer.Data + published, growing->Data + published, end - published);
    RaiseHighWater(*growing, end);
    growing->Size.store(end, std::memory_order_release);
    published = end;
}

int64_t FillStaging(PlaybackBlock* growing) {
    int64_t fill = 0;
    int64_t published = 0;
    for (;;) {
        if (StopRequest.load() != 0) {
            ReleaseCurrentStream();
            return fill;
        }
        const uint32_t stream = CurrentStream.load();
        if (stream == 0) {
            const bool passedLast = SequenceState.load() == SequencePassedLast;
            EndOfSequence(passedLast ? SequenceCompleted : SequenceOpenFailed, fill);
            return fill;
        }
        int64_t wanted = ChunkLimit - fill;
        bool rangeEnds = false; // this read reaches the CUE track's end
        const int64_t cueEnd = CurrentCueEnd.load();
        if (cueEnd > 0) {
            const int64_t p = int64_t(Engine.Vexo_ChannelGetPosition(stream, 0));
            if (p + wanted >= cueEnd) {
                wanted = std::max<int64_t>(0, cueEnd - p);
                rangeEnds = true;
            }
        }
        const int64_t asked = std::min<int64_t>(wanted, LargestLoaderRead);
        int64_t got = 0;
        if (asked > 0)
            got = Engine.Vexo_ChannelGetData(stream, StagingBuffer.Data + fill, uint32_t(asked));
        if (got > 0) {
            fill += got;
            RaiseHighWater(StagingBuffer, fill);
            Publish(growing, published, fill);
        }
        if (got < 0 && !StreamAtItsEnd(stream)) {
            EndOfSequence(SequenceReadFailed, fill);
            return fill;
        }
        if (fill >= ChunkLimit) return fill;
        // More of this track to read: a full read that is not the range's last.
        if (got == asked && asked > 0 && !(rangeEnds && asked == wanted)) continue;
        // The track is finished: its data, or its range, ended before the chunk was full.
        ReleaseCurrentStream();
        LoadNextTrack();
    }
}

void AudioThread(void*) {
    OnLoaderThread = true;
    int loads = 0;
    int32_t awaited = 0;
    StopRequest.store(0);
    Drained.store(0);

    // Returns false when the thread is to end.
    const auto loadStep = [&]() -> bool {
        BankSwitched.store(0);
        if (loads > 0) LoaderBank.store(LoaderBank.load() == 1 ? 2 : 1);
        const bool first = loads == 0;
        if (loads < 2) ++loads;
        const int32_t bank = LoaderBank.load();
        PlaybackBlock& block = BankOf(bank);
        // The first chunk is heard while it is decoded: it grows in its bank, and the device
        // starts once a few seconds are there. The others are copied whole into a bank the
        // callback has left.
        const int64_t fill = FillStaging(first ? &block : nullptr);
        if (StopRequest.load() != 0) return false;
        if (first) {
            // Its bytes are in the bank already; its position is the callback's by now.
            RaiseHighWater(block, fill);
            block.Size.store(fill, std::memory_order_release);
            // The first chunk's length, never a later one's.
            FirstLoadBytes.store(fill);
        } else {
            AlignedCopy(StagingBuffer.Data, block.Data, fill);
            RaiseHighWater(block, fill);
            block.Size.store(fill, std::memory_order_release);
            block.Position.store(0, std::memory_order_release);
        }
        FirstLoadDone.store(1);
        awaited = bank == 1 ? RenderBankTwo : RenderBankOne;
        return true;
    };
    // The next bank may be written: the callback renders, and not from that bank. Before the
    // device starts RenderState is idle, and a device slow to open would otherwise have the
    // third chunk written over the first before it is heard.
    const auto awaitedLeft = [&] {
        const int32_t state = RenderState.load(std::memory_order_acquire);
        return state != awaited && state != RenderIdle;
    };
    const auto mayLoad = [&] {
        return (loads < 2 || awaitedLeft()) && PlaybackRate.load() > 0 &&
               CurrentStream.load() != 0 && LoadState.load() == LoadGoingOn;
    };

    if (mayLoad() && !loadStep()) return;
    for (;;) {
        if (loads == 1 && mayLoad()) {
            if (!loadStep()) return;
            continue;
        }
        if (StopRequest.load() != 0) return;
        if (awaitedLeft() && LoadState.load() == LoadGoingOn && CurrentStream.load() != 0) {
            if (!loadStep()) return;
            continue;
        }
        if (LoadState.load(std::memory_order_acquire) >= LoadLastDecoded) break;
        os::WaitSemaphore(LoaderWake, LoaderCheckMs);
    }

    // End of data: wait until the last byte has been handed out. Both banks consumed, not
    // Drained: an underrun while the last chunk loaded left Drained set before that chunk
    // played.
    for (;;) {
        if (StopRequest.load() != 0) return;
        const bool consumed = BankOne.Size.load() <= BankOne.Position.load() &&
                              BankTwo.Size.load() <= BankTwo.Position.load();
        const bool done =
            consumed && LoadState.load() == LoadLastDecoded && Engine.Vexa_ASIO_IsStarted() != 0;
        if (done) {
            if (gui::WindowExists(MainWindow)) {
                gui::AddWindowTimer(MainWindow, 119, 200);
            } else {
                os::Sleep(100);
                FadeOut();
                Engine.Vexa_ASIO_Free();
                Engine.Vexo_Free();
            }
            return;
        }
        os::WaitSemaphore(LoaderWake, LoaderCheckMs);
    }
}
