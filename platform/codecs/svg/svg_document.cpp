/*
 * Rewrites an SVG file as plain markup for a renderer to read. The file is unpacked first if it
 * starts with gzip's two marker bytes, then passed token by token from an XML reader to a writer,
 * so what reaches the output is what the loop chooses to copy: elements, their namespace
 * declarations and attributes, and text. An href pointing elsewhere is dropped while its element
 * stays.
 */
#include "platform/codecs/svg/svg_document.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zlib.h>

namespace platform {
namespace {

bool isGzip(const QByteArray& file) {
    // The casts matter where char is signed: 0x8B would otherwise compare as -117 and not match.
    return file.size() >= 2 && uchar(file[0]) == 0x1F && uchar(file[1]) == 0x8B;
}

// The data of a gzip stream (several members in a row included); nothing when it is
// damaged, cut short, or unpacks to more than kMaxSvgBytes.
std::optional<QByteArray> gunzipped(const QByteArray& packed) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer, not its own.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    QByteArray out;
    char buffer[64 * 1024];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    int result = Z_OK;
    // A finished member with input left over starts another round, which joins the members in out.
    // Leftover bytes that are not gzip make inflate fail, and the file is refused.
    while (result != Z_STREAM_END || stream.avail_in > 0) {
        if (result == Z_STREAM_END && inflateReset(&stream) != Z_OK) break; // the next member
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) break;
        const qsizetype made = qsizetype(sizeof buffer - stream.avail_out);
        if (out.size() + made > kMaxSvgBytes) break;
        out.append(buffer, made);
        if (result == Z_OK && made == 0 && stream.avail_in == 0) break; // cut short
    }
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole) return std::nullopt;
    return out;
}

// Whether a reference stays inside the drawing.
bool inside(QStringView reference) {
    const QStringView trimmed = reference.trimmed();
    return trimmed.startsWith(u'#') || trimmed.startsWith(u"data:", Qt::CaseInsensitive);
}

} // namespace

std::optional<QByteArray> safeSvgMarkup(const QByteArray& file) {
    std::optional<QByteArray> markup = isGzip(file) ? gunzipped(file) : std::optional(file);
    if (!markup) return std::nullopt;
    QXmlStreamReader reader(*markup);
    // An entity that expands past the limit is a reader error, which ends the loop and is caught
    // after it.
    reader.setEntityExpansionLimit(kMaxSvgEntityExpansion);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.writeStartDocument();
    int depth = 0;
    bool rootSeen = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (depth == 0) {
                // name() leaves out the prefix, so a root written as svg:svg passes too.
                if (rootSeen || reader.name() != u"svg") return std::nullopt;
                rootSeen = true;
            }
            ++depth;
            writer.writeStartElement(reader.qualifiedName().toString());
            // The reader keeps namespace declarations apart from attributes. Without copying them,
            // prefixes such as xlink would be undeclared in the output.
            for (const QXmlStreamNamespaceDeclaration& ns : reader.namespaceDeclarations())
                writer.writeAttribute(ns.prefix().isEmpty()
                                          ? QStringLiteral("xmlns")
                                          : QStringLiteral("xmlns:") + ns.prefix().toString(),
                                      ns.namespaceUri().toString());
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                if (attribute.name() != u"href" || inside(attribute.value()))
                    writer.writeAttribute(attribute.qualifiedName().toString(),
                                          attribute.value().toString());
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (depth > 0) writer.writeCurrentToken(reader);
            break;
        default: // the document type, comments, processing instructions, entity references
            break;
        }
    }
    // The loop also ends at an error, so the markup written up to there is thrown away here.
    if (reader.hasError() || !rootSeen) return std::nullopt;
    writer.writeEndDocument();
    return out;
}

} // namespace platform
