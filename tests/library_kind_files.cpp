/*
 * Runs outside encoders and reads picture files back through the format libraries, handing the
 * tests plain Qt images, byte arrays and strings. Each reader takes a whole file in memory, opens
 * its own decoder on it and frees that decoder before returning, so whatever a library lends is
 * copied first. Readers mostly answer a file they cannot use with an empty value and leave the
 * judgement to the test. The EXIF and XMP helpers work on bare blocks, so they can build what goes
 * into a file and look into what the metadata readers got out.
 */
#include "library_kind_files.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <exiv2/exiv2.hpp>
#include <jxl/decode_cxx.h>
#include <webp/demux.h>
#include <webp/mux.h>

namespace libkinds {

// A failed ASSERT returns from this function alone: the test is marked as failed, but the caller
// runs on and may find no output file. The wait also fails when the program cannot be started.
void run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0)
        << program.toStdString() << ": " << process.readAllStandardError().toStdString();
}

// The mask clears the old alpha byte before the new one is put in. Alpha is 40x + 7y modulo 256:
// pixel (0, 0) is fully transparent, (1, 1) has 47, and (7, 0) wraps from 280 to 24.
QImage distinctWithAlpha(int w, int h) {
    QImage image = distinctPicture(w, h).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           (image.pixel(x, y) & 0xFFFFFF) | uint((x * 40 + y * 7) & 255) << 24);
    return image;
}

QImage heifPixels(heif_image_handle* handle) {
    heif_image* decoded = nullptr;
    if (heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                          nullptr)
            .code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(decoded, heif_image_release);
    int stride = 0;
    const uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // The first QImage only wraps the plane, which is released with image on return, so the copy
    // has to be made here. The stride is passed on because the library may pad its rows.
    return QImage(plane, heif_image_get_width(image.get(), heif_channel_interleaved),
                  heif_image_get_height(image.get(), heif_channel_interleaved), stride,
                  QImage::Format_RGBA8888)
        .copy();
}

QImage heifDecoded(const QByteArray& file) {
    HeifContext heif(file);
    return heif.primary ? heifPixels(heif.primary.get()) : QImage();
}

// The size is that of the decoded pixels, not a number read from the header, so a thumbnail that
// does not decode gives an empty size as well. The list call has room for one ID and returns how
// many it filled in, hence 1 when there is at least one thumbnail.
QSize heifThumbnailSize(const QByteArray& file) {
    HeifContext heif(file);
    heif_item_id id = 0;
    if (!heif.primary ||
        heif_image_handle_get_list_of_thumbnail_IDs(heif.primary.get(), &id, 1) != 1)
        return {};
    heif_image_handle* thumbnail = nullptr;
    heif_image_handle_get_thumbnail(heif.primary.get(), id, &thumbnail);
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> held(
        thumbnail, heif_image_handle_release);
    return heifPixels(thumbnail).size();
}

QByteArray heifMetadata(const QByteArray& file, const char* type) {
    HeifContext heif(file);
    heif_item_id id = 0;
    if (!heif.primary ||
        heif_image_handle_get_list_of_metadata_block_IDs(heif.primary.get(), type, &id, 1) != 1)
        return {};
    // The library copies the block without being told the room there is, so the array must have
    // the full size beforehand. An Exif block may carry bytes ahead of its TIFF header;
    // exifValue() copes with them by searching for it.
    QByteArray data(qsizetype(heif_image_handle_get_metadata_size(heif.primary.get(), id)), '\0');
    heif_image_handle_get_metadata(heif.primary.get(), id, data.data());
    return data;
}

QByteArray heifIcc(const QByteArray& file) {
    HeifContext heif(file);
    if (!heif.primary) return {};
    QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(heif.primary.get())),
                   '\0');
    if (!icc.isEmpty()) heif_image_handle_get_raw_color_profile(heif.primary.get(), icc.data());
    return icc;
}

QString mainBrand(const QByteArray& file) {
    // The library fills in four characters and no end mark; the fifth element stays zero and ends
    // the string.
    char brand[5] = {};
    heif_brand_to_fourcc(
        heif_read_main_brand(reinterpret_cast<const uint8_t*>(file.constData()), int(file.size())),
        brand);
    return QString::fromLatin1(brand);
}

// Offsets inside a TIFF structure count from its byte order mark, so decoding must begin exactly
// there: in a block that opens with "Exif" and two zeros, at byte 6. Little-endian is looked for
// first.
std::string exifValue(const QByteArray& block, const char* key) {
    qsizetype tiff = block.indexOf("II*\0");
    // The length is given because this mark has a zero before its star; as a plain C string it
    // would end after "MM".
    if (tiff < 0) tiff = block.indexOf(QByteArray("MM\0*", 4));
    if (tiff < 0) return {};
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(block.constData() + tiff),
                              uint32_t(block.size() - tiff));
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? std::string() : it->toString();
}

// A file the decoder refuses gives no frames and leaves loops at -1, which sets it apart from a
// loop count of 0, WebP's value for endless. When a later frame fails, the frames before it are
// kept.
WebPAnimation webpDecoded(const QByteArray& file) {
    const WebPData data{reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size())};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
        WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
    WebPAnimation animation;
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) return animation;
    animation.loops = int(info.loop_count);
    int previous = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
        uint8_t* canvas = nullptr;
        int end = 0;
        if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &end)) break;
        // The canvas belongs to the decoder, which draws the next frame over it; without the copy
        // the stored frames would share its memory.
        animation.frames.push_back(
            QImage(canvas, int(info.canvas_width), int(info.canvas_height), QImage::Format_RGBA8888)
                .copy());
        // The decoder reports when a frame ends, counted in milliseconds from the start. Ends of
        // 100, 250 and 300 become durations of 100, 150 and 50.
        animation.durations.push_back(end - previous);
        previous = end;
    }
    return animation;
}

QImage firstFrame(const QByteArray& webp) {
    const WebPAnimation animation = webpDecoded(webp);
    return animation.frames.empty() ? QImage() : animation.frames.front();
}

QByteArray webpChunk(const QByteArray& file, const char* name) {
    const WebPData data{reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size())};
    // The 0 tells the mux not to copy the file, so file must outlive it. The chunk found is lent
    // as well and is copied on return.
    std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxCreate(&data, 0), WebPMuxDelete);
    WebPData chunk;
    if (!mux || WebPMuxGetChunk(mux.get(), name, &chunk) != WEBP_MUX_OK) return {};
    return QByteArray(reinterpret_cast<const char*>(chunk.bytes), qsizetype(chunk.size));
}

// The decoder stops at each subscribed event and goes on at the next call. Basic info comes before
// the request for a buffer, which needs its sizes. As the whole file is handed over at once, a
// call for more input means it is cut short and ends in the default case, like an error.
JxlRead jxlDecoded(const QByteArray& file) {
    JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    JxlDecoderSubscribeEvents(decoder.get(),
                              JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(decoder.get(), reinterpret_cast<const uint8_t*>(file.constData()),
                       size_t(file.size()));
    JxlDecoderCloseInput(decoder.get());
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlBasicInfo info{};
    JxlRead read;
    for (;;) {
        switch (JxlDecoderProcessInput(decoder.get())) {
        case JXL_DEC_BASIC_INFO:
            JxlDecoderGetBasicInfo(decoder.get(), &info);
            break;
        case JXL_DEC_COLOR_ENCODING: {
            size_t size = 0;
            // The original target asks for the profile the file describes, not that of the decoded
            // pixels. The size is fetched first so that the array can be made to fit.
            JxlDecoderGetICCProfileSize(decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                        &size);
            read.icc.resize(qsizetype(size));
            JxlDecoderGetColorAsICCProfile(decoder.get(), nullptr,
                                           JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                           reinterpret_cast<uint8_t*>(read.icc.data()), size);
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            // Orientations from transpose on exchange the sides: 60 x 40 then needs a buffer of 40
            // x 60. Four bytes a pixel leave no padding in the QImage rows, which agrees with the
            // alignment of 0 in format.
            const bool swapped = info.orientation >= JXL_ORIENT_TRANSPOSE;
            read.pixels = QImage(int(swapped ? info.ysize : info.xsize),
                                 int(swapped ? info.xsize : info.ysize), QImage::Format_RGBA8888);
            JxlDecoderSetImageOutBuffer(decoder.get(), &format, read.pixels.bits(),
                                        size_t(read.pixels.sizeInBytes()));
            break;
        }
        // Nothing is left to do, since the decoder has written straight into read.pixels.
        case JXL_DEC_FULL_IMAGE:
            break;
        case JXL_DEC_SUCCESS:
            return read;
        default:
            return {};
        }
    }
}

// Walks from box to box by their sizes: four bytes of big-endian size, four of type, then the
// contents. The size counts the header, so a box of 20 holds 12 bytes and the next begins 20
// further on.
QByteArray jxlBox(const QByteArray& file, const char* type) {
    for (qsizetype at = 0; at + 8 <= file.size();) {
        const qsizetype size = qFromBigEndian<quint32>(file.constData() + at);
        // A smaller size cannot cover the header, and a step of 0 would loop for ever.
        if (size < 8) return {};
        if (file.mid(at + 4, 4) == type) return file.mid(at + 8, size - 8);
        at += size;
    }
    return {};
}

// exiv2 turns each text into the type of its tag. A key given twice keeps the later value. The
// result starts with the little-endian mark, without any "Exif" lead, so exifValue() finds it at
// byte 0.
QByteArray exifBlock(const std::vector<std::pair<const char*, const char*>>& tags) {
    Exiv2::ExifData exif;
    for (const auto& [key, value] : tags)
        exif[key] = value;
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
}

QByteArray xmpPacket() {
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.title"] = "Probe";
    // Orientation 6 is one of those that exchange width and height when shown.
    xmp["Xmp.tiff.Orientation"] = "6";
    std::string packet;
    Exiv2::XmpParser::encode(packet, xmp);
    return QByteArray::fromStdString(packet);
}

std::string xmpValue(const QByteArray& packet, const char* key) {
    Exiv2::XmpData xmp;
    Exiv2::XmpParser::decode(xmp, packet.toStdString());
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    return it == xmp.end() ? std::string() : it->toString();
}

// The result starts at the letters of the box type, so the size field in front of them is left
// out. The file must have an mdat box.
QByteArray codedData(const QByteArray& file) {
    return file.mid(file.indexOf("mdat"));
}

// The properties of XMP by name, with their values as exiv2 reads them.
std::map<std::string, std::string> xmpProperties(const Exiv2::XmpData& xmp) {
    // The map sorts by key, so two files compare equal whatever order their properties are stored
    // in. Of a key that occurs twice, the last value stays.
    std::map<std::string, std::string> properties;
    for (const Exiv2::Xmpdatum& datum : xmp)
        properties[datum.key()] = datum.toString();
    return properties;
}

// Opens the file afresh from disk, so it sees what was really stored. exiv2 throws when it cannot
// open the file; a missing make is only an empty string.
ReadBack readBack(const QString& file) {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(file).toStdString());
    image->readMetadata();
    const auto make = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Make"));
    return {xmpProperties(image->xmpData()),
            make == image->exifData().end() ? std::string() : make->toString()};
}

// Red rises from 40 towards 200, green from 60 towards 180, and blue falls from 200 towards 100,
// all clear of 0 and 255. Halfway across, red is 120 and blue 150.
QImage smoothPicture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(40 + 160 * x / w, 60 + 120 * y / h, 200 - 100 * x / w));
    return image;
}

} // namespace libkinds
