/*
 * Takes the stored coefficients, tables and markers of a JPEG out through libjpeg without decoding
 * to pixels, tells in words where two such readings part, and makes a grey JPEG from coefficients
 * alone. For a reading, jpegCodingOf prepares a Reader and read fills the JpegCoding, component by
 * component. A fatal libjpeg error on that path leaves by longjmp to the setjmp in read. The
 * comparison needs only the finished readings.
 */
#include "jpeg_coding.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace {

// Lives in the caller of read, outside the frame that longjmp returns to, so its destructor
// releases libjpeg's memory after success and failure alike.
struct Reader {
    jpeg_error_mgr errors{};
    std::jmp_buf back;
    jpeg_decompress_struct info{};
    ~Reader() { jpeg_destroy_decompress(&info); }
};

// libjpeg requires that error_exit never returns. The jump runs no destructors, so read and
// copyComponent must hold no object that needs one while they call libjpeg.
[[noreturn]] void jumpBack(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<Reader*>(cinfo->client_data)->back, 1);
}

void quiet(j_common_ptr) {}

// The block counts leave out the padding that fills up an interleaved unit: luma 17 pixels wide
// has 3 blocks here, though 2x2 sampling codes 4. Coefficients and table entries are in row order,
// not zig-zag.
void copyComponent(jpeg_decompress_struct& info, jvirt_barray_ptr array,
                   const jpeg_component_info& from, JpegCoding::Component& to) {
    to.hSampling = from.h_samp_factor;
    to.vSampling = from.v_samp_factor;
    to.widthInBlocks = int(from.width_in_blocks);
    to.heightInBlocks = int(from.height_in_blocks);
    to.quantisation.assign(from.quant_table->quantval, from.quant_table->quantval + DCTSIZE2);
    for (JDIMENSION y = 0; y < from.height_in_blocks; ++y) {
        // The row pointer holds only until the next access to the array, so each row is copied
        // before the next is asked for.
        JBLOCKARRAY row = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info),
                                                          array, y, 1, FALSE);
        for (JDIMENSION x = 0; x < from.width_in_blocks; ++x)
            to.coefficients.insert(to.coefficients.end(), row[0][x], row[0][x] + DCTSIZE2);
    }
}

bool read(Reader& reader, const QByteArray& file, JpegCoding& coding) {
    // After a jump setjmp returns 1, and coding may be partly filled.
    if (setjmp(reader.back) != 0) return false;
    jpeg_create_decompress(&reader.info);
    jpeg_mem_src(&reader.info, reinterpret_cast<const unsigned char*>(file.constData()),
                 static_cast<unsigned long>(file.size()));
    // Markers must be asked for before the header is read, or libjpeg skips them. The limit
    // exceeds the longest marker data, 65533 bytes, so none is cut.
    jpeg_save_markers(&reader.info, JPEG_COM, 0xFFFF);
    for (int app = 0; app < 16; ++app)
        jpeg_save_markers(&reader.info, JPEG_APP0 + app, 0xFFFF);
    jpeg_read_header(&reader.info, TRUE);
    // This reads every scan to the end of the file, so markers between scans are in the list too
    // when it is copied below.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&reader.info);
    coding.width = int(reader.info.image_width);
    coding.height = int(reader.info.image_height);
    coding.progressive = reader.info.progressive_mode;
    coding.arithmetic = reader.info.arith_code;
    coding.components.resize(std::size_t(reader.info.num_components));
    for (int c = 0; c < reader.info.num_components; ++c)
        copyComponent(reader.info, arrays[c], reader.info.comp_info[c],
                      coding.components[std::size_t(c)]);
    for (jpeg_saved_marker_ptr m = reader.info.marker_list; m; m = m->next)
        coding.markers.push_back(
            {m->marker, QByteArray(reinterpret_cast<const char*>(m->data), int(m->data_length))});
    return true;
}

std::string differs(const char* what, long a, long b) {
    return std::string(what) + " " + std::to_string(a) + " vs " + std::to_string(b);
}

std::string componentDifference(const JpegCoding::Component& a, const JpegCoding::Component& b) {
    // The factors are 1 to 4, so each pair reads as two digits: 2x1 against 2x2 gives "sampling 21
    // vs 22".
    if (a.hSampling != b.hSampling || a.vSampling != b.vSampling)
        return differs("sampling", a.hSampling * 10 + a.vSampling, b.hSampling * 10 + b.vSampling);
    if (a.widthInBlocks != b.widthInBlocks || a.heightInBlocks != b.heightInBlocks)
        return differs("blocks across", a.widthInBlocks, b.widthInBlocks) + ", " +
               differs("down", a.heightInBlocks, b.heightInBlocks);
    if (a.quantisation != b.quantisation) return "quantisation table";
    // Equal block counts, checked above, mean equally many coefficients. Index 140 is reported as
    // block 2, coefficient 12, which is row 1, column 4.
    for (std::size_t i = 0; i < a.coefficients.size(); ++i)
        if (a.coefficients[i] != b.coefficients[i])
            return "block " + std::to_string(i / DCTSIZE2) + ", coefficient " +
                   std::to_string(i % DCTSIZE2) + ": " +
                   differs("value", a.coefficients[i], b.coefficients[i]);
    return {};
}

} // namespace

JpegCoding jpegCodingOf(const QByteArray& file) {
    JpegCoding coding;
    Reader reader;
    jpeg_std_error(&reader.errors);
    reader.errors.error_exit = jumpBack;
    reader.errors.output_message = quiet;
    reader.info.err = &reader.errors;
    // Set before jpeg_create_decompress, which clears the structure but keeps err and client_data.
    reader.info.client_data = &reader;
    if (!read(reader, file, coding)) return {};
    return coding;
}

// Two files that cannot be read both give an empty coding and so compare as the same; a caller
// must check for components first.
std::string firstDifference(const JpegCoding& a, const JpegCoding& b) {
    if (a.width != b.width || a.height != b.height)
        return differs("width", a.width, b.width) + ", " + differs("height", a.height, b.height);
    if (a.components.size() != b.components.size())
        return differs("components", long(a.components.size()), long(b.components.size()));
    for (std::size_t c = 0; c < a.components.size(); ++c) {
        const std::string difference = componentDifference(a.components[c], b.components[c]);
        if (!difference.empty()) return "component " + std::to_string(c) + ": " + difference;
    }
    if (a.progressive != b.progressive) return differs("progressive", a.progressive, b.progressive);
    if (a.arithmetic != b.arithmetic) return differs("arithmetic", a.arithmetic, b.arithmetic);
    if (a.markers.size() != b.markers.size())
        return differs("markers", long(a.markers.size()), long(b.markers.size()));
    for (std::size_t m = 0; m < a.markers.size(); ++m)
        if (a.markers[m].code != b.markers[m].code || a.markers[m].data != b.markers[m].data)
            return "marker " + std::to_string(m) + " (" + std::to_string(a.markers[m].code) + ")";
    return {};
}

QByteArray tightlyCodedJpeg(int blocksAcross, int blocksDown) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(blocksAcross * DCTSIZE);
    info.image_height = JDIMENSION(blocksDown * DCTSIZE);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    info.optimize_coding = TRUE;
    jvirt_barray_ptr planes[1] = {
        (*info.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, TRUE,
                                         JDIMENSION(blocksAcross), JDIMENSION(blocksDown), 1)};
    // Makes the array accessible but codes no blocks yet; they are filled below and coded by
    // jpeg_finish_compress.
    jpeg_write_coefficients(&info, planes);
    // Zig-zag position 16 (row 1, column 4), behind fifteen zeros; 700 takes ten bits.
    for (int y = 0; y < blocksDown; ++y) {
        JBLOCKARRAY row = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info),
                                                          planes[0], JDIMENSION(y), 1, TRUE);
        for (int x = 0; x < blocksAcross; ++x) {
            std::fill(row[0][x], row[0][x] + DCTSIZE2, JCOEF(0));
            // Fifteen zeros is the longest run one Huffman symbol carries with a value. A block
            // takes 32 bits with the standard tables (2 for DC, 16 and 10 for this value, 4 for
            // the end) and about 14 with its own.
            row[0][x][DCTSIZE + 4] = 700;
        }
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest allocated the buffer and leaves it to the caller, so the bytes are copied
    // before it is freed.
    QByteArray file(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return file;
}
