/*
 * Edits a layer's subset string in a dialog and tries it out on the live layer. The constructor
 * keeps the filter found at opening, shows it as text and lists the layer's fields; choosing a
 * field enables the value buttons, and double-clicks insert quoted names and values into the text.
 * Listing values and counting matches both change the layer's filter for a moment, so each saves
 * the active one first and sets it again before returning. Accepting sets the text as the filter,
 * while cancelling or a refused filter goes back to the one kept at opening.
 */
#include "skrquerybuilder.h"

#include "skrfield.h"
#include "skrshowntext.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTextCursor>

namespace
{
  const int SAMPLE_SIZE = 25;
}

SkrQueryBuilder::SkrQueryBuilder( SkrVectorLayer *layer, QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
  , mLayer( layer )
{
  // This must come first: it creates buttonBox, the lists and the text box used below, and
  // connects the on_..._clicked slots by object name. The two buttons added afterwards therefore
  // need explicit connections.
  setupUi( this );

  mTestButton = buttonBox->addButton( tr( "&Test" ), QDialogButtonBox::ActionRole );
  mTestButton->setObjectName( QStringLiteral( "pbnTest" ) );
  mClearButton = buttonBox->addButton( tr( "&Clear" ), QDialogButtonBox::ActionRole );
  mClearButton->setObjectName( QStringLiteral( "pbnClear" ) );
  connect( mTestButton, &QPushButton::clicked, this, &SkrQueryBuilder::test );
  connect( mClearButton, &QPushButton::clicked, this, &SkrQueryBuilder::clear );
  connect( buttonBox, &QDialogButtonBox::accepted, this, &SkrQueryBuilder::accept );
  connect( buttonBox, &QDialogButtonBox::rejected, this, &SkrQueryBuilder::reject );

  // setModel() gives the view a new selection model, so the connection to selectionModel() has to
  // follow it.
  lstFields->setModel( &mModelFields );
  lstValues->setModel( &mModelValues );
  connect( lstFields->selectionModel(), &QItemSelectionModel::currentChanged, this, &SkrQueryBuilder::fieldChanged );

  if ( mLayer )
  {
    // Kept unchanged for the life of the dialog, since restoreOriginalSubset() relies on it after
    // later attempts have altered the layer's filter.
    mOrigSubsetString = mLayer->subsetString();
    SkrShownText::setText( lblDataUri, tr( "Set provider filter on %1" ).arg( mLayer->name() ) );
    txtSQL->setPlainText( mOrigSubsetString );
    populateFields();
  }
  btnSampleValues->setEnabled( false );
  btnGetAllValues->setEnabled( false );
  mTestButton->setEnabled( canFilter( false ) );
}

SkrQueryBuilder::~SkrQueryBuilder() = default;

QString SkrQueryBuilder::sql() const
{
  return txtSQL->toPlainText();
}

void SkrQueryBuilder::setSql( const QString &sqlStatement )
{
  txtSQL->setPlainText( sqlStatement );
}

// Doubles embedded double quotes before wrapping the name, so a quote inside cannot end the
// identifier: a"b becomes "a""b".
QString SkrQueryBuilder::quotedIdentifier( const QString &name )
{
  QString id = name;
  id.replace( '"', QLatin1String( "\"\"" ) );
  return '"' + id + '"';
}

// Numbers are written bare and booleans as 1 or 0; other types become text in single quotes with
// inner quotes doubled, so O'Brien gives 'O''Brien'. Null is tested first because a null variant
// still carries a type and would otherwise be written as 0 or ''.
QString SkrQueryBuilder::quotedValue( const QVariant &value )
{
  if ( value.isNull() )
    return QStringLiteral( "NULL" );
  switch ( value.type() )
  {
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Double:
      return value.toString();
    case QVariant::Bool:
      return value.toBool() ? QStringLiteral( "1" ) : QStringLiteral( "0" );
    default:
    {
      QString text = value.toString();
      text.replace( '\'', QLatin1String( "''" ) );
      return '\'' + text + '\'';
    }
  }
}

// Needs a non-null mLayer, which the constructor checks before calling.
void SkrQueryBuilder::populateFields()
{
  mModelFields.clear();
  const SkrFieldMap &fields = mLayer->pendingFields();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    QStandardItem *item = new QStandardItem( it.value().name() );
    // The field's key is stored in the item's default data role, where fillValues() reads it back;
    // the row number is not used as a field index.
    item->setData( it.key() );
    item->setToolTip( SkrShownText::toolTip( it.value().typeName() ) );
    item->setEditable( false );
    mModelFields.appendRow( item );
  }
}

bool SkrQueryBuilder::selectField( const QString &name )
{
  for ( int row = 0; row < mModelFields.rowCount(); ++row )
  {
    if ( mModelFields.item( row )->text() == name )
    {
      lstFields->setCurrentIndex( mModelFields.index( row, 0 ) );
      return true;
    }
  }
  return false;
}

// Listed values belong to one field, so they are dropped as soon as another becomes current.
void SkrQueryBuilder::fieldChanged( const QModelIndex &current, const QModelIndex &previous )
{
  Q_UNUSED( previous )
  mModelValues.clear();
  btnSampleValues->setEnabled( current.isValid() );
  btnGetAllValues->setEnabled( current.isValid() );
}

void SkrQueryBuilder::sampleValues()
{
  fillValues( SAMPLE_SIZE );
}

void SkrQueryBuilder::allValues()
{
  fillValues( -1 );
}

// Emptying the list first means that a deleted layer or a missing selection leaves no stale values
// behind. A negative limit asks for all values.
void SkrQueryBuilder::fillValues( int limit )
{
  mModelValues.clear();
  const QModelIndex current = lstFields->currentIndex();
  if ( !mLayer || !current.isValid() )
    return;
  const int fieldIndex = mModelFields.itemFromIndex( current )->data().toInt();

  // the values of the whole layer, not of the filter being replaced
  const QString active = mLayer->subsetString();
  // True only when there was a filter and the layer agreed to drop it. If it refuses, the values
  // are read through the active filter and nothing has to be restored.
  const bool unfiltered = !active.isEmpty() && mLayer->setSubsetString( QString() );

  QApplication::setOverrideCursor( Qt::WaitCursor );
  QList<QVariant> values;
  mLayer->uniqueValues( fieldIndex, values, limit );
  QApplication::restoreOverrideCursor();

  if ( unfiltered && !mLayer->setSubsetString( active ) )
  {
    SkrShownText::warning( this, tr( "Query Failed" ),
                           tr( "The layer's filter could not be set again:\n%1" ).arg( lastError() ) );
  }

  // Nulls go last. Two values that are both non-string and convertible compare as numbers, so 9
  // precedes 10; otherwise they compare as text, where "10" precedes "9".
  std::sort( values.begin(), values.end(), []( const QVariant & a, const QVariant & b )
  {
    if ( a.isNull() != b.isNull() )
      return b.isNull();
    bool okA = false, okB = false;
    const double da = a.toDouble( &okA ), db = b.toDouble( &okB );
    if ( okA && okB && a.type() != QVariant::String && b.type() != QVariant::String )
      return da < db;
    return a.toString() < b.toString();
  } );

  for ( const QVariant &v : qAsConst( values ) )
  {
    QStandardItem *item = new QStandardItem( quotedValue( v ) );
    item->setEditable( false );
    mModelValues.appendRow( item );
  }
}

QStringList SkrQueryBuilder::listedValues() const
{
  QStringList values;
  for ( int row = 0; row < mModelValues.rowCount(); ++row )
    values << mModelValues.item( row )->text();
  return values;
}

// Replaces selected text, if there is some, and returns the focus to the editor so that typing can
// go on after a click elsewhere.
void SkrQueryBuilder::insertText( const QString &text )
{
  txtSQL->insertPlainText( text );
  txtSQL->setFocus();
}

void SkrQueryBuilder::on_lstFields_doubleClicked( const QModelIndex &index )
{
  if ( QStandardItem *item = mModelFields.itemFromIndex( index ) )
    insertText( quotedIdentifier( item->text() ) );
}

void SkrQueryBuilder::on_lstValues_doubleClicked( const QModelIndex &index )
{
  if ( QStandardItem *item = mModelValues.itemFromIndex( index ) )
    insertText( item->text() );
}

// The tests run in this order so that the provider is asked only once it is known to exist. A
// layer in edit mode without changes still passes.
bool SkrQueryBuilder::canFilter( bool report )
{
  QString reason;
  if ( !mLayer || !mLayer->dataProvider() )
    reason = tr( "The layer has no data provider." );
  else if ( !mLayer->dataProvider()->supportsSubsetString() )
    reason = tr( "The data provider of this layer does not support filtering." );
  else if ( mLayer->isEditable() && mLayer->isModified() )
    reason = tr( "The layer has unsaved changes: save or discard them before filtering it." );
  if ( !reason.isEmpty() && report )
    SkrShownText::warning( this, tr( "Query Failed" ), reason );
  return reason.isEmpty();
}

QString SkrQueryBuilder::lastError() const
{
  if ( !mLayer || !mLayer->dataProvider() )
    return tr( "The layer has no data provider." );
  const QStringList errors = mLayer->dataProvider()->errors();
  return errors.isEmpty() ? tr( "The data provider refused the expression." ) : errors.last();
}

long SkrQueryBuilder::countMatching( const QString &sql, QString *error )
{
  if ( !canFilter( false ) )
  {
    if ( error )
      *error = !mLayer || !mLayer->dataProvider() ? tr( "The layer has no data provider." )
               : tr( "The data provider of this layer does not support filtering." );
    return -1;
  }

  const QString active = mLayer->subsetString();
  // Old errors are cleared so that lastError() reports on this attempt and not an earlier one.
  mLayer->dataProvider()->clearErrors();
  QApplication::setOverrideCursor( Qt::WaitCursor );
  const bool ok = mLayer->setSubsetString( sql );
  // The count has to be taken while the tested expression is still the layer's filter; -1 marks a
  // refusal, as 0 is a valid result.
  const long count = ok ? mLayer->featureCount() : -1;
  // Read before the filter is put back, because that second call to the provider could alter its
  // error list.
  if ( !ok && error )
    *error = lastError();
  // a test leaves the layer as it was
  if ( mLayer->subsetString() != active )
    mLayer->setSubsetString( active );
  QApplication::restoreOverrideCursor();
  return count;
}

void SkrQueryBuilder::test()
{
  // canFilter() shows its own message here, so a failure reported further down comes from the
  // expression being tried.
  if ( !canFilter( true ) )
    return;

  QString error;
  const long count = countMatching( sql(), &error );
  if ( count < 0 )
  {
    SkrShownText::warning( this, tr( "Query Failed" ),
                           tr( "An error occurred when executing the query:\n%1" ).arg( error ) );
    return;
  }
  SkrShownText::information( this, tr( "Query Result" ),
                             tr( "The where clause returned %n row(s).", nullptr, static_cast<int>( count ) ) );
}

void SkrQueryBuilder::clear()
{
  txtSQL->clear();
}

// Compares first, so a layer that already has its opening filter is not set again.
void SkrQueryBuilder::restoreOriginalSubset()
{
  if ( mLayer && mLayer->subsetString() != mOrigSubsetString )
    mLayer->setSubsetString( mOrigSubsetString );
}

void SkrQueryBuilder::accept()
{
  if ( !mLayer )
  {
    QDialog::accept();
    return;
  }

  const QString expression = sql();
  // Text equal to the active filter closes the dialog without touching the provider, even when it
  // could not filter.
  if ( expression != mLayer->subsetString() )
  {
    if ( !canFilter( true ) )
      return;
    mLayer->dataProvider()->clearErrors();
    if ( !mLayer->setSubsetString( expression ) )
    {
      // Copied before restoreOriginalSubset() makes another filter change on the same provider.
      // Returning without QDialog::accept() keeps the dialog open with the text still there to
      // correct.
      const QString error = lastError();
      restoreOriginalSubset();
      SkrShownText::warning( this, tr( "Query Failed" ),
                             tr( "The filter could not be applied, the layer keeps its previous one:\n%1" ).arg( error ) );
      return;
    }
  }
  QDialog::accept();
}

void SkrQueryBuilder::reject()
{
  restoreOriginalSubset();
  QDialog::reject();
}
