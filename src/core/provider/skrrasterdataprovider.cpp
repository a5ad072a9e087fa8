/*
 * Gives raster providers their fallback behaviour: without overrides there are no bands, sizes are
 * 0 and reads fail. Some methods build their answer from virtual ones, so overriding bandCount(),
 * colorInterpretation(), srcDataType() or capabilities() also changes what transparencyBand(),
 * colorInterpretationName(), dataType() and capabilitiesString() report. dataTypeSize() and
 * readValue() work as a pair: the first gives the stride with which the second steps through a
 * buffer of band values. Nothing here keeps state between calls, and failure shows in the return
 * value (false, 0, NaN or an error code).
 */
#include "skrrasterdataprovider.h"

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <limits>

SkrRasterDataProvider::SkrRasterDataProvider()
  : SkrDataProvider( QString() )
{
}

SkrRasterDataProvider::SkrRasterDataProvider( const QString &uri )
  : SkrDataProvider( uri )
{
}

SkrRasterDataProvider::~SkrRasterDataProvider() = default;

int SkrRasterDataProvider::capabilities() const
{
  return NoCapabilities;
}

QString SkrRasterDataProvider::capabilitiesString() const
{
  QStringList names;
  const int c = capabilities();
  // Each flag is a separate bit, so the tests are independent and the names follow the order of
  // the tests. With Identify and Size set, c is 1 + 64 = 65 and the untranslated text is
  // "Identify, Size"; with no bit set the text is empty.
  if ( c & Identify )
    names << tr( "Identify" );
  if ( c & ExactMinimumMaximum )
    names << tr( "Exact minimum and maximum" );
  if ( c & ExactResolution )
    names << tr( "Exact resolution" );
  if ( c & EstimatedMinimumMaximum )
    names << tr( "Estimated minimum and maximum" );
  if ( c & BuildPyramids )
    names << tr( "Build pyramids" );
  if ( c & Histogram )
    names << tr( "Histogram" );
  if ( c & Size )
    names << tr( "Size" );
  return names.join( QStringLiteral( ", " ) );
}

int SkrRasterDataProvider::dataType( int bandNo ) const
{
  // Goes through the virtual call, so a provider that hands out values as they are stored
  // overrides srcDataType() alone. One that converts values while reading must override dataType()
  // too.
  return srcDataType( bandNo );
}

int SkrRasterDataProvider::srcDataType( int ) const
{
  return SkrContrastEnhancement::SKR_Unknown;
}

int SkrRasterDataProvider::bandCount() const
{
  return 0;
}

int SkrRasterDataProvider::colorInterpretation( int ) const
{
  return UndefinedColorInterpretation;
}

int SkrRasterDataProvider::transparencyBand() const
{
  const int count = bandCount();
  // Bands count from 1, which leaves 0 free to mean "none". For bands red, green, blue, alpha the
  // loop returns 4; with a band count of 0 it never runs.
  for ( int b = 1; b <= count; ++b )
  {
    if ( colorInterpretation( b ) == AlphaBand )
      return b;
  }
  return 0;
}

QString SkrRasterDataProvider::colorInterpretationName( int bandNo ) const
{
  // The argument is a band number, not an interpretation value. ColorInterpretationMax has no case
  // of its own because it equals YCbCr_CrBand (16), and a duplicate case would not compile.
  switch ( colorInterpretation( bandNo ) )
  {
    case GrayIndex:
      return QStringLiteral( "Gray" );
    case PaletteIndex:
      return QStringLiteral( "Palette" );
    case RedBand:
      return QStringLiteral( "Red" );
    case GreenBand:
      return QStringLiteral( "Green" );
    case BlueBand:
      return QStringLiteral( "Blue" );
    case AlphaBand:
      return QStringLiteral( "Alpha" );
    case HueBand:
      return QStringLiteral( "Hue" );
    case SaturationBand:
      return QStringLiteral( "Saturation" );
    case LightnessBand:
      return QStringLiteral( "Lightness" );
    case CyanBand:
      return QStringLiteral( "Cyan" );
    case MagentaBand:
      return QStringLiteral( "Magenta" );
    case YellowBand:
      return QStringLiteral( "Yellow" );
    case BlackBand:
      return QStringLiteral( "Black" );
    case YCbCr_YBand:
      return QStringLiteral( "YCbCr_Y" );
    case YCbCr_CbBand:
      return QStringLiteral( "YCbCr_Cb" );
    case YCbCr_CrBand:
      return QStringLiteral( "YCbCr_Cr" );
    default:
      break;
  }
  return QStringLiteral( "Undefined" );
}

bool SkrRasterDataProvider::reload()
{
  return isValid();
}

int SkrRasterDataProvider::xBlockSize() const
{
  return 0;
}

int SkrRasterDataProvider::yBlockSize() const
{
  return 0;
}

int SkrRasterDataProvider::xSize() const
{
  return 0;
}

int SkrRasterDataProvider::ySize() const
{
  return 0;
}

bool SkrRasterDataProvider::readBlock( int, int, int, void * )
{
  // The buffer is left untouched on failure, so the caller must check the result before using its
  // contents.
  return false;
}

bool SkrRasterDataProvider::readBlock( int, const SkrRectangle &, int, int, void * )
{
  return false;
}

bool SkrRasterDataProvider::readBlock( int bandNo, const SkrRectangle &viewExtent, int width, int height,
                                       const QString &srcCrsWkt, const QString &destCrsWkt, void *data )
{
  // Compares the texts, not the systems they describe: two different spellings of the same CRS
  // count as different and fail.
  if ( srcCrsWkt != destCrsWkt )
    return false;
  return readBlock( bandNo, viewExtent, width, height, data );
}

int SkrRasterDataProvider::dataTypeSize( int type )
{
  switch ( type )
  {
    case SkrContrastEnhancement::SKR_Byte:
      return 1;
    case SkrContrastEnhancement::SKR_UInt16:
    case SkrContrastEnhancement::SKR_Int16:
      return 2;
    case SkrContrastEnhancement::SKR_UInt32:
    case SkrContrastEnhancement::SKR_Int32:
    case SkrContrastEnhancement::SKR_Float32:
    // A complex type counts both its parts: two 16-bit integers take 4 bytes.
    case SkrContrastEnhancement::SKR_CInt16:
      return 4;
    case SkrContrastEnhancement::SKR_Float64:
    case SkrContrastEnhancement::SKR_CInt32:
    case SkrContrastEnhancement::SKR_CFloat32:
      return 8;
    case SkrContrastEnhancement::SKR_CFloat64:
      return 16;
    default:
      break;
  }
  return 0;
}

double SkrRasterDataProvider::readValue( void *data, int type, int index ) const
{
  // Only the lower bound can be checked here; the caller must keep the index below the number of
  // values in the buffer.
  if ( !data || index < 0 )
    return std::numeric_limits<double>::quiet_NaN();
  // For a CInt16 buffer and index 3 the offset is 3 * 4 = 12 bytes. An unknown type has size 0, so
  // the pointer stays at the start and the switch ends in NaN without reading.
  const char *p = static_cast<const char *>( data ) + static_cast<size_t>( index ) * static_cast<size_t>( dataTypeSize( type ) );
  switch ( type )
  {
    case SkrContrastEnhancement::SKR_Byte:
      return static_cast<double>( *reinterpret_cast<const uint8_t *>( p ) );
    case SkrContrastEnhancement::SKR_UInt16:
    {
      uint16_t v;
      // Copying the bytes avoids a misaligned read, as the buffer need not be aligned for the
      // value type.
      std::memcpy( &v, p, sizeof v );
      return v;
    }
    case SkrContrastEnhancement::SKR_Int16:
    // A complex value shares the case of its component type, so only its first component, the real
    // part, is read; the stride above still skips both.
    case SkrContrastEnhancement::SKR_CInt16:
    {
      int16_t v;
      std::memcpy( &v, p, sizeof v );
      return v;
    }
    case SkrContrastEnhancement::SKR_UInt32:
    {
      uint32_t v;
      std::memcpy( &v, p, sizeof v );
      return v;
    }
    case SkrContrastEnhancement::SKR_Int32:
    case SkrContrastEnhancement::SKR_CInt32:
    {
      int32_t v;
      std::memcpy( &v, p, sizeof v );
      return v;
    }
    case SkrContrastEnhancement::SKR_Float32:
    case SkrContrastEnhancement::SKR_CFloat32:
    {
      float v;
      std::memcpy( &v, p, sizeof v );
      return v;
    }
    case SkrContrastEnhancement::SKR_Float64:
    case SkrContrastEnhancement::SKR_CFloat64:
    {
      double v;
      std::memcpy( &v, p, sizeof v );
      return v;
    }
    default:
      break;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

double SkrRasterDataProvider::noDataValue( int, bool *isValid ) const
{
  if ( isValid )
    *isValid = false;
  // NaN compares unequal to every number, itself included, so a caller that ignores the flag and
  // tests with == matches no pixel.
  return std::numeric_limits<double>::quiet_NaN();
}

double SkrRasterDataProvider::minimumValue( int ) const
{
  return 0.0;
}

double SkrRasterDataProvider::maximumValue( int ) const
{
  return 0.0;
}

QList<SkrColorRampShader::ColorRampItem> SkrRasterDataProvider::colorTable( int ) const
{
  return QList<SkrColorRampShader::ColorRampItem>();
}

void SkrRasterDataProvider::populateHistogram( int, SkrRasterBandStats &stats, int binCount, bool ignoreOutOfRange, bool thoroughBandScan )
{
  // Needs a histogram vector already present in the statistics. The bin count is clamped at 0
  // because Qt's fill() takes a size of -1 to mean "keep the current size".
  stats.histogramVector->fill( 0, std::max( 0, binCount ) );
  stats.isHistogramEstimated = !thoroughBandScan;
  stats.isHistogramOutOfRange = !ignoreOutOfRange;
}

QString SkrRasterDataProvider::buildPyramids( const QList<SkrRasterPyramid> &, const QString &, bool )
{
  // A non-null text means failure, so callers can tell this from success.
  return QStringLiteral( "FAILED_NOT_SUPPORTED" );
}

QList<SkrRasterPyramid> SkrRasterDataProvider::buildPyramidList()
{
  return QList<SkrRasterPyramid>();
}

SkrRasterBandStats SkrRasterDataProvider::bandStatistics( int bandNo )
{
  SkrRasterBandStats stats;
  // Only the band number is set; the other members keep their defaults.
  stats.bandNumber = bandNo;
  return stats;
}

bool SkrRasterDataProvider::identify( const SkrPoint &, QMap<QString, QString> &results )
{
  // Cleared even though the call fails, so values from an earlier point cannot be mistaken for
  // this one's.
  results.clear();
  return false;
}

QString SkrRasterDataProvider::lastErrorFormat()
{
  return QStringLiteral( "text/plain" );
}
