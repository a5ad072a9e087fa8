/*
 * Holds one set of label text attributes and translates unit and alignment codes to and from their
 * names. Most setters store a value and raise a matching flag, so a chosen value can be told from
 * an untouched one; no setter lowers a flag again. The constructor goes through these same setters
 * when defaults are asked for. Family and style flags share one font, the buffer colour and style
 * one brush and the border settings one pen, so each setter changes its own part and keeps the
 * rest.
 */
#include "skrlabelattributes.h"

#include <QFont>

#include "skrdeletionwatch.h"

namespace
{
  struct LabelAlignmentName
  {
    int code;
    // Must be lower case, because alignmentCode() lowers its input before comparing.
    const char *name;
  };

  // the nine placements of a classic label around its point
  const LabelAlignmentName LABEL_ALIGNMENT_NAMES[] =
  {
    { Qt::AlignHCenter | Qt::AlignVCenter, "center" },
    { Qt::AlignRight | Qt::AlignBottom, "aboveleft" },
    { Qt::AlignHCenter | Qt::AlignBottom, "above" },
    { Qt::AlignLeft | Qt::AlignBottom, "aboveright" },
    { Qt::AlignRight | Qt::AlignVCenter, "left" },
    { Qt::AlignLeft | Qt::AlignVCenter, "right" },
    { Qt::AlignRight | Qt::AlignTop, "belowleft" },
    { Qt::AlignHCenter | Qt::AlignTop, "below" },
    { Qt::AlignLeft | Qt::AlignTop, "belowright" },
  };
}

SkrLabelAttributes::SkrLabelAttributes( bool def )
{
  // Without defaults the members keep their in-class values and the flags stay false, so such a
  // set carries just the attributes given to it later.
  if ( !def )
    return;
  // the application's font family, black 12 point text centred on its point, a white buffer
  // (a default font is the application's; it asks no application that is not there, as
  // Python code that makes layers before or without one)
  setFamily( QFont().family() );
  setBold( false );
  setItalic( false );
  setUnderline( false );
  setStrikeOut( false );
  setSize( 12, PointUnits );
  setColor( Qt::black );
  setOffset( 0, 0, PointUnits );
  setAngle( 0 );
  setAutoAngle( false );
  setAlignment( Qt::AlignCenter );
  setBufferEnabled( false );
  setBufferSize( 1, PointUnits );
  setBufferColor( Qt::white );
  setBufferStyle( Qt::NoBrush );
  setBorderWidth( 0 );
  setBorderColor( Qt::black );
  setBorderStyle( Qt::NoPen );
  setMultilineEnabled( false );
  setSelectedOnly( false );
}

SkrLabelAttributes::~SkrLabelAttributes()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::LabelAttributes, this );
}

QString SkrLabelAttributes::unitsName( int units )
{
  return units == MapUnits ? QStringLiteral( "mu" ) : QStringLiteral( "pt" );
}

int SkrLabelAttributes::unitsCode( const QString &name )
{
  return name.trimmed().compare( QLatin1String( "mu" ), Qt::CaseInsensitive ) == 0 ? MapUnits : PointUnits;
}

// Reduces the flags to one horizontal and one vertical part, then looks the pair up: AlignRight
// alone becomes AlignRight | AlignVCenter and yields "left".
QString SkrLabelAttributes::alignmentName( int alignment )
{
  // a missing half of the flags means centred in that direction
  int horizontal = alignment & Qt::AlignHorizontal_Mask;
  int vertical = alignment & Qt::AlignVertical_Mask;
  if ( horizontal != Qt::AlignLeft && horizontal != Qt::AlignRight )
    horizontal = Qt::AlignHCenter;
  if ( vertical != Qt::AlignTop && vertical != Qt::AlignBottom )
    vertical = Qt::AlignVCenter;
  for ( const LabelAlignmentName &entry : LABEL_ALIGNMENT_NAMES )
  {
    if ( entry.code == ( horizontal | vertical ) )
      return QString::fromLatin1( entry.name );
  }
  // The table covers all nine pairs the steps above can leave, so this matters only if an entry is
  // removed.
  return QStringLiteral( "center" );
}

// Ignores case and surrounding blanks: " AboveLeft " gives AlignRight | AlignBottom.
int SkrLabelAttributes::alignmentCode( const QString &name )
{
  const QString n = name.trimmed().toLower();
  for ( const LabelAlignmentName &entry : LABEL_ALIGNMENT_NAMES )
  {
    if ( n == QLatin1String( entry.name ) )
      return entry.code;
  }
  return Qt::AlignHCenter | Qt::AlignVCenter;
}

void SkrLabelAttributes::setText( const QString &text )
{
  mText = text;
  mTextIsSet = true;
}

void SkrLabelAttributes::setFamily( const QString &family )
{
  mFont.setFamily( family );
  mFamilyIsSet = true;
}

void SkrLabelAttributes::setBold( bool enable )
{
  mFont.setBold( enable );
  mBoldIsSet = true;
}

void SkrLabelAttributes::setItalic( bool enable )
{
  mFont.setItalic( enable );
  mItalicIsSet = true;
}

void SkrLabelAttributes::setUnderline( bool enable )
{
  mFont.setUnderline( enable );
  mUnderlineIsSet = true;
}

void SkrLabelAttributes::setStrikeOut( bool enable )
{
  mFont.setStrikeOut( enable );
  mStrikeOutIsSet = true;
}

// Leaves the font's own size alone, so a user of font() must take the size and its unit from here.
void SkrLabelAttributes::setSize( double size, int type )
{
  mSize = size;
  mSizeType = type;
  mSizeIsSet = true;
}

void SkrLabelAttributes::setColor( const QColor &color )
{
  mColor = color;
  mColorIsSet = true;
}

void SkrLabelAttributes::setOffset( double x, double y, int type )
{
  mXOffset = x;
  mYOffset = y;
  mOffsetType = type;
  mOffsetIsSet = true;
}

void SkrLabelAttributes::setAngle( double angle )
{
  mAngle = angle;
  mAngleIsSet = true;
}

// Keeps the fixed angle and its flag, so turning this off brings the earlier angle back.
void SkrLabelAttributes::setAutoAngle( bool state )
{
  mAngleIsAuto = state;
}

void SkrLabelAttributes::setAlignment( int alignment )
{
  mAlignment = alignment;
  mAlignmentIsSet = true;
}

// Has no flag of its own: false may mean switched off or never touched.
void SkrLabelAttributes::setBufferEnabled( bool useBufferFlag )
{
  mBufferEnabled = useBufferFlag;
}

void SkrLabelAttributes::setBufferSize( double size, int type )
{
  mBufferSize = size;
  mBufferSizeType = type;
  mBufferSizeIsSet = true;
}

void SkrLabelAttributes::setBufferColor( const QColor &color )
{
  mBufferBrush.setColor( color );
  mBufferColorIsSet = true;
}

void SkrLabelAttributes::setBufferStyle( Qt::BrushStyle style )
{
  mBufferBrush.setStyle( style );
  mBufferStyleIsSet = true;
}

void SkrLabelAttributes::setBorderColor( const QColor &color )
{
  mBorderPen.setColor( color );
  mBorderColorIsSet = true;
}

// A QPen of width 0 is cosmetic, one pixel wide at any scale, not invisible; the style NoPen is
// what makes a pen draw nothing.
void SkrLabelAttributes::setBorderWidth( int width )
{
  mBorderPen.setWidth( width );
  mBorderWidthIsSet = true;
}

void SkrLabelAttributes::setBorderStyle( Qt::PenStyle style )
{
  mBorderPen.setStyle( style );
  mBorderStyleIsSet = true;
}

void SkrLabelAttributes::setMultilineEnabled( bool useMultiline )
{
  mMultilineEnabledFlag = useMultiline;
}

void SkrLabelAttributes::setSelectedOnly( bool selectedOnly )
{
  mSelectedOnly = selectedOnly;
}
