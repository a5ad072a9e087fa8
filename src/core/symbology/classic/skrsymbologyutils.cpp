/*
 * Translates pen and brush styles to and from the names under which they are stored, and draws
 * small previews of them. Two constant tables hold the style and name pairs, and lookups in both
 * directions scan the same table, so a listed style written out reads back as itself. The C string
 * and QString variants forward to one implementation for each direction, and the pixmap functions
 * taking a name first turn it into a style, so an unknown name previews as the solid style.
 */
#include "skrsymbologyutils.h"

#include <QPainter>

#include <cstring>

namespace
{
  struct ClassicPenName
  {
    Qt::PenStyle style;
    const char *name;
  };

  struct ClassicBrushName
  {
    Qt::BrushStyle style;
    const char *name;
  };

  // Qt::CustomDashLine has no entry: it is written as a null name, and reading that back gives
  // SolidLine.
  const ClassicPenName CLASSIC_PEN_NAMES[] =
  {
    { Qt::SolidLine, "SolidLine" },
    { Qt::NoPen, "NoPen" },
    { Qt::DashLine, "DashLine" },
    { Qt::DotLine, "DotLine" },
    { Qt::DashDotLine, "DashDotLine" },
    { Qt::DashDotDotLine, "DashDotDotLine" },
  };

  // Gradient styles have no entry, so a gradient brush gets a null name and comes back as
  // SolidPattern.
  const ClassicBrushName CLASSIC_BRUSH_NAMES[] =
  {
    { Qt::SolidPattern, "SolidPattern" },
    { Qt::NoBrush, "NoBrush" },
    { Qt::HorPattern, "HorPattern" },
    { Qt::VerPattern, "VerPattern" },
    { Qt::CrossPattern, "CrossPattern" },
    { Qt::BDiagPattern, "BDiagPattern" },
    { Qt::FDiagPattern, "FDiagPattern" },
    { Qt::DiagCrossPattern, "DiagCrossPattern" },
    { Qt::Dense1Pattern, "Dense1Pattern" },
    { Qt::Dense2Pattern, "Dense2Pattern" },
    { Qt::Dense3Pattern, "Dense3Pattern" },
    { Qt::Dense4Pattern, "Dense4Pattern" },
    { Qt::Dense5Pattern, "Dense5Pattern" },
    { Qt::Dense6Pattern, "Dense6Pattern" },
    { Qt::Dense7Pattern, "Dense7Pattern" },
    { Qt::TexturePattern, "TexturePattern" },
  };

  constexpr int STYLE_PREVIEW_SIZE = 32;
}

QString SkrSymbologyUtils::penStyle2QString( Qt::PenStyle penstyle )
{
  // A null pointer from penStyle2Char() becomes a null QString here, so a style without a name
  // needs no check of its own.
  return QLatin1String( penStyle2Char( penstyle ) );
}

const char *SkrSymbologyUtils::penStyle2Char( Qt::PenStyle penstyle )
{
  for ( const ClassicPenName &p : CLASSIC_PEN_NAMES )
  {
    if ( p.style == penstyle )
      return p.name;
  }
  return nullptr;
}

Qt::PenStyle SkrSymbologyUtils::qString2PenStyle( const QString &penString )
{
  // Surrounding white space is ignored but case counts: " DashLine " gives DashLine, while
  // "dashline" matches nothing and ends as SolidLine.
  const QString s = penString.trimmed();
  for ( const ClassicPenName &p : CLASSIC_PEN_NAMES )
  {
    if ( s == QLatin1String( p.name ) )
      return p.style;
  }
  return Qt::SolidLine;
}

Qt::PenStyle SkrSymbologyUtils::char2PenStyle( const char *penString )
{
  return qString2PenStyle( QString::fromLatin1( penString ) );
}

QString SkrSymbologyUtils::brushStyle2QString( Qt::BrushStyle brushstyle )
{
  return QLatin1String( brushStyle2Char( brushstyle ) );
}

const char *SkrSymbologyUtils::brushStyle2Char( Qt::BrushStyle brushstyle )
{
  for ( const ClassicBrushName &b : CLASSIC_BRUSH_NAMES )
  {
    if ( b.style == brushstyle )
      return b.name;
  }
  return nullptr;
}

Qt::BrushStyle SkrSymbologyUtils::qString2BrushStyle( const QString &brushString )
{
  const QString s = brushString.trimmed();
  for ( const ClassicBrushName &b : CLASSIC_BRUSH_NAMES )
  {
    if ( s == QLatin1String( b.name ) )
      return b.style;
  }
  return Qt::SolidPattern;
}

Qt::BrushStyle SkrSymbologyUtils::char2BrushStyle( const char *brushString )
{
  // A null pointer becomes a null QString, which matches no name and so gives SolidPattern.
  return qString2BrushStyle( QString::fromLatin1( brushString ) );
}

QPixmap SkrSymbologyUtils::penStyle2Pixmap( Qt::PenStyle penstyle )
{
  QPixmap pixmap( STYLE_PREVIEW_SIZE, STYLE_PREVIEW_SIZE );
  pixmap.fill( Qt::transparent );
  QPainter p( &pixmap );
  QPen pen( Qt::black );
  pen.setStyle( penstyle );
  pen.setWidth( 2 );
  p.setPen( pen );
  p.drawLine( 0, STYLE_PREVIEW_SIZE / 2, STYLE_PREVIEW_SIZE, STYLE_PREVIEW_SIZE / 2 );
  return pixmap;
}

QPixmap SkrSymbologyUtils::qString2LinePixmap( const QString &lineString )
{
  return penStyle2Pixmap( qString2PenStyle( lineString ) );
}

QPixmap SkrSymbologyUtils::char2LinePixmap( const char *lineString )
{
  return qString2LinePixmap( QString::fromLatin1( lineString ) );
}

QPixmap SkrSymbologyUtils::brushStyle2Pixmap( Qt::BrushStyle brushstyle )
{
  QPixmap pixmap( STYLE_PREVIEW_SIZE, STYLE_PREVIEW_SIZE );
  pixmap.fill( Qt::transparent );
  QPainter p( &pixmap );
  p.setPen( QPen( Qt::black, 1 ) );
  if ( brushstyle == Qt::TexturePattern )
  {
    // A texture comes from an image file: the preview shows a checker board.
    QImage checker( 8, 8, QImage::Format_ARGB32_Premultiplied );
    checker.fill( Qt::white );
    // A pixel is grey when exactly one of its coordinates lies in the first half: (5, 1) is grey,
    // (1, 1) and (5, 5) stay white. The 8 x 8 tile therefore repeats without a seam.
    for ( int y = 0; y < 8; ++y )
      for ( int x = 0; x < 8; ++x )
        if ( ( x < 4 ) != ( y < 4 ) )
          checker.setPixel( x, y, qRgb( 96, 96, 96 ) );
    p.setBrush( QBrush( checker ) );
  }
  else
  {
    p.setBrush( QBrush( Qt::black, brushstyle ) );
  }
  // With a pen one pixel wide, drawRect() puts the far edge at 2 + 27 = 29, which leaves two clear
  // pixels on each side of the 32.
  p.drawRect( 2, 2, STYLE_PREVIEW_SIZE - 5, STYLE_PREVIEW_SIZE - 5 );
  return pixmap;
}

QPixmap SkrSymbologyUtils::qString2PatternPixmap( const QString &patternString )
{
  return brushStyle2Pixmap( qString2BrushStyle( patternString ) );
}

QPixmap SkrSymbologyUtils::char2PatternPixmap( const char *patternString )
{
  return qString2PatternPixmap( QString::fromLatin1( patternString ) );
}
