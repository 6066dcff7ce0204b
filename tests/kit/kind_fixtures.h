#pragma once

// What the tests of every picture kind need of each kind: a good small file, the ways its
// files come damaged, and the picture a write of the kind reads back as. Tests that run over
// every kind take their rows from the kinds table and these fixtures, so a kind added to the
// table without fixtures fails them.
#include "platform/codecs/image_io.h"
#include "platform/core/kind_table.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

namespace kit {

// Makes the bytes of a file in folder, where the makers that run tools put their files.
using FileMaker = std::function<QByteArray(const QString& folder)>;

// A file of a kind damaged one way, and how reading it must fail.
struct DamagedFile {
    std::string name; // what is wrong with it, as the end of a test's name
    QString fileName; // the name it is read under: its extension picks the reader
    FileMaker bytes;
    // The failure reading it must end in; LoadError::None for any failure.
    platform::LoadError error = platform::LoadError::Damaged;
    // The damage may land where a decoder cannot see it (bytes flipped inside the coded
    // data): a decode that succeeds is allowed; it must still end at once.
    bool mayStillDecode = false;
};

// A picture written through the viewer's writer of a kind and read back by its reader.
struct RoundTrip {
    QImage picture;
    // The largest mean difference of the channels (kit::meanDifference) the picture read
    // back may show; 0 for the very pixels.
    double loss = 0;
};

struct KindFixtures {
    platform::PictureFormat format;
    FileMaker good; // a good small file of the kind
    std::vector<DamagedFile> damaged;
    RoundTrip roundTrip; // for a kind the viewer writes
};

// from (a PNG or JPEG) encoded into to by the reference encoder of to's kind (heif-enc,
// avifenc, cwebp, cjxl), extra arguments first; false (and a test failure) when it failed.
bool referenceEncode(const QString& from, const QString& to, QStringList extra = {});
// The picture another decoder than the viewer's reads from file: Qt's reader for the kinds
// Qt reads, the reference decoder of the kind (heif-convert, dwebp, djxl) for the others.
QImage referenceDecoded(const QString& file);

// The fixtures of the kind of format; nullptr for a kind that has none yet.
const KindFixtures* fixturesFor(platform::PictureFormat format);

// The kind's name in test names: its first extension without the dot ("jpg", "heic").
std::string kindName(const platform::KindFacts& kind);

} // namespace kit
