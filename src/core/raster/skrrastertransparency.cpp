/*
 * Works out the alpha of a pixel from the global transparency and two lists, one of single values
 * and one of colour triples, and stores both lists as XML. A lookup clamps the global value,
 * answers 0 for NaN, then walks its list in order and lets the first match reduce the global
 * value. The lists are independent: each form of alphaValue() looks at its own. writeXml() and
 * readXml() must agree on element and attribute names, as an entry that can't be read in full is
 * dropped.
 */
#include "skrrastertransparency.h"

#include <QDomDocument>
#include <QDomElement>

#include <cmath>

namespace
{
  //! Equality of raster values: exact for whole numbers, relative for the rest.
  bool samePixelValue( double a, double b )
  {
    if ( a == b )
      return true;
    // Two different whole numbers must not reach the tolerance below: at 1000000000 it is about 1,
    // so 1000000001 would pass as equal.
    if ( std::floor( a ) == a && std::floor( b ) == b )
      return false;
    const double scale = std::max( std::fabs( a ), std::fabs( b ) );
    // The tolerance grows with the larger value but doesn't fall below 1e-9: for 0.5 it is 1e-9,
    // for 2000.5 about 0.000002.
    return std::fabs( a - b ) <= 1e-9 * std::max( scale, 1.0 );
  }

  int reduced( int global, double percent )
  {
    const double p = std::min( 100.0, std::max( 0.0, percent ) );
    // A global value of 255 at 50 percent gives 127.5, rounded to 128; at 100 percent 0 remains.
    return static_cast<int>( std::lround( global * ( 1.0 - p / 100.0 ) ) );
  }

  int clampGlobal( int global )
  {
    return std::min( 255, std::max( 0, global ) );
  }
}

SkrRasterTransparency::SkrRasterTransparency() = default;

void SkrRasterTransparency::initializeTransparentPixelList( double value )
{
  // Only the single-value list is replaced; the list of triples stays as it is.
  mTransparentSingleValuePixelList.clear();
  TransparentSingleValuePixel p;
  p.pixelValue = value;
  p.percentTransparent = 100.0;
  mTransparentSingleValuePixelList.append( p );
}

void SkrRasterTransparency::initializeTransparentPixelList( double red, double green, double blue )
{
  mTransparentThreeValuePixelList.clear();
  TransparentThreeValuePixel p;
  p.red = red;
  p.green = green;
  p.blue = blue;
  p.percentTransparent = 100.0;
  mTransparentThreeValuePixelList.append( p );
}

int SkrRasterTransparency::alphaValue( double value, int theGlobalTransparency ) const
{
  const int global = clampGlobal( theGlobalTransparency );
  // NaN compares equal to nothing, so no entry would match it and the loop would end in the global
  // value.
  if ( std::isnan( value ) )
    return 0;
  for ( const TransparentSingleValuePixel &p : mTransparentSingleValuePixelList )
  {
    // With two entries for one value the earlier one counts; their percentages are not combined.
    if ( samePixelValue( p.pixelValue, value ) )
      return reduced( global, p.percentTransparent );
  }
  return global;
}

int SkrRasterTransparency::alphaValue( double red, double green, double blue, int theGlobalTransparency ) const
{
  const int global = clampGlobal( theGlobalTransparency );
  if ( std::isnan( red ) || std::isnan( green ) || std::isnan( blue ) )
    return 0;
  for ( const TransparentThreeValuePixel &p : mTransparentThreeValuePixelList )
  {
    if ( samePixelValue( p.red, red ) && samePixelValue( p.green, green ) && samePixelValue( p.blue, blue ) )
      return reduced( global, p.percentTransparent );
  }
  return global;
}

void SkrRasterTransparency::writeXml( QDomDocument &doc, QDomElement &parent ) const
{
  QDomElement single = doc.createElement( QStringLiteral( "singleValuePixelList" ) );
  for ( const TransparentSingleValuePixel &p : mTransparentSingleValuePixelList )
  {
    QDomElement e = doc.createElement( QStringLiteral( "pixelListEntry" ) );
    // Seventeen significant digits bring back the same double when read, which the exact
    // comparison of whole numbers relies on.
    e.setAttribute( QStringLiteral( "pixelValue" ), QString::number( p.pixelValue, 'g', 17 ) );
    e.setAttribute( QStringLiteral( "percentTransparent" ), QString::number( p.percentTransparent, 'g', 17 ) );
    single.appendChild( e );
  }
  parent.appendChild( single );

  QDomElement three = doc.createElement( QStringLiteral( "threeValuePixelList" ) );
  for ( const TransparentThreeValuePixel &p : mTransparentThreeValuePixelList )
  {
    QDomElement e = doc.createElement( QStringLiteral( "pixelListEntry" ) );
    e.setAttribute( QStringLiteral( "red" ), QString::number( p.red, 'g', 17 ) );
    e.setAttribute( QStringLiteral( "green" ), QString::number( p.green, 'g', 17 ) );
    e.setAttribute( QStringLiteral( "blue" ), QString::number( p.blue, 'g', 17 ) );
    e.setAttribute( QStringLiteral( "percentTransparent" ), QString::number( p.percentTransparent, 'g', 17 ) );
    three.appendChild( e );
  }
  parent.appendChild( three );
}

void SkrRasterTransparency::readXml( const QDomElement &parent )
{
  mTransparentSingleValuePixelList.clear();
  mTransparentThreeValuePixelList.clear();

  // A missing list gives a null element, whose first child is null too, so the loop doesn't run.
  QDomElement single = parent.firstChildElement( QStringLiteral( "singleValuePixelList" ) );
  for ( QDomElement e = single.firstChildElement( QStringLiteral( "pixelListEntry" ) ); !e.isNull(); e = e.nextSiblingElement( QStringLiteral( "pixelListEntry" ) ) )
  {
    bool ok1 = false, ok2 = false;
    TransparentSingleValuePixel p;
    p.pixelValue = e.attribute( QStringLiteral( "pixelValue" ) ).toDouble( &ok1 );
    p.percentTransparent = e.attribute( QStringLiteral( "percentTransparent" ) ).toDouble( &ok2 );
    // A missing attribute reads as an empty string, which fails to convert, so the entry is left
    // out instead of standing for the value 0.
    if ( ok1 && ok2 )
      mTransparentSingleValuePixelList.append( p );
  }

  QDomElement three = parent.firstChildElement( QStringLiteral( "threeValuePixelList" ) );
  for ( QDomElement e = three.firstChildElement( QStringLiteral( "pixelListEntry" ) ); !e.isNull(); e = e.nextSiblingElement( QStringLiteral( "pixelListEntry" ) ) )
  {
    bool ok[4] = { false, false, false, false };
    TransparentThreeValuePixel p;
    p.red = e.attribute( QStringLiteral( "red" ) ).toDouble( &ok[0] );
    p.green = e.attribute( QStringLiteral( "green" ) ).toDouble( &ok[1] );
    p.blue = e.attribute( QStringLiteral( "blue" ) ).toDouble( &ok[2] );
    p.percentTransparent = e.attribute( QStringLiteral( "percentTransparent" ) ).toDouble( &ok[3] );
    if ( ok[0] && ok[1] && ok[2] && ok[3] )
      mTransparentThreeValuePixelList.append( p );
  }
}
