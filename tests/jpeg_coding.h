#pragma once

// What a JPEG file codes, read with libjpeg: the reference for files whose coefficients
// were moved without decoding them.
#include <QByteArray>
#include <string>
#include <vector>

struct JpegCoding {
    struct Component {
        int hSampling = 0;
        int vSampling = 0;
        int widthInBlocks = 0;
        int heightInBlocks = 0;
        std::vector<int> quantisation;
        // Every coefficient of the blocks inside the picture, row by row.
        std::vector<short> coefficients;
    };
    struct Marker {
        int code = 0;
        QByteArray data;
    };
    int width = 0;
    int height = 0;
    bool progressive = false;
    bool arithmetic = false;
    std::vector<Component> components;
    // The APP and COM markers in file order.
    std::vector<Marker> markers;
};

// The coding of a JPEG file; nothing (no components) when libjpeg cannot read it.
JpegCoding jpegCodingOf(const QByteArray& file);

// Where two codings first differ, in words; empty when they are the same.
std::string firstDifference(const JpegCoding& a, const JpegCoding& b);

// A grey JPEG of blocksAcross x blocksDown blocks, each holding one large coefficient after
// fifteen zeros, coded with Huffman tables made for it: the standard tables, which a
// lossless move writes with, take more than twice its bytes.
QByteArray tightlyCodedJpeg(int blocksAcross, int blocksDown);
