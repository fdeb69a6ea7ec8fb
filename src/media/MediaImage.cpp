/*
 * Turns a picture file into a QImage by one of two routes. Load checks the size and the first 64
 * bytes, then sends HEIF data through libheif from memory and leaves everything else to
 * QImageReader. Both routes take a callback that maps the full oriented size to the size wanted,
 * which is how full pictures and thumbnails share the code. A failure on either route comes back
 * as a null QImage. The one piece of shared state is libheif's one-time initialization.
 */
#include "MediaImage.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

QSize ThumbnailSize(const QSize& picture)
{
    // The ratios below divide by both sides, so a zero side has to leave here.
    if (picture.width() <= 0 || picture.height() <= 0) return QSize();
    const double w = picture.width();
    const double h = picture.height();
    const double boxW = kThumbnailBox.width();
    const double boxH = kThumbnailBox.height();
    // A picture narrower than the box is limited by height, otherwise by width: 3000 x 4000 gives
    // 93 x 124, 4000 x 3000 gives 109 x 82. The lower bound of 1 keeps extreme strips from
    // rounding to nothing: 1000 x 4 gives 109 x 1.
    if (boxW / boxH > w / h) return QSize(std::max(1, int(std::lround(boxH * w / h))), int(boxH));
    return QSize(int(boxW), std::max(1, int(std::lround(boxW * h / w))));
}

QSize FitDown(const QSize& picture, const QSize& box)
{
    if (picture.isEmpty() || box.isEmpty()) return picture;
    if (picture.width() <= box.width() && picture.height() <= box.height()) return picture;
    // Integer scaling can drop the short side to 0 (10000 x 1 into 100 x 100 gives 100 x 0), and
    // expandedTo brings it back to 1.
    return picture.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

namespace {

bool ReadHead(const QString& path, QByteArray* head, qint64* size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    *size = f.size();
    *head = f.read(64);
    return true;
}

bool ReadWhole(const QString& path, QByteArray* data)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxPictureFileBytes) return false;
    *data = f.readAll();
    // readAll returns what it got even when reading breaks off, so the error state is checked as
    // well as the length.
    return f.error() == QFileDevice::NoError && !data->isEmpty();
}

void InitHeif()
{
    static std::once_flag once;
    // Loads may run on several threads at once; call_once makes the others wait until the first
    // has finished heif_init.
    std::call_once(once, [] { heif_init(nullptr); });
}

struct HeifContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct HeifOptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleFree>;

QImage DecodeHeifHandle(heif_image_handle* handle)
{
    const qint64 w = heif_image_handle_get_width(handle);
    const qint64 h = heif_image_handle_get_height(handle);
    // The sides are held as qint64 so that their product cannot overflow, and the limit applies
    // before the decoder allocates any pixels.
    if (w <= 0 || h <= 0 || w * h > kMaxPicturePixels) return QImage();
    std::unique_ptr<heif_decoding_options, HeifOptionsFree> options(heif_decoding_options_alloc());
    heif_image* raw = nullptr;
    const heif_error err =
        heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get());
    // Ownership is taken before the error check, so an image handed out along with an error is
    // still released.
    std::unique_ptr<heif_image, HeifImageFree> image(raw);
    if (err.code != heif_error_Ok || !image) return QImage();
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int iw = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int ih = heif_image_get_height(image.get(), heif_channel_interleaved);
    // Rows may be padded, so the stride can exceed 4 bytes per pixel; a smaller one would make
    // QImage read beyond the row.
    if (!plane || iw <= 0 || ih <= 0 || stride < iw * 4) return QImage();
    // This QImage only borrows the plane, which is freed with `image` on return; copy() gives the
    // result its own pixels.
    return QImage(plane, iw, ih, stride, QImage::Format_RGBA8888).copy();
}

// want: the smallest size wanted (thumbnails); invalid for the whole picture. *full: the size of
// the whole picture, whatever was decoded.
QImage DecodeHeif(const QByteArray& data, const QSize& want, QSize* full)
{
    InitHeif();
    std::unique_ptr<heif_context, HeifContextFree> ctx(heif_context_alloc());
    if (!ctx) return QImage();
    // Has to be set before the data is read in order to apply to it: at most 32768 pixels a side.
    heif_context_set_maximum_image_size_limit(ctx.get(), 1 << 15);
    // The context keeps pointing into `data`, so the caller's array must outlive every handle and
    // decode here.
    if (heif_context_read_from_memory_without_copy(ctx.get(), data.constData(), size_t(data.size()), nullptr).code !=
        heif_error_Ok) {
        return QImage();
    }
    heif_image_handle* rawPrimary = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &rawPrimary).code != heif_error_Ok || !rawPrimary)
        return QImage();
    HeifHandle primary(rawPrimary);
    *full = QSize(heif_image_handle_get_width(primary.get()), heif_image_handle_get_height(primary.get()));
    if (want.isValid()) {
        // The smallest thumbnail the picture carries that still covers the wanted size.
        const int n = heif_image_handle_get_number_of_thumbnails(primary.get());
        // The count comes from the file; the upper bound keeps it from deciding how much is
        // allocated.
        if (n > 0 && n < 64) {
            std::vector<heif_item_id> ids(static_cast<size_t>(n));
            const int got = heif_image_handle_get_list_of_thumbnail_IDs(primary.get(), ids.data(), n);
            HeifHandle best;
            for (int i = 0; i < got; ++i) {
                heif_image_handle* rawThumb = nullptr;
                if (heif_image_handle_get_thumbnail(primary.get(), ids[size_t(i)], &rawThumb).code != heif_error_Ok)
                    continue;
                HeifHandle thumb(rawThumb);
                const int tw = heif_image_handle_get_width(thumb.get());
                const int th = heif_image_handle_get_height(thumb.get());
                // Longer sides are compared, so orientation does not matter: for 109 x 124 a 160 x
                // 120 thumbnail qualifies and a 120 x 90 one is passed over.
                if (std::max(tw, th) < std::max(want.width(), want.height())) continue;
                if (!best || tw < heif_image_handle_get_width(best.get())) best = std::move(thumb);
            }
            if (best) {
                // A carried thumbnail that fails to decode is not fatal: control falls through to
                // the primary picture.
                QImage image = DecodeHeifHandle(best.get());
                if (!image.isNull()) {
                    // The thumbnail's proportions are rounded: the picture's own decide the size.
                    if ((image.width() > image.height()) != (full->width() > full->height()))
                        *full = full->transposed();
                    return image;
                }
            }
        }
    }
    QImage image = DecodeHeifHandle(primary.get());
    if (!image.isNull()) *full = image.size();
    return image;
}

// Decodes through Qt's readers; `scaled(oriented size)` gives the size wanted, invalid for full.
template <class Want>
QImage DecodeQt(QImageReader& reader, Want scaled)
{
    reader.setAutoTransform(true);
    // Qt counts this limit in megabytes: 200,000,000 pixels of 4 bytes over 1,048,576 gives 762.
    reader.setAllocationLimit(int(kMaxPicturePixels * 4 / (1 << 20)));
    // Reads the size without decoding; it is invalid when the format handler cannot tell, and is
    // given before any rotation.
    QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPicturePixels) return QImage();
    // The Rotate90 bit is also part of the 270 degree and the mirrored or flipped quarter turns,
    // so this one test covers every case that swaps the sides.
    const bool swaps = reader.transformation() & QImageIOHandler::TransformationRotate90;
    QSize wanted;
    if (size.isValid()) {
        const QSize oriented = swaps ? size.transposed() : size;
        // A photo stored as 4000 x 3000 with a quarter turn is 3000 x 4000 oriented; its thumbnail
        // is 93 x 124, and the reader is asked for 124 x 93.
        wanted = scaled(oriented);
        // The reader scales before it turns the picture.
        if (wanted.isValid() && wanted != oriented) reader.setScaledSize(swaps ? wanted.transposed() : wanted);
    }
    QImage image = reader.read();
    if (image.isNull()) return image;
    // With no size known beforehand the picture was read whole and is already turned, so its own
    // size serves.
    if (!size.isValid()) wanted = scaled(image.size());
    // Catches what the reader did not scale itself. The wanted size already has the right
    // proportions, so the aspect ratio is ignored to hit it exactly.
    if (wanted.isValid() && image.size() != wanted) {
        image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

template <class Want>
QImage Load(const QString& path, const QSize& heifWant, Want scaled)
{
    QByteArray head;
    qint64 size = 0;
    if (!ReadHead(path, &head, &size) || size <= 0 || size > kMaxPictureFileBytes) return QImage();
    if (IsHeifData(head)) {
        QByteArray data;
        if (!ReadWhole(path, &data)) return QImage();
        QSize full;
        QImage image = DecodeHeif(data, heifWant, &full);
        if (image.isNull()) return image;
        // The callback gets the full picture's size, not that of a carried thumbnail: 4032 x 3024
        // with a 320 x 240 thumbnail ends as 109 x 82.
        const QSize wanted = scaled(full.isValid() && !full.isEmpty() ? full : image.size());
        if (wanted.isValid() && wanted != image.size()) {
            image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        return image;
    }
    QImageReader reader(path);
    // The format is told from the bytes, so a missing or wrong suffix does not matter.
    reader.setDecideFormatFromContent(true);
    return DecodeQt(reader, scaled);
}

}  // namespace

bool IsHeifData(const QByteArray& head)
{
    // An HEIF file starts with a 4-byte box length, then "ftyp", then a 4-byte brand, hence the
    // minimum of 12. Other files leave before libheif is touched.
    if (head.size() < 12 || head.mid(4, 4) != "ftyp") return false;
    InitHeif();
    const heif_filetype_result r =
        heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()), int(head.size()));
    return r == heif_filetype_yes_supported;
}

QImage LoadMediaImage(const QString& path, const QSize& fit)
{
    // The invalid HEIF size makes DecodeHeif skip carried thumbnails, and an invalid result of the
    // callback means no scaling.
    return Load(path, QSize(), [&](const QSize& s) { return fit.isValid() ? FitDown(s, fit) : QSize(); });
}

QImage LoadThumbnail(const QString& path)
{
    return Load(path, kThumbnailBox, [](const QSize& s) { return ThumbnailSize(s); });
}
