#include "skrdecorationcopyright.h"

#include <QDate>
#include <QPaintDevice>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>

#include <exception>

#include "skerryapp.h"
#include "skrdecorationcopyrightdialog.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrproject.h"

namespace
{
  const QString COPYRIGHT_SCOPE = QStringLiteral( "CopyrightLabel" );

  /**
   * The label's document: it never loads a resource (an image, a style sheet) from a file
   * or the network, whatever the text asks for.
   */
  class CopyrightLabelDocument : public QTextDocument
  {
    protected:
      // The invalid variant means "no such resource". The base class version is not called, so its
      // own lookup does not run either.
      QVariant loadResource( int type, const QUrl &name ) override
      {
        Q_UNUSED( type )
        Q_UNUSED( name )
        return QVariant();
      }
  };

  //! The attributes kept on a font tag, with their values made safe; empty when none is kept.
  QString copyrightFontAttributes( const QString &attributes )
  {
    // Matches name=value pairs whose value is in double quotes, in single quotes or bare; a name
    // without "=" is skipped. For example, ' COLOR=red class="x"' comes back as ' color="red"'.
    static const QRegularExpression attributeRx( QStringLiteral( "([A-Za-z][A-Za-z0-9-]*)\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s\"'>]+)" ) );
    QString result;
    QRegularExpressionMatchIterator it = attributeRx.globalMatch( attributes );
    while ( it.hasNext() )
    {
      const QRegularExpressionMatch match = it.next();
      const QString name = match.captured( 1 ).toLower();
      if ( name != QLatin1String( "color" ) && name != QLatin1String( "size" ) && name != QLatin1String( "face" ) )
        continue;
      QString value = match.captured( 2 );
      // The capture includes its quotes, and the pattern guarantees the closing one: "red" with
      // quotes has 5 characters, and mid( 1, 3 ) leaves red.
      if ( value.startsWith( '"' ) || value.startsWith( '\'' ) )
        value = value.mid( 1, value.size() - 2 );
      // The value is written back between double quotes, so one left inside, as in 'a"b', would
      // end it early.
      value.replace( '"', QString() ).replace( '<', QString() ).replace( '>', QString() );
      // The two-argument arg() fills both places in one pass, so a "%2" inside the value stays
      // text. The leading space lets the result follow "<font" directly.
      result += QStringLiteral( " %1=\"%2\"" ).arg( name, value );
    }
    return result;
  }
}

SkrDecorationCopyright::SkrDecorationCopyright( QObject *parent )
  : QObject( parent )
{
  // The order must match the Placement enum, because the dialog uses the list index as the corner
  // code.
  mPlacementLabels << tr( "Bottom Left" ) << tr( "Top Left" ) << tr( "Top Right" ) << tr( "Bottom Right" );
  projectRead();
}

SkrDecorationCopyright::~SkrDecorationCopyright() = default;

QString SkrDecorationCopyright::defaultLabel()
{
  return QStringLiteral( "&copy; Skerry " ) + QDate::currentDate().toString( QStringLiteral( "yyyy" ) );
}

QString SkrDecorationCopyright::sanitizedLabel( const QString &label )
{
  static const QStringList allowed
  {
    QStringLiteral( "b" ), QStringLiteral( "strong" ), QStringLiteral( "i" ), QStringLiteral( "em" ), QStringLiteral( "u" ),
    QStringLiteral( "s" ), QStringLiteral( "strike" ), QStringLiteral( "sub" ), QStringLiteral( "sup" ),
    QStringLiteral( "small" ), QStringLiteral( "big" ), QStringLiteral( "br" ), QStringLiteral( "font" )
  };
  static const QRegularExpression tagRx( QStringLiteral( "\\G<\\s*(/?)\\s*([A-Za-z][A-Za-z0-9]*)([^<>]*)>" ) );
  // Comments need their own pattern, tried before declarationRx: on "<!-- a > b -->" that one
  // would stop at the first ">" and leave " b -->" in the label.
  static const QRegularExpression commentRx( QStringLiteral( "\\G<!--.*?-->" ), QRegularExpression::DotMatchesEverythingOption );
  static const QRegularExpression declarationRx( QStringLiteral( "\\G<[!?][^<>]*>" ) );

  QString result;
  result.reserve( label.size() );
  int pos = 0;
  while ( pos < label.size() )
  {
    const QChar c = label.at( pos );
    if ( c != '<' )
    {
      result += c;
      ++pos;
      continue;
    }
    const QRegularExpressionMatch tag = tagRx.match( label, pos, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption );
    if ( tag.hasMatch() )
    {
      // A kept tag is rebuilt from its lower-case name instead of being copied, which drops its
      // attributes except those allowed on font. '<B class="x">Hi</B><img src="y">' becomes
      // "<b>Hi</b>". As "p" is not in the list, a label cannot close the paragraph that
      // labelHtml() puts around it.
      const QString name = tag.captured( 2 ).toLower();
      const bool closing = !tag.captured( 1 ).isEmpty();
      if ( allowed.contains( name ) )
      {
        if ( closing )
          result += QStringLiteral( "</%1>" ).arg( name );
        else if ( name == QLatin1String( "font" ) )
          result += QStringLiteral( "<font%1>" ).arg( copyrightFontAttributes( tag.captured( 3 ) ) );
        else
          result += QStringLiteral( "<%1>" ).arg( name );
      }
      // any other tag is left out; the text around it stays
      pos = tag.capturedEnd( 0 );
      continue;
    }
    const QRegularExpressionMatch comment = commentRx.match( label, pos, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption );
    if ( comment.hasMatch() )
    {
      pos = comment.capturedEnd( 0 );
      continue;
    }
    const QRegularExpressionMatch declaration = declarationRx.match( label, pos, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption );
    if ( declaration.hasMatch() )
    {
      pos = declaration.capturedEnd( 0 );
      continue;
    }
    // a "<" that opens no complete tag is text
    result += QStringLiteral( "&lt;" );
    // Only the "<" is consumed, so a tag starting later is still found: "<b <i>x" gives "&lt;b
    // <i>x".
    ++pos;
  }
  return result;
}

QString SkrDecorationCopyright::labelHtml( const QString &label, const QColor &color )
{
  // name() yields "#rrggbb" without alpha, so the label's base colour is opaque; an invalid colour
  // falls back to black.
  const QColor textColor = color.isValid() ? color : QColor( Qt::black );
  return QStringLiteral( "<style type=\"text/css\"> p {color: " ) + textColor.name() + QStringLiteral( "}</style>" )
         + QStringLiteral( "<p>" ) + sanitizedLabel( label ) + QStringLiteral( "</p>" );
}

QPoint SkrDecorationCopyright::labelOrigin( int placement, const QSize &deviceSize, const QSize &labelSize )
{
  const int width = deviceSize.width();
  const int height = deviceSize.height();
  // On an 800 x 600 device a 120 x 30 label starts at (5, 565) bottom left, (5, 0) top left, (675,
  // 0) top right and (675, 565) bottom right. setPlacement() does not check its value, so an
  // unknown code can arrive here and gets the top left origin.
  switch ( placement )
  {
    case BottomLeft:
      return QPoint( 5, height - ( labelSize.height() + 5 ) );
    case TopLeft:
      return QPoint( 5, 0 );
    case TopRight:
      return QPoint( width - ( labelSize.width() + 5 ), 0 );
    case BottomRight:
      return QPoint( width - ( labelSize.width() + 5 ), height - ( labelSize.height() + 5 ) );
    default:
      SkrDebug( QStringLiteral( "Unknown placement index of %1" ).arg( placement ) );
      return QPoint( 0, 0 );
  }
}

void SkrDecorationCopyright::projectRead()
{
  SkrProject *project = SkrProject::instance();
  mLabelQString = project->readEntry( COPYRIGHT_SCOPE, QStringLiteral( "/Label" ), defaultLabel() );
  const int placement = project->readNumEntry( COPYRIGHT_SCOPE, QStringLiteral( "/Placement" ), BottomRight );
  // a corner outside the four (a hand-edited project) takes the default one
  mPlacementIndex = placement >= BottomLeft && placement <= BottomRight ? placement : BottomRight;
  mEnable = project->readBoolEntry( COPYRIGHT_SCOPE, QStringLiteral( "/Enabled" ), false );
  mLabelQColor = QColor( project->readEntry( COPYRIGHT_SCOPE, QStringLiteral( "/Color" ), QStringLiteral( "#000000" ) ) );
  if ( !mLabelQColor.isValid() )
    mLabelQColor = Qt::black;

  // the font is read back as written; without entries the application's font
  const QFont defaultFont;
  QFont font;
  font.setFamily( project->readEntry( COPYRIGHT_SCOPE, QStringLiteral( "/FontName" ), defaultFont.family() ) );
  const int size = project->readNumEntry( COPYRIGHT_SCOPE, QStringLiteral( "/FontSize" ), defaultFont.pointSize() );
  // pointSize() is -1 for a font sized in pixels, and setPointSize() needs a positive value; in
  // that case the default size stays.
  if ( size > 0 )
    font.setPointSize( size );
  mQFont = font;
}

void SkrDecorationCopyright::saveToProject()
{
  // Keys and value forms must match those in projectRead(). Of the font, only the family and point
  // size are stored.
  SkrProject *project = SkrProject::instance();
  project->writeEntry( COPYRIGHT_SCOPE, QStringLiteral( "/FontName" ), mQFont.family() );
  project->writeEntry( COPYRIGHT_SCOPE, QStringLiteral( "/FontSize" ), mQFont.pointSize() );
  project->writeEntry( COPYRIGHT_SCOPE, QStringLiteral( "/Label" ), mLabelQString );
  project->writeEntry( COPYRIGHT_SCOPE, QStringLiteral( "/Color" ), mLabelQColor.name() );
  project->writeEntry( COPYRIGHT_SCOPE, QStringLiteral( "/Placement" ), mPlacementIndex );
  project->writeEntry( COPYRIGHT_SCOPE, QStringLiteral( "/Enabled" ), mEnable );
}

void SkrDecorationCopyright::run()
{
  SkerryApp *app = SkerryApp::instance();
  SkrDecorationCopyrightDialog dialog( *this, app );
  // The dialog has already copied its values into this object when exec() returns accepted, so
  // saveToProject() writes the new settings. After a cancel the members are unchanged and nothing
  // is saved or redrawn.
  if ( dialog.exec() )
  {
    saveToProject();
    if ( app && app->mapCanvas() )
      app->mapCanvas()->refresh();
  }
}

void SkrDecorationCopyright::renderLabel( QPainter *painter )
{
  if ( !mEnable || !painter || !painter->device() )
    return;

  try
  {
    const QPaintDevice *device = painter->device();
    CopyrightLabelDocument text;
    text.setDefaultFont( mQFont );
    text.setHtml( labelHtml( mLabelQString, mLabelQColor ) );
    // No text width is set, so the layout does not wrap the label and this is its natural size.
    const QSizeF size = text.size();
    const QPoint origin = labelOrigin( mPlacementIndex, QSize( device->width(), device->height() ),
                                       QSize( static_cast<int>( size.width() ), static_cast<int>( size.height() ) ) );

    // Save and restore keep the shift from moving whatever is painted next with the same painter.
    painter->save();
    painter->translate( origin );
    text.drawContents( painter );
    painter->restore();
  }
  catch ( const std::exception &e )
  {
    // Qt does not support exceptions that leave a slot called through a signal, so a failure ends
    // here and costs only the label.
    SkrDebug( QStringLiteral( "Copyright label not drawn: %1" ).arg( QString::fromLocal8Bit( e.what() ) ) );
  }
}
