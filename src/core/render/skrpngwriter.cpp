#include "skrpngwriter.h"

#include "skrreplacingfile.h"

#include <QByteArray>
#include <QImage>
#include <QObject>

#include <png.h>

#include <csetjmp>

namespace
{
  void appendPngBytes( png_structp png, png_bytep data, png_size_t length )
  {
    QByteArray *out = static_cast<QByteArray *>( png_get_io_ptr( png ) );
    out->append( reinterpret_cast<const char *>( data ), static_cast<int>( length ) );
  }

  void flushPngBytes( png_structp )
  {
  }

  /**
   * Encodes the rows of \a pixels (\a width x \a height, \a bytesPerLine apart, RGB or RGBA
   * bytes as \a colorType says) into \a out. With \a fromRgb32, the rows are 32-bit pixels
   * of the toolkit (0xffRRGGBB words) written as RGB: the library drops the filler byte
   * and orders the rest as it goes. Only plain values live in this function: the library
   * leaves it by a long jump on an error.
   */
  bool encodePngRows( const uchar *pixels, int width, int height, qsizetype bytesPerLine, int colorType, bool fromRgb32,
                      int dotsPerMeterX, int dotsPerMeterY, QByteArray *out )
  {
    png_structp png = png_create_write_struct( PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr );
    if ( !png )
      return false;
    png_infop info = png_create_info_struct( png );
    if ( !info )
    {
      png_destroy_write_struct( &png, nullptr );
      return false;
    }
    if ( setjmp( png_jmpbuf( png ) ) )
    {
      png_destroy_write_struct( &png, &info );
      return false;
    }
    png_set_write_fn( png, out, appendPngBytes, flushPngBytes );
    png_set_IHDR( png, info, static_cast<png_uint_32>( width ), static_cast<png_uint_32>( height ), 8, colorType,
                  PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT );
    if ( dotsPerMeterX > 0 && dotsPerMeterY > 0 )
      png_set_pHYs( png, info, static_cast<png_uint_32>( dotsPerMeterX ), static_cast<png_uint_32>( dotsPerMeterY ), PNG_RESOLUTION_METER );
    png_set_filter( png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE );
    png_set_compression_level( png, 1 );
    png_write_info( png, info );
    if ( fromRgb32 )
    {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
      // bytes B, G, R, filler
      png_set_bgr( png );
      png_set_filler( png, 0, PNG_FILLER_AFTER );
#else
      // bytes filler, R, G, B
      png_set_filler( png, 0, PNG_FILLER_BEFORE );
#endif
    }
    for ( int y = 0; y < height; ++y )
      png_write_row( png, const_cast<png_bytep>( pixels + y * bytesPerLine ) );
    png_write_end( png, info );
    png_destroy_write_struct( &png, &info );
    return true;
  }
}

bool SkrPngWriter::write( const QImage &image, const QString &fileName, bool opaque, QString *error )
{
  // every message names the file, once: the callers show it as it is
  auto fail = [error, &fileName]( const QString &reason )
  {
    if ( error )
      *error = QObject::tr( "Could not write %1: %2" ).arg( fileName, reason );
    return false;
  };
  if ( image.isNull() )
    return fail( QObject::tr( "there is no image to write" ) );

  // The bytes PNG wants are R, G, B (and A, not premultiplied). An opaque map image in one
  // of the toolkit's 32-bit formats (where premultiplied opaque pixels are plain ones) is
  // read as it is: no copy of the whole image in another format.
  const bool rgb32 = opaque && ( image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32 ||
                                 image.format() == QImage::Format_ARGB32_Premultiplied );
  const QImage rows = rgb32 ? image : image.convertToFormat( opaque ? QImage::Format_RGB888 : QImage::Format_RGBA8888 );
  QByteArray bytes;
  bytes.reserve( rows.width() * rows.height() / 4 );
  if ( !encodePngRows( rows.constBits(), rows.width(), rows.height(), rows.bytesPerLine(),
                       opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, rgb32,
                       image.dotsPerMeterX(), image.dotsPerMeterY(), &bytes ) )
    return fail( QObject::tr( "the image could not be encoded as PNG" ) );

  // a map image can be made again: written whole under its name, without waiting for the
  // disk (its messages name the file already)
  return SkrReplacingFile::write( fileName, bytes, error );
}
