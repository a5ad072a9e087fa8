/*
 * Composes a search expression from a layer's fields, values and operators, and counts its matches
 * without altering the layer's filter. Choosing a field clears the value list and enables the
 * buttons that fill it; double-clicks and operator buttons all pass through insertText() into one
 * text box. test() hands that text to countMatching(), which lets the layer evaluate it. Accepting
 * merely closes the dialog, so the text is not checked then and the caller reads it with
 * searchString().
 */
#include "skrsearchquerybuilder.h"

#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

#include "skrexpression.h"
#include "skrshowntext.h"
#include "skrvectorlayer.h"

namespace
{
  const int SkrSearchBuilderSampleSize = 25;
}

SkrSearchQueryBuilder::SkrSearchQueryBuilder( SkrVectorLayer *layer, QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
  , mLayer( layer )
{
  setupUi( this );

  mTestButton = buttonBox->addButton( tr( "&Test" ), QDialogButtonBox::ActionRole );
  mTestButton->setObjectName( QStringLiteral( "pbnTest" ) );
  mClearButton = buttonBox->addButton( tr( "&Clear" ), QDialogButtonBox::ActionRole );
  mClearButton->setObjectName( QStringLiteral( "pbnClear" ) );
  connect( mTestButton, &QPushButton::clicked, this, &SkrSearchQueryBuilder::test );
  connect( mClearButton, &QPushButton::clicked, this, &SkrSearchQueryBuilder::clear );
  connect( buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept );
  connect( buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject );
  // One slot serves all the operator buttons, which works out what to insert from the label of the
  // button clicked. The group box exists only after setupUi().
  for ( QPushButton *button : groupOperators->findChildren<QPushButton *>() )
    connect( button, &QPushButton::clicked, this, &SkrSearchQueryBuilder::operatorButtonClicked );

  // The models are set before connecting, since the view gets its selection model from setModel().
  lstFields->setModel( &mModelFields );
  lstValues->setModel( &mModelValues );
  connect( lstFields->selectionModel(), &QItemSelectionModel::currentChanged, this, &SkrSearchQueryBuilder::fieldChanged );

  if ( mLayer )
  {
    setWindowTitle( tr( "Search query builder - %1" ).arg( mLayer->name() ) );
    SkrShownText::setText( lblDataUri, tr( "Search the features of %1" ).arg( mLayer->name() ) );
    populateFields();
  }
  btnSampleValues->setEnabled( false );
  btnGetAllValues->setEnabled( false );
  mTestButton->setEnabled( mLayer );
}

SkrSearchQueryBuilder::~SkrSearchQueryBuilder() = default;

QString SkrSearchQueryBuilder::searchString() const
{
  return txtSQL->toPlainText();
}

void SkrSearchQueryBuilder::setSearchString( const QString &searchString )
{
  txtSQL->setPlainText( searchString );
}

// Each item carries the field key in Qt::UserRole and the variant type in the role after it;
// fillValues() depends on both. The layer must not be null here.
void SkrSearchQueryBuilder::populateFields()
{
  mModelFields.clear();
  const SkrFieldMap &fields = mLayer->pendingFields();
  for ( SkrFieldMap::const_iterator it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    QStandardItem *item = new QStandardItem( it.value().name() );
    item->setData( it.key(), Qt::UserRole );
    item->setData( int( it.value().type() ), Qt::UserRole + 1 );
    item->setEditable( false );
    mModelFields.appendRow( item );
  }
}

// Takes the first item whose text matches exactly. Making it current triggers fieldChanged(),
// which empties the value list unless that field was current already.
bool SkrSearchQueryBuilder::selectField( const QString &name )
{
  const QList<QStandardItem *> items = mModelFields.findItems( name );
  if ( items.isEmpty() )
    return false;
  lstFields->setCurrentIndex( items.first()->index() );
  return true;
}

void SkrSearchQueryBuilder::fieldChanged( const QModelIndex &current, const QModelIndex & )
{
  mModelValues.clear();
  btnSampleValues->setEnabled( current.isValid() );
  btnGetAllValues->setEnabled( current.isValid() );
}

QStringList SkrSearchQueryBuilder::listedValues() const
{
  QStringList values;
  for ( int i = 0; i < mModelValues.rowCount(); ++i )
    values << mModelValues.item( i )->text();
  return values;
}

void SkrSearchQueryBuilder::fillValues( int limit )
{
  mModelValues.clear();
  const QModelIndex current = lstFields->currentIndex();
  if ( !mLayer || !current.isValid() )
    return;
  const int fieldIndex = current.data( Qt::UserRole ).toInt();
  const QVariant::Type type = static_cast<QVariant::Type>( current.data( Qt::UserRole + 1 ).toInt() );
  // Decided by the field's type and not by each value, so digits held in a text field are still
  // sorted and quoted as text.
  const bool numeric = type == QVariant::Int || type == QVariant::LongLong || type == QVariant::UInt || type == QVariant::ULongLong || type == QVariant::Double;

  QList<QVariant> values;
  mLayer->uniqueValues( fieldIndex, values, limit );
  // Nulls go first. Numeric fields sort by value, giving 9 before 10, while other fields sort as
  // text, giving "10" before "9".
  std::sort( values.begin(), values.end(), [numeric]( const QVariant & a, const QVariant & b )
  {
    if ( a.isNull() != b.isNull() )
      return a.isNull();
    if ( numeric )
      return a.toDouble() < b.toDouble();
    return a.toString() < b.toString();
  } );
  // Each entry is stored in the form the expression needs, NULL, a bare number or a quoted string,
  // so a double-click can insert it unchanged.
  for ( const QVariant &v : qAsConst( values ) )
  {
    QString text;
    if ( v.isNull() )
      text = QStringLiteral( "NULL" );
    else if ( numeric )
      text = v.toString();
    else
      text = SkrExpression::quotedString( v.toString() );
    QStandardItem *item = new QStandardItem( text );
    item->setEditable( false );
    mModelValues.appendRow( item );
  }
}

void SkrSearchQueryBuilder::sampleValues()
{
  fillValues( SkrSearchBuilderSampleSize );
}

void SkrSearchQueryBuilder::allValues()
{
  fillValues( -1 );
}

void SkrSearchQueryBuilder::insertText( const QString &text )
{
  txtSQL->insertPlainText( text );
  txtSQL->setFocus();
}

// The list shows the plain field name, so quoting as a column reference happens only on insertion.
void SkrSearchQueryBuilder::on_lstFields_doubleClicked( const QModelIndex &index )
{
  insertText( SkrExpression::quotedColumnRef( index.data().toString() ) );
}

void SkrSearchQueryBuilder::on_lstValues_doubleClicked( const QModelIndex &index )
{
  insertText( index.data().toString() );
}

// sender() is set only while a signal is being delivered, so a direct call finds no button and
// does nothing.
void SkrSearchQueryBuilder::operatorButtonClicked()
{
  QPushButton *button = qobject_cast<QPushButton *>( sender() );
  if ( !button )
    return;
  // An ampersand in a button label marks its shortcut key and is not part of the operator.
  const QString text = button->text().remove( QLatin1Char( '&' ) );
  // Operators get a space on both sides, so "=" is inserted as " = ". The percent sign goes in
  // bare, because spaces would become part of a LIKE pattern such as 'a%'.
  insertText( text == QLatin1String( "%" ) ? text : QStringLiteral( " %1 " ).arg( text ) );
}

// The layer pointer turns null if the layer is deleted while the dialog is open, hence the check
// on each call. Zero matches is a valid result, so failure is told apart by -1, and the message is
// written only if the caller passed a place for it.
long SkrSearchQueryBuilder::countMatching( const QString &expression, QString *error )
{
  if ( !mLayer )
  {
    if ( error )
      *error = tr( "There is no layer to search." );
    return -1;
  }
  SkrFeatureIds ids;
  QString message;
  if ( !mLayer->featuresMatchingExpression( expression, false, ids, message ) )
  {
    if ( error )
      *error = message;
    return -1;
  }
  return ids.count();
}

void SkrSearchQueryBuilder::test()
{
  QString error;
  const long count = countMatching( searchString(), &error );
  // Only a negative count is an error; an expression that matches nothing is reported as 0
  // features found.
  if ( count < 0 )
  {
    SkrShownText::warning( this, tr( "Search string error" ), tr( "The search string cannot be used:\n%1" ).arg( error ) );
    return;
  }
  SkrShownText::information( this, tr( "Search results" ), tr( "Found %n matching feature(s).", nullptr, static_cast<int>( count ) ) );
}

void SkrSearchQueryBuilder::clear()
{
  txtSQL->clear();
}
