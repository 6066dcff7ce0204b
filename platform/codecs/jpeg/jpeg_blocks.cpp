// Lossless moves of a JPEG's blocks. libjpeg reads every coefficient of the source into
// memory of our own (huge pages, so that the large arrays do not fault page by page), and
// its encoder is handed the moved picture row by row, each row made from the source as it
// is asked for, so the moved coefficients never exist as a second whole picture.
#include "platform/codecs/jpeg/jpeg_blocks.h"

#include "platform/codecs/image_io.h"
#include "platform/codecs/jpeg/jpeg_errors.h"
#include "platform/core/picture_limits.h"
#include "platform/system/os.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {
namespace {

// How the 8 x 8 blocks of a JPEG move, as seen in the moved picture: its block at (x, y)
// comes from the source's block at (y, x) when transposed, else from (x, y), with x counted
// from the right edge when mirroredX and y from the bottom when mirroredY. The eight
// combinations are the eight quarter turns and mirrors.
struct BlockMove {
    bool transposed = false;
    bool mirroredX = false;
    bool mirroredY = false;
};

// How the blocks move for each turn. A clockwise quarter turn transposes and then mirrors
// left and right; mirrored first, the quarter turns come out as the other transposes.
BlockMove blockMoveFor(Move turn) {
    constexpr BlockMove turns[] = {
        {false, false, false}, {true, true, false}, {false, true, true}, {true, false, true}};
    constexpr BlockMove mirrors[] = {
        {false, true, false}, {true, true, true}, {false, false, true}, {true, false, false}};
    return (turn.mirrored ? mirrors : turns)[turn.quarters];
}

using jpeg::ErrorJump;
using jpeg::fail;
using jpeg::prepare;

constexpr std::size_t kBlockBytes = sizeof(JBLOCK);
// More blocks a row or rows a plane than any picture the viewer decodes has.
constexpr JDIMENSION kMaxBlocksPerSide = 1 << 16;

// The source's coefficients of one component, in place of libjpeg's virtual array: row
// pointers and then the rows of blocks, in one large block of memory.
struct Plane {
    os::LargeBlock memory;
    JBLOCKARRAY rows = nullptr;
    JDIMENSION rowCount = 0;
    JDIMENSION lastStart = 0; // the rows the decoder asked for last
    JDIMENSION lastCount = 0;
};

struct Reading {
    ErrorJump errors;
    jpeg_decompress_struct info{};
    std::array<Plane, MAX_COMPONENTS> planes;
    int planeCount = 0;
    jvirt_barray_ptr* coefficients = nullptr;
    // Where the DC of a file of one scan is kept as it is read, while its rows are at hand.
    JpegDc* dc = nullptr;

    Reading() { prepare(info, errors, this); }
    ~Reading() { jpeg_destroy_decompress(&info); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
};

// The layout of the JPEG whose header info holds, its DC values not yet read.
JpegDc layoutOf(const jpeg_decompress_struct& info) {
    JpegDc result;
    result.size = QSize(int(info.image_width), int(info.image_height));
    result.colourSpace = int(info.jpeg_color_space);
    result.precision = info.data_precision;
    result.components.resize(std::size_t(info.num_components));
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& from = info.comp_info[c];
        JpegDc::Component& to = result.components[std::size_t(c)];
        to.id = from.component_id;
        to.h = from.h_samp_factor;
        to.v = from.v_samp_factor;
        to.width = int(from.width_in_blocks);
        to.height = int(from.height_in_blocks);
        to.dc.resize(std::size_t(to.width) * std::size_t(to.height));
    }
    return result;
}

// Keeps the DC of count rows of blocks from row start on, those inside the picture; rows
// holds the first of them.
void keepDc(const JBLOCKROW* rows, JDIMENSION start, JDIMENSION count, JpegDc::Component& to) {
    for (JDIMENSION i = 0; i < count; ++i) {
        const JDIMENSION y = start + i;
        if (y >= JDIMENSION(to.height)) break;
        short* const out = to.dc.data() + std::size_t(y) * std::size_t(to.width);
        for (int x = 0; x < to.width; ++x)
            out[x] = rows[i][x][0];
    }
}

// The DC's quantisation step of each component, known once the coefficients are read.
void keepSteps(const jpeg_decompress_struct& info, JpegDc& dc) {
    for (int c = 0; c < info.num_components; ++c) {
        const JQUANT_TBL* table = info.comp_info[c].quant_table;
        dc.components[std::size_t(c)].step = table ? table->quantval[0] : 0;
    }
}

// libjpeg asks for the whole-picture coefficient array of a component. Fresh memory is
// zero, as the decoder expects its blocks to start.
jvirt_barray_ptr requestPlane(j_common_ptr cinfo, int, boolean, JDIMENSION blocksPerRow,
                              JDIMENSION rowCount, JDIMENSION) {
    Reading& reading = *static_cast<Reading*>(cinfo->client_data);
    if (reading.planeCount == MAX_COMPONENTS || blocksPerRow > kMaxBlocksPerSide ||
        rowCount > kMaxBlocksPerSide)
        fail(cinfo, JERR_VIRTUAL_BUG);
    Plane& plane = reading.planes[std::size_t(reading.planeCount)];
    const std::size_t pointerBytes =
        (rowCount * sizeof(JBLOCKROW) + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    plane.memory =
        os::LargeBlock(pointerBytes + std::size_t(blocksPerRow) * rowCount * kBlockBytes);
    if (!plane.memory) fail(cinfo, JERR_OUT_OF_MEMORY);
    ++reading.planeCount;
    auto* const start = static_cast<unsigned char*>(plane.memory.data());
    auto* const blocks = reinterpret_cast<JBLOCKROW>(start + pointerBytes);
    plane.rows = reinterpret_cast<JBLOCKARRAY>(start);
    for (JDIMENSION row = 0; row < rowCount; ++row)
        plane.rows[row] = blocks + std::size_t(row) * blocksPerRow;
    plane.rowCount = rowCount;
    return reinterpret_cast<jvirt_barray_ptr>(&plane);
}

JBLOCKARRAY accessPlane(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION startRow,
                        JDIMENSION rowCount, boolean) {
    Reading& reading = *static_cast<Reading*>(cinfo->client_data);
    Plane& plane = *reinterpret_cast<Plane*>(array);
    if (startRow > plane.rowCount || rowCount > plane.rowCount - startRow)
        fail(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    // A file of one scan is decoded row by row: the rows asked for before are complete.
    if (reading.dc) {
        const auto c = std::size_t(&plane - reading.planes.data());
        keepDc(plane.rows + plane.lastStart, plane.lastStart, plane.lastCount,
               reading.dc->components[c]);
        plane.lastStart = startRow;
        plane.lastCount = rowCount;
    }
    return plane.rows + startRow;
}

// Whether the move keeps every block whole: a mirrored side of the source must end with a
// whole MCU, else its partial blocks at the edge would move inside the picture.
bool isPerfect(const jpeg_decompress_struct& info, BlockMove move) {
    int maxH = 1;
    int maxV = 1;
    if (info.num_components > 1) {
        for (int c = 0; c < info.num_components; ++c) {
            maxH = std::max(maxH, info.comp_info[c].h_samp_factor);
            maxV = std::max(maxV, info.comp_info[c].v_samp_factor);
        }
    }
    const bool mirrorsSourceX = move.transposed ? move.mirroredY : move.mirroredX;
    const bool mirrorsSourceY = move.transposed ? move.mirroredX : move.mirroredY;
    return (!mirrorsSourceX || info.image_width % JDIMENSION(maxH * DCTSIZE) == 0) &&
           (!mirrorsSourceY || info.image_height % JDIMENSION(maxV * DCTSIZE) == 0);
}

bool isDecodable(const jpeg_decompress_struct& info) {
    return withinDecodeBudget(info.image_width, info.image_height);
}

// Reads the header of jpeg and, when move is perfect for its picture, every coefficient;
// the DC coefficients into dc as well when it is given and the file has one scan.
bool readCoefficients(Reading& reading, const QByteArray& jpeg, BlockMove move, bool keepMarkers,
                      JpegDc* dc = nullptr) {
    if (setjmp(reading.errors.back) != 0) return false;
    jpeg_create_decompress(&reading.info);
    reading.info.mem->request_virt_barray = requestPlane;
    reading.info.mem->access_virt_barray = accessPlane;
    jpeg_mem_src(&reading.info, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    if (keepMarkers) {
        jpeg_save_markers(&reading.info, JPEG_COM, 0xFFFF);
        for (int app = 0; app < 16; ++app)
            jpeg_save_markers(&reading.info, JPEG_APP0 + app, 0xFFFF);
    }
    if (jpeg_read_header(&reading.info, TRUE) != JPEG_HEADER_OK) return false;
    if (!isDecodable(reading.info) || !isPerfect(reading.info, move)) return false;
    if (dc && !jpeg_has_multiple_scans(&reading.info)) {
        *dc = layoutOf(reading.info);
        reading.dc = dc;
    }
    reading.coefficients = jpeg_read_coefficients(&reading.info);
    if (reading.coefficients == nullptr) return false;
    if (reading.dc) {
        for (int c = 0; c < reading.planeCount; ++c) {
            const Plane& plane = reading.planes[std::size_t(c)];
            keepDc(plane.rows + plane.lastStart, plane.lastStart, plane.lastCount,
                   dc->components[std::size_t(c)]);
        }
        keepSteps(reading.info, *dc);
    }
    return true;
}

// How the coefficients of a block move: a transposed block exchanges its rows and columns;
// mirroring negates the odd horizontal (or vertical) frequencies, the cosines that change
// sign about the middle of the block.
struct CoefficientMove {
    bool transposed = false;
    alignas(16) std::array<JCOEF, DCTSIZE2> sign{};
};

CoefficientMove coefficientMoveFor(BlockMove move) {
    CoefficientMove result;
    result.transposed = move.transposed;
    for (int row = 0; row < DCTSIZE; ++row) {
        for (int column = 0; column < DCTSIZE; ++column) {
            const bool negated =
                (move.mirroredX && column % 2 == 1) != (move.mirroredY && row % 2 == 1);
            result.sign[std::size_t(row * DCTSIZE + column)] = negated ? -1 : 1;
        }
    }
    return result;
}

#if defined(__SSE2__)

// The eight rows of an 8 x 8 block of coefficients become its columns.
void transpose(__m128i (&r)[DCTSIZE]) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
    const __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
    const __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
    const __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

void moveBlock(const JCOEF* in, JCOEF* out, const CoefficientMove& move) {
    __m128i rows[DCTSIZE];
    for (int i = 0; i < DCTSIZE; ++i)
        rows[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * DCTSIZE));
    if (move.transposed) transpose(rows);
    for (int i = 0; i < DCTSIZE; ++i) {
        const __m128i sign =
            _mm_load_si128(reinterpret_cast<const __m128i*>(move.sign.data() + i * DCTSIZE));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * DCTSIZE),
                         _mm_mullo_epi16(rows[i], sign));
    }
}

#else

void moveBlock(const JCOEF* in, JCOEF* out, const CoefficientMove& move) {
    for (int row = 0; row < DCTSIZE; ++row) {
        for (int column = 0; column < DCTSIZE; ++column) {
            const int at = row * DCTSIZE + column;
            const int from = move.transposed ? column * DCTSIZE + row : at;
            out[at] = JCOEF(in[from] * move.sign[std::size_t(at)]);
        }
    }
}

#endif

// A component of the moved picture, made from the source's plane a few rows at a time as
// libjpeg's encoder asks for them.
struct MovedPlane {
    const Plane* source = nullptr;
    int component = 0;
    JDIMENSION width = 0; // blocks inside the picture
    JDIMENSION height = 0;
    JBLOCKARRAY rows = nullptr; // the rows last asked for
    JDIMENSION rowCapacity = 0;
};

// A file's bytes as an encoder writes them, read by a decoder on another thread as they
// come: the writer hands over a piece at a time, the reader waits for the next. The
// writer's buffer may move when it grows; the one outgrown stays until the reader is done,
// as the reader may still be reading it.
class ByteStream {
public:
    // Writer: bytes 0 to size of base are written and stay as they are.
    void publish(const char* base, qsizetype size) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            base_ = base;
            size_ = size;
        }
        more_.notify_one();
    }
    // Writer: no more bytes will come (the whole file, or a failed write).
    void finish() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        more_.notify_one();
    }
    void retire(QByteArray outgrown) {
        const std::lock_guard<std::mutex> lock(mutex_);
        retired_.push_back(std::move(outgrown));
    }
    // Reader: waits until there are more than have bytes, or no more will come; gives where
    // they are and how many there are.
    std::pair<const char*, qsizetype> next(qsizetype have) {
        std::unique_lock<std::mutex> lock(mutex_);
        more_.wait(lock, [&] { return size_ > have || finished_; });
        return {base_, size_};
    }

private:
    std::mutex mutex_;
    std::condition_variable more_;
    const char* base_ = nullptr;
    qsizetype size_ = 0;
    bool finished_ = false;
    std::vector<QByteArray> retired_;
};

// The encoder's output, in a byte array that grows as needed. With a stream, the encoder is
// given a window of it at a time, each handed over to the stream's reader once full.
struct Output {
    jpeg_destination_mgr manager{};
    QByteArray bytes;
    ByteStream* stream = nullptr;
    qsizetype windowEnd = 0;
};

// The bytes the encoder is given at a time while a reader follows them.
constexpr qsizetype kStreamWindow = 64 * 1024;

struct Writing {
    ErrorJump errors;
    jpeg_compress_struct info{};
    BlockMove move;
    CoefficientMove coefficients;
    std::array<MovedPlane, MAX_COMPONENTS> planes;
    Output output;

    explicit Writing(BlockMove m) : move(m), coefficients(coefficientMoveFor(m)) {
        prepare(info, errors, this);
    }
    ~Writing() { jpeg_destroy_compress(&info); }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;
};

void fillRow(const Writing& writing, const MovedPlane& plane, JDIMENSION y, JBLOCKROW out) {
    const BlockMove move = writing.move;
    const JDIMENSION fromY = move.mirroredY ? plane.height - 1 - y : y;
    for (JDIMENSION x = 0; x < plane.width; ++x) {
        const JDIMENSION fromX = move.mirroredX ? plane.width - 1 - x : x;
        const JCOEF* const in =
            move.transposed ? plane.source->rows[fromX][fromY] : plane.source->rows[fromY][fromX];
        moveBlock(in, out[x], writing.coefficients);
    }
}

JBLOCKARRAY accessMoved(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION startRow,
                        JDIMENSION rowCount, boolean) {
    const Writing& writing = *static_cast<const Writing*>(cinfo->client_data);
    const MovedPlane& plane = *reinterpret_cast<const MovedPlane*>(array);
    const jpeg_component_info& component = writing.info.comp_info[plane.component];
    if (rowCount > plane.rowCapacity || component.width_in_blocks != plane.width ||
        component.height_in_blocks != plane.height)
        fail(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    for (JDIMENSION i = 0; i < rowCount; ++i) {
        // Rows below the picture fill the last MCU row; the encoder makes those blocks
        // itself and reads nothing from them.
        if (startRow + i < plane.height)
            fillRow(writing, plane, startRow + i, plane.rows[i]);
        else
            std::memset(plane.rows[i], 0, plane.width * kBlockBytes);
    }
    return plane.rows;
}

Writing& writingOf(j_compress_ptr cinfo) {
    return *static_cast<Writing*>(cinfo->client_data);
}

// Gives the encoder the bytes from at on, a window of them when a reader follows.
void giveOutput(j_compress_ptr cinfo, Output& output, qsizetype at) {
    const qsizetype end =
        output.stream ? std::min(output.bytes.size(), at + kStreamWindow) : output.bytes.size();
    output.windowEnd = end;
    cinfo->dest->next_output_byte = reinterpret_cast<JOCTET*>(output.bytes.data() + at);
    cinfo->dest->free_in_buffer = std::size_t(end - at);
}

void startOutput(j_compress_ptr cinfo) {
    giveOutput(cinfo, writingOf(cinfo).output, 0);
}

// Twice as many bytes, the written ones kept; false when there is no memory for them.
bool doubled(Output& output) {
    try {
        if (!output.stream) {
            output.bytes.resize(output.bytes.size() * 2);
            return true;
        }
        QByteArray larger(output.bytes.size() * 2, Qt::Uninitialized);
        std::memcpy(larger.data(), output.bytes.constData(), std::size_t(output.windowEnd));
        output.stream->retire(std::exchange(output.bytes, std::move(larger)));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The window given is full.
boolean growOutput(j_compress_ptr cinfo) {
    Output& output = writingOf(cinfo).output;
    const qsizetype used = output.windowEnd;
    if (used == output.bytes.size() && !doubled(output))
        fail(reinterpret_cast<j_common_ptr>(cinfo), JERR_OUT_OF_MEMORY);
    if (output.stream) output.stream->publish(output.bytes.constData(), used);
    giveOutput(cinfo, output, used);
    return TRUE;
}

// The bytes are cut to those written once no reader follows them any more.
void endOutput(j_compress_ptr cinfo) {
    Output& output = writingOf(cinfo).output;
    output.windowEnd -= qsizetype(cinfo->dest->free_in_buffer);
    if (output.stream) output.stream->publish(output.bytes.constData(), output.windowEnd);
}

// The coding parameters of the moved picture. A transposed picture exchanges its width and
// height, the sampling of each component and the quantisation steps of each frequency
// pair, and its pixel density across and down.
void transposeParameters(jpeg_compress_struct& info) {
    std::swap(info.image_width, info.image_height);
    std::swap(info.X_density, info.Y_density);
    for (int c = 0; c < info.num_components; ++c)
        std::swap(info.comp_info[c].h_samp_factor, info.comp_info[c].v_samp_factor);
    for (JQUANT_TBL* table : info.quant_tbl_ptrs) {
        if (table == nullptr) continue;
        for (int row = 0; row < DCTSIZE; ++row)
            for (int column = 0; column < row; ++column)
                std::swap(table->quantval[row * DCTSIZE + column],
                          table->quantval[column * DCTSIZE + row]);
    }
}

bool startsWith(const jpeg_marker_struct& marker, const char* text, unsigned length) {
    return marker.data_length >= length && std::memcmp(marker.data, text, length) == 0;
}

// The source's markers, but for a JFIF or Adobe marker that the encoder wrote itself.
void copyMarkers(const jpeg_decompress_struct& source, jpeg_compress_struct& info) {
    for (jpeg_saved_marker_ptr marker = source.marker_list; marker; marker = marker->next) {
        if (info.write_JFIF_header && marker->marker == JPEG_APP0 && startsWith(*marker, "JFIF", 5))
            continue;
        if (info.write_Adobe_marker && marker->marker == JPEG_APP0 + 14 &&
            startsWith(*marker, "Adobe", 5))
            continue;
        jpeg_write_marker(&info, marker->marker, marker->data, marker->data_length);
    }
}

// Makes the moved plane of component c from the source's plane.
void prepareMovedPlane(Writing& writing, Reading& reading, int c) {
    const jpeg_component_info& from = reading.info.comp_info[c];
    MovedPlane& plane = writing.planes[std::size_t(c)];
    plane.source = reinterpret_cast<const Plane*>(reading.coefficients[c]);
    plane.component = c;
    plane.width = writing.move.transposed ? from.height_in_blocks : from.width_in_blocks;
    plane.height = writing.move.transposed ? from.width_in_blocks : from.height_in_blocks;
    plane.rowCapacity = JDIMENSION(writing.info.comp_info[c].v_samp_factor);
    plane.rows = (*writing.info.mem->alloc_barray)(reinterpret_cast<j_common_ptr>(&writing.info),
                                                   JPOOL_IMAGE, plane.width, plane.rowCapacity);
}

// Encodes the moved picture with the coding parameters and markers of the source.
bool writeMoved(Writing& writing, Reading& reading) {
    if (setjmp(writing.errors.back) != 0) return false;
    jpeg_create_compress(&writing.info);
    writing.info.mem->access_virt_barray = accessMoved;
    writing.output.manager.init_destination = startOutput;
    writing.output.manager.empty_output_buffer = growOutput;
    writing.output.manager.term_destination = endOutput;
    writing.info.dest = &writing.output.manager;
    jpeg_copy_critical_parameters(&reading.info, &writing.info);
    // The file keeps its own coding: copying the parameters resets it to baseline Huffman.
    writing.info.arith_code = reading.info.arith_code;
    if (reading.info.progressive_mode) jpeg_simple_progression(&writing.info);
    if (writing.move.transposed) transposeParameters(writing.info);
    // A single component is coded in blocks of its own whatever sampling it declares.
    if (writing.info.num_components == 1)
        writing.info.comp_info[0].h_samp_factor = writing.info.comp_info[0].v_samp_factor = 1;
    // A file beginning with EXIF has no JFIF marker before it.
    const jpeg_saved_marker_ptr first = reading.info.marker_list;
    if (first && first->marker == JPEG_APP0 + 1 && startsWith(*first, "Exif", 5))
        writing.info.write_JFIF_header = FALSE;
    jvirt_barray_ptr moved[MAX_COMPONENTS] = {};
    for (int c = 0; c < writing.info.num_components; ++c) {
        prepareMovedPlane(writing, reading, c);
        moved[c] = reinterpret_cast<jvirt_barray_ptr>(&writing.planes[std::size_t(c)]);
    }
    jpeg_write_coefficients(&writing.info, moved);
    copyMarkers(reading.info, writing.info);
    jpeg_finish_compress(&writing.info);
    return true;
}

// The DC coefficients of a file coded in a single scan, read without keeping the other
// coefficients: libjpeg's decoder asks for the rows of blocks of each component in order,
// an MCU row at a time, and each is handed the same few rows, whose DC is kept when the
// next rows are asked for. A file of several scans comes back to its rows and is read whole.
struct DcRows {
    int component = 0;
    JBLOCKARRAY rows = nullptr;
    JDIMENSION capacity = 0;
    JDIMENSION start = 0; // the rows handed out last
    JDIMENSION count = 0;
};

struct DcReading {
    ErrorJump errors;
    jpeg_decompress_struct info{};
    std::array<DcRows, MAX_COMPONENTS> planes;
    int planeCount = 0;
    JpegDc* result = nullptr;

    DcReading() { prepare(info, errors, this); }
    ~DcReading() { jpeg_destroy_decompress(&info); }
    DcReading(const DcReading&) = delete;
    DcReading& operator=(const DcReading&) = delete;
};

jvirt_barray_ptr requestDcRows(j_common_ptr cinfo, int, boolean, JDIMENSION blocksPerRow,
                               JDIMENSION, JDIMENSION maxAccess) {
    DcReading& reading = *static_cast<DcReading*>(cinfo->client_data);
    if (reading.planeCount == MAX_COMPONENTS || blocksPerRow > kMaxBlocksPerSide)
        fail(cinfo, JERR_VIRTUAL_BUG);
    DcRows& plane = reading.planes[std::size_t(reading.planeCount)];
    plane.component = reading.planeCount++;
    plane.capacity = maxAccess;
    plane.rows = (*cinfo->mem->alloc_barray)(cinfo, JPOOL_IMAGE, blocksPerRow, maxAccess);
    return reinterpret_cast<jvirt_barray_ptr>(&plane);
}

JBLOCKARRAY accessDcRows(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION startRow,
                         JDIMENSION rowCount, boolean) {
    DcReading& reading = *static_cast<DcReading*>(cinfo->client_data);
    DcRows& plane = *reinterpret_cast<DcRows*>(array);
    if (rowCount > plane.capacity) fail(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    keepDc(plane.rows, plane.start, plane.count,
           reading.result->components[std::size_t(plane.component)]);
    // A block the decoder leaves alone reads as zero, as in a fresh array.
    for (JDIMENSION i = 0; i < rowCount; ++i)
        for (int x = 0; x < reading.result->components[std::size_t(plane.component)].width; ++x)
            plane.rows[i][x][0] = 0;
    plane.start = startRow;
    plane.count = rowCount;
    return plane.rows;
}

enum class DcRead { Done, Failed, SeveralScans };

// A file's bytes read from a stream as they are written.
struct StreamSource {
    jpeg_source_mgr manager{};
    ByteStream* stream = nullptr;
    qsizetype have = 0; // the bytes handed to the decoder so far
};

void startSource(j_decompress_ptr) {}

void endSource(j_decompress_ptr) {}

boolean fillSource(j_decompress_ptr cinfo) {
    auto& source = *reinterpret_cast<StreamSource*>(cinfo->src);
    const auto [base, size] = source.stream->next(source.have);
    if (size > source.have) {
        source.manager.next_input_byte = reinterpret_cast<const JOCTET*>(base + source.have);
        source.manager.bytes_in_buffer = std::size_t(size - source.have);
        source.have = size;
        return TRUE;
    }
    // The file ended early: as libjpeg's own sources do, a warning and an end of image.
    static const JOCTET end[] = {0xFF, JPEG_EOI};
    cinfo->err->msg_code = JWRN_JPEG_EOF;
    (*cinfo->err->emit_message)(reinterpret_cast<j_common_ptr>(cinfo), -1);
    source.manager.next_input_byte = end;
    source.manager.bytes_in_buffer = sizeof end;
    return TRUE;
}

void skipSource(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr& manager = *cinfo->src;
    while (count > long(manager.bytes_in_buffer)) {
        count -= long(manager.bytes_in_buffer);
        (*manager.fill_input_buffer)(cinfo);
    }
    if (count <= 0) return;
    manager.next_input_byte += count;
    manager.bytes_in_buffer -= std::size_t(count);
}

void useStream(jpeg_decompress_struct& info, StreamSource& source) {
    source.manager.init_source = startSource;
    source.manager.fill_input_buffer = fillSource;
    source.manager.skip_input_data = skipSource;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = endSource;
    info.src = &source.manager;
}

// Reads the DC of jpeg, or of the bytes of source where it is given.
DcRead readDcOfOneScan(DcReading& reading, const QByteArray& jpeg, JpegDc& result,
                       StreamSource* source = nullptr) {
    if (setjmp(reading.errors.back) != 0) return DcRead::Failed;
    jpeg_create_decompress(&reading.info);
    reading.info.mem->request_virt_barray = requestDcRows;
    reading.info.mem->access_virt_barray = accessDcRows;
    if (source)
        useStream(reading.info, *source);
    else
        jpeg_mem_src(&reading.info, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                     static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&reading.info, TRUE) != JPEG_HEADER_OK) return DcRead::Failed;
    if (!isDecodable(reading.info)) return DcRead::Failed;
    if (jpeg_has_multiple_scans(&reading.info)) return DcRead::SeveralScans;
    result = layoutOf(reading.info);
    reading.result = &result;
    if (jpeg_read_coefficients(&reading.info) == nullptr) return DcRead::Failed;
    for (int c = 0; c < reading.planeCount; ++c) {
        const DcRows& plane = reading.planes[std::size_t(c)];
        keepDc(plane.rows, plane.start, plane.count, result.components[std::size_t(c)]);
    }
    keepSteps(reading.info, result);
    return reading.info.err->num_warnings == 0 && reading.planeCount == reading.info.num_components
               ? DcRead::Done
               : DcRead::Failed;
}

// The DC coefficients and layout of the coefficients reading holds.
JpegDc dcOf(const Reading& reading) {
    JpegDc result = layoutOf(reading.info);
    for (int c = 0; c < reading.info.num_components; ++c) {
        const Plane& plane = *reinterpret_cast<const Plane*>(reading.coefficients[c]);
        keepDc(plane.rows, 0, plane.rowCount, result.components[std::size_t(c)]);
    }
    keepSteps(reading.info, result);
    return result;
}

// The DC coefficients and layout of the JPEG file jpeg; nothing when libjpeg cannot read
// it or reads it only past damage (a warning).
std::optional<JpegDc> readDc(const QByteArray& jpeg) {
    {
        DcReading reading;
        JpegDc result;
        switch (readDcOfOneScan(reading, jpeg, result)) {
        case DcRead::Done:
            return result;
        case DcRead::Failed:
            return std::nullopt;
        case DcRead::SeveralScans:
            break;
        }
    }
    Reading reading;
    if (!readCoefficients(reading, jpeg, BlockMove{}, false) || reading.info.err->num_warnings != 0)
        return std::nullopt;
    return dcOf(reading);
}

// 0 when now holds old's blocks moved by move, else kWrittenWrong (see checkMovedDc).
int compareMovedDc(const JpegDc& old, Move move, const JpegDc& now) {
    if (now.size != movedSize(move, old.size) || now.colourSpace != old.colourSpace ||
        now.precision != old.precision || now.components.size() != old.components.size())
        return kWrittenWrong;
    const bool several = old.components.size() > 1;
    for (std::size_t c = 0; c < old.components.size(); ++c) {
        const JpegDc::Component& from = old.components[c];
        const JpegDc::Component& to = now.components[c];
        // A turn by a quarter exchanges a component's sampling across and down; a single
        // component is coded in blocks of its own whatever sampling it declares.
        const QSize sampling = movedSize(move, QSize(from.h, from.v));
        const QSize blocks(from.width, from.height);
        if (to.id != from.id || to.step != from.step ||
            (several && QSize(to.h, to.v) != sampling) ||
            QSize(to.width, to.height) != movedSize(move, blocks))
            return kWrittenWrong;
        // Every block that covers the picture moves as a pixel of a picture of blocks;
        // a partial block at an edge stays at an edge the move does not mirror.
        for (int y = 0; y < from.height; ++y) {
            for (int x = 0; x < from.width; ++x) {
                const QPoint at = movedPoint(move, QPoint(x, y), blocks);
                if (to.dc[std::size_t(at.y()) * std::size_t(to.width) + std::size_t(at.x())] !=
                    from.dc[std::size_t(y) * std::size_t(from.width) + std::size_t(x)])
                    return kWrittenWrong;
            }
        }
    }
    return 0;
}

// The DC of the moved file read from stream while it is written, compared with old's moved
// by move: the result of checkMovedDc, or nothing when the file has several scans, which
// are read once it is complete.
std::optional<int> checkStreamedDc(const JpegDc& old, Move move, ByteStream& stream) {
    try {
        DcReading reading;
        StreamSource source;
        source.stream = &stream;
        JpegDc now;
        switch (readDcOfOneScan(reading, QByteArray(), now, &source)) {
        case DcRead::Done:
            return compareMovedDc(old, move, now);
        case DcRead::Failed:
            return kWrittenWrong;
        case DcRead::SeveralScans:
            break;
        }
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

// A reader of the moved file on a thread of its own while it is written; it is told the
// file is complete, and waited for, when this ends, whether the write was done or failed.
class StreamedCheck {
public:
    StreamedCheck(const JpegDc& old, Move move) {
        try {
            reader_ =
                std::thread([this, &old, move] { result_ = checkStreamedDc(old, move, stream_); });
        } catch (const std::system_error&) {
            // No thread to be had: the file is read once it is complete.
        }
    }
    ~StreamedCheck() { end(); }
    StreamedCheck(const StreamedCheck&) = delete;
    StreamedCheck& operator=(const StreamedCheck&) = delete;

    // The stream the writer hands its bytes to; none without a reader.
    ByteStream* stream() { return reader_.joinable() ? &stream_ : nullptr; }
    std::optional<int> result() {
        end();
        return result_;
    }

private:
    void end() {
        if (!reader_.joinable()) return;
        stream_.finish();
        reader_.join();
    }

    ByteStream stream_;
    std::thread reader_;
    std::optional<int> result_;
};

} // namespace

int checkMovedDc(const JpegDc& old, Move move, const QByteArray& moved) {
    try {
        // A file libjpeg wrote reads without a warning; one read past damage does not count.
        const std::optional<JpegDc> read = readDc(moved);
        if (!read) return kWrittenWrong;
        return compareMovedDc(old, move, *read);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

namespace {

// The pieces of a JPEG file that code its picture: the segments before its first scan but
// for APP and COM segments, then all from the first scan on; nothing when its markers
// cannot be followed there.
std::optional<std::vector<QByteArrayView>> codingOf(const QByteArray& jpeg) {
    const auto* p = reinterpret_cast<const uchar*>(jpeg.constData());
    const qsizetype n = jpeg.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return std::nullopt;
    std::vector<QByteArrayView> pieces;
    qsizetype at = 2;
    while (at + 4 <= n) {
        if (p[at] != 0xFF) return std::nullopt;
        const uchar marker = p[at + 1];
        if (marker == 0xFF) { // a fill byte
            ++at;
            continue;
        }
        // Markers without a length do not come before the first scan.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= JPEG_EOI)) return std::nullopt;
        const qsizetype length = (qsizetype(p[at + 2]) << 8) | p[at + 3];
        if (length < 2 || length > n - at - 2) return std::nullopt;
        if (marker == 0xDA) {
            pieces.emplace_back(jpeg.constData() + at, n - at);
            return pieces;
        }
        const bool described =
            (marker >= JPEG_APP0 && marker <= JPEG_APP0 + 15) || marker == JPEG_COM;
        if (!described) pieces.emplace_back(jpeg.constData() + at, 2 + length);
        at += 2 + length;
    }
    return std::nullopt;
}

} // namespace

bool sameCoding(const QByteArray& a, const QByteArray& b) {
    const std::optional<std::vector<QByteArrayView>> x = codingOf(a);
    const std::optional<std::vector<QByteArrayView>> y = codingOf(b);
    return x && y &&
           std::equal(x->begin(), x->end(), y->begin(), y->end(),
                      [](QByteArrayView p, QByteArrayView q) {
                          return p.size() == q.size() &&
                                 std::memcmp(p.data(), q.data(), std::size_t(p.size())) == 0;
                      });
}

std::optional<TransformedJpeg> moveJpegBlocks(const QByteArray& jpeg, Move pictureMove,
                                              bool keepMarkers, JpegDc* oldDc,
                                              std::optional<int>* streamedCheck) {
    const BlockMove move = blockMoveFor(pictureMove);
    Reading reading;
    if (!readCoefficients(reading, jpeg, move, keepMarkers, oldDc)) return std::nullopt;
    // A file of several scans has its DC read once it is complete.
    if (oldDc && !reading.dc) *oldDc = dcOf(reading);
    std::optional<StreamedCheck> check;
    if (oldDc && streamedCheck) check.emplace(*oldDc, pictureMove);
    Writing writing(move);
    // About as large as the source; the pages it does not fill are never touched.
    writing.output.bytes = QByteArray(jpeg.size() + jpeg.size() / 2 + 65536, Qt::Uninitialized);
    writing.output.stream = check ? check->stream() : nullptr;
    const bool written = writeMoved(writing, reading);
    if (check) *streamedCheck = check->result();
    if (!written) return std::nullopt;
    writing.output.bytes.truncate(writing.output.windowEnd);
    return TransformedJpeg{std::move(writing.output.bytes),
                           QSize(int(writing.info.image_width), int(writing.info.image_height))};
}

} // namespace platform
