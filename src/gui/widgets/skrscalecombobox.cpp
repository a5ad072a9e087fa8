#include "skrscalecombobox.h"

#include <QLineEdit>
#include <QLocale>
#include <QSettings>

#include <cmath>

SkrScaleComboBox::SkrScaleComboBox( QWidget *parent )
  : QComboBox( parent )
{
  // Must come first, because lineEdit() is null while the box is not editable.
  setEditable( true );
  setInsertPolicy( QComboBox::NoInsert );
  // Without this, typing could be completed to a predefined scale.
  setCompleter( nullptr );
  updateScales();
  connect( lineEdit(), &QLineEdit::editingFinished, this, &SkrScaleComboBox::onEditingFinished );
  connect( this, QOverload<int>::of( &QComboBox::activated ), this, &SkrScaleComboBox::onActivated );
}

SkrScaleComboBox::~SkrScaleComboBox() = default;

QString SkrScaleComboBox::defaultScales()
{
  return QStringLiteral( "1:1000000,1:500000,1:250000,1:100000,1:50000,1:25000,1:10000,1:5000,1:2500,1:1000" );
}

void SkrScaleComboBox::updateScales()
{
  const QString current = currentText();
  const QString value = QSettings().value( QStringLiteral( "Map/scales" ), defaultScales() ).toString();

  QStringList scales;
  // Entries that are not scales are dropped: "1:500,abc,1000" gives "1:500" and "1:1000".
  for ( const QString &part : value.split( ',', Qt::SkipEmptyParts ) )
  {
    bool ok = false;
    const double s = toDouble( part, &ok );
    if ( ok )
      scales << toString( s );
  }
  if ( scales.isEmpty() )
  {
    for ( const QString &part : defaultScales().split( ',' ) )
      scales << toString( toDouble( part ) );
  }

  // Refilling changes the current index and text, so signals stay blocked until the user's text is
  // back.
  blockSignals( true );
  clear();
  addItems( scales );
  setEditText( current );
  blockSignals( false );
}

static bool readNumber( QString text, double &value )
{
  text = text.trimmed();
  if ( text.isEmpty() )
    return false;
  bool ok = false;
  value = QLocale().toDouble( text, &ok );
  if ( !ok )
    value = QLocale::c().toDouble( text, &ok );
  if ( !ok )
  {
    // group separators of any kind: spaces, commas, dots between groups of three digits
    QString digits = text;
    digits.remove( ' ' ).remove( QChar( 0x00a0 ) ).remove( QChar( 0x202f ) ).remove( ',' ).remove( '\'' );
    // One dot followed by exactly three digits counts as a group separator: "1 234.567" becomes
    // 1234567, but "1 234.5" stays 1234.5.
    if ( !digits.contains( '.' ) || digits.count( '.' ) > 1 || digits.section( '.', -1 ).size() == 3 )
      digits.remove( '.' );
    value = QLocale::c().toDouble( digits, &ok );
  }
  return ok && std::isfinite( value );
}

double SkrScaleComboBox::toDouble( const QString &scaleString, bool *ok )
{
  if ( ok )
    *ok = false;
  const QStringList parts = scaleString.trimmed().split( ':' );
  double scale = 0;
  if ( parts.size() == 1 )
  {
    if ( !readNumber( parts.at( 0 ), scale ) )
      return 0;
  }
  else if ( parts.size() == 2 )
  {
    double a = 0, b = 0;
    // A left side of zero or less is refused before the division. "2:50000" gives 50000 / 2 =
    // 25000.
    if ( !readNumber( parts.at( 0 ), a ) || !readNumber( parts.at( 1 ), b ) || a <= 0 )
      return 0;
    scale = b / a;
  }
  else
  {
    return 0;
  }
  // Written as a negation so that NaN is refused too.
  if ( !( scale > 0 ) || !std::isfinite( scale ) )
    return 0;
  if ( ok )
    *ok = true;
  return scale;
}

// Rounds to whole numbers, so 1234.5 becomes "1:1235" and 0.5 becomes "2:1".
QString SkrScaleComboBox::toString( double scale )
{
  if ( !( scale > 0 ) || !std::isfinite( scale ) )
    return QString();
  // no group separators: the text is read back by plain number parsing too
  if ( scale >= 1 )
    return QStringLiteral( "1:%1" ).arg( static_cast<qlonglong>( std::llround( scale ) ) );
  return QStringLiteral( "%1:1" ).arg( static_cast<qlonglong>( std::llround( 1.0 / scale ) ) );
}

double SkrScaleComboBox::scale( bool *ok ) const
{
  return toDouble( currentText(), ok );
}

QString SkrScaleComboBox::scaleString() const
{
  return currentText();
}

void SkrScaleComboBox::setScale( double scale )
{
  setEditText( toString( scale ) );
}

// Text that is not a scale leaves the current text alone. A valid one is shown in the common form,
// "2:50000" as "1:25000".
bool SkrScaleComboBox::setScaleString( const QString &scaleString )
{
  bool ok = false;
  const double s = toDouble( scaleString, &ok );
  if ( ok )
    setScale( s );
  return ok;
}

void SkrScaleComboBox::onEditingFinished()
{
  bool ok = false;
  const double s = scale( &ok );
  // Unreadable text stays as typed and emits nothing.
  if ( !ok )
    return;
  // show what was understood in the common form
  setEditText( toString( s ) );
  emit scaleChanged( s );
}

// activated() comes from user choices only, so refilling the list does not get here.
void SkrScaleComboBox::onActivated( int index )
{
  bool ok = false;
  const double s = toDouble( itemText( index ), &ok );
  if ( ok )
    emit scaleChanged( s );
}
