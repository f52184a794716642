/*
 * Builds an M4A file in memory from the inside out: big-endian helpers fill payloads, Atom puts a
 * size and type in front, and Cat joins siblings into their parent's payload. WriteM4a lays out
 * ftyp, mdat and moov and hands the absolute position of the first packet down through MovieAtom
 * and TrackAtom to SampleTableAtom, which turns it into chunk offsets. That position must be known
 * before the final moov is built, so the atom order decides how it is computed. Track values are
 * not checked against each other, so a test can describe tables that disagree with the packets.
 */
#include "tests/alac/mp4_writer.h"
#include <algorithm>
#include <stdio.h>

namespace alactest {
namespace {

using Bytes = std::vector<uint8_t>;

void Be32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}
void Be16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void Zeros(Bytes& b, size_t n) {
    b.insert(b.end(), n, 0);
}

// The size field counts the 8 header bytes too, so an empty payload gives 8. The type must have at
// least four characters; exactly four are copied.
Bytes Atom(const char* type, const Bytes& payload) {
    // The header is written by index into a sized block: g++ 12 at -O3 warns falsely of a
    // push into an empty vector followed by an insert.
    Bytes b(8 + payload.size());
    const uint32_t size = uint32_t(payload.size() + 8);
    for (int k = 0; k < 4; ++k) {
        b[k] = uint8_t(size >> (24 - 8 * k));
        b[4 + k] = uint8_t(type[k]);
    }
    std::copy(payload.begin(), payload.end(), b.begin() + 8);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// The identity transform: 0x10000 is 1.0 in 16.16 fixed point, and the last entry is 1.0 in 2.30.
Bytes Matrix() {
    Bytes b;
    uint32_t m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t v : m)
        Be32(b, v);
    return b;
}

Bytes SampleTableAtom(const Mp4Track& t, const Mp4Options& o, uint32_t dataOffset, bool video) {
    Bytes entry;
    if (video) {
        Bytes e;
        Zeros(e, 6);
        Be16(e, 1);
        Zeros(e, 70);
        entry = Atom("avc1", e);
    } else {
        Bytes e;
        Zeros(e, 6);
        Be16(e, 1);
        Be16(e, 0);
        Be16(e, 0);
        Be32(e, 0);
        Be16(e, t.channels);
        Be16(e, 16);
        Be16(e, 0);
        Be16(e, 0);
        // The rate is 16.16 fixed point, so 44100 becomes 0xAC440000. A rate of 65536 or more
        // loses its upper bits here; mdhd carries it whole.
        Be32(e, t.sampleRate << 16);
        // No atom is put around the cookie, so it must bring its own header, as the wrapped form
        // from MakeCookie does.
        e.insert(e.end(), t.cookie.begin(), t.cookie.end());
        entry = Atom("alac", e);
    }
    Bytes stsd;
    Be32(stsd, 0);
    Be32(stsd, 1);
    stsd.insert(stsd.end(), entry.begin(), entry.end());

    Bytes stts;
    Be32(stts, 0);
    Be32(stts, uint32_t(t.timeToSample.size()));
    for (auto& e : t.timeToSample) {
        Be32(stts, e.first);
        Be32(stts, e.second);
    }
    uint32_t count = uint32_t(t.packets.size());
    // The inner 1 keeps the division below valid for a track without packets, which then gets zero
    // chunks.
    uint32_t per = o.packetsPerChunk ? o.packetsPerChunk : (count ? count : 1);
    uint32_t chunks = (count + per - 1) / per;
    Bytes stsc;
    Be32(stsc, 0);
    // Seven packets at three per chunk give chunks = 3 and last = 1. The stsc entries are then (1,
    // 3) and (3, 1), each holding from its first chunk until the next entry. A full last chunk
    // needs no second entry.
    uint32_t last = count - (chunks ? (chunks - 1) * per : 0);
    bool tail = chunks > 1 && last != per;
    Be32(stsc, tail ? 2 : 1);
    Be32(stsc, 1);
    Be32(stsc, per);
    Be32(stsc, 1);
    if (tail) {
        Be32(stsc, chunks);
        Be32(stsc, last);
        Be32(stsc, 1);
    }
    Bytes stsz;
    Be32(stsz, 0);
    if (o.uniformSizes) {
        // A nonzero size means that no per-packet table follows, so an empty track writes 1 rather
        // than 0. The first packet's size stands for all of them without a comparison.
        Be32(stsz, count ? uint32_t(t.packets[0].size()) : 1);
        Be32(stsz, count);
    } else {
        Be32(stsz, 0);
        Be32(stsz, count);
        for (auto& p : t.packets)
            Be32(stsz, uint32_t(p.size()));
    }
    Bytes stco;
    Be32(stco, 0);
    Be32(stco, chunks);
    // Offsets advance by the real packet sizes even with uniformSizes set, since mdat holds the
    // packets back to back. From dataOffset 100, chunks of 30 and 20 bytes get the entries 100 and
    // 130.
    uint64_t off = dataOffset;
    for (uint32_t c = 0; c < chunks; ++c) {
        if (o.co64) {
            Be32(stco, uint32_t(off >> 32));
            Be32(stco, uint32_t(off));
        } else {
            Be32(stco, uint32_t(off));
        }
        for (uint32_t i = c * per; i < count && i < (c + 1) * per; ++i)
            off += t.packets[i].size();
    }
    Bytes stbl =
        Cat({Atom("stsd", stsd), Atom("stts", stts), Atom("stsc", stsc), Atom("stsz", stsz)});
    if (o.chunkOffsets) stbl = Cat({stbl, Atom(o.co64 ? "co64" : "stco", stco)});
    if (o.extraStblAtom) {
        Bytes stss;
        Be32(stss, 0);
        Be32(stss, 0);
        stbl = Cat({stbl, Atom("stss", stss)});
    }
    return Atom("stbl", stbl);
}

Bytes TrackAtom(const Mp4Track& t, const Mp4Options& o, uint32_t dataOffset, bool video,
                uint32_t id) {
    uint64_t frames = 0;
    for (auto& e : t.timeToSample)
        frames += uint64_t(e.first) * e.second;
    Bytes tkhd;
    Be32(tkhd, 7);
    Be32(tkhd, 0);
    Be32(tkhd, 0);
    Be32(tkhd, id);
    Be32(tkhd, 0);
    // This duration uses the 1000 units per second set in mvhd, while mdhd counts in sampleRate
    // units: 441000 frames at 44100 give 10000 here and 441000 there. The rate must not be zero.
    Be32(tkhd, uint32_t(frames * 1000 / t.sampleRate));
    Zeros(tkhd, 8);
    Be16(tkhd, 0);
    Be16(tkhd, 0);
    Be16(tkhd, video ? 0 : 0x100);
    Be16(tkhd, 0);
    tkhd = Cat({tkhd, Matrix()});
    Be32(tkhd, 0);
    Be32(tkhd, 0);
    Bytes mdhd;
    Be32(mdhd, 0);
    Be32(mdhd, 0);
    Be32(mdhd, 0);
    Be32(mdhd, t.sampleRate);
    Be32(mdhd, uint32_t(frames));
    Be16(mdhd, 0x55C4);
    Be16(mdhd, 0);
    Bytes hdlr;
    Be32(hdlr, 0);
    Be32(hdlr, 0);
    hdlr.insert(hdlr.end(), video ? "vide" : "soun", (video ? "vide" : "soun") + 4);
    Zeros(hdlr, 12);
    hdlr.push_back(0);
    Bytes smhd;
    Be32(smhd, 0);
    Be32(smhd, 0);
    Bytes dref;
    Be32(dref, 0);
    Be32(dref, 1);
    Bytes url;
    // Flag 1 says that the media lies in this same file, so no location string follows.
    Be32(url, 1);
    dref = Cat({dref, Atom("url ", url)});
    Bytes minf = Cat({Atom(video ? "vmhd" : "smhd", smhd), Atom("dinf", Atom("dref", dref)),
                      SampleTableAtom(t, o, dataOffset, video)});
    Bytes mdia = Cat({Atom("mdhd", mdhd), Atom("hdlr", hdlr), Atom("minf", minf)});
    return Atom("trak", Cat({Atom("tkhd", tkhd), Atom("mdia", mdia)}));
}

Bytes MovieAtom(const Mp4Track& t, const Mp4Options& o, uint32_t dataOffset) {
    Bytes mvhd;
    Be32(mvhd, 0);
    Be32(mvhd, 0);
    Be32(mvhd, 0);
    Be32(mvhd, 1000);
    Be32(mvhd, 0);
    Be32(mvhd, 0x10000);
    Be16(mvhd, 0x100);
    Zeros(mvhd, 10);
    mvhd = Cat({mvhd, Matrix()});
    Zeros(mvhd, 24);
    Be32(mvhd, 3);
    Bytes moov = Atom("mvhd", mvhd);
    uint32_t id = 1;
    // The video track gets the same tables and data offset as the audio track, so its packets do
    // not tell the two apart; the handler and sample entry types do.
    if (o.videoTrackFirst) moov = Cat({moov, TrackAtom(t, o, dataOffset, true, id++)});
    moov = Cat({moov, TrackAtom(t, o, dataOffset, false, id++)});
    if (o.secondAlacTrack) {
        // Same tables, but its chunk points at the file start: reading it would fail.
        moov = Cat({moov, TrackAtom(t, o, 0, false, id++)});
    }
    return Atom("moov", moov);
}

} // namespace

std::vector<uint8_t> WriteM4a(const Mp4Track& t, const Mp4Options& o) {
    Bytes ftyp;
    ftyp.insert(ftyp.end(), o.brand.begin(), o.brand.end());
    if (!o.shortFtyp) {
        Be32(ftyp, 0x200);
        for (const char* b : {"M4A ", "mp42", "isom"})
            ftyp.insert(ftyp.end(), b, b + 4);
    }
    ftyp = Atom("ftyp", ftyp);
    Bytes payload(o.dataGap, 0xEE);
    for (auto& p : t.packets)
        payload.insert(payload.end(), p.begin(), p.end());
    Bytes mdat = Atom("mdat", payload);
    if (o.movieFirst) {
        // The offsets depend on the size of moov, but that size does not depend on their values,
        // because each entry has a fixed width. A first build with offset 0 is therefore only
        // measured. The 8 added below is the mdat header.
        uint32_t moovSize = uint32_t(MovieAtom(t, o, 0).size());
        uint32_t dataOffset = uint32_t(ftyp.size()) + moovSize + 8 + o.dataGap;
        return Cat({ftyp, MovieAtom(t, o, dataOffset), mdat});
    }
    uint32_t dataOffset = uint32_t(ftyp.size()) + 8 + o.dataGap;
    return Cat({ftyp, mdat, MovieAtom(t, o, dataOffset)});
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose comes first in the condition so that the file is closed even after a short write, and
    // an error while flushing also counts as failure.
    return fclose(f) == 0 && ok;
}

} // namespace alactest
