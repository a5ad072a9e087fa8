#ifndef SKRPNGWRITER_H
#define SKRPNGWRITER_H

#include "skerry_core_export.h"

#include <QString>

class QImage;

/**
 * Writes map images as PNG files, quickly and small.
 *
 * A map is mostly areas of one colour. Such images compress well without PNG's row
 * filters, and at zlib's fastest level they come out about as small as the toolkit's
 * writer makes them (which tries every filter on every row and compresses at level 6),
 * in a fraction of the time. An image whose pixels are all opaque is written without an alpha channel.
 * The image's resolution (dots per metre) is kept.
 */
class SKERRY_CORE_EXPORT SkrPngWriter
{
  public:
    /**
     * Writes \a image to \a fileName; with \a opaque the alpha channel is left out (every
     * pixel must be opaque then). False, with \a error set when given (a message that
     * names the file), when the image is null or the file could not be written.
     */
    static bool write( const QImage &image, const QString &fileName, bool opaque, QString *error = nullptr );
};

#endif // SKRPNGWRITER_H
