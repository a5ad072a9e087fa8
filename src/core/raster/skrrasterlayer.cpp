/*
 * Opens a raster through a data provider, keeps its per-band statistics, stretches and style, and
 * paints it. Opening a source ends in setDataSourceFromProvider(), which rebuilds the per-band
 * lists and the default style; a saved style is then laid over those defaults. Painting goes from
 * draw() over strips of rows to drawBlock(), which reads the band values, reprojected where
 * needed, and on to colorize(), which turns them into pixels. The block buffers and the last view
 * port are reused between draws, so painting holds mDrawMutex. Failures are left in mError and
 * mErrorCaption.
 */
#include "skrrasterlayer.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QMutexLocker>
#include <QPaintEngine>
#include <QPainter>
#include <QSettings>

#include <gdal.h>
#include <cpl_error.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "skrapplication.h"
#include "skrcolorrampshader.h"
#include "skrcontrastenhancementfunction.h"
#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrdrawbudget.h"
#include "skrfreakoutshader.h"
#include "skrlogger.h"
#include "skrmaptopixel.h"
#include "skrogrconnectionstring.h"
#include "skrpostgresconnections.h"
#include "skrpostgresfilter.h"
#include "skrsourceaccess.h"
#include "skrproviderregistry.h"
#include "skrpseudocolorshader.h"
#include "skrrasterdataprovider.h"
#include "skrrastershaderfunction.h"
#include "skrrendercontext.h"

namespace
{
  //! Largest number of pixels drawn in one strip.
  const int STRIP_PIXELS = 1 << 21;
  //! Largest raster, in pixels, that a device keeping pictures gets as one picture (512 MB).
  const qint64 WHOLE_PICTURE_PIXELS = qint64( 1 ) << 27;
  //! Spacing, in output pixels, of the exactly transformed points of a reprojected strip.
  const int WARP_GRID_STEP = 8;

  // Indexed by the numeric value of DrawingStyle and written into style files, so the order has to
  // follow the enum and the spellings have to stay as they are.
  const char *const DRAWING_STYLE_NAMES[] =
  {
    "UndefinedDrawingStyle", "SingleBandGray", "SingleBandPseudoColor", "PalettedColor", "PalettedSingleBandGray",
    "PalettedSingleBandPseudoColor", "PalettedMultiBandColor", "MultiBandSingleBandGray", "MultiBandSingleBandPseudoColor",
    "MultiBandColor"
  };

  // Same contract as the drawing style names, here for ColorShadingAlgorithm: the index of a
  // matching name is cast back to the enum when a style is read.
  const char *const SHADER_NAMES[] =
  {
    "UndefinedShader", "PseudoColorShader", "FreakOutShader", "ColorRampShader", "UserDefinedShader"
  };

  QString boolText( bool b )
  {
    return b ? QStringLiteral( "true" ) : QStringLiteral( "false" );
  }

  void appendText( QDomElement &parent, QDomDocument &doc, const QString &name, const QString &text )
  {
    QDomElement e = doc.createElement( name );
    e.appendChild( doc.createTextNode( text ) );
    parent.appendChild( e );
  }

  // Stores the flag as an attribute and not as text, which is where readFlag() looks for it.
  void appendFlag( QDomElement &parent, QDomDocument &doc, const QString &name, bool value )
  {
    QDomElement e = doc.createElement( name );
    e.setAttribute( QStringLiteral( "boolean" ), boolText( value ) );
    parent.appendChild( e );
  }

  // Gives defaultValue only when the element is absent. An element that is present counts as true
  // for the exact text "true" and as false for anything else, a missing attribute included.
  bool readFlag( const QDomElement &parent, const QString &name, bool defaultValue )
  {
    const QDomElement e = parent.firstChildElement( name );
    if ( e.isNull() )
      return defaultValue;
    return e.attribute( QStringLiteral( "boolean" ) ) == QLatin1String( "true" );
  }

  // The styles that run one band through its contrast enhancement. Drawing, the preparation of
  // stretches and the legend all branch on this test.
  bool isGrayStyle( SkrRasterLayer::DrawingStyle s )
  {
    return s == SkrRasterLayer::SingleBandGray || s == SkrRasterLayer::MultiBandSingleBandGray || s == SkrRasterLayer::PalettedSingleBandGray;
  }

  // The styles that colour one band with the shader function, whose range prepareStretches() sets
  // before each draw.
  bool isPseudoStyle( SkrRasterLayer::DrawingStyle s )
  {
    return s == SkrRasterLayer::SingleBandPseudoColor || s == SkrRasterLayer::MultiBandSingleBandPseudoColor
           || s == SkrRasterLayer::PalettedSingleBandPseudoColor;
  }

  // Both styles take their colours from mPalette, indexed by the value of the gray band.
  bool isPaletteStyle( SkrRasterLayer::DrawingStyle s )
  {
    return s == SkrRasterLayer::PalettedColor || s == SkrRasterLayer::PalettedMultiBandColor;
  }

  //! Calls \a f with the values of \a raw as an array of the C++ type of \a type.
  template <typename F>
  void visitValues( int type, const char *raw, F &&f )
  {
    // The callable is instantiated once per type, so a loop inside it runs on native values
    // without a switch per pixel. Types that are not listed are read as doubles, which matches
    // what readBandRaw() stores for them.
    switch ( type )
    {
      case SkrContrastEnhancement::SKR_Byte:
        f( reinterpret_cast<const uint8_t *>( raw ) );
        break;
      case SkrContrastEnhancement::SKR_UInt16:
        f( reinterpret_cast<const uint16_t *>( raw ) );
        break;
      case SkrContrastEnhancement::SKR_Int16:
        f( reinterpret_cast<const int16_t *>( raw ) );
        break;
      case SkrContrastEnhancement::SKR_UInt32:
        f( reinterpret_cast<const uint32_t *>( raw ) );
        break;
      case SkrContrastEnhancement::SKR_Int32:
        f( reinterpret_cast<const int32_t *>( raw ) );
        break;
      case SkrContrastEnhancement::SKR_Float32:
        f( reinterpret_cast<const float *>( raw ) );
        break;
      default:
        f( reinterpret_cast<const double *>( raw ) );
        break;
    }
  }

  //! Largest number of entries of a table of colours built for one block.
  const qint64 MAX_TABLE_SIZE = 1 << 20;

  /**
   * Builds in \a table fn( value ) of every integer value from the smallest to the largest
   * of the \a n \a values (every value of the type for bytes), the first for \a lo, when
   * \a T is an integer type and the table is smaller than the block. False when the values
   * are better coloured one by one.
   */
  template <typename T, typename Out, typename Fn>
  bool buildValueTable( const T *values, size_t n, const Fn &fn, std::vector<Out> &table, qint64 &lo )
  {
    if constexpr ( std::is_integral<T>::value )
    {
      // An empty block has no first value to start the search from.
      if ( n == 0 )
        return false;
      // Bytes skip the scan for the smallest and largest value: their 256 possible values are
      // cheap to tabulate whole, and isPlainGrayTable() needs a table of exactly that size.
      lo = std::numeric_limits<T>::min();
      qint64 hi = std::numeric_limits<T>::max();
      if ( sizeof( T ) > 1 )
      {
        T mn = values[0];
        T mx = values[0];
        for ( size_t k = 1; k < n; ++k )
        {
          mn = std::min( mn, values[k] );
          mx = std::max( mx, values[k] );
        }
        lo = mn;
        hi = mx;
      }
      // Worked out in 64 bits, since the full span of a 32-bit type, 4294967296 values, does not
      // fit in 32.
      const qint64 count = hi - lo + 1;
      // Beyond 256 entries a table has to serve at least two pixels per entry to pay off. Values
      // from 1000 to 1999 give 1000 entries, so the block needs 2000 pixels or more. Up to 256
      // entries are accepted whatever the block's size.
      if ( count <= 256 || ( count <= MAX_TABLE_SIZE && static_cast<size_t>( count ) * 2 <= n ) )
      {
        table.resize( static_cast<size_t>( count ) );
        // Values inside the span that do not occur in the block get an entry too, so fn has to
        // depend on the value alone and must cope with values that were not read.
        for ( qint64 i = 0; i < count; ++i )
          table[static_cast<size_t>( i )] = fn( static_cast<double>( lo + i ) );
        return true;
      }
      return false;
    }
    else
    {
      Q_UNUSED( values )
      Q_UNUSED( n )
      Q_UNUSED( fn )
      Q_UNUSED( table )
      Q_UNUSED( lo )
      return false;
    }
  }

  /**
   * Writes fn( value ) for each of the \a n \a values into \a out, through a table of the
   * block's values (built in \a table) where buildValueTable() makes one.
   */
  template <typename T, typename Out, typename Fn>
  void mapValues( const T *values, size_t n, Out *out, const Fn &fn, std::vector<Out> &table )
  {
    qint64 lo = 0;
    if ( buildValueTable( values, n, fn, table, lo ) )
    {
      // Subtracting lo makes the smallest value entry 0; with lo = -5 the value 3 reads entry 8.
      const Out *t = table.data();
      for ( size_t k = 0; k < n; ++k )
        out[k] = t[static_cast<qint64>( values[k] ) - lo];
      return;
    }
    // Floating point values, and integers spread too widely for a table, are computed one by one.
    for ( size_t k = 0; k < n; ++k )
      out[k] = fn( static_cast<double>( values[k] ) );
  }

  //! \a x with each of its four 8-bit channels multiplied by \a a / 255 (rounded).
  inline QRgb byteMul( QRgb x, uint a )
  {
    // Two channels are handled at once: the mask leaves blue and red 16 bits apart, so a product
    // of up to 255 * 255 has room without reaching its neighbour.
    uint t = ( x & 0xff00ff ) * a;
    // Adding t / 256 and a half before the shift gives a rounded division by 255 without dividing:
    // 200 * 128 = 25600, plus 100 and 128 is 25828, and shifted by 8 that is 100.
    t = ( t + ( ( t >> 8 ) & 0xff00ff ) + 0x800080 ) >> 8;
    t &= 0xff00ff;
    x = ( ( x >> 8 ) & 0xff00ff ) * a;
    // Alpha and green already have their result in the upper byte of each half, so it is masked in
    // place instead of being shifted down.
    x = x + ( ( x >> 8 ) & 0xff00ff ) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
  }

  //! Puts the premultiplied colour \a c over the premultiplied pixel \a d.
  inline void blendOver( QRgb &d, QRgb c )
  {
    // An opaque colour replaces the pixel and a zero one changes nothing; only the rest pays for
    // the multiplication. With alpha 200 the old pixel keeps 55 / 255 of itself.
    const uint a = qAlpha( c );
    if ( a == 255 )
      d = c;
    else if ( c )
      d = c + byteMul( d, 255 - a );
  }

  /**
   * Whether \a table (256 colours, one per byte value) gives every byte value v the opaque
   * gray v, except at most one value that is fully transparent (returned in \a hole, -1
   * when there is none): a byte band drawn as it is.
   */
  bool isPlainGrayTable( const std::vector<QRgb> &table, int &hole )
  {
    if ( table.size() != 256 )
      return false;
    hole = -1;
    for ( uint v = 0; v < 256; ++v )
    {
      // The multiplication repeats the byte in the three colour channels, so the value 0x40 has to
      // map to 0xff404040.
      if ( table[v] == ( 0xff000000u | ( v * 0x010101u ) ) )
        continue;
      // The one other entry accepted is a first 0, fully transparent black. A second one, or
      // another colour, sends the block to the general path.
      if ( table[v] != 0 || hole >= 0 )
        return false;
      hole = static_cast<int>( v );
    }
    return true;
  }

  /**
   * Writes the opaque gray of each of the bytes [x0, x1) of \a row into \a d (indexed as
   * \a row), leaving the pixels of the value \a hole (when not -1) as they are.
   */
  void composePlainGray( const uint8_t *row, int x0, int x1, int hole, QRgb *d )
  {
    int i = x0;
#ifdef __SSE2__
    const __m128i alpha = _mm_set1_epi32( static_cast<int>( 0xff000000u ) );
    // For hole = -1 this holds the byte 255, which real pixels may have; masked below tests hole
    // >= 0 so that such pixels are not taken for holes.
    const __m128i holeBytes = _mm_set1_epi8( static_cast<char>( hole ) );
    // stores four pixels, keeping what lies under those whose mask is set
    auto put = [d]( int at, __m128i pixels, __m128i keep, bool masked ) {
      __m128i *out = reinterpret_cast<__m128i *>( d + at );
      // The old pixels are loaded only when one of the sixteen bytes is a hole; otherwise the four
      // new pixels are stored outright.
      if ( masked )
        pixels = _mm_or_si128( _mm_and_si128( keep, _mm_loadu_si128( out ) ), _mm_andnot_si128( keep, pixels ) );
      _mm_storeu_si128( out, pixels );
    };
    for ( ; i + 16 <= x1; i += 16 )
    {
      // The load is an unaligned one, because x0 can be a column at any offset.
      const __m128i v = _mm_loadu_si128( reinterpret_cast<const __m128i *>( row + i ) );
      // each byte repeated in the three colour channels of its pixel, alpha 255
      const __m128i lo = _mm_unpacklo_epi8( v, v );
      const __m128i hi = _mm_unpackhi_epi8( v, v );
      const __m128i holes = _mm_cmpeq_epi8( v, holeBytes );
      const bool masked = hole >= 0 && _mm_movemask_epi8( holes ) != 0;
      // The comparison bytes are widened in the same way as the values, so each hole ends up with
      // a full 32-bit mask over its pixel.
      const __m128i hlo = _mm_unpacklo_epi8( holes, holes );
      const __m128i hhi = _mm_unpackhi_epi8( holes, holes );
      put( i, _mm_or_si128( _mm_unpacklo_epi16( lo, lo ), alpha ), _mm_unpacklo_epi16( hlo, hlo ), masked );
      put( i + 4, _mm_or_si128( _mm_unpackhi_epi16( lo, lo ), alpha ), _mm_unpackhi_epi16( hlo, hlo ), masked );
      put( i + 8, _mm_or_si128( _mm_unpacklo_epi16( hi, hi ), alpha ), _mm_unpacklo_epi16( hhi, hhi ), masked );
      put( i + 12, _mm_or_si128( _mm_unpackhi_epi16( hi, hi ), alpha ), _mm_unpackhi_epi16( hhi, hhi ), masked );
    }
#endif
    // Handles the up to 15 pixels left over, or the whole row where SSE2 is not available. row[i]
    // is compared as an int, so a hole of -1 matches no byte.
    for ( ; i < x1; ++i )
    {
      if ( row[i] != hole )
        d[i] = 0xff000000u | ( row[i] * 0x010101u );
    }
  }

  /**
   * Composes the colours of the values of the block's columns [x0, x1) and rows [y0, y1)
   * (\a w values a row) over the rows of \a dst, \a stride pixels apart, whose first pixel
   * is the block's column x0 of row y0. Integer values go through a table of the colour of
   * each value (built in \a table); when every colour in it is opaque the pixels are
   * simply replaced.
   */
  template <typename T, typename Fn>
  void composeValues( const T *values, size_t n, int w, int x0, int x1, int y0, int y1, QRgb *dst, qsizetype stride,
                      const Fn &fn, std::vector<QRgb> &table )
  {
    qint64 lo = 0;
    if ( buildValueTable( values, n, fn, table, lo ) )
    {
      const QRgb *t = table.data();
      if constexpr ( std::is_same<T, uint8_t>::value )
      {
        // Only a byte table has the 256 entries this test expects, so the check is compiled for
        // bytes alone.
        int hole = -1;
        if ( isPlainGrayTable( table, hole ) )
        {
          // dst points at column x0 while the values are indexed from column 0; stepping back by
          // x0 lets one index serve both.
          for ( int j = y0; j < y1; ++j, dst += stride )
            composePlainGray( values + static_cast<size_t>( j ) * w, x0, x1, hole, dst - x0 );
          return;
        }
      }
      // Tests the whole table and not the pixels present, so a single transparent entry, such as
      // that of the no-data value, is enough to choose blending for the block.
      const bool opaque = std::all_of( table.begin(), table.end(), []( QRgb c ) { return qAlpha( c ) == 255; } );
      for ( int j = y0; j < y1; ++j, dst += stride )
      {
        const T *row = values + static_cast<size_t>( j ) * w;
        QRgb *d = dst - x0;
        if ( opaque )
        {
          // four at a time: the loads of the table do not wait on the stores
          int i = x0;
          for ( ; i + 4 <= x1; i += 4 )
          {
            const QRgb c0 = t[static_cast<qint64>( row[i] ) - lo];
            const QRgb c1 = t[static_cast<qint64>( row[i + 1] ) - lo];
            const QRgb c2 = t[static_cast<qint64>( row[i + 2] ) - lo];
            const QRgb c3 = t[static_cast<qint64>( row[i + 3] ) - lo];
            d[i] = c0;
            d[i + 1] = c1;
            d[i + 2] = c2;
            d[i + 3] = c3;
          }
          for ( ; i < x1; ++i )
            d[i] = t[static_cast<qint64>( row[i] ) - lo];
        }
        else
        {
          for ( int i = x0; i < x1; ++i )
            blendOver( d[i], t[static_cast<qint64>( row[i] ) - lo] );
        }
      }
      return;
    }
    // No table could be built: the colour is computed for each pixel and blended.
    for ( int j = y0; j < y1; ++j, dst += stride )
    {
      const T *row = values + static_cast<size_t>( j ) * w;
      QRgb *d = dst - x0;
      for ( int i = x0; i < x1; ++i )
        blendOver( d[i], fn( static_cast<double>( row[i] ) ) );
    }
  }

  //! Copies value sourceIndex[k] of \a src to value k of \a dst (a zero value where the index is -1).
  template <typename T>
  void gatherValues( const char *src, char *dst, const std::vector<int> &sourceIndex )
  {
    // The values are moved without being interpreted, so the caller only has to choose a T of the
    // right size.
    const T *s = reinterpret_cast<const T *>( src );
    T *d = reinterpret_cast<T *>( dst );
    const size_t n = sourceIndex.size();
    for ( size_t k = 0; k < n; ++k )
      d[k] = sourceIndex[k] >= 0 ? s[sourceIndex[k]] : T();
  }

  /**
   * The image \a painter paints on when the layer can write its pixels straight into it as
   * drawing an unscaled image at a whole-pixel position would: a premultiplied (or opaque)
   * 32-bit image of its own, painted without transform, clipping or opacity, composing
   * source over. Null otherwise.
   */
  QImage *directImage( QPainter *painter )
  {
    QPaintDevice *device = painter->device();
    // Other devices and engines may record or defer what is drawn, so that pixels written directly
    // would miss them or come in the wrong order.
    if ( !device || device->devType() != QInternal::Image || !painter->paintEngine() || painter->paintEngine()->type() != QPaintEngine::Raster )
      return nullptr;
    QImage *image = static_cast<QImage *>( device );
    // blendOver() works on premultiplied pixels. In RGB32 the alpha byte is 255, and blending
    // keeps it there: a new alpha of 200 adds 200 to the 55 left of the old one.
    if ( image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32 )
      return nullptr;
    // bits() on an image whose data is shared makes a copy, and the pixels would then miss the
    // memory the painter uses. Rows have to be a whole number of 32-bit pixels, since the stride
    // is counted in pixels.
    if ( !image->isDetached() || image->devicePixelRatio() != 1.0 || image->bytesPerLine() % 4 != 0 )
      return nullptr;
    // None of these settings is applied to pixels written directly, so each has to be at its
    // neutral value.
    if ( !painter->deviceTransform().isIdentity() || painter->hasClipping() || painter->opacity() < 1.0
         || painter->compositionMode() != QPainter::CompositionMode_SourceOver )
      return nullptr;
    return image;
  }

  //! \a c premultiplied, as the image drawn holds it.
  inline QRgb premultiplied( QRgb c )
  {
    return qAlpha( c ) == 255 ? c : qPremultiply( c );
  }
}

//! The values of one block of output pixels, per band, and which pixels lie on the raster.
struct SkrRasterLayer::PixelBlock
{
  //! The values of a band in its own data type (doubles for types without a native form).
  struct Band
  {
    // Counted from 1; 0 until drawBlock() assigns the band.
    int number = 0;
    int type = SkrContrastEnhancement::SKR_Unknown;
    std::vector<char> raw;

    //! Value \a k as a double.
    double value( size_t k ) const
    {
      // The type is selected anew on each call, which makes this costlier per pixel than a loop
      // inside visitValues().
      double v = 0.0;
      visitValues( type, raw.data(), [&v, k]( const auto *values ) { v = static_cast<double>( values[k] ); } );
      return v;
    }
  };

  // The block is kept in mBlock between strips and draws, so its buffers need not be allocated for
  // each strip. In return drawBlock() has to reset or overwrite what colorize() reads.
  int width = 0;
  int height = 0;
  std::vector<Band> bands;
  //! Pixels outside the columns [x0, x1) and rows [y0, y1) lie off the raster...
  int x0 = 0;
  int x1 = 0;
  int y0 = 0;
  int y1 = 0;
  //! ...and, in a reprojected block, those whose entry here is 0 (empty: none).
  std::vector<uchar> mask;
  //! Values of the source window of a reprojected block, and where each output pixel takes its value (-1: nowhere).
  std::vector<char> source;
  std::vector<int> sourceIndex;
  //! Tables of the colours and display levels of every value of a block (kept so redrawing reuses their memory).
  std::vector<QRgb> colorTable;
  std::vector<qint16> levelTable;
  // One array each for red, green and blue, holding the level codes defined in colorize().
  std::vector<qint16> levels[3];
  QImage image;
  //! Where the pixel of column x0 of row y0 goes when the colours are written straight into the target image (else null)...
  QRgb *target = nullptr;
  //! ...and the distance, in pixels, from one row of it to the next.
  qsizetype targetStride = 0;
  //! Whether colorize() wrote into the target (no image to draw).
  bool composed = false;

  // A linear search is enough, as a block holds at most four bands: red, green, blue and
  // transparency. The pointer stays valid until bands is resized.
  const Band *band( int number ) const
  {
    for ( const Band &b : bands )
    {
      if ( b.number == number )
        return &b;
    }
    return nullptr;
  }
};

// Opens the path with the gdal provider and, when that worked, calls loadDefaultStyle() on top of
// the style that opening has set up. An empty path leaves a layer without a provider.
SkrRasterLayer::SkrRasterLayer( const QString &path, const QString &baseName, bool loadDefaultStyleFlag )
  : SkrMapLayer( RasterLayer, baseName, path )
  , mNoDataValue( std::numeric_limits<double>::quiet_NaN() )
{
  // Runs before anything is opened, so the band names and the shader function are in place even
  // when opening fails or is skipped.
  init();
  if ( path.isEmpty() )
    return;
  // a file named relative to the working folder is kept by its absolute path (see SkrMapLayer::absoluteFileSource())
  mDataSource = absoluteFileSource( path );
  setDataProvider( QStringLiteral( "gdal" ), QStringList(), QStringList(), QString(), QString() );
  if ( isValid() && loadDefaultStyleFlag )
  {
    bool ok = false;
    loadDefaultStyle( ok );
  }
}

// The dummy argument only separates this overload from the first constructor. An empty provider
// key means gdal, and only gdal sources are made absolute here. Unlike the first constructor, this
// one does not call loadDefaultStyle().
SkrRasterLayer::SkrRasterLayer( int dummy, const QString &baseName, const QString &path, const QString &providerLib,
                                const QStringList &layers, const QStringList &styles, const QString &format, const QString &crs )
  : SkrMapLayer( RasterLayer, baseName, path )
  , mNoDataValue( std::numeric_limits<double>::quiet_NaN() )
{
  Q_UNUSED( dummy )
  init();
  if ( ( providerLib.isEmpty() || providerLib == QLatin1String( "gdal" ) ) && !path.isEmpty() )
    mDataSource = absoluteFileSource( path );
  setDataProvider( providerLib.isEmpty() ? QStringLiteral( "gdal" ) : providerLib, layers, styles, format, crs );
}

SkrRasterLayer::~SkrRasterLayer()
{
  closeDataSource();
}

// Gives the band names their unset value, for which bandNumber() answers 0, and installs a first
// shader function so that the shader has one before a style is chosen.
void SkrRasterLayer::init()
{
  mRedBandName = notSetText();
  mGreenBandName = notSetText();
  mBlueBandName = notSetText();
  mGrayBandName = notSetText();
  mTransparencyBandName = notSetText();
  mRasterShader.setRasterShaderFunction( new SkrPseudoColorShader() );
}

QString SkrRasterLayer::notSetText()
{
  return tr( "Not Set" );
}

// Ends the use of the current provider, which the layer owns. The signals are cut first, so that
// nothing reaches the layer while the provider is being destroyed. The cached transform goes too,
// as the next source may have another CRS. Validity, band lists and style are left alone; callers
// that go on using the layer have to set them again.
void SkrRasterLayer::closeDataSource()
{
  if ( mDataProvider )
  {
    disconnect( mDataProvider, nullptr, this, nullptr );
    delete mDataProvider;
    mDataProvider = nullptr;
  }
  mTransform.reset();
}

// ---------------------------------------------------------------- static helpers

void SkrRasterLayer::registerGdalDrivers()
{
  SkrApplication::registerOgrDrivers();
}

// Builds a filter string for a file dialog: one entry with all patterns, one for all files, then
// one entry per raster driver sorted by name, separated by two semicolons.
void SkrRasterLayer::buildSupportedRasterFileFilter( QString &fileFilters )
{
  registerGdalDrivers();
  QStringList filters;
  QStringList allPatterns;
  const int count = GDALGetDriverCount();
  for ( int i = 0; i < count; ++i )
  {
    GDALDriverH drv = GDALGetDriver( i );
    // GDAL registers vector drivers as well; this capability tells the raster ones.
    if ( !drv || !GDALGetMetadataItem( drv, GDAL_DCAP_RASTER, nullptr ) )
      continue;
    const QString longName = QString::fromUtf8( GDALGetDriverLongName( drv ) );
    const QString exts = QString::fromUtf8( GDALGetMetadataItem( drv, GDAL_DMD_EXTENSIONS, nullptr ) );
    QStringList patterns;
    for ( const QString &ext : exts.split( QLatin1Char( ' ' ), Qt::SkipEmptyParts ) )
    {
      // Both cases are listed for file systems that tell them apart: the extensions "tif tiff"
      // become *.tif *.TIF *.tiff *.TIFF. An extension without letters is added once.
      patterns << QStringLiteral( "*.%1" ).arg( ext.toLower() );
      if ( ext.toLower() != ext.toUpper() )
        patterns << QStringLiteral( "*.%1" ).arg( ext.toUpper() );
    }
    // An ESRI binary grid is a directory of .adf files, and hdr.adf is the one to pick in a
    // dialog.
    if ( QString::fromUtf8( GDALGetDriverShortName( drv ) ) == QLatin1String( "AIG" ) )
      patterns << QStringLiteral( "hdr.adf" );
    // A driver without extensions has no pattern to filter files by.
    if ( patterns.isEmpty() )
      continue;
    filters << QStringLiteral( "%1 (%2)" ).arg( longName, patterns.join( QLatin1Char( ' ' ) ) );
    allPatterns << patterns;
  }
  // Sorted before the two general entries are written, so that those stay in front.
  filters.sort( Qt::CaseInsensitive );
  allPatterns.removeDuplicates();
  fileFilters = tr( "All supported files" ) + QStringLiteral( " (%1);;" ).arg( allPatterns.join( QLatin1Char( ' ' ) ) );
  fileFilters += tr( "All files" ) + QStringLiteral( " (*);;" );
  fileFilters += filters.join( QStringLiteral( ";;" ) );
}

// Finds out whether GDAL can open the name as a raster, without creating a layer. The checks come
// first, and each one that fails ends the function before GDAL sees the name. The dataset is then
// opened read-only, examined and closed again. It counts as a raster when it has bands or at least
// lists subdatasets.
bool SkrRasterLayer::isValidRasterFileName( const QString &fileNameQString, QString &retErrMsg )
{
  retErrMsg.clear();
  if ( fileNameQString.isEmpty() )
  {
    retErrMsg = tr( "No file name given." );
    return false;
  }
  // nothing is opened that may not be read (the network, pipes, devices)
  if ( !SkrSourceAccess::check( fileNameQString, &retErrMsg ) )
    return false;
  // a PostGIS raster: what GDAL puts into its statements, and the files libpq reads
  if ( !SkrPostgresFilter::checkGdalSource( fileNameQString, &retErrMsg ) )
  {
    retErrMsg = SkrOgrConnectionString::maskPassword( retErrMsg, fileNameQString );
    return false;
  }
  registerGdalDrivers();
  // looked at as a layer would read it: in its place, writing nothing, with the credentials
  // of whoever names it, and off this machine as far as the network rule goes
  const QString namingFile = SkrSourceAccess::untrustedNamingFile();
  // From here on GDAL gets the returned name, while messages go on using the name the caller
  // passed.
  const QString forDriver = SkrPostgresConnections::forRasterDriver( fileNameQString, !namingFile.isEmpty(), &retErrMsg );
  if ( forDriver.isEmpty() )
    return false;
  if ( !SkrPostgresConnections::checkNetwork( forDriver, SkrOgrConnectionString::RasterReader, namingFile, &retErrMsg ) )
    return false;
  const QByteArray gdalName = forDriver.toUtf8();
  // The scope object has to stay in place while GDAL has the dataset open; as a local it lasts
  // until the function returns, past GDALClose().
  const SkrSourceAccess::Confinement confinement( gdalName, namingFile );
  const SkrSourceAccess::ConfinementScope confined( confinement );
  // Clearing the error state first makes sure that a message read after the open belongs to this
  // open. The quiet handler keeps GDAL from printing it, and it is popped before ds is examined so
  // that no return path can leave it installed.
  CPLErrorReset();
  CPLPushErrorHandler( CPLQuietErrorHandler );
  GDALDatasetH ds = GDALOpenEx( gdalName.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, nullptr, nullptr, nullptr );
  const QString gdalMessage = QString::fromUtf8( CPLGetLastErrorMsg() );
  CPLPopErrorHandler();
  if ( !ds )
  {
    retErrMsg = gdalMessage.isEmpty() ? tr( "%1 is not a raster GDAL can read." ).arg( fileNameQString ) : gdalMessage;
    // a connection string's password stays out of the message
    retErrMsg = SkrOgrConnectionString::maskPassword( retErrMsg, fileNameQString );
    return false;
  }
  const bool hasBands = GDALGetRasterCount( ds ) > 0;
  // The metadata list belongs to the dataset, so it has to be examined before GDALClose().
  char **sub = GDALGetMetadata( ds, "SUBDATASETS" );
  const bool hasSublayers = sub && sub[0];
  GDALClose( ds );
  if ( !hasBands && !hasSublayers )
  {
    retErrMsg = tr( "The file holds no raster band." );
    return false;
  }
  return true;
}

bool SkrRasterLayer::isValidRasterFileName( const QString &fileNameQString )
{
  QString err;
  return isValidRasterFileName( fileNameQString, err );
}

QDateTime SkrRasterLayer::lastModified( const QString &name )
{
  const QFileInfo fi( name );
  QDateTime t = fi.lastModified();
  // ESRI grids: the data are the files of the grid's directory
  if ( fi.fileName().endsWith( QLatin1String( ".adf" ), Qt::CaseInsensitive ) )
  {
    const QFileInfoList entries = fi.dir().entryInfoList( QStringList() << QStringLiteral( "*.adf" ), QDir::Files );
    for ( const QFileInfo &e : entries )
    {
      // The newest file wins, so a change to a single file of the grid is noticed.
      if ( e.lastModified() > t )
        t = e.lastModified();
    }
  }
  return t;
}

// ---------------------------------------------------------------- provider

SkrRasterDataProvider *SkrRasterLayer::dataProvider()
{
  return mDataProvider;
}

const SkrRasterDataProvider *SkrRasterLayer::dataProvider() const
{
  return mDataProvider;
}

// Replaces the provider by a new one for mDataSource, which has to be set before the call. The
// layer is marked invalid at once and becomes valid only at the end, so each early return leaves
// it invalid with the reason in mError. A provider that was created but is not valid is kept; a
// non-null mDataProvider therefore does not imply isValid().
void SkrRasterLayer::setDataProvider( const QString &provider, const QStringList &layers, const QStringList &styles,
                                      const QString &format, const QString &crs )
{
  closeDataSource();
  setValid( false );
  mProviderKey = provider;
  mError.clear();
  mErrorCaption.clear();

  SkrDataProvider *p = SkrProviderRegistry::instance()->provider( provider, mDataSource );
  // The cast gives null both for a missing provider and for one of another kind. In the second
  // case p still has to be deleted, and deleting null does nothing.
  mDataProvider = qobject_cast<SkrRasterDataProvider *>( p );
  if ( !mDataProvider )
  {
    delete p;
    mErrorCaption = tr( "Provider not available" );
    mError = tr( "The raster data provider \"%1\" could not be loaded." ).arg( provider );
    return;
  }
  connect( mDataProvider, &SkrRasterDataProvider::progress, this, &SkrRasterLayer::onProgress );

  // Passed on before the provider is asked for its validity and its source, so that its answers
  // can reflect them.
  if ( !layers.isEmpty() )
    mDataProvider->addLayers( layers, styles );
  if ( !format.isEmpty() )
    mDataProvider->setImageEncoding( format );
  if ( !crs.isEmpty() )
    mDataProvider->setImageCrs( crs );

  if ( !mDataProvider->isValid() )
  {
    mErrorCaption = mDataProvider->lastErrorTitle();
    mError = mDataProvider->lastError();
    return;
  }
  // a warning the provider raised while opening (no georeferencing...) stays readable
  mErrorCaption = mDataProvider->lastErrorTitle();
  mError = mDataProvider->lastError();

  // an image service writes the layers, styles, format and CRS it was given into its source,
  // which then names the whole layer (projects, drag and drop)
  if ( !mDataProvider->dataSourceUri().isEmpty() )
    mDataSource = mDataProvider->dataSourceUri();
  // The band lists and the default style are built before the layer is declared valid.
  setDataSourceFromProvider();
  setValid( true );
}

// Takes over a provider made elsewhere. Null and the provider already in use are refused, and
// nothing changes. Otherwise the layer owns it from here on, even when the result is false because
// the provider is not valid, so the caller must not delete it then.
bool SkrRasterLayer::adoptDataProvider( SkrRasterDataProvider *provider, const QString &providerKey )
{
  if ( !provider || provider == mDataProvider )
    return false;
  closeDataSource();
  setValid( false );
  mProviderKey = providerKey;
  mDataProvider = provider;
  mDataSource = provider->dataSourceUri();
  connect( mDataProvider, &SkrRasterDataProvider::progress, this, &SkrRasterLayer::onProgress );
  mErrorCaption = mDataProvider->lastErrorTitle();
  mError = mDataProvider->lastError();
  if ( !mDataProvider->isValid() )
  {
    if ( mErrorCaption.isEmpty() )
      mErrorCaption = tr( "Provider not valid" );
    if ( mError.isEmpty() )
      mError = tr( "The raster data provider \"%1\" is not valid." ).arg( providerKey );
    return false;
  }
  setDataSourceFromProvider();
  setValid( true );
  // A picture cached from the previous provider is out of date.
  setCacheImage( nullptr );
  return true;
}

// Rebuilds what depends on the source: size, extent, CRS, the per-band lists, palette, raster
// type, no-data value and default style. The style set before is lost, which is why reload() saves
// it first.
void SkrRasterLayer::setDataSourceFromProvider()
{
  mWidth = mDataProvider->xSize();
  mHeight = mDataProvider->ySize();
  // A negative answer counts as no bands, the case in which draw() leaves the picture to the
  // provider.
  mBandCount = std::max( 0, mDataProvider->bandCount() );
  setExtent( mDataProvider->extent() );
  const SkrCoordinateReferenceSystem crs = mDataProvider->crs();
  // A source without a valid CRS leaves the layer's present one alone.
  if ( crs.isValid() )
    setCrs( crs, false );

  // Both lists get exactly one entry per band, so band b is at index b - 1. Accessors such as
  // minimumValue() and bandStatistics() rely on this.
  mContrastEnhancementList.clear();
  mRasterStatsList.clear();
  for ( int b = 1; b <= mBandCount; ++b )
  {
    SkrContrastEnhancement ce( bandDataType( b ) );
    mContrastEnhancementList.append( ce );
    SkrRasterBandStats stats;
    stats.bandNumber = b;
    stats.bandName = bandName( b );
    mRasterStatsList.append( stats );
  }

  mPalette.clear();
  mRasterType = GrayOrUndefined;
  // Only a lone band with a non-empty colour table makes a palette raster; with an empty table the
  // type stays GrayOrUndefined.
  if ( mBandCount == 1 && mDataProvider->colorInterpretation( 1 ) == SkrRasterDataProvider::PaletteIndex )
  {
    mPalette = mDataProvider->colorTable( 1 );
    if ( !mPalette.isEmpty() )
      mRasterType = Palette;
  }
  else if ( mBandCount > 1 )
  {
    mRasterType = Multiband;
  }

  // The no-data value comes before the style, because setDefaultStyle() samples the bands and has
  // to leave no-data values out of their ranges.
  resetNoDataValue();
  setDefaultStyle();
}

SkrContrastEnhancement::SkrRasterDataType SkrRasterLayer::bandDataType( int bandNo ) const
{
  if ( !mDataProvider )
    return SkrContrastEnhancement::SKR_Unknown;
  const int t = mDataProvider->dataType( bandNo );
  if ( t < 0 || t > SkrContrastEnhancement::SKR_TypeCount )
    return SkrContrastEnhancement::SKR_Unknown;
  return static_cast<SkrContrastEnhancement::SkrRasterDataType>( t );
}

// Chooses style, bands, shader and stretch from the raster type and band count, and estimates the
// value ranges. It needs the band lists, mRasterType, mPalette and the no-data value to be
// current. Settings can override the three colour bands and the stretch algorithm.
void SkrRasterLayer::setDefaultStyle()
{
  QSettings settings;
  mInvertColor = false;
  mStandardDeviations = 0.0;
  mUserDefinedGrayMinimumMaximum = false;
  mUserDefinedRGBMinimumMaximum = false;
  mGrayMinimumMaximumEstimated = true;
  mRGBMinimumMaximumEstimated = true;
  mRedBandName = mGreenBandName = mBlueBandName = mGrayBandName = mTransparencyBandName = notSetText();

  if ( mBandCount == 0 )
  {
    mDrawingStyle = UndefinedDrawingStyle;
    return;
  }

  // A band GDAL reads as alpha (or the alpha mask the bands share) is the transparency of
  // what the other bands draw.
  mTransparencyBandName = defaultTransparencyBandName();
  const int alpha = bandNumber( mTransparencyBandName );

  mGrayBandName = bandName( 1 );
  if ( mRasterType == Palette )
  {
    mDrawingStyle = PalettedColor;
    setColorShadingAlgorithm( ColorRampShader );
    if ( SkrColorRampShader *ramp = dynamic_cast<SkrColorRampShader *>( mRasterShader.rasterShaderFunction() ) )
    {
      // Palette values are class codes, so colours mixed between two entries would have no
      // meaning.
      ramp->setColorRampType( SkrColorRampShader::EXACT );
      ramp->setColorRampItemList( mPalette );
    }
  }
  else if ( mBandCount == 1 || ( mBandCount == 2 && alpha > 0 ) )
  {
    // one grey band, perhaps with its alpha band
    mGrayBandName = bandName( alpha == 1 ? 2 : 1 );
    mDrawingStyle = SingleBandGray;
    setColorShadingAlgorithm( PseudoColorShader );
  }
  else
  {
    mDrawingStyle = MultiBandColor;
    setColorShadingAlgorithm( PseudoColorShader );
    // Brings a configured band number into the raster: band 3 asked of a raster with two bands
    // gives band 2, and 0 or less gives band 1.
    auto pick = [this]( int wanted ) { return bandName( std::min( std::max( 1, wanted ), mBandCount ) ); };
    mRedBandName = pick( settings.value( QStringLiteral( "/Raster/defaultRedBand" ), 1 ).toInt() );
    mGreenBandName = pick( settings.value( QStringLiteral( "/Raster/defaultGreenBand" ), 2 ).toInt() );
    mBlueBandName = pick( settings.value( QStringLiteral( "/Raster/defaultBlueBand" ), 3 ).toInt() );
  }

  // Value ranges: estimated from a sample, for every band of a raster of few bands and
  // for the drawn bands of one of many.
  const QVector<int> drawn = bandsToDraw();
  for ( int b = 1; b <= mBandCount; ++b )
  {
    if ( mBandCount > 32 && !drawn.contains( b ) )
      continue;
    double mn = 0.0, mx = 0.0;
    computeMinimumMaximumEstimates( b, mn, mx );
    // No lookup tables yet: setContrastEnhancementAlgorithm() below builds them once, with the
    // final algorithm and range.
    mContrastEnhancementList[b - 1].setMinimumValue( mn, false );
    mContrastEnhancementList[b - 1].setMaximumValue( mx, false );
  }

  // The default stretch: the user's choice when there is one; otherwise none for bytes
  // (they are display values already) and a stretch to the range for the other types.
  SkrContrastEnhancement::ContrastEnhancementAlgorithm algorithm = SkrContrastEnhancement::NoEnhancement;
  const QVariant configured = settings.value( QStringLiteral( "/Raster/defaultContrastEnhancementAlgorithm" ) );
  if ( configured.isValid() && !configured.toString().isEmpty() )
  {
    algorithm = SkrContrastEnhancement::contrastEnhancementAlgorithmFromString( configured.toString() );
  }
  else
  {
    // One drawn band of another type than bytes is enough to stretch all bands, as the layer has a
    // single algorithm.
    for ( int b : drawn )
    {
      if ( bandDataType( b ) != SkrContrastEnhancement::SKR_Byte )
        algorithm = SkrContrastEnhancement::StretchToMinimumMaximum;
    }
  }
  setContrastEnhancementAlgorithm( algorithm, true );
  // A starting range only: before a pseudocolour draw prepareStretches() sets the shader to the
  // range of the gray band.
  mRasterShader.setMinimumValue( minimumValue( static_cast<unsigned int>( 1 ) ) );
  mRasterShader.setMaximumValue( maximumValue( static_cast<unsigned int>( 1 ) ) );
}

QString SkrRasterLayer::providerType() const
{
  return mProviderKey;
}

// setDataSourceFromProvider() resets the style to its defaults, hence the round trip through XML.
// When reopening fails the layer turns invalid with the provider's error, and its band lists and
// style stay as they were.
void SkrRasterLayer::reload()
{
  const BusyScope busy( this );
  if ( !mDataProvider )
    return;
  // keep the style: write it, reopen, read it back
  QDomDocument doc;
  QDomElement root = doc.createElement( QStringLiteral( "style" ) );
  doc.appendChild( root );
  QString msg;
  QDomNode rootNode = root;
  const bool hadStyle = isValid() && writeSymbology( rootNode, doc, msg );

  if ( !mDataProvider->reload() )
  {
    setValid( false );
    mErrorCaption = mDataProvider->lastErrorTitle();
    mError = mDataProvider->lastError();
    return;
  }
  setDataSourceFromProvider();
  setValid( true );
  // Has to follow the rebuilding of the band lists: band names in the style are checked against
  // the new bands, and those that no longer exist become "Not Set".
  if ( hadStyle )
    readSymbology( root, msg );
  setCacheImage( nullptr );
}

bool SkrRasterLayer::isEditable() const
{
  return false;
}

QStringList SkrRasterLayer::subLayers() const
{
  return mDataProvider ? mDataProvider->subLayers() : QStringList();
}

void SkrRasterLayer::setLayerOrder( const QStringList &layers )
{
  if ( mDataProvider )
    mDataProvider->setLayerOrder( layers );
}

void SkrRasterLayer::setSubLayerVisibility( QString name, bool vis )
{
  if ( mDataProvider )
    mDataProvider->setSubLayerVisibility( name, vis );
}

QString SkrRasterLayer::lastError()
{
  return mError;
}

QString SkrRasterLayer::lastErrorTitle()
{
  return mErrorCaption;
}

// Appends table rows to the text of the base class. Statistics appear only where they were
// gathered earlier; this method does not start their computation. Names and texts that may contain
// markup characters are escaped before they are inserted.
QString SkrRasterLayer::metadata()
{
  QString html = SkrMapLayer::metadata();
  if ( !mDataProvider )
    return html;
  html += QStringLiteral( "<tr><td><b>%1</b></td></tr><tr><td>%2</td></tr>" ).arg( tr( "Provider" ), mProviderKey.toHtmlEscaped() );
  html += mDataProvider->metadata();
  html += QStringLiteral( "<tr><td><b>%1</b></td></tr><tr><td>%2</td></tr>" )
          .arg( tr( "Layer Spatial Reference System" ), crs().toProj4().toHtmlEscaped() );
  html += QStringLiteral( "<tr><td><b>%1</b></td></tr><tr><td>%2</td></tr>" )
          .arg( tr( "Pyramid overviews" ), hasPyramids() ? tr( "Present" ) : tr( "None" ) );
  for ( int b = 1; b <= mBandCount; ++b )
  {
    const SkrRasterBandStats &s = mRasterStatsList.at( b - 1 );
    QString text;
    if ( s.statsGathered )
    {
      text = tr( "Minimum: %1<br>Maximum: %2<br>Range: %3<br>Mean: %4<br>Standard deviation: %5<br>Sum: %6<br>Values counted: %7" )
             .arg( s.minimumValue ).arg( s.maximumValue ).arg( s.range ).arg( s.mean ).arg( s.stdDev ).arg( s.sum ).arg( s.elementCount );
    }
    else
    {
      text = tr( "No statistics have been gathered yet." );
    }
    html += QStringLiteral( "<tr><td><b>%1</b></td></tr><tr><td>%2</td></tr>" ).arg( bandName( b ).toHtmlEscaped(), text );
  }
  return html;
}

// ---------------------------------------------------------------- bands and statistics

double SkrRasterLayer::rasterUnitsPerPixel() const
{
  // A raster without a width has no pixel size; 1.0 avoids the division by zero.
  if ( mWidth <= 0 )
    return 1.0;
  return mLayerExtent.width() / mWidth;
}

// Names are made from the number and not read from the source, so they are unique and bandNumber()
// can turn them back. A number out of range gives a null string.
QString SkrRasterLayer::bandName( int bandNumber ) const
{
  if ( bandNumber < 1 || bandNumber > mBandCount )
    return QString();
  return tr( "Band %1" ).arg( bandNumber );
}

// Returns 0 for a name that is no band of this raster, "Not Set" included. Callers throughout use
// 0 as "no band".
int SkrRasterLayer::bandNumber( const QString &bandName ) const
{
  for ( int b = 1; b <= mBandCount; ++b )
  {
    if ( this->bandName( b ) == bandName )
      return b;
  }
  return 0;
}

bool SkrRasterLayer::hasStatistics( int bandNo ) const
{
  if ( bandNo < 1 || bandNo > mBandCount )
    return false;
  return mRasterStatsList.at( bandNo - 1 ).statsGathered;
}

// Computes the statistics on first use and keeps them in mRasterStatsList; later calls return a
// copy of the stored record. A failed computation stores a record with statsGathered false, so the
// next call tries again. An invalid band number gives a default record.
SkrRasterBandStats SkrRasterLayer::bandStatistics( int bandNo )
{
  if ( bandNo < 1 || bandNo > mBandCount || !mDataProvider )
    return SkrRasterBandStats();
  SkrRasterBandStats &stored = mRasterStatsList[bandNo - 1];
  if ( !stored.statsGathered )
  {
    SkrRasterBandStats computed = mDataProvider->bandStatistics( bandNo );
    if ( !computed.statsGathered )
    {
      mErrorCaption = mDataProvider->lastErrorTitle();
      mError = mDataProvider->lastError();
    }
    // The record from the provider has its own histogram pointer. The stored one is put back, so
    // that copies handed out earlier go on sharing it and counts already in it survive.
    computed.histogramVector = stored.histogramVector;
    computed.bandName = bandName( bandNo );
    computed.bandNumber = bandNo;
    stored = computed;
    emit progressUpdate( 0 );
  }
  return stored;
}

SkrRasterBandStats SkrRasterLayer::bandStatistics( const QString &bandName )
{
  return bandStatistics( bandNumber( bandName ) );
}

// Fills the shared histogram of a band. The statistics are gathered first, because the provider is
// handed the stored record together with the request.
void SkrRasterLayer::populateHistogram( int bandNo, int binCount, bool ignoreOutOfRange, bool thoroughBandScan )
{
  if ( bandNo < 1 || bandNo > mBandCount || !mDataProvider || binCount <= 0 )
    return;
  bandStatistics( bandNo );
  SkrRasterBandStats &stored = mRasterStatsList[bandNo - 1];
  // The present histogram is reused when bin count and out-of-range handling match and it is at
  // least as good as asked: an exact one also serves a request for an estimate, but an estimate
  // does not serve a thorough scan.
  if ( stored.histogramVector->size() == binCount && stored.isHistogramOutOfRange == !ignoreOutOfRange
       && ( stored.isHistogramEstimated == !thoroughBandScan || !stored.isHistogramEstimated ) )
    return;
  mDataProvider->populateHistogram( bandNo, stored, binCount, ignoreOutOfRange, thoroughBandScan );
  emit progressUpdate( 0 );
}

// ---------------------------------------------------------------- drawing bands and styles

void SkrRasterLayer::setRedBandName( const QString &bandName )
{
  // An unknown name is stored as "Not Set", so a name kept here is either a band of this raster or
  // unset. The other band setters follow the same rule.
  mRedBandName = bandNumber( bandName ) ? bandName : notSetText();
}

void SkrRasterLayer::setGreenBandName( const QString &bandName )
{
  mGreenBandName = bandNumber( bandName ) ? bandName : notSetText();
}

void SkrRasterLayer::setBlueBandName( const QString &bandName )
{
  mBlueBandName = bandNumber( bandName ) ? bandName : notSetText();
}

void SkrRasterLayer::setGrayBandName( const QString &bandName )
{
  mGrayBandName = bandNumber( bandName ) ? bandName : notSetText();
}

void SkrRasterLayer::setTransparentBandName( const QString &bandName )
{
  mTransparencyBandName = bandNumber( bandName ) ? bandName : notSetText();
}

QString SkrRasterLayer::defaultTransparencyBandName() const
{
  // a lone band is drawn, never its own transparency
  const int band = mDataProvider && mBandCount > 1 ? mDataProvider->transparencyBand() : 0;
  // The provider's number is checked against the bands; one out of range means that there is no
  // transparency band.
  return band >= 1 && band <= mBandCount ? bandName( band ) : notSetText();
}

QString SkrRasterLayer::drawingStyleAsString() const
{
  const int i = static_cast<int>( mDrawingStyle );
  if ( i < 0 || i > MultiBandColor )
    return QStringLiteral( "UndefinedDrawingStyle" );
  return QString::fromLatin1( DRAWING_STYLE_NAMES[i] );
}

// Looks the text up in the name table. Unknown text, such as that of a missing element, gives
// UndefinedDrawingStyle, with which colorize() paints nothing.
void SkrRasterLayer::setDrawingStyle( const QString &drawingStyle )
{
  for ( int i = 0; i <= MultiBandColor; ++i )
  {
    if ( drawingStyle == QLatin1String( DRAWING_STYLE_NAMES[i] ) )
    {
      mDrawingStyle = static_cast<DrawingStyle>( i );
      return;
    }
  }
  mDrawingStyle = UndefinedDrawingStyle;
}

QString SkrRasterLayer::colorShadingAlgorithmAsString() const
{
  const int i = static_cast<int>( mColorShadingAlgorithm );
  if ( i < 0 || i > UserDefinedShader )
    return QStringLiteral( "UndefinedShader" );
  return QString::fromLatin1( SHADER_NAMES[i] );
}

// Replaces the shader function by a new one of the given kind with the current range. Asking for
// the algorithm already in use keeps the function and with it its settings, such as the items of a
// colour ramp.
void SkrRasterLayer::setColorShadingAlgorithm( ColorShadingAlgorithm shaderAlgorithm )
{
  if ( shaderAlgorithm == mColorShadingAlgorithm && mRasterShader.rasterShaderFunction() )
    return;
  mColorShadingAlgorithm = shaderAlgorithm;
  switch ( shaderAlgorithm )
  {
    case PseudoColorShader:
      mRasterShader.setRasterShaderFunction( new SkrPseudoColorShader( mRasterShader.minimumValue(), mRasterShader.maximumValue() ) );
      break;
    case FreakOutShader:
      mRasterShader.setRasterShaderFunction( new SkrFreakOutShader( mRasterShader.minimumValue(), mRasterShader.maximumValue() ) );
      break;
    case ColorRampShader:
      mRasterShader.setRasterShaderFunction( new SkrColorRampShader( mRasterShader.minimumValue(), mRasterShader.maximumValue() ) );
      break;
    case UserDefinedShader:
      // keeps the function given with setRasterShaderFunction()
      if ( !mRasterShader.rasterShaderFunction() )
        mRasterShader.setRasterShaderFunction( new SkrRasterShaderFunction( mRasterShader.minimumValue(), mRasterShader.maximumValue() ) );
      break;
    case UndefinedShader:
      mRasterShader.setRasterShaderFunction( new SkrRasterShaderFunction( mRasterShader.minimumValue(), mRasterShader.maximumValue() ) );
      break;
  }
}

// The position in SHADER_NAMES is the enum value. Text that matches no name selects
// UndefinedShader.
void SkrRasterLayer::setColorShadingAlgorithm( const QString &shaderAlgorithm )
{
  for ( int i = 0; i <= UserDefinedShader; ++i )
  {
    if ( shaderAlgorithm == QLatin1String( SHADER_NAMES[i] ) )
    {
      setColorShadingAlgorithm( static_cast<ColorShadingAlgorithm>( i ) );
      return;
    }
  }
  setColorShadingAlgorithm( UndefinedShader );
}

// Installs the caller's function and marks the algorithm as user defined, so that asking for one
// of the built-in kinds later replaces it. Null goes back to pseudocolour.
void SkrRasterLayer::setRasterShaderFunction( SkrRasterShaderFunction *function )
{
  if ( function )
  {
    mRasterShader.setRasterShaderFunction( function );
    mColorShadingAlgorithm = UserDefinedShader;
  }
  else
  {
    // Moved away from PseudoColorShader first: otherwise setColorShadingAlgorithm() could take its
    // early return and leave the present function in place.
    mColorShadingAlgorithm = UndefinedShader;
    setColorShadingAlgorithm( PseudoColorShader );
  }
}

// ---------------------------------------------------------------- contrast

SkrContrastEnhancement *SkrRasterLayer::contrastEnhancement( unsigned int band )
{
  // Bands count from 1, and a number out of range gives null. The pointer leads into the list, so
  // it must not be kept past a call of setDataSourceFromProvider(), which rebuilds it.
  if ( band < 1 || band > static_cast<unsigned int>( mContrastEnhancementList.size() ) )
    return nullptr;
  return &mContrastEnhancementList[static_cast<int>( band ) - 1];
}

QString SkrRasterLayer::contrastEnhancementAlgorithmAsString() const
{
  return SkrContrastEnhancement::contrastEnhancementAlgorithmString( mContrastEnhancementAlgorithm );
}

// The algorithm is one setting for the layer, applied to each band's own enhancement. Code that
// changes several settings passes false and has the tables built once at the end, as
// readSymbology() does.
void SkrRasterLayer::setContrastEnhancementAlgorithm( SkrContrastEnhancement::ContrastEnhancementAlgorithm theAlgorithm, bool theGenerateLookupTableFlag )
{
  mContrastEnhancementAlgorithm = theAlgorithm;
  for ( SkrContrastEnhancement &ce : mContrastEnhancementList )
    ce.setContrastEnhancementAlgorithm( theAlgorithm, theGenerateLookupTableFlag );
}

void SkrRasterLayer::setContrastEnhancementAlgorithm( const QString &theAlgorithm, bool theGenerateLookupTableFlag )
{
  setContrastEnhancementAlgorithm( SkrContrastEnhancement::contrastEnhancementAlgorithmFromString( theAlgorithm ), theGenerateLookupTableFlag );
}

// Hands the same function to each band's enhancement. Null means no enhancement, and the call at
// the end then resets the algorithm of each band as well.
void SkrRasterLayer::setContrastEnhancementFunction( SkrContrastEnhancementFunction *theFunction )
{
  for ( SkrContrastEnhancement &ce : mContrastEnhancementList )
    ce.setContrastEnhancementFunction( theFunction );
  mContrastEnhancementAlgorithm = theFunction ? SkrContrastEnhancement::UserDefinedEnhancement : SkrContrastEnhancement::NoEnhancement;
  if ( !theFunction )
    setContrastEnhancementAlgorithm( SkrContrastEnhancement::NoEnhancement );
}

// Answers 0.0 for a band that does not exist. The overload taking a name ends here too, as
// bandNumber() turns an unknown name into 0.
double SkrRasterLayer::minimumValue( unsigned int theBand ) const
{
  if ( theBand < 1 || theBand > static_cast<unsigned int>( mContrastEnhancementList.size() ) )
    return 0.0;
  return mContrastEnhancementList.at( static_cast<int>( theBand ) - 1 ).minimumValue();
}

double SkrRasterLayer::minimumValue( const QString &theBand ) const
{
  return minimumValue( static_cast<unsigned int>( bandNumber( theBand ) ) );
}

double SkrRasterLayer::maximumValue( unsigned int theBand ) const
{
  if ( theBand < 1 || theBand > static_cast<unsigned int>( mContrastEnhancementList.size() ) )
    return 0.0;
  return mContrastEnhancementList.at( static_cast<int>( theBand ) - 1 ).maximumValue();
}

double SkrRasterLayer::maximumValue( const QString &theBand ) const
{
  return maximumValue( static_cast<unsigned int>( bandNumber( theBand ) ) );
}

// A band that does not exist is ignored without an error.
void SkrRasterLayer::setMinimumValue( unsigned int theBand, double theValue, bool theGenerateLookupTableFlag )
{
  if ( SkrContrastEnhancement *ce = contrastEnhancement( theBand ) )
    ce->setMinimumValue( theValue, theGenerateLookupTableFlag );
}

void SkrRasterLayer::setMinimumValue( const QString &theBand, double theValue, bool theGenerateLookupTableFlag )
{
  setMinimumValue( static_cast<unsigned int>( bandNumber( theBand ) ), theValue, theGenerateLookupTableFlag );
}

void SkrRasterLayer::setMaximumValue( unsigned int theBand, double theValue, bool theGenerateLookupTableFlag )
{
  if ( SkrContrastEnhancement *ce = contrastEnhancement( theBand ) )
    ce->setMaximumValue( theValue, theGenerateLookupTableFlag );
}

void SkrRasterLayer::setMaximumValue( const QString &theBand, double theValue, bool theGenerateLookupTableFlag )
{
  setMaximumValue( static_cast<unsigned int>( bandNumber( theBand ) ), theValue, theGenerateLookupTableFlag );
}

// Reads w x h values of the extent and converts them to doubles. It serves sampling and
// identify(), while drawing uses readBandRaw() to keep the native type. When the provider fails
// the result is false and mError holds its message.
bool SkrRasterLayer::readBandValues( int bandNo, const SkrRectangle &extent, int w, int h, QVector<double> &values )
{
  if ( !mDataProvider || bandNo < 1 || bandNo > mBandCount || w <= 0 || h <= 0 )
  {
    values.clear();
    return false;
  }
  const int type = mDataProvider->dataType( bandNo );
  const int size = SkrRasterDataProvider::dataTypeSize( type );
  if ( size == 0 )
    return false;
  const int n = w * h;
  // Enlarged when needed and otherwise reused, so repeated reads do not allocate.
  if ( mReadBuffer.size() < static_cast<size_t>( n ) * size )
    mReadBuffer.resize( static_cast<size_t>( n ) * size );
  char *raw = mReadBuffer.data();
  if ( !mDataProvider->readBlock( bandNo, extent, w, h, raw ) )
  {
    mErrorCaption = mDataProvider->lastErrorTitle();
    mError = mDataProvider->lastError();
    return false;
  }
  values.resize( n );
  double *out = values.data();
  // The argument is only a tag that carries the type. memcpy reads each value without assuming
  // that the buffer is aligned for it.
  auto convert = [&]( auto typed ) {
    typedef decltype( typed ) T;
    const char *p = raw;
    for ( int i = 0; i < n; ++i, p += sizeof( T ) )
    {
      T v;
      std::memcpy( &v, p, sizeof( T ) );
      out[i] = static_cast<double>( v );
    }
  };
  switch ( type )
  {
    case SkrContrastEnhancement::SKR_Byte:
      convert( uint8_t() );
      break;
    case SkrContrastEnhancement::SKR_UInt16:
      convert( uint16_t() );
      break;
    case SkrContrastEnhancement::SKR_Int16:
      convert( int16_t() );
      break;
    case SkrContrastEnhancement::SKR_UInt32:
      convert( uint32_t() );
      break;
    case SkrContrastEnhancement::SKR_Int32:
      convert( int32_t() );
      break;
    case SkrContrastEnhancement::SKR_Float32:
      convert( float() );
      break;
    case SkrContrastEnhancement::SKR_Float64:
      convert( double() );
      break;
    default:
      // Types without a plain C++ counterpart, such as complex ones, are converted by the provider
      // value by value.
      for ( int i = 0; i < n; ++i )
        out[i] = mDataProvider->readValue( raw, type, i );
      break;
  }
  return true;
}

// Reads a block in the band's own type, which spares drawing the conversion to doubles. type and
// raw are both results: a type outside Byte to Float64 is converted, and type then says
// SKR_Float64, so raw has to be read by the returned type and not by that of the band.
bool SkrRasterLayer::readBandRaw( int bandNo, const SkrRectangle &extent, int w, int h, int &type, std::vector<char> &raw )
{
  if ( !mDataProvider || bandNo < 1 || bandNo > mBandCount || w <= 0 || h <= 0 )
    return false;
  type = mDataProvider->dataType( bandNo );
  const int size = SkrRasterDataProvider::dataTypeSize( type );
  if ( size == 0 )
    return false;
  const size_t n = static_cast<size_t>( w ) * h;
  // Relies on the enum having the plain types, and no others, from SKR_Byte to SKR_Float64.
  const bool native = type >= SkrContrastEnhancement::SKR_Byte && type <= SkrContrastEnhancement::SKR_Float64;
  // Native values land directly in raw. Others are read into mReadBuffer first, because the
  // conversion below writes raw while it still reads the source values.
  std::vector<char> &target = native ? raw : mReadBuffer;
  target.resize( n * static_cast<size_t>( size ) );
  if ( !mDataProvider->readBlock( bandNo, extent, w, h, target.data() ) )
  {
    mErrorCaption = mDataProvider->lastErrorTitle();
    mError = mDataProvider->lastError();
    return false;
  }
  if ( !native )
  {
    // complex values and the like: their real part, as doubles
    raw.resize( n * sizeof( double ) );
    double *out = reinterpret_cast<double *>( raw.data() );
    for ( size_t i = 0; i < n; ++i )
      out[i] = mDataProvider->readValue( target.data(), type, static_cast<int>( i ) );
    type = SkrContrastEnhancement::SKR_Float64;
  }
  return true;
}

bool SkrRasterLayer::isNoData( double value, int type ) const
{
  // NaN counts as missing even for a raster without a no-data value.
  if ( std::isnan( value ) )
    return true;
  if ( !mValidNoDataValue )
    return false;
  // A no-data value of 0.1 stored as a float reads back as about 0.1000000015 and fails this test;
  // the comparison as floats below catches it.
  if ( value == mNoDataValue )
    return true;
  // a value stored as a 32-bit float is the no-data value rounded to a float
  if ( type == SkrContrastEnhancement::SKR_Float32 || type == SkrContrastEnhancement::SKR_CFloat32 )
    return static_cast<float>( value ) == static_cast<float>( mNoDataValue );
  return false;
}

// Finds the smallest and largest valid value in a reduced picture of the extent, so on a large
// raster the result is an estimate. Both results are 0 when the extent is empty, the read fails or
// no valid value is found.
void SkrRasterLayer::sampleMinimumMaximum( int bandNo, const SkrRectangle &extent, int maxSide, double &theMin, double &theMax )
{
  theMin = 0.0;
  theMax = 0.0;
  if ( extent.isEmpty() || mWidth <= 0 || mHeight <= 0 )
    return;
  // at most the native resolution, at most maxSide pixels a side
  const double unitsX = mLayerExtent.width() / mWidth;
  const double unitsY = mLayerExtent.height() / mHeight;
  int w = std::max( 1, static_cast<int>( std::ceil( extent.width() / unitsX ) ) );
  int h = std::max( 1, static_cast<int>( std::ceil( extent.height() / unitsY ) ) );
  // A native size of 4096 x 2048 with maxSide 512 gives shrink = 8 and a read of 512 x 256. The
  // lower bound of 1.0 keeps small extents at their native size.
  const double shrink = std::max( 1.0, static_cast<double>( std::max( w, h ) ) / maxSide );
  w = std::max( 1, static_cast<int>( w / shrink ) );
  h = std::max( 1, static_cast<int>( h / shrink ) );
  QVector<double> values;
  if ( !readBandValues( bandNo, extent, w, h, values ) )
    return;
  const int type = mDataProvider->dataType( bandNo );
  double mn = std::numeric_limits<double>::max();
  double mx = -std::numeric_limits<double>::max();
  for ( double v : qAsConst( values ) )
  {
    // An infinite bound would leave no usable stretch, so infinite values are passed over like
    // missing ones.
    if ( isNoData( v, type ) || std::isinf( v ) )
      continue;
    mn = std::min( mn, v );
    mx = std::max( mx, v );
  }
  // False when no value was counted, as mn and mx then still hold their reversed starting values.
  if ( mn <= mx )
  {
    theMin = mn;
    theMax = mx;
  }
}

// Samples the whole raster with at most 512 values a side.
void SkrRasterLayer::computeMinimumMaximumEstimates( int theBand, double &theMin, double &theMax )
{
  sampleMinimumMaximum( theBand, mLayerExtent, 512, theMin, theMax );
}

// Before the first draw there is no view port, so the estimate over the whole raster is used.
// Otherwise the part last drawn is sampled at about the size it had on the device, with the longer
// side limited to between 64 and 2048 values.
void SkrRasterLayer::computeMinimumMaximumFromLastExtent( int theBand, double &theMin, double &theMax )
{
  if ( !mHasLastViewPort )
  {
    computeMinimumMaximumEstimates( theBand, theMin, theMax );
    return;
  }
  const SkrRectangle extent = mLastViewPort.mDrawnExtent.intersect( &mLayerExtent );
  const int side = std::max( 64, std::min( 2048, std::max( mLastViewPort.drawableAreaXDim, mLastViewPort.drawableAreaYDim ) ) );
  sampleMinimumMaximum( theBand, extent, side, theMin, theMax );
}

// Takes the ranges of the drawn bands from the part last drawn. The user-defined flag set here
// keeps prepareStretches() from replacing them by a standard deviation stretch at the next draw.
void SkrRasterLayer::setMinimumMaximumUsingLastExtent()
{
  QVector<int> bands;
  if ( mDrawingStyle == MultiBandColor )
  {
    bands << bandNumber( mRedBandName ) << bandNumber( mGreenBandName ) << bandNumber( mBlueBandName );
    mUserDefinedRGBMinimumMaximum = true;
    mRGBMinimumMaximumEstimated = false;
  }
  else
  {
    bands << bandNumber( mGrayBandName );
    mUserDefinedGrayMinimumMaximum = true;
    mGrayMinimumMaximumEstimated = false;
  }
  for ( int b : qAsConst( bands ) )
  {
    // A colour channel without a band has the number 0.
    if ( b < 1 )
      continue;
    double mn = 0.0, mx = 0.0;
    computeMinimumMaximumFromLastExtent( b, mn, mx );
    setMinimumValue( static_cast<unsigned int>( b ), mn );
    setMaximumValue( static_cast<unsigned int>( b ), mx );
  }
}

// Like setMinimumMaximumUsingLastExtent(), but with the statistics of the whole band, which
// bandStatistics() may first have to compute. A band without usable statistics keeps its present
// range.
void SkrRasterLayer::setMinimumMaximumUsingDataset()
{
  QVector<int> bands;
  if ( mDrawingStyle == MultiBandColor )
  {
    bands << bandNumber( mRedBandName ) << bandNumber( mGreenBandName ) << bandNumber( mBlueBandName );
    mUserDefinedRGBMinimumMaximum = true;
    mRGBMinimumMaximumEstimated = false;
  }
  else
  {
    bands << bandNumber( mGrayBandName );
    mUserDefinedGrayMinimumMaximum = true;
    mGrayMinimumMaximumEstimated = false;
  }
  for ( int b : qAsConst( bands ) )
  {
    if ( b < 1 )
      continue;
    const SkrRasterBandStats stats = bandStatistics( b );
    if ( !stats.statsGathered || stats.elementCount == 0 )
      continue;
    setMinimumValue( static_cast<unsigned int>( b ), stats.minimumValue );
    setMaximumValue( static_cast<unsigned int>( b ), stats.maximumValue );
  }
}

// ---------------------------------------------------------------- no data

double SkrRasterLayer::noDataValue( bool *isValid ) const
{
  // The pointer is optional. Without a valid no-data value the returned number is NaN.
  if ( isValid )
    *isValid = mValidNoDataValue;
  return mNoDataValue;
}

// Passing NaN switches the no-data value off, which is how readSymbology() clears it. The cached
// image is dropped because other pixels may now be transparent.
void SkrRasterLayer::setNoDataValue( double theNoData )
{
  mNoDataValue = theNoData;
  mValidNoDataValue = !std::isnan( theNoData );
  setCacheImage( nullptr );
}

// The value of band 1 serves the whole layer. Without a valid one the member is NaN, the same
// state as after setNoDataValue() with NaN. Unlike that setter, this one does not touch the cached
// image.
void SkrRasterLayer::resetNoDataValue()
{
  bool valid = false;
  double nd = std::numeric_limits<double>::quiet_NaN();
  if ( mDataProvider && mBandCount > 0 )
    nd = mDataProvider->noDataValue( 1, &valid );
  mNoDataValue = valid ? nd : std::numeric_limits<double>::quiet_NaN();
  mValidNoDataValue = valid && !std::isnan( nd );
}

// ---------------------------------------------------------------- pyramids

bool SkrRasterLayer::hasPyramids()
{
  const RasterPyramidList list = buildPyramidList();
  for ( const SkrRasterPyramid &p : list )
  {
    // The list can also name levels that have not been built, so its length says nothing.
    if ( p.exists )
      return true;
  }
  return false;
}

SkrRasterLayer::RasterPyramidList SkrRasterLayer::buildPyramidList()
{
  if ( !mDataProvider )
    return RasterPyramidList();
  return mDataProvider->buildPyramidList();
}

// A null result means success; other text is an error code, which also goes into mError. Success
// of the build and validity of the provider are examined separately, so the layer can turn invalid
// even when the result is null.
QString SkrRasterLayer::buildPyramids( const RasterPyramidList &theRasterPyramidList, const QString &theResamplingMethod, bool theTryInternalFlag )
{
  if ( !mDataProvider )
    return QStringLiteral( "FAILED_NOT_SUPPORTED" );
  const BusyScope busy( this ); // a receiver of the progress may remove the layer
  emit drawingProgress( 0, 0 );
  const QString result = mDataProvider->buildPyramids( theRasterPyramidList, theResamplingMethod, theTryInternalFlag );
  if ( !result.isNull() )
  {
    mErrorCaption = tr( "Building pyramids failed" );
    mError = result;
  }
  if ( !mDataProvider->isValid() )
  {
    // the source could not be reopened after building
    setValid( false );
    mErrorCaption = mDataProvider->lastErrorTitle();
    mError = mDataProvider->lastError();
  }
  setCacheImage( nullptr );
  emit progressUpdate( 0 );
  return result;
}

// ---------------------------------------------------------------- drawing

const SkrCoordinateTransform *SkrRasterLayer::transformTo( const SkrCoordinateReferenceSystem &dest )
{
  // Gives the transform from the layer's CRS to dest, or null when none is needed or possible; the
  // raster is then drawn without reprojection. The transform is cached and rebuilt when either CRS
  // has changed. The layer keeps ownership, and a later call with another dest replaces it.
  if ( !crs().isValid() || !dest.isValid() || crs() == dest )
    return nullptr;
  if ( !mTransform || mTransform->sourceCrs() != crs() || mTransform->destCRS() != dest )
    mTransform.reset( new SkrCoordinateTransform( crs(), dest ) );
  if ( mTransform->isShortCircuited() || !mTransform->isInitialised() )
    return nullptr;
  return mTransform.get();
}

// Works out which part of the layer is visible and where it lands on the device, then leaves the
// painting to the overload that takes a painter. True with nothing painted means that the extent
// misses the raster; false stands for an error, a stopped rendering or a spent draw budget.
bool SkrRasterLayer::draw( SkrRenderContext &rendererContext )
{
  const BusyScope busy( this );
  if ( !isValid() || !mDataProvider )
    return false;
  // The overload called below locks the same mutex again, so it has to be one that a thread may
  // lock twice.
  QMutexLocker drawLocker( &mDrawMutex );
  QPainter *painter = rendererContext.painter();
  if ( !painter )
    return false;

  // A short-circuited transform changes nothing and is treated as none.
  const SkrCoordinateTransform *ct = rendererContext.coordinateTransform();
  if ( ct && ct->isShortCircuited() )
    ct = nullptr;

  const SkrRectangle myExtent = rendererContext.extent();
  const SkrRectangle drawn = myExtent.intersect( &mLayerExtent );
  if ( drawn.isEmpty() )
    return true;

  const SkrMapToPixel &mtp = rendererContext.mapToPixel();
  // Written as a negation so that NaN is refused together with zero and negative scales.
  if ( !( mtp.mapUnitsPerPixel() > 0 ) )
    return false;

  SkrRasterViewPort viewPort;
  viewPort.mDrawnExtent = drawn;
  viewPort.mSrcCRS = crs();
  // The painting overload gets its own transform from mDestCRS by way of transformTo(); ct serves
  // here only for the bounding box.
  viewPort.mDestCRS = ct ? ct->destCRS() : crs();

  SkrRectangle mapRect = drawn;
  if ( ct )
  {
    try
    {
      mapRect = ct->transformBoundingBox( drawn );
    }
    catch ( SkrCsException &e )
    {
      mErrorCaption = tr( "Reprojection failed" );
      mError = e.what();
      return false;
    }
  }
  viewPort.topLeftPoint = mtp.transform( mapRect.xMinimum(), mapRect.yMaximum() );
  viewPort.bottomRightPoint = mtp.transform( mapRect.xMaximum(), mapRect.yMinimum() );
  // a transform that gives no finite corners (NaN, infinity) has no area to draw into
  if ( !std::isfinite( viewPort.topLeftPoint.x() ) || !std::isfinite( viewPort.topLeftPoint.y() ) ||
       !std::isfinite( viewPort.bottomRightPoint.x() ) || !std::isfinite( viewPort.bottomRightPoint.y() ) ||
       std::fabs( viewPort.bottomRightPoint.x() - viewPort.topLeftPoint.x() ) > 1e9 ||
       std::fabs( viewPort.bottomRightPoint.y() - viewPort.topLeftPoint.y() ) > 1e9 )
  {
    mErrorCaption = tr( "Reprojection failed" );
    mError = tr( "The extent of the raster has no finite place on the map." );
    return false;
  }
  // Rounded to the nearest pixel. The limit of 1e9 checked above keeps the casts within an int.
  viewPort.drawableAreaXDim = static_cast<int>( std::fabs( viewPort.bottomRightPoint.x() - viewPort.topLeftPoint.x() ) + 0.5 );
  viewPort.drawableAreaYDim = static_cast<int>( std::fabs( viewPort.bottomRightPoint.y() - viewPort.topLeftPoint.y() ) + 0.5 );

  // The painting overload reports failure only through mError. It is emptied here to tell a new
  // error from an older text, such as a warning left from opening, which is put back when the draw
  // went well.
  const QString errorBefore = mError;
  mError.clear();
  draw( painter, &viewPort, &mtp );
  const bool ok = mError.isEmpty();
  if ( ok )
    mError = errorBefore;
  // Examined before the ordinary result, so that this message replaces an error left by the
  // interrupted drawing.
  if ( rendererContext.budgetSpent() )
  {
    // the draw's time ran out while this layer drew
    mErrorCaption = tr( "Draw cut short" );
    mError = SkrDrawBudget::cutShortMessage();
    return false;
  }
  // A stopped rendering is reported as incomplete even when no strip failed.
  return ok && !rendererContext.renderingStopped();
}

// Lists the bands a draw has to read, each once even when it serves several colours: red and green
// on band 1 and blue on band 2 give 1, 2. The transparency band is added at the end unless it is
// already there. An empty list makes drawBlock() paint nothing.
QVector<int> SkrRasterLayer::bandsToDraw() const
{
  QVector<int> bands;
  if ( mDrawingStyle == MultiBandColor )
  {
    for ( const QString &name : { mRedBandName, mGreenBandName, mBlueBandName } )
    {
      const int b = bandNumber( name );
      if ( b > 0 && !bands.contains( b ) )
        bands << b;
    }
  }
  else if ( mDrawingStyle != UndefinedDrawingStyle )
  {
    const int b = bandNumber( mGrayBandName );
    if ( b > 0 )
      bands << b;
  }
  const int t = bandNumber( mTransparencyBandName );
  if ( t > 0 && !bands.contains( t ) )
    bands << t;
  return bands;
}

// Brings the ranges up to date before pixels are coloured. Standard deviations count only when
// mStandardDeviations is above 0 and no user-defined range is set; otherwise the bands keep the
// ranges they have. The first use of a band may have to compute its statistics.
void SkrRasterLayer::prepareStretches()
{
  auto stdDevStretch = [this]( int band ) {
    const SkrRasterBandStats stats = bandStatistics( band );
    if ( !stats.statsGathered || stats.elementCount == 0 )
      return;
    // With a mean of 100, a deviation of 20 and mStandardDeviations 2 the band is stretched from
    // 60 to 140.
    setMinimumValue( static_cast<unsigned int>( band ), stats.mean - mStandardDeviations * stats.stdDev );
    setMaximumValue( static_cast<unsigned int>( band ), stats.mean + mStandardDeviations * stats.stdDev );
  };

  if ( mDrawingStyle == MultiBandColor )
  {
    if ( mStandardDeviations > 0 && !mUserDefinedRGBMinimumMaximum )
    {
      for ( const QString &name : { mRedBandName, mGreenBandName, mBlueBandName } )
      {
        if ( bandNumber( name ) > 0 )
          stdDevStretch( bandNumber( name ) );
      }
    }
    return;
  }

  const int gray = bandNumber( mGrayBandName );
  if ( gray < 1 )
    return;
  if ( isGrayStyle( mDrawingStyle ) && mStandardDeviations > 0 && !mUserDefinedGrayMinimumMaximum )
    stdDevStretch( gray );
  // The shader has a range of its own beside the stretches of the bands. It is set on each draw,
  // so that a change of the gray band or its range takes effect.
  if ( isPseudoStyle( mDrawingStyle ) )
  {
    double mn = minimumValue( static_cast<unsigned int>( gray ) );
    double mx = maximumValue( static_cast<unsigned int>( gray ) );
    if ( mStandardDeviations > 0 && !mUserDefinedGrayMinimumMaximum )
    {
      const SkrRasterBandStats stats = bandStatistics( gray );
      if ( stats.statsGathered && stats.elementCount > 0 )
      {
        mn = stats.mean - mStandardDeviations * stats.stdDev;
        mx = stats.mean + mStandardDeviations * stats.stdDev;
      }
    }
    mRasterShader.setMinimumValue( mn );
    mRasterShader.setMaximumValue( mx );
  }
}

namespace
{
  //! Holds the shader function of a raster layer's draw from its start to its end.
  class ShaderOfTheDraw
  {
    public:
      // The counter copes with a draw started inside another one on the same layer: only the
      // outermost takes the function and releases it. The shared pointer keeps the function alive
      // when the layer is given another one in the meantime.
      ShaderOfTheDraw( int &depth, QSharedPointer<SkrRasterShaderFunction> &held, const SkrRasterShader &shader )
        : mDepth( depth )
        , mHeld( held )
      {
        if ( mDepth++ == 0 )
          mHeld = shader.sharedRasterShaderFunction();
      }
      ~ShaderOfTheDraw()
      {
        if ( --mDepth == 0 )
          mHeld.reset();
      }
      // A copy would lower the counter a second time and release the function too early.
      ShaderOfTheDraw( const ShaderOfTheDraw & ) = delete;
      ShaderOfTheDraw &operator=( const ShaderOfTheDraw & ) = delete;

    private:
      int &mDepth;
      QSharedPointer<SkrRasterShaderFunction> &mHeld;
  };
}

// Paints the view port. A container of subdatasets paints nothing, an image service lets the
// provider draw, and a raster with bands is painted in strips through drawBlock(). Without
// theSkrMapToPixel the drawn extent is fitted to the view port and no reprojection takes place.
// Errors are reported through mError only.
void SkrRasterLayer::draw( QPainter *theQPainter, SkrRasterViewPort *myRasterViewPort, const SkrMapToPixel *theSkrMapToPixel )
{
  const BusyScope busy( this );
  if ( !theQPainter || !myRasterViewPort || !mDataProvider || !isValid() )
    return;
  QMutexLocker drawLocker( &mDrawMutex );
  // Created after the lock and therefore destroyed before it is released, so the counter and the
  // held function change only under the mutex.
  const ShaderOfTheDraw shaderOfTheDraw( mDrawDepth, mDrawShaderFunction, mRasterShader );
  SkrRasterViewPort &vp = *myRasterViewPort;

  // the transform from map to device: given, or the one that puts the drawn extent on the view port
  SkrMapToPixel mtp;
  const SkrCoordinateTransform *ct = nullptr;
  if ( theSkrMapToPixel )
  {
    mtp = *theSkrMapToPixel;
    ct = transformTo( vp.mDestCRS );
  }
  else
  {
    const double w = vp.bottomRightPoint.x() - vp.topLeftPoint.x();
    // Refuses an empty or mirrored view port, and NaN as well.
    if ( !( w > 0 ) || vp.mDrawnExtent.isEmpty() )
      return;
    // Shifting the origin by the corner's position puts the extent's top left on topLeftPoint. An
    // extent of 500 units over 250 pixels gives upp = 2, and a corner at x = 10 then moves the
    // origin 20 units to the left.
    const double upp = vp.mDrawnExtent.width() / w;
    mtp.setParameters( upp, vp.mDrawnExtent.xMinimum() - vp.topLeftPoint.x() * upp, vp.mDrawnExtent.yMinimum(),
                       vp.mDrawnExtent.yMaximum() + vp.topLeftPoint.y() * upp );
  }

  if ( mBandCount == 0 && !mDataProvider->subLayers().isEmpty() )
  {
    // a container of subdatasets: nothing of its own to draw (its subdatasets open as layers)
    return;
  }
  if ( mBandCount == 0 )
  {
    // an image service: the provider draws
    const QImage *image = mDataProvider->draw( vp.mDrawnExtent, std::max( 1, vp.drawableAreaXDim ), std::max( 1, vp.drawableAreaYDim ) );
    if ( !image )
    {
      mErrorCaption = mDataProvider->lastErrorTitle();
      mError = mDataProvider->lastError().isEmpty() ? tr( "The provider drew no image." ) : mDataProvider->lastError();
      return;
    }
    // The image may come from a provider written in Python: it is checked before it is
    // painted. One of another size is painted into the area asked for, not over what it
    // does not show; the painter reads the colours of an indexed image from its table by
    // the pixels' values without a bound, so such an image is painted through a
    // conversion, which does (a value past the table takes its last colour, and a missing
    // table is grey).
    const int width = std::max( 1, vp.drawableAreaXDim );
    const int height = std::max( 1, vp.drawableAreaYDim );
    if ( image->isNull() )
    {
      mErrorCaption = tr( "Drawing error" );
      mError = tr( "The provider drew an empty image." );
      return;
    }
    QImage converted;
    const QImage *painted = image;
    switch ( image->format() )
    {
      case QImage::Format_Mono:
      case QImage::Format_MonoLSB:
      case QImage::Format_Indexed8:
        converted = image->convertToFormat( QImage::Format_ARGB32_Premultiplied );
        painted = &converted;
        break;
      default:
        break;
    }
    // save() and restore() keep the opacity out of later drawing with this painter.
    // getTransparency() runs from 0, invisible, to 255, opaque.
    theQPainter->save();
    theQPainter->setOpacity( getTransparency() / 255.0 );
    theQPainter->drawImage( QRectF( vp.topLeftPoint.x(), vp.topLeftPoint.y(), width, height ), *painted );
    theQPainter->restore();
    return;
  }

  // whole output pixels covering the view port, clipped to the device
  double x0 = std::min( vp.topLeftPoint.x(), vp.bottomRightPoint.x() );
  double x1 = std::max( vp.topLeftPoint.x(), vp.bottomRightPoint.x() );
  double y0 = std::min( vp.topLeftPoint.y(), vp.bottomRightPoint.y() );
  double y1 = std::max( vp.topLeftPoint.y(), vp.bottomRightPoint.y() );
  // Under another world transform the coordinates here are not device pixels, so the device's size
  // cannot be used to cut them.
  if ( theQPainter->device() && theQPainter->worldTransform().isIdentity() )
  {
    x0 = std::max( x0, 0.0 );
    y0 = std::max( y0, 0.0 );
    x1 = std::min( x1, static_cast<double>( theQPainter->device()->width() ) );
    y1 = std::min( y1, static_cast<double>( theQPainter->device()->height() ) );
  }
  if ( !std::isfinite( x0 ) || !std::isfinite( y0 ) || !std::isfinite( x1 ) || !std::isfinite( y1 ) )
    return;
  // Rounded outwards, so that pixels covered in part at the edges are included: 10.3 to 20.2
  // becomes 10 to 21.
  const int px0 = static_cast<int>( std::floor( x0 ) );
  const int py0 = static_cast<int>( std::floor( y0 ) );
  const int px1 = static_cast<int>( std::ceil( x1 ) );
  const int py1 = static_cast<int>( std::ceil( y1 ) );
  const int w = px1 - px0;
  const int h = py1 - py0;
  // The product is formed in 64 bits, since that of two large sides does not fit in an int. Areas
  // above 400 million pixels are not drawn.
  if ( w <= 0 || h <= 0 || static_cast<qint64>( w ) * h > 400000000LL )
    return;

  // Remembered for computeMinimumMaximumFromLastExtent(). The branches for layers without bands
  // return before this point.
  mLastViewPort = vp;
  mHasLastViewPort = true;

  // Done once, before the first strip, so that all strips share the same ranges and show no steps
  // between them.
  prepareStretches();

  // A device that keeps each image drawn as a picture of its own (SVG, PDF, a printer)
  // gets the raster as one picture: pictures of strips side by side show a seam where a
  // viewer smooths their edges. The strips are drawn into it at whole pixels.
  QImage whole;
  QPainter wholePainter;
  QPainter *target = theQPainter;
  if ( theQPainter->paintEngine() && theQPainter->paintEngine()->type() != QPaintEngine::Raster
       && static_cast<qint64>( w ) * h <= WHOLE_PICTURE_PIXELS )
  {
    // When the picture cannot be allocated, target stays the given painter and the strips go to it
    // one by one.
    whole = QImage( w, h, QImage::Format_ARGB32_Premultiplied );
    if ( !whole.isNull() )
    {
      whole.fill( Qt::transparent );
      wholePainter.begin( &whole );
      // Lets drawBlock() go on using device coordinates: pixel (px0, py0) lands in the corner of
      // the picture.
      wholePainter.translate( -px0, -py0 );
      target = &wholePainter;
    }
  }

  // A strip that cannot be read (a damaged or truncated file) leaves a gap; the others
  // are still drawn, and the error says the picture is not whole.
  const int rowsPerStrip = std::max( 1, STRIP_PIXELS / w );
  int failedRows = 0;
  QString firstError;
  for ( int row = py0; row < py1; row += rowsPerStrip )
  {
    // The last strip takes what is left: at w = 2000 a full strip has 2097152 / 2000 = 1048 rows,
    // so 2500 rows are drawn as 1048, 1048 and 404.
    const int stripH = std::min( rowsPerStrip, py1 - row );
    // The extent is taken at whole output pixels and not at the raster's edge, so that values and
    // output pixels line up; drawBlock() leaves out what lies off the raster.
    const SkrPoint tl = mtp.toMapCoordinatesF( px0, row );
    const SkrPoint br = mtp.toMapCoordinatesF( px1, row + stripH );
    const SkrRectangle readExtent( tl.x(), br.y(), br.x(), tl.y() );
    if ( !drawBlock( target, readExtent, px0, row, w, stripH, mtp, ct ) )
    {
      failedRows += stripH;
      // The first message is kept for the summary below. mError is then emptied, because
      // drawBlock() writes its own text only into an empty mError and would otherwise pass the old
      // one off as that of the next strip.
      if ( firstError.isEmpty() )
        firstError = mError;
      mError.clear();
    }
    emit drawingProgress( row - py0 + stripH, h );
  }
  if ( wholePainter.isActive() )
  {
    // Painting on the picture has to be finished before the picture itself is drawn.
    wholePainter.end();
    theQPainter->drawImage( QPoint( px0, py0 ), whole );
  }
  // Set after the loop, so that a raster with gaps still counts as an error for the caller that
  // looks at mError.
  if ( failedRows > 0 )
  {
    mErrorCaption = tr( "Read error" );
    mError = tr( "%1 of %2 rows of the image could not be read from the data source: %3" ).arg( failedRows ).arg( h ).arg( firstError );
  }
}

// Reads one strip, reprojects it when ct is given, colours it and paints it with its top left at
// output pixel (px0, py0). False means that a band could not be read; a strip with nothing to show
// returns true.
bool SkrRasterLayer::drawBlock( QPainter *painter, const SkrRectangle &readExtent, int px0, int py0, int w, int h,
                                const SkrMapToPixel &mtp, const SkrCoordinateTransform *ct )
{
  if ( !mBlock )
    mBlock.reset( new PixelBlock );
  PixelBlock &block = *mBlock;
  block.width = w;
  block.height = h;
  const size_t n = static_cast<size_t>( w ) * h;
  const QVector<int> bands = bandsToDraw();
  if ( bands.isEmpty() )
    return true;
  block.bands.resize( static_cast<size_t>( bands.size() ) );
  for ( int i = 0; i < bands.size(); ++i )
    block.bands[static_cast<size_t>( i )].number = bands.at( i );
  // Reset because the block is reused: colorize() takes a mask as the sign of a reprojected block
  // and a target as permission to write directly, and composed would make the painting below be
  // skipped.
  block.mask.clear();
  block.target = nullptr;
  block.composed = false;

  // Keeps the provider's message when there is one. It always returns false, so that the callers
  // can return its result straight away.
  auto readFailed = [this]( int band ) {
    if ( mError.isEmpty() )
      mError = tr( "Band %1 could not be read." ).arg( band );
    return false;
  };

  if ( !ct )
  {
    // Without reprojection one value is read for each output pixel, so the index of the other
    // branch is not needed.
    for ( PixelBlock::Band &b : block.bands )
    {
      if ( !readBandRaw( b.number, readExtent, w, h, b.type, b.raw ) )
        return readFailed( b.number );
    }
    // the columns and rows whose centres lie on the raster
    const double resX = readExtent.width() / w;
    const double resY = readExtent.height() / h;
    // Starts as an empty range that the loop widens. With pixel centres at -0.5, 0.5, 1.5 and 2.5
    // and a raster from 0 to 10, x0 becomes 1 and x1 becomes 4.
    block.x0 = w;
    block.x1 = 0;
    for ( int i = 0; i < w; ++i )
    {
      const double x = readExtent.xMinimum() + ( i + 0.5 ) * resX;
      if ( x >= mLayerExtent.xMinimum() && x <= mLayerExtent.xMaximum() )
      {
        block.x0 = std::min( block.x0, i );
        block.x1 = i + 1;
      }
    }
    block.y0 = h;
    block.y1 = 0;
    for ( int j = 0; j < h; ++j )
    {
      // Rows run downwards while y grows upwards, hence the subtraction from the maximum.
      const double y = readExtent.yMaximum() - ( j + 0.5 ) * resY;
      if ( y >= mLayerExtent.yMinimum() && y <= mLayerExtent.yMaximum() )
      {
        block.y0 = std::min( block.y0, j );
        block.y1 = j + 1;
      }
    }
    // No pixel centre lies on the raster, which is not a failure.
    if ( block.x0 >= block.x1 || block.y0 >= block.y1 )
      return true;
    // an unscaled image at a whole-pixel position: its pixels can go straight into the painter's image
    if ( QImage *target = directImage( painter ) )
    {
      // Pixels written directly are not clipped by the painter, so the strip has to lie wholly
      // inside the image.
      if ( px0 >= 0 && py0 >= 0 && px0 + w <= target->width() && py0 + h <= target->height() )
      {
        const qsizetype stride = target->bytesPerLine() / 4;
        // Points at column x0 of row y0, the first pixel on the raster, as composeValues()
        // expects.
        block.target = reinterpret_cast<QRgb *>( target->bits() ) + ( py0 + block.y0 ) * stride + px0 + block.x0;
        block.targetStride = stride;
      }
    }
  }
  else
  {
    // Layer coordinates of every output pixel centre: exact at the nodes of a grid,
    // interpolated between them; cells with a failed node are transformed pixel by pixel.
    const int nx = ( w - 1 ) / WARP_GRID_STEP + 2;
    const int ny = ( h - 1 ) / WARP_GRID_STEP + 2;
    // The last node is pulled back onto the last pixel: w = 20 gives nx = 4 with nodes at 0, 8, 16
    // and 19. For w = 17 the last two nodes are both 16, which the computation of tx below allows
    // for.
    auto nodeX = [&]( int a ) { return std::min( a * WARP_GRID_STEP, w - 1 ); };
    auto nodeY = [&]( int b ) { return std::min( b * WARP_GRID_STEP, h - 1 ); };
    std::vector<double> gx( static_cast<size_t>( nx ) * ny ), gy( static_cast<size_t>( nx ) * ny );
    std::vector<uchar> gok( static_cast<size_t>( nx ) * ny, 0 );
    for ( int b = 0; b < ny; ++b )
    {
      for ( int a = 0; a < nx; ++a )
      {
        // Adding 0.5 addresses the centre of the pixel, the point at which the raster is sampled.
        const SkrPoint m = mtp.toMapCoordinatesF( px0 + nodeX( a ) + 0.5, py0 + nodeY( b ) + 0.5 );
        try
        {
          // ct runs from the layer to the map, so finding the source of an output pixel takes the
          // reverse direction.
          const SkrPoint l = ct->transform( m, SkrCoordinateTransform::ReverseTransform );
          if ( std::isfinite( l.x() ) && std::isfinite( l.y() ) )
          {
            gx[b * nx + a] = l.x();
            gy[b * nx + a] = l.y();
            // A node that throws or is not finite keeps its 0, and the cells around it are then
            // transformed pixel by pixel.
            gok[b * nx + a] = 1;
          }
        }
        catch ( SkrCsException & )
        {
        }
      }
    }

    std::vector<double> lx( n ), ly( n );
    block.mask.assign( n, 0 );
    SkrRectangle srcBox;
    // Empties the box, so that the points combined with it below define it.
    srcBox.setMinimal();
    size_t valid = 0;
    for ( int j = 0; j < h; ++j )
    {
      // Keeps cb + 1 a valid row of nodes for the last pixels as well.
      const int cb = std::min( j / WARP_GRID_STEP, ny - 2 );
      const int y0n = nodeY( cb ), y1n = nodeY( cb + 1 );
      // 0 when both nodes are the same pixel, which avoids a division by zero.
      const double ty = y1n > y0n ? static_cast<double>( j - y0n ) / ( y1n - y0n ) : 0.0;
      for ( int i = 0; i < w; ++i )
      {
        const int ca = std::min( i / WARP_GRID_STEP, nx - 2 );
        const int x0n = nodeX( ca ), x1n = nodeX( ca + 1 );
        const double tx = x1n > x0n ? static_cast<double>( i - x0n ) / ( x1n - x0n ) : 0.0;
        // Nodes are stored row by row: k10 is the neighbour in x, k01 the one in y and k11 the one
        // across.
        const int k00 = cb * nx + ca, k10 = k00 + 1, k01 = k00 + nx, k11 = k01 + 1;
        double x = 0, y = 0;
        bool ok = false;
        if ( gok[k00] && gok[k10] && gok[k01] && gok[k11] )
        {
          // Bilinear interpolation: along x on the upper and the lower pair of nodes, then along y
          // between the two results. Halfway in both directions each node weighs a quarter.
          x = ( gx[k00] * ( 1 - tx ) + gx[k10] * tx ) * ( 1 - ty ) + ( gx[k01] * ( 1 - tx ) + gx[k11] * tx ) * ty;
          y = ( gy[k00] * ( 1 - tx ) + gy[k10] * tx ) * ( 1 - ty ) + ( gy[k01] * ( 1 - tx ) + gy[k11] * tx ) * ty;
          ok = true;
        }
        else
        {
          try
          {
            // Exact but slower, as each pixel costs a transformation of its own. A point that
            // cannot be transformed leaves ok false, and the pixel stays off the raster.
            const SkrPoint l = ct->transform( mtp.toMapCoordinatesF( px0 + i + 0.5, py0 + j + 0.5 ), SkrCoordinateTransform::ReverseTransform );
            x = l.x();
            y = l.y();
            ok = std::isfinite( x ) && std::isfinite( y );
          }
          catch ( SkrCsException & )
          {
          }
        }
        const size_t k = static_cast<size_t>( j ) * w + i;
        // Points off the raster keep their mask at 0 and do not widen srcBox, so the box spans
        // only the source area that is shown.
        if ( ok && x >= mLayerExtent.xMinimum() && x <= mLayerExtent.xMaximum() && y >= mLayerExtent.yMinimum() && y <= mLayerExtent.yMaximum() )
        {
          lx[k] = x;
          ly[k] = y;
          block.mask[k] = 1;
          srcBox.combineExtentWith( x, y );
          ++valid;
        }
      }
    }
    // Nothing of the strip lies on the raster, so there is nothing to read.
    if ( valid == 0 )
      return true;
    // Here the mask decides pixel by pixel, so the range of columns and rows is the whole block.
    block.x0 = 0;
    block.x1 = w;
    block.y0 = 0;
    block.y1 = h;

    // read the source box at about the output's resolution (never finer than the raster's)
    const double nativeX = mLayerExtent.width() / std::max( 1, mWidth );
    const double nativeY = mLayerExtent.height() / std::max( 1, mHeight );
    // At least one native pixel each way; a single valid point would otherwise give a box without
    // area.
    const double boxW = std::max( srcBox.width(), nativeX );
    const double boxH = std::max( srcBox.height(), nativeY );
    // The average side of the source area behind one output pixel: a box of 400 x 100 units seen
    // by 10000 pixels gives the root of 4, so 2 units.
    const double outRes = std::sqrt( boxW * boxH / static_cast<double>( valid ) );
    const double resX = std::max( nativeX, outRes );
    const double resY = std::max( nativeY, outRes );
    // pad by one source pixel so pixels on the box's edge are inside the read
    const SkrRectangle src( srcBox.xMinimum() - resX, srcBox.yMinimum() - resY, srcBox.xMaximum() + resX, srcBox.yMaximum() + resY );
    // The cap of about twice the output size bounds the memory of the read whatever the shape of
    // the box.
    const int sw = std::max( 1, std::min( 2 * w + 4, static_cast<int>( std::ceil( src.width() / resX ) ) ) );
    const int sh = std::max( 1, std::min( 2 * h + 4, static_cast<int>( std::ceil( src.height() / resY ) ) ) );
    // Computed anew, because rounding up and the cap change the size of a source cell.
    const double sResX = src.width() / sw;
    const double sResY = src.height() / sh;

    // -1 marks pixels off the raster. gatherValues() gives them a zero value, and colorize()
    // clears them by the mask.
    block.sourceIndex.assign( n, -1 );
    for ( size_t k = 0; k < n; ++k )
    {
      if ( !block.mask[k] )
        continue;
      // Truncation finds the cell, and the clamp catches a position that rounding puts just past
      // the edge of the window.
      const int c = std::min( sw - 1, std::max( 0, static_cast<int>( ( lx[k] - src.xMinimum() ) / sResX ) ) );
      const int r = std::min( sh - 1, std::max( 0, static_cast<int>( ( src.yMaximum() - ly[k] ) / sResY ) ) );
      block.sourceIndex[k] = r * sw + c;
    }

    for ( PixelBlock::Band &b : block.bands )
    {
      // The bands share one source window, so a single sourceIndex serves them all, and
      // block.source can be overwritten band by band.
      if ( !readBandRaw( b.number, src, sw, sh, b.type, block.source ) )
        return readFailed( b.number );
      // Taken from the type that readBandRaw() returned, which is a double for converted values
      // and not the type of the band.
      const int size = SkrRasterDataProvider::dataTypeSize( b.type );
      b.raw.resize( n * static_cast<size_t>( size ) );
      // Only the width of a value matters for moving it: an Int16 band travels as uint16_t with
      // its bits unchanged.
      switch ( size )
      {
        case 1:
          gatherValues<uint8_t>( block.source.data(), b.raw.data(), block.sourceIndex );
          break;
        case 2:
          gatherValues<uint16_t>( block.source.data(), b.raw.data(), block.sourceIndex );
          break;
        case 4:
          gatherValues<uint32_t>( block.source.data(), b.raw.data(), block.sourceIndex );
          break;
        default:
          gatherValues<uint64_t>( block.source.data(), b.raw.data(), block.sourceIndex );
          break;
      }
    }
  }

  // False means that the style and its bands give nothing to paint. composed means that the pixels
  // are already in the painter's image; block.image was not filled then and must not be drawn.
  if ( !colorize( block ) || block.composed )
    return true;
  if ( block.mask.empty() )
  {
    // only the part on the raster
    const QRect part( block.x0, block.y0, block.x1 - block.x0, block.y1 - block.y0 );
    painter->drawImage( QPoint( px0 + part.x(), py0 + part.y() ), block.image, part );
  }
  else
  {
    // Pixels that the mask left out are transparent in the image, so all of it can be drawn.
    painter->drawImage( QPoint( px0, py0 ), block.image );
  }
  return true;
}

// Turns the values of a block into colours, either into block.image or straight into block.target.
// The drawing style chooses one of four branches. After them, unless the pixels were written
// directly, whatever lies off the raster is cleared and the transparency band is applied. False
// means that nothing was coloured, for example with an undefined style or an empty palette.
bool SkrRasterLayer::colorize( PixelBlock &block )
{
  const int w = block.width;
  const int h = block.height;
  const size_t n = static_cast<size_t>( w ) * h;
  // The opacity of the whole layer, brought into 0 to 255 so that it fits an alpha channel.
  const int global = std::min( 255, std::max( 0, static_cast<int>( getTransparency() ) ) );
  const int transparentBandNo = bandNumber( mTransparencyBandName );
  const PixelBlock::Band *alphaBand = transparentBandNo > 0 ? block.band( transparentBandNo ) : nullptr;

  // A single band coloured value by value goes straight into the target when there is one
  // and nothing else (a transparency band, pixels off a reprojected raster) changes the colours.
  const bool direct = block.target && !alphaBand && block.mask.empty()
                      && ( isGrayStyle( mDrawingStyle ) || isPseudoStyle( mDrawingStyle ) || isPaletteStyle( mDrawingStyle ) );
  QRgb *out = nullptr;
  if ( !direct )
  {
    // The image is reused while the size stays the same. Its old pixels need no clearing, since
    // each one is written when a branch below draws.
    if ( block.image.width() != w || block.image.height() != h )
      block.image = QImage( w, h, QImage::Format_ARGB32_Premultiplied );
    // A failed allocation ends here too. The width test guards the plain pixel index used below,
    // which allows no padding between rows.
    if ( block.image.isNull() || block.image.bytesPerLine() != w * 4 )
      return false;
    // 32-bit pixels: the rows follow one another without padding
    out = reinterpret_cast<QRgb *>( block.image.bits() );
  }
  // color has to depend on the value alone: both helpers may call it once per possible value to
  // fill a table, and not once per pixel.
  auto shade = [&]( const PixelBlock::Band *band, const auto &color ) {
    visitValues( band->type, band->raw.data(), [&]( const auto *values ) {
      if ( direct )
        composeValues( values, n, w, block.x0, block.x1, block.y0, block.y1, block.target, block.targetStride, color, block.colorTable );
      else
        mapValues( values, n, out, color, block.colorTable );
    } );
  };
  // colours go into the image premultiplied, unless a transparency band still scales their alpha
  const bool finalColors = !alphaBand;
  // Scaling the alpha needs the plain colour, so with a transparency band the premultiplication
  // waits until the end of this function.
  auto finish = [finalColors]( QRgb c ) { return finalColors ? premultiplied( c ) : c; };
  const bool singleValuesTransparent = !mRasterTransparency.transparentSingleValuePixelList().isEmpty();
  // Spares the look-up in the transparency list for each value when the list is empty.
  auto alphaOf = [&]( double v ) { return singleValuesTransparent ? mRasterTransparency.alphaValue( v, global ) : global; };

  bool drawn = false;
  const int grayBand = bandNumber( mGrayBandName );
  const PixelBlock::Band *gray = grayBand > 0 ? block.band( grayBand ) : nullptr;
  if ( isGrayStyle( mDrawingStyle ) )
  {
    SkrContrastEnhancement *ce = contrastEnhancement( static_cast<unsigned int>( grayBand ) );
    if ( ce && gray )
    {
      const bool invert = mInvertColor;
      const int type = gray->type;
      auto color = [&]( double v ) -> QRgb {
        // 0 is fully transparent, so what was painted before stays visible there.
        if ( isNoData( v, type ) )
          return 0;
        int g = ce->enhanceContrast( v );
        // A negative level says that the stretch does not draw this value.
        if ( g < 0 )
          return 0;
        g = std::min( 255, g );
        if ( invert )
          g = 255 - g;
        // Transparency is looked up by the raster value, not by the stretched or inverted level.
        const int a = alphaOf( v );
        return a <= 0 ? 0 : finish( qRgba( g, g, g, a ) );
      };
      shade( gray, color );
      drawn = true;
    }
  }
  else if ( isPseudoStyle( mDrawingStyle ) )
  {
    // the function the draw started with, whatever it is given meanwhile
    SkrRasterShaderFunction *f = mDrawShaderFunction ? mDrawShaderFunction.data() : mRasterShader.rasterShaderFunction();
    if ( f && gray )
    {
      SkrColorRampShader *ramp = dynamic_cast<SkrColorRampShader *>( f );
      const double mn = mRasterShader.minimumValue();
      const double mx = mRasterShader.maximumValue();
      // A colour ramp ties its colours to particular values, so inversion leaves it alone.
      const bool invert = mInvertColor && !ramp;
      const int type = gray->type;
      auto color = [&]( double v ) -> QRgb {
        if ( isNoData( v, type ) )
          return 0;
        int r = 0, g = 0, b = 0;
        // Mirrors the value within the range: with 0 to 100, the value 30 is coloured like 70.
        if ( !f->shade( invert ? mn + mx - v : v, &r, &g, &b ) )
          return 0;
        int a = alphaOf( v );
        // lastAlpha() belongs to the shade() call just made, so no other call of shade() may come
        // between the two.
        if ( ramp )
          a = a * ramp->lastAlpha() / 255;
        if ( a <= 0 )
          return 0;
        return finish( qRgba( std::min( 255, std::max( 0, r ) ), std::min( 255, std::max( 0, g ) ), std::min( 255, std::max( 0, b ) ), a ) );
      };
      shade( gray, color );
      drawn = true;
    }
  }
  else if ( isPaletteStyle( mDrawingStyle ) )
  {
    if ( gray && !mPalette.isEmpty() )
    {
      // Built once per block, so that the colour conversion and the inversion are not repeated for
      // each value.
      std::vector<QRgb> lookup( static_cast<size_t>( mPalette.size() ) );
      for ( int i = 0; i < mPalette.size(); ++i )
      {
        QRgb c = mPalette.at( i ).color.rgba();
        if ( mInvertColor )
          c = qRgba( 255 - qRed( c ), 255 - qGreen( c ), 255 - qBlue( c ), qAlpha( c ) );
        lookup[static_cast<size_t>( i )] = c;
      }
      const int type = gray->type;
      auto color = [&]( double v ) -> QRgb {
        // The palette is indexed by the value itself. Values below 0 or past the last entry have
        // no colour and stay transparent, and the test also keeps the index below in bounds.
        if ( isNoData( v, type ) || v < 0 || v >= static_cast<double>( lookup.size() ) )
          return 0;
        const QRgb c = lookup[static_cast<size_t>( v )];
        // The entry's own alpha scales that of the layer: 128 with an entry alpha of 128 gives 128
        // * 128 / 255 = 64.
        const int a = alphaOf( v ) * qAlpha( c ) / 255;
        return a <= 0 ? 0 : finish( qRgba( qRed( c ), qGreen( c ), qBlue( c ), a ) );
      };
      shade( gray, color );
      drawn = true;
    }
  }
  else if ( mDrawingStyle == MultiBandColor )
  {
    // Display level of each band per pixel: 0..255, -1 not drawn, -2 no data, -3 not a number.
    const int numbers[3] = { bandNumber( mRedBandName ), bandNumber( mGreenBandName ), bandNumber( mBlueBandName ) };
    // A channel without a band or an enhancement keeps its null entries. It then counts as level 0
    // and does not stop the other channels from being drawn.
    const PixelBlock::Band *colorBands[3] = { nullptr, nullptr, nullptr };
    const qint16 *levels[3] = { nullptr, nullptr, nullptr };
    for ( int c = 0; c < 3; ++c )
    {
      SkrContrastEnhancement *ce = numbers[c] > 0 ? contrastEnhancement( static_cast<unsigned int>( numbers[c] ) ) : nullptr;
      colorBands[c] = numbers[c] > 0 ? block.band( numbers[c] ) : nullptr;
      if ( !ce || !colorBands[c] )
        continue;
      const int type = colorBands[c]->type;
      // NaN is told apart from no data because the two act differently: no data in one band leaves
      // the others visible, while NaN hides the pixel.
      auto level = [&]( double v ) -> qint16 {
        if ( std::isnan( v ) )
          return -3;
        if ( isNoData( v, type ) )
          return -2;
        const int g = ce->enhanceContrast( v );
        // qint16 leaves room for the negative codes beside 0 to 255.
        return static_cast<qint16>( g < 0 ? -1 : std::min( 255, g ) );
      };
      // Each channel needs an array of its own, as the three are combined pixel by pixel below;
      // levelTable is only scratch space and is filled anew for each.
      std::vector<qint16> &target = block.levels[c];
      target.resize( n );
      visitValues( colorBands[c]->type, colorBands[c]->raw.data(), [&]( const auto *values ) { mapValues( values, n, target.data(), level, block.levelTable ); } );
      levels[c] = target.data();
    }
    const bool colorsTransparent = !mRasterTransparency.transparentThreeValuePixelList().isEmpty();
    const bool invert = mInvertColor;
    for ( size_t k = 0; k < n; ++k )
    {
      const int lr = levels[0] ? levels[0][k] : 0;
      const int lg = levels[1] ? levels[1][k] : 0;
      const int lb = levels[2] ? levels[2][k] : 0;
      // a pixel is missing when every drawn band says so; a band that is not a number hides it
      if ( ( !levels[0] || lr <= -2 ) && ( !levels[1] || lg <= -2 ) && ( !levels[2] || lb <= -2 ) )
      {
        out[k] = 0;
        continue;
      }
      // A value clipped by the stretch of one band hides the pixel as well, whatever the other
      // bands hold.
      if ( lr == -1 || lg == -1 || lb == -1 || lr == -3 || lg == -3 || lb == -3 )
      {
        out[k] = 0;
        continue;
      }
      // What is still below zero here is a -2 beside a band that has a value; it counts as level
      // 0.
      int r = std::max( 0, lr );
      int g = std::max( 0, lg );
      int b = std::max( 0, lb );
      if ( invert )
      {
        r = 255 - r;
        g = 255 - g;
        b = 255 - b;
      }
      int a = global;
      if ( colorsTransparent )
      {
        // This list is matched against raster values, so the stretched levels will not do and the
        // values are read back from the bands. It costs time per pixel, which is why an empty list
        // skips it.
        a = mRasterTransparency.alphaValue( colorBands[0] ? colorBands[0]->value( k ) : 0.0, colorBands[1] ? colorBands[1]->value( k ) : 0.0,
                                            colorBands[2] ? colorBands[2]->value( k ) : 0.0, global );
      }
      out[k] = a <= 0 ? 0 : finish( qRgba( r, g, b, a ) );
    }
    drawn = true;
  }
  if ( !drawn )
    return false;
  if ( direct )
  {
    // Nothing is left to do for direct drawing: composeValues() kept to the columns and rows on
    // the raster, and direct rules out a mask and a transparency band.
    block.composed = true;
    return true;
  }

  // nothing off the raster
  for ( int j = 0; j < h; ++j )
  {
    // The branches above coloured the whole block, including values read from outside the raster,
    // so the margins are cleared here.
    QRgb *row = out + static_cast<size_t>( j ) * w;
    if ( j < block.y0 || j >= block.y1 )
    {
      std::fill( row, row + w, 0u );
      continue;
    }
    std::fill( row, row + block.x0, 0u );
    std::fill( row + block.x1, row + w, 0u );
  }
  if ( !block.mask.empty() )
  {
    // Masked pixels were given a zero value by gatherValues(), which a style may well have
    // coloured.
    for ( size_t k = 0; k < n; ++k )
    {
      if ( !block.mask[k] )
        out[k] = 0;
    }
  }

  // the transparency band scales the alpha of what is left
  if ( alphaBand )
  {
    visitValues( alphaBand->type, alphaBand->raw.data(), [&]( const auto *t ) {
      using Value = std::remove_cv_t<std::remove_pointer_t<decltype( t )>>;
      for ( size_t k = 0; k < n; ++k )
      {
        const QRgb c = out[k];
        // Already transparent, so there is no alpha left to scale.
        if ( !c )
          continue;
        int a = 0;
        if constexpr ( std::is_same_v<Value, uint8_t> )
        {
          // an alpha band of bytes (the usual one): the same truncated product, in integers
          a = qAlpha( c ) * t[k] / 255;
        }
        else
        {
          const double tv = static_cast<double>( t[k] );
          // Values are limited to 0 to 255 first, and NaN makes the pixel invisible.
          a = std::isnan( tv ) ? 0 : static_cast<int>( qAlpha( c ) * std::min( 255.0, std::max( 0.0, tv ) ) / 255.0 );
        }
        // The colours are premultiplied here for the first time, since finish() left them plain.
        // An opaque pixel is the same in both forms and needs no multiplication.
        if ( a >= 255 )
          out[k] = qRgba( qRed( c ), qGreen( c ), qBlue( c ), 255 );
        else
          out[k] = a <= 0 ? 0 : qPremultiply( qRgba( qRed( c ), qGreen( c ), qBlue( c ), a ) );
      }
    } );
  }
  return true;
}

// ---------------------------------------------------------------- legend and pictures

QList<QPair<QString, QColor> > SkrRasterLayer::legendSymbologyItems() const
{
  // Palette styles list their entries, and a pseudocolour style with a colour ramp lists the
  // ramp's items; the others give an empty list. An item without a label is named by its value.
  QList<QPair<QString, QColor> > items;
  if ( isPaletteStyle( mDrawingStyle ) )
  {
    for ( const SkrColorRampShader::ColorRampItem &item : mPalette )
      items << qMakePair( item.label.isEmpty() ? QString::number( item.value ) : item.label, item.color );
    return items;
  }
  if ( isPseudoStyle( mDrawingStyle ) && mColorShadingAlgorithm == ColorRampShader )
  {
    const SkrColorRampShader *ramp = dynamic_cast<const SkrColorRampShader *>( mRasterShader.rasterShaderFunction() );
    if ( ramp )
    {
      for ( const SkrColorRampShader::ColorRampItem &item : ramp->colorRampItemList() )
        items << qMakePair( item.label.isEmpty() ? QString::number( item.value ) : item.label, item.color );
    }
  }
  return items;
}

// theList is changed only on success. A band without a colour table counts as a failure.
bool SkrRasterLayer::readColorTable( int theBandNumber, QList<SkrColorRampShader::ColorRampItem> *theList )
{
  if ( !theList || !mDataProvider || theBandNumber < 1 || theBandNumber > mBandCount )
    return false;
  const QList<SkrColorRampShader::ColorRampItem> table = mDataProvider->colorTable( theBandNumber );
  if ( table.isEmpty() )
    return false;
  *theList = table;
  return true;
}

QPixmap SkrRasterLayer::paletteAsPixmap( int theBand )
{
  QList<SkrColorRampShader::ColorRampItem> table;
  if ( !readColorTable( theBand, &table ) )
    return QPixmap();
  // a square of swatches, one per entry, row by row
  const int side = static_cast<int>( std::ceil( std::sqrt( static_cast<double>( table.size() ) ) ) );
  // Five entries give side = 3: entry 4 lands in column 1 of row 1, and the unused swatches stay
  // transparent.
  QImage image( side, side, QImage::Format_ARGB32 );
  image.fill( Qt::transparent );
  for ( int i = 0; i < table.size(); ++i )
    image.setPixel( i % side, i / side, table.at( i ).color.rgba() );
  // Fast scaling repeats pixels instead of blending them, so the swatches keep their flat colours.
  return QPixmap::fromImage( image.scaled( 100, 100, Qt::IgnoreAspectRatio, Qt::FastTransformation ) );
}

QPixmap SkrRasterLayer::legendAsPixmap()
{
  // Draws a strip of 100 columns that runs through the range of the present style. Palettes show
  // their swatches instead, the multiband style gets a row each for red, green and blue, and an
  // undefined style gives a transparent picture.
  const BusyScope busy( this );
  QImage image( 100, 1, QImage::Format_ARGB32 );
  image.fill( Qt::transparent );
  if ( isPaletteStyle( mDrawingStyle ) )
    return paletteAsPixmap( std::max( 1, bandNumber( mGrayBandName ) ) );

  if ( isGrayStyle( mDrawingStyle ) )
  {
    for ( int x = 0; x < 100; ++x )
    {
      // Dividing by 99 makes the last of the 100 columns reach exactly 255.
      int g = static_cast<int>( x * 255 / 99 );
      if ( mInvertColor )
        g = 255 - g;
      image.setPixel( x, 0, qRgb( g, g, g ) );
    }
  }
  else if ( isPseudoStyle( mDrawingStyle ) )
  {
    // The shader may still have an old range when the band or its stretch changed since the last
    // draw.
    prepareStretches();
    const double mn = mRasterShader.minimumValue();
    const double mx = mRasterShader.maximumValue();
    SkrColorRampShader *ramp = dynamic_cast<SkrColorRampShader *>( mRasterShader.rasterShaderFunction() );
    double lo = mn, hi = mx;
    if ( ramp && !ramp->colorRampItemList().isEmpty() )
    {
      // A ramp is shown from its first to its last item, which need not match the range of the
      // shader.
      lo = ramp->colorRampItemList().first().value;
      hi = ramp->colorRampItemList().last().value;
    }
    for ( int x = 0; x < 100; ++x )
    {
      double v = lo + ( hi - lo ) * x / 99.0;
      if ( mInvertColor && !ramp )
        v = mn + mx - v;
      int r = 0, g = 0, b = 0;
      // A value the shader refuses leaves its column transparent.
      if ( mRasterShader.shade( v, &r, &g, &b ) )
        image.setPixel( x, 0, qRgb( r, g, b ) );
    }
  }
  else if ( mDrawingStyle == MultiBandColor )
  {
    QImage rgb( 100, 3, QImage::Format_ARGB32 );
    for ( int x = 0; x < 100; ++x )
    {
      int v = static_cast<int>( x * 255 / 99 );
      if ( mInvertColor )
        v = 255 - v;
      rgb.setPixel( x, 0, qRgb( v, 0, 0 ) );
      rgb.setPixel( x, 1, qRgb( 0, v, 0 ) );
      rgb.setPixel( x, 2, qRgb( 0, 0, v ) );
    }
    return QPixmap::fromImage( rgb.scaled( 100, 24 ) );
  }
  return QPixmap::fromImage( image.scaled( 100, 24 ) );
}

// Draws the whole raster on a white pixmap of the caller's size. Both CRSs of the view port are
// the layer's own, so nothing is reprojected. A null pixmap or an invalid layer is left untouched,
// and an empty extent leaves the pixmap white.
void SkrRasterLayer::thumbnailAsPixmap( QPixmap *theQPixmap )
{
  if ( !theQPixmap || theQPixmap->isNull() || !isValid() )
    return;
  theQPixmap->fill( Qt::white );
  const SkrRectangle ext = mLayerExtent;
  if ( ext.isEmpty() )
    return;
  // the whole extent, centred, keeping its proportions
  const double upp = std::max( ext.width() / theQPixmap->width(), ext.height() / theQPixmap->height() );
  // An extent of 200 x 100 on a pixmap of 100 x 100 gives upp = 2, a picture 50 pixels high and
  // offY = 25.
  const double offX = ( theQPixmap->width() - ext.width() / upp ) / 2.0;
  const double offY = ( theQPixmap->height() - ext.height() / upp ) / 2.0;
  SkrMapToPixel mtp( upp, ext.yMaximum() + offY * upp, ext.yMinimum(), ext.xMinimum() - offX * upp );

  SkrRasterViewPort vp;
  vp.mDrawnExtent = ext;
  vp.mSrcCRS = crs();
  vp.mDestCRS = crs();
  vp.topLeftPoint = mtp.transform( ext.xMinimum(), ext.yMaximum() );
  vp.bottomRightPoint = mtp.transform( ext.xMaximum(), ext.yMinimum() );
  vp.drawableAreaXDim = static_cast<int>( vp.bottomRightPoint.x() - vp.topLeftPoint.x() + 0.5 );
  vp.drawableAreaYDim = static_cast<int>( vp.bottomRightPoint.y() - vp.topLeftPoint.y() + 0.5 );

  // Held across saving, drawing and restoring, so that no other draw changes the view port in
  // between. Without the restoring, a stretch to the last extent would use the thumbnail's view
  // port instead of the map's.
  QMutexLocker drawLocker( &mDrawMutex );
  const SkrRasterViewPort last = mLastViewPort;
  const bool hadLast = mHasLastViewPort;
  QPainter painter( theQPixmap );
  draw( &painter, &vp, &mtp );
  painter.end();
  mLastViewPort = last;
  mHasLastViewPort = hadLast;
}

void SkrRasterLayer::triggerRepaint()
{
  // Dropped before the signal goes out, so that a receiver which paints at once does not get the
  // old picture.
  setCacheImage( nullptr );
  emit repaintRequested();
}

bool SkrRasterLayer::copySymbologySettings( const SkrMapLayer &other )
{
  // The style travels as XML in memory, so this copies what a style file would carry. A layer of
  // another kind, band count or raster type is refused before anything is changed.
  const SkrRasterLayer *raster = qobject_cast<const SkrRasterLayer *>( &other );
  if ( !raster || !hasCompatibleSymbology( other ) )
    return false;
  QDomDocument doc;
  QDomElement root = doc.createElement( QStringLiteral( "style" ) );
  doc.appendChild( root );
  QDomNode node = root;
  QString msg;
  if ( !raster->writeSymbology( node, doc, msg ) )
    return false;
  return readSymbology( root, msg );
}

bool SkrRasterLayer::hasCompatibleSymbology( const SkrMapLayer &other ) const
{
  const SkrRasterLayer *raster = qobject_cast<const SkrRasterLayer *>( &other );
  return raster && raster->bandCount() == bandCount() && raster->rasterType() == rasterType();
}

// ---------------------------------------------------------------- identify

bool SkrRasterLayer::identify( const SkrPoint &thePoint, QMap<QString, QString> &theResults )
{
  // Puts one text per band into theResults. A point outside the raster is a proper answer and
  // returns true. False means an invalid layer or a band that could not be read; its entry then
  // holds an error text, and the remaining bands are still read.
  theResults.clear();
  if ( !isValid() || !mDataProvider )
    return false;
  if ( !mLayerExtent.contains( thePoint ) || mWidth <= 0 || mHeight <= 0 )
  {
    for ( int b = 1; b <= mBandCount; ++b )
      theResults.insert( bandName( b ), tr( "out of extent" ) );
    return true;
  }
  const double resX = mLayerExtent.width() / mWidth;
  const double resY = mLayerExtent.height() / mHeight;
  // On the right edge the quotient is mWidth, one past the last column, and the clamp brings it
  // back: with 10 columns, 10 becomes 9. The row is treated the same way at the lower edge.
  const int col = std::min( mWidth - 1, std::max( 0, static_cast<int>( std::floor( ( thePoint.x() - mLayerExtent.xMinimum() ) / resX ) ) ) );
  const int row = std::min( mHeight - 1, std::max( 0, static_cast<int>( std::floor( ( mLayerExtent.yMaximum() - thePoint.y() ) / resY ) ) ) );
  // Exactly the extent of one raster pixel, so that a read of 1 x 1 values asks for that pixel
  // without its neighbours. Rows count down from the maximum y.
  const SkrRectangle pixel( mLayerExtent.xMinimum() + col * resX, mLayerExtent.yMaximum() - ( row + 1 ) * resY,
                            mLayerExtent.xMinimum() + ( col + 1 ) * resX, mLayerExtent.yMaximum() - row * resY );
  bool ok = true;
  for ( int b = 1; b <= mBandCount; ++b )
  {
    QVector<double> v;
    if ( !readBandValues( b, pixel, 1, 1, v ) || v.isEmpty() )
    {
      theResults.insert( bandName( b ), tr( "Error reading value" ) );
      ok = false;
      continue;
    }
    // 15 digits hide the rounding of binary fractions: 0.1 held as a double prints as 0.1.
    theResults.insert( bandName( b ), isNoData( v.at( 0 ), mDataProvider->dataType( b ) ) ? tr( "null (no data)" ) : QString::number( v.at( 0 ), 'g', 15 ) );
  }
  return ok;
}

QString SkrRasterLayer::identifyAsText( const SkrPoint &thePoint )
{
  // an image service answers for itself (the point is a pixel of its last image)
  if ( mBandCount == 0 && mDataProvider && isValid() )
    return mDataProvider->identifyAsText( thePoint );
  QMap<QString, QString> results;
  // The result need not be examined: a band that failed has its error text in the map, and for an
  // invalid layer the values are simply empty.
  identify( thePoint, results );
  QStringList lines;
  for ( int b = 1; b <= mBandCount; ++b )
    lines << QStringLiteral( "%1: %2" ).arg( bandName( b ), results.value( bandName( b ) ) );
  return lines.join( QLatin1Char( '\n' ) );
}

QString SkrRasterLayer::identifyAsHtml( const SkrPoint &thePoint )
{
  // The same split as in identifyAsText(). Names and values are escaped, because they become part
  // of the markup.
  if ( mBandCount == 0 && mDataProvider && isValid() )
    return mDataProvider->identifyAsHtml( thePoint );
  QMap<QString, QString> results;
  identify( thePoint, results );
  QString html = QStringLiteral( "<table>" );
  for ( int b = 1; b <= mBandCount; ++b )
    html += QStringLiteral( "<tr><td>%1</td><td>%2</td></tr>" ).arg( bandName( b ).toHtmlEscaped(), results.value( bandName( b ) ).toHtmlEscaped() );
  html += QLatin1String( "</table>" );
  return html;
}

// ---------------------------------------------------------------- progress

void SkrRasterLayer::showProgress( int theValue )
{
  emit progressUpdate( theValue );
}

void SkrRasterLayer::updateProgress( int theProgress, int theMax )
{
  emit drawingProgress( theProgress, theMax );
}

void SkrRasterLayer::showStatusMessage( const QString &theMessage )
{
  emit statusChanged( theMessage );
  emit setStatus( theMessage );
}

void SkrRasterLayer::onProgress( int, double progress, QString )
{
  // Listeners get the progress cut to a whole number; the other two arguments are not passed on.
  emit progressUpdate( static_cast<int>( progress ) );
}

// ---------------------------------------------------------------- project and style files

bool SkrRasterLayer::writeSymbology( QDomNode &node, QDomDocument &doc, QString &errorMessage ) const
{
  // Writes the style settings into one rasterproperties element. readSymbology() is the
  // counterpart, so element and attribute names have to agree between the two. Projects, reload()
  // and copySymbologySettings() all depend on this pair.
  Q_UNUSED( errorMessage )
  QDomElement props = doc.createElement( QStringLiteral( "rasterproperties" ) );

  appendText( props, doc, QStringLiteral( "mDrawingStyle" ), drawingStyleAsString() );
  appendText( props, doc, QStringLiteral( "mColorShadingAlgorithm" ), colorShadingAlgorithmAsString() );
  appendFlag( props, doc, QStringLiteral( "mInvertColor" ), mInvertColor );
  appendText( props, doc, QStringLiteral( "mRedBandName" ), mRedBandName );
  appendText( props, doc, QStringLiteral( "mGreenBandName" ), mGreenBandName );
  appendText( props, doc, QStringLiteral( "mBlueBandName" ), mBlueBandName );
  appendText( props, doc, QStringLiteral( "mGrayBandName" ), mGrayBandName );
  appendText( props, doc, QStringLiteral( "mTransparencyBandName" ), mTransparencyBandName );
  // Written where a band read as alpha is the transparency band by default: "Not Set" is
  // then a choice of the user's, which reads back as such.
  props.lastChildElement( QStringLiteral( "mTransparencyBandName" ) ).setAttribute( QStringLiteral( "alphaByDefault" ), QStringLiteral( "true" ) );
  // 17 significant digits are enough for a double to read back unchanged.
  appendText( props, doc, QStringLiteral( "mStandardDeviations" ), QString::number( mStandardDeviations, 'g', 17 ) );
  appendFlag( props, doc, QStringLiteral( "mUserDefinedRGBMinimumMaximum" ), mUserDefinedRGBMinimumMaximum );
  appendFlag( props, doc, QStringLiteral( "mRGBMinimumMaximumEstimated" ), mRGBMinimumMaximumEstimated );
  appendFlag( props, doc, QStringLiteral( "mUserDefinedGrayMinimumMaximum" ), mUserDefinedGrayMinimumMaximum );
  appendFlag( props, doc, QStringLiteral( "mGrayMinimumMaximumEstimated" ), mGrayMinimumMaximumEstimated );
  appendText( props, doc, QStringLiteral( "mContrastEnhancementAlgorithm" ), contrastEnhancementAlgorithmAsString() );

  QDomElement minMax = doc.createElement( QStringLiteral( "contrastEnhancementMinMaxValues" ) );
  // The entries follow the order of the bands and carry no number; readSymbology() assigns them by
  // position.
  for ( const SkrContrastEnhancement &ce : mContrastEnhancementList )
  {
    QDomElement entry = doc.createElement( QStringLiteral( "minMaxEntry" ) );
    appendText( entry, doc, QStringLiteral( "min" ), QString::number( ce.minimumValue(), 'g', 17 ) );
    appendText( entry, doc, QStringLiteral( "max" ), QString::number( ce.maximumValue(), 'g', 17 ) );
    minMax.appendChild( entry );
  }
  props.appendChild( minMax );

  // Flag and number are stored apart. Without a valid no-data value the text stays empty, as the
  // member is NaN then.
  QDomElement noData = doc.createElement( QStringLiteral( "mNoDataValue" ) );
  noData.setAttribute( QStringLiteral( "mValidNoDataValue" ), boolText( mValidNoDataValue ) );
  noData.appendChild( doc.createTextNode( mValidNoDataValue ? QString::number( mNoDataValue, 'g', 17 ) : QString() ) );
  props.appendChild( noData );

  mRasterTransparency.writeXml( doc, props );

  // The class is tested besides the algorithm, since only a colour ramp function has items to
  // write.
  const SkrColorRampShader *ramp = dynamic_cast<const SkrColorRampShader *>( mRasterShader.rasterShaderFunction() );
  if ( mColorShadingAlgorithm == ColorRampShader && ramp )
  {
    QDomElement custom = doc.createElement( QStringLiteral( "customColorRamp" ) );
    appendText( custom, doc, QStringLiteral( "colorRampType" ), ramp->colorRampTypeAsQString() );
    for ( const SkrColorRampShader::ColorRampItem &item : ramp->colorRampItemList() )
    {
      QDomElement e = doc.createElement( QStringLiteral( "colorRampEntry" ) );
      e.setAttribute( QStringLiteral( "red" ), item.color.red() );
      e.setAttribute( QStringLiteral( "green" ), item.color.green() );
      e.setAttribute( QStringLiteral( "blue" ), item.color.blue() );
      e.setAttribute( QStringLiteral( "alpha" ), item.color.alpha() );
      e.setAttribute( QStringLiteral( "value" ), QString::number( item.value, 'g', 17 ) );
      e.setAttribute( QStringLiteral( "label" ), item.label );
      custom.appendChild( e );
    }
    props.appendChild( custom );
  }

  node.appendChild( props );
  return true;
}

// Lays a saved style over the present one. The bands have to be known already, as band names are
// checked against them. Some missing elements fall back to a default and others keep the present
// setting; only a missing rasterproperties element makes the result false, and nothing has been
// changed then.
bool SkrRasterLayer::readSymbology( const QDomNode &node, QString &errorMessage )
{
  const QDomElement props = node.firstChildElement( QStringLiteral( "rasterproperties" ) );
  if ( props.isNull() )
  {
    errorMessage = tr( "The raster properties are missing." );
    return false;
  }
  auto text = [&props]( const QString &name ) { return props.firstChildElement( name ).text(); };

  setDrawingStyle( text( QStringLiteral( "mDrawingStyle" ) ) );
  // Without this element the present shader stays, whereas a missing drawing style has already
  // become the undefined one.
  const QString shader = text( QStringLiteral( "mColorShadingAlgorithm" ) );
  if ( !shader.isEmpty() )
    setColorShadingAlgorithm( shader );
  mInvertColor = readFlag( props, QStringLiteral( "mInvertColor" ), false );
  setRedBandName( text( QStringLiteral( "mRedBandName" ) ) );
  setGreenBandName( text( QStringLiteral( "mGreenBandName" ) ) );
  setBlueBandName( text( QStringLiteral( "mBlueBandName" ) ) );
  setGrayBandName( text( QStringLiteral( "mGrayBandName" ) ) );
  // A band the style names stays the transparency band. One that names none was either
  // written when a band read as alpha was not yet taken by default (then the alpha band, as
  // for a layer without a style) or was chosen so.
  const QDomElement transparency = props.firstChildElement( QStringLiteral( "mTransparencyBandName" ) );
  if ( bandNumber( transparency.text() ) > 0 || transparency.attribute( QStringLiteral( "alphaByDefault" ) ) == QLatin1String( "true" ) )
    setTransparentBandName( transparency.text() );
  else
    mTransparencyBandName = defaultTransparencyBandName();
  bool ok = false;
  const double sd = text( QStringLiteral( "mStandardDeviations" ) ).toDouble( &ok );
  mStandardDeviations = ok && sd >= 0 ? sd : 0.0;
  mUserDefinedRGBMinimumMaximum = readFlag( props, QStringLiteral( "mUserDefinedRGBMinimumMaximum" ), false );
  mRGBMinimumMaximumEstimated = readFlag( props, QStringLiteral( "mRGBMinimumMaximumEstimated" ), true );
  mUserDefinedGrayMinimumMaximum = readFlag( props, QStringLiteral( "mUserDefinedGrayMinimumMaximum" ), false );
  mGrayMinimumMaximumEstimated = readFlag( props, QStringLiteral( "mGrayMinimumMaximumEstimated" ), true );

  // Set without building tables, since the ranges read below would make them out of date at once.
  const QString algorithm = text( QStringLiteral( "mContrastEnhancementAlgorithm" ) );
  if ( !algorithm.isEmpty() )
    setContrastEnhancementAlgorithm( algorithm, false );

  const QDomElement minMax = props.firstChildElement( QStringLiteral( "contrastEnhancementMinMaxValues" ) );
  int band = 1;
  // Entries beyond the raster's bands are ignored, and bands without an entry keep their range.
  for ( QDomElement e = minMax.firstChildElement( QStringLiteral( "minMaxEntry" ) ); !e.isNull() && band <= mBandCount;
        e = e.nextSiblingElement( QStringLiteral( "minMaxEntry" ) ), ++band )
  {
    bool okMin = false, okMax = false;
    const double mn = e.firstChildElement( QStringLiteral( "min" ) ).text().toDouble( &okMin );
    const double mx = e.firstChildElement( QStringLiteral( "max" ) ).text().toDouble( &okMax );
    // Each bound is taken on its own, so an unreadable minimum does not cost the maximum.
    if ( okMin )
      setMinimumValue( static_cast<unsigned int>( band ), mn, false );
    if ( okMax )
      setMaximumValue( static_cast<unsigned int>( band ), mx, false );
  }
  // one table per band, built once everything is set
  for ( SkrContrastEnhancement &ce : mContrastEnhancementList )
    ce.setContrastEnhancementAlgorithm( ce.contrastEnhancementAlgorithm(), true );

  const QDomElement noData = props.firstChildElement( QStringLiteral( "mNoDataValue" ) );
  if ( !noData.isNull() )
  {
    bool okNd = false;
    const double nd = noData.text().toDouble( &okNd );
    // The flag and a readable number are both needed. Otherwise the no-data value is switched off,
    // rather than left at the one the source gave.
    if ( noData.attribute( QStringLiteral( "mValidNoDataValue" ) ) == QLatin1String( "true" ) && okNd )
      setNoDataValue( nd );
    else
      setNoDataValue( std::numeric_limits<double>::quiet_NaN() );
  }

  mRasterTransparency.readXml( props );

  const QDomElement custom = props.firstChildElement( QStringLiteral( "customColorRamp" ) );
  if ( !custom.isNull() )
  {
    // A saved ramp implies the ramp shader, whatever the algorithm element said.
    setColorShadingAlgorithm( ColorRampShader );
    SkrColorRampShader *ramp = dynamic_cast<SkrColorRampShader *>( mRasterShader.rasterShaderFunction() );
    if ( ramp )
    {
      QList<SkrColorRampShader::ColorRampItem> items;
      for ( QDomElement e = custom.firstChildElement( QStringLiteral( "colorRampEntry" ) ); !e.isNull();
            e = e.nextSiblingElement( QStringLiteral( "colorRampEntry" ) ) )
      {
        bool okValue = false;
        const double value = e.attribute( QStringLiteral( "value" ) ).toDouble( &okValue );
        // An entry without a readable value has no place on the ramp and is dropped.
        if ( !okValue )
          continue;
        // A missing alpha means opaque; a missing red, green or blue reads as 0.
        const QColor color( e.attribute( QStringLiteral( "red" ) ).toInt(), e.attribute( QStringLiteral( "green" ) ).toInt(),
                            e.attribute( QStringLiteral( "blue" ) ).toInt(), e.attribute( QStringLiteral( "alpha" ), QStringLiteral( "255" ) ).toInt() );
        items << SkrColorRampShader::ColorRampItem( value, color, e.attribute( QStringLiteral( "label" ) ) );
      }
      ramp->setColorRampItemList( items );
      ramp->setColorRampType( custom.firstChildElement( QStringLiteral( "colorRampType" ) ).text() );
    }
  }
  setCacheImage( nullptr );
  return true;
}

// Restores the layer from a project entry: the provider is opened when needed, then the style is
// read. An entry without a style still counts as success; false means that the layer is not valid.
bool SkrRasterLayer::readXml( const QDomNode &layer_node )
{
  const QDomElement providerElement = layer_node.firstChildElement( QStringLiteral( "provider" ) );
  QString key = providerElement.text().trimmed();
  if ( key.isEmpty() )
    key = mProviderKey.isEmpty() ? QStringLiteral( "gdal" ) : mProviderKey;

  // A valid provider that already serves this source under the same key is kept, which saves
  // opening the source a second time.
  if ( !mDataProvider || !isValid() || key != mProviderKey || mDataProvider->dataSourceUri() != mDataSource )
  {
    const QDomElement wms = layer_node.firstChildElement( QStringLiteral( "rasterlayerproperties" ) );
    QStringList layers, styles;
    for ( QDomElement e = wms.firstChildElement( QStringLiteral( "wmsSublayer" ) ); !e.isNull(); e = e.nextSiblingElement( QStringLiteral( "wmsSublayer" ) ) )
    {
      // Names and styles are collected in pairs, so both lists stay equally long; a missing style
      // gives an empty text in its place.
      layers << e.firstChildElement( QStringLiteral( "name" ) ).text();
      styles << e.firstChildElement( QStringLiteral( "style" ) ).text();
    }
    setDataProvider( key, layers, styles, wms.firstChildElement( QStringLiteral( "wmsFormat" ) ).text(), QString() );
  }
  // The style is read only for a valid layer, whose bands its names can be checked against.
  if ( !isValid() )
    return false;

  QString errorMessage;
  if ( !readSymbology( layer_node, errorMessage ) )
  {
    // an older entry without raster properties keeps the defaults
    SkrDebug( QStringLiteral( "Raster layer %1: %2" ).arg( id(), errorMessage ) );
  }
  return true;
}

bool SkrRasterLayer::writeXml( QDomNode &layer_node, QDomDocument &document )
{
  QDomElement layerElement = layer_node.toElement();
  // toElement() gives a null element when the node is of another kind, and attributes could not be
  // set on it.
  if ( layerElement.isNull() )
    return false;
  layerElement.setAttribute( QStringLiteral( "type" ), QStringLiteral( "raster" ) );
  // readXml() chooses the provider by this key.
  appendText( layerElement, document, QStringLiteral( "provider" ), mProviderKey );
  QString errorMessage;
  return writeSymbology( layer_node, document, errorMessage );
}
