/*
 * Turns a table of features and fields into the attribute map of one merged feature.
 * createTableWidgetContents() fills the table once; after that a changed choice runs through
 * comboValueChanged(), refreshMergedValue() and mergedValue() into the last row. That row is the
 * store of the results: accept() checks it and resultAttributeValues() reads it, both through
 * columnResult(), so typed text and computed values follow one path. Field indexes, feature ids
 * and exact values travel as item data on headers, choice boxes and merge cells, and the layer is
 * asked for a field's type whenever a value is converted.
 */
#include "skrmergeattributesdialog.h"

#include "skerryapp.h"
#include "skrfield.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrrubberband.h"
#include "skrshowntext.h"
#include "skrvectorlayer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QTableWidgetItem>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
  const char *MERGE_ATTRIBUTES_GEOMETRY_KEY = "/Windows/MergeAttributes/geometry";

  //! Choice-box entry data: the kind of choice, and the feature id of a feature choice.
  const int CHOICE_ROLE = Qt::UserRole;
  // Statistics and the skip entry carry no data under this role and read as id 0, which a feature
  // may have too. Code looking for a feature has to test CHOICE_ROLE first.
  const int FID_ROLE = Qt::UserRole + 1;
  //! Merge-row item data: the exact merged value, and the text it was shown with.
  const int VALUE_ROLE = Qt::UserRole;
  // refreshMergedValue() writes both roles together; columnResult() compares this text with the
  // cell's present text to notice that the user typed something.
  const int SHOWN_TEXT_ROLE = Qt::UserRole + 1;
  //! Editor property: the value the editor was opened with.
  const char *ORIGINAL_VALUE = "skrOriginalValue";

  //! The text of \a value; empty for a null, also of a number (whose null would read as 0).
  QString valueText( const QVariant &value )
  {
    return value.isNull() ? QString() : value.toString();
  }

  // Decides more than a label: integer fields get no Mean choice, exact 64-bit arithmetic in
  // mergedValue() and a digits-only line edit.
  bool isIntegerType( QVariant::Type type )
  {
    return type == QVariant::Int || type == QVariant::UInt || type == QVariant::LongLong || type == QVariant::ULongLong;
  }

  bool isNumericType( QVariant::Type type )
  {
    return isIntegerType( type ) || type == QVariant::Double;
  }

  //! Reads a number typed by the user or written by the program (C locale first).
  qlonglong parseInteger( const QString &text, bool &ok )
  {
    // QString's conversion ignores the locale, so text written by the program reads back the same
    // everywhere. Only what it refuses goes to the default locale: "1.234" is no C integer, but
    // under a German default it then reads as 1234.
    const qlonglong v = text.trimmed().toLongLong( &ok );
    if ( ok )
      return v;
    return QLocale().toLongLong( text.trimmed(), &ok );
  }

  double parseReal( const QString &text, bool &ok )
  {
    // The order matters where the locales disagree: under a German default "1.5" is taken as 1.5
    // here, and only "1,5", which fails in the C locale, reaches the second attempt.
    const double v = text.trimmed().toDouble( &ok );
    if ( ok )
      return v;
    return QLocale().toDouble( text.trimmed(), &ok );
  }

  /**
   * \a text as a value of a field of type \a type; empty text is a null of that type.
   * False when the text is no such value (or out of the type's range).
   */
  bool textToFieldValue( const QString &text, QVariant::Type type, QVariant &value )
  {
    if ( text.isEmpty() )
    {
      // A typed null keeps the field's type although it holds no value; a field without a known
      // type gets a plain invalid variant.
      value = type == QVariant::Invalid ? QVariant() : QVariant( type );
      return true;
    }

    bool ok = false;
    switch ( type )
    {
      case QVariant::Int:
      {
        const qlonglong v = parseInteger( text, ok );
        // The range is tested on the 64-bit number before it is narrowed: 3000000000 parses well
        // but exceeds 2147483647, and the cast alone would store a different number.
        if ( !ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max() )
          return false;
        value = QVariant( static_cast<int>( v ) );
        return true;
      }
      case QVariant::UInt:
      {
        const qlonglong v = parseInteger( text, ok );
        // Same test for the unsigned range: -1 and 4294967296 are refused, 4294967295 is the
        // largest value that passes.
        if ( !ok || v < 0 || v > static_cast<qlonglong>( std::numeric_limits<uint>::max() ) )
          return false;
        value = QVariant( static_cast<uint>( v ) );
        return true;
      }
      case QVariant::LongLong:
      {
        const qlonglong v = parseInteger( text, ok );
        if ( !ok )
          return false;
        value = QVariant( v );
        return true;
      }
      case QVariant::ULongLong:
      {
        // Half of this type's range lies above the largest qlonglong, so parseInteger() cannot
        // read it.
        const qulonglong v = text.trimmed().toULongLong( &ok );
        if ( !ok )
          return false;
        value = QVariant( v );
        return true;
      }
      case QVariant::Double:
      {
        const double v = parseReal( text, ok );
        if ( !ok )
          return false;
        value = QVariant( v );
        return true;
      }
      case QVariant::String:
      case QVariant::Invalid:
        value = QVariant( text );
        return true;
      default:
      {
        // Other types, such as dates, rely on QVariant's own conversion from a string, which
        // reports text it cannot read.
        QVariant v( text );
        if ( !v.convert( static_cast<int>( type ) ) )
          return false;
        value = v;
        return true;
      }
    }
  }

  //
  // The editor shown over each value of a feature row
  //

  QVariant::Type fieldType( SkrVectorLayer *layer, int fieldIndex )
  {
    return layer->pendingFields().value( fieldIndex ).type();
  }

  // Picks the widget by the layer's edit type. retrieveEditorValue() recognises editors by their
  // class, so a new kind of editor here needs a branch there as well.
  QWidget *createValueEditor( QWidget *parent, SkrVectorLayer *layer, int fieldIndex, const QVariant &value )
  {
    QWidget *editor = nullptr;
    switch ( layer->editType( fieldIndex ) )
    {
      case SkrVectorLayer::ValueMap:
      {
        QComboBox *cb = new QComboBox( parent );
        const QMap<QString, QVariant> &map = layer->valueMap( fieldIndex );
        int current = -1;
        for ( auto it = map.constBegin(); it != map.constEnd(); ++it )
        {
          cb->addItem( it.key(), it.value() );
          // Compared as text because a map value may differ in type from the attribute: the string
          // "3" matches the number 3. A null is kept from matching an entry whose value is empty.
          if ( !value.isNull() && it.value().toString() == valueText( value ) )
            current = cb->count() - 1;
        }
        if ( current < 0 )
        {
          // a value outside the map still shows as it is
          cb->addItem( valueText( value ), value );
          current = cb->count() - 1;
        }
        cb->setCurrentIndex( current );
        editor = cb;
        break;
      }

      case SkrVectorLayer::CheckBox:
      {
        QCheckBox *cb = new QCheckBox( parent );
        cb->setChecked( valueText( value ) == layer->checkedState( fieldIndex ).first );
        editor = cb;
        break;
      }

      default:
      {
        QLineEdit *le = new QLineEdit( valueText( value ), parent );
        const QVariant::Type type = fieldType( layer, fieldIndex );
        // The pattern also lets empty text through, so the user can clear the field to a null. It
        // does not look at the range; textToFieldValue() does that on reading.
        if ( isIntegerType( type ) )
          le->setValidator( new QRegularExpressionValidator( QRegularExpression( QStringLiteral( "[-+]?\\d*" ) ), le ) );
        editor = le;
        break;
      }
    }
    // Kept with the widget so that retrieveEditorValue() can tell an untouched editor from a
    // changed one and hand back this very value.
    editor->setProperty( ORIGINAL_VALUE, value );
    return editor;
  }

  //! The value shown by \a editor in the type of the field; false when it holds none.
  bool retrieveEditorValue( QWidget *editor, SkrVectorLayer *layer, int fieldIndex, QVariant &value )
  {
    if ( !editor )
      return false;
    const QVariant original = editor->property( ORIGINAL_VALUE );
    const QVariant::Type type = fieldType( layer, fieldIndex );

    QString text;
    if ( QComboBox *cb = qobject_cast<QComboBox *>( editor ) )
    {
      const QVariant data = cb->currentData();
      // The entry added for a null value carries null data, so both tests cover a box left as it
      // was. Returning the original avoids a trip through text that could change its type.
      if ( data.isNull() || data == original )
      {
        value = original;
        return true;
      }
      text = data.toString();
    }
    else if ( QCheckBox *cb = qobject_cast<QCheckBox *>( editor ) )
    {
      const QPair<QString, QString> states = layer->checkedState( fieldIndex );
      text = cb->isChecked() ? states.first : states.second;
      // The box only knows two texts, so equality with the original's text stands for "unchanged",
      // and the original keeps its own type.
      if ( text == valueText( original ) )
      {
        value = original;
        return true;
      }
    }
    else if ( QLineEdit *le = qobject_cast<QLineEdit *>( editor ) )
    {
      text = le->text();
      // untouched: the value itself, null and exact type included
      if ( text == valueText( original ) )
      {
        value = original;
        return true;
      }
    }
    else
    {
      return false;
    }
    // Only changed input comes this far; it is converted to the field's type here or refused.
    return textToFieldValue( text, type, value );
  }
}

// setupUi() has to come first, since it creates the table. The table is filled before
// itemSelectionChanged is connected, so building it cannot run selectedRowChanged().
SkrMergeAttributesDialog::SkrMergeAttributesDialog( const SkrFeatureList &features, SkrVectorLayer *vl, SkrMapCanvas *canvas,
    QWidget *parent, Qt::WindowFlags f )
  : QDialog( parent, f )
  , mFeatureList( features )
  , mVectorLayer( vl )
  , mMapCanvas( canvas )
{
  setupUi( this );
  createTableWidgetContents();

  mTableWidget->setSelectionBehavior( QAbstractItemView::SelectRows );
  mTableWidget->setSelectionMode( QAbstractItemView::SingleSelection );
  connect( mTableWidget, &QTableWidget::itemSelectionChanged, this, &SkrMergeAttributesDialog::selectedRowChanged );

  mFromSelectedPushButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "mActionFromSelectedFeature.png" ) ) );
  mRemoveFeatureFromSelectionButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "mActionRemoveSelectedFeature.png" ) ) );

  QSettings settings;
  restoreGeometry( settings.value( MERGE_ATTRIBUTES_GEOMETRY_KEY ).toByteArray() );
}

// Runs for accepted and cancelled dialogs alike, so the geometry is kept either way. The outline
// is drawn on the canvas and would stay on the map after the dialog is gone.
SkrMergeAttributesDialog::~SkrMergeAttributesDialog()
{
  QSettings settings;
  settings.setValue( MERGE_ATTRIBUTES_GEOMETRY_KEY, saveGeometry() );
  deleteRubberBand();
}

// Builds columns first, then headers, then cells, because the later loops run over the column
// count. Three features give five rows: 0 for the choices, 1 to 3 for the features, 4 for the
// merge. Other methods find the merge row as rowCount() - 1, so it has to stay last. Without a
// layer the table is left as it is.
void SkrMergeAttributesDialog::createTableWidgetContents()
{
  if ( !mVectorLayer )
    return;

  const int mergeRow = mFeatureList.size() + 1;
  mTableWidget->setRowCount( mFeatureList.size() + 2 );

  const SkrFieldMap &fields = mVectorLayer->pendingFields();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    const SkrVectorLayer::EditType editType = mVectorLayer->editType( it.key() );
    // Leaving fields out makes column numbers and field indexes drift apart: with fields 0, 1 and
    // 2 and field 1 hidden, column 1 shows field 2. The header therefore stores the field index,
    // which fieldIndexOfColumn() reads back.
    if ( editType == SkrVectorLayer::Hidden || editType == SkrVectorLayer::Immutable )
      continue;

    const int col = mTableWidget->columnCount();
    mTableWidget->insertColumn( col );
    mTableWidget->setCellWidget( 0, col, createMergeComboBox( it.value().type() ) );

    QTableWidgetItem *header = new QTableWidgetItem( it.value().name() );
    header->setData( Qt::UserRole, it.key() );
    mTableWidget->setHorizontalHeaderItem( col, header );
  }

  mTableWidget->setVerticalHeaderItem( 0, new QTableWidgetItem( tr( "Id" ) ) );
  for ( int i = 0; i < mFeatureList.size(); ++i )
  {
    QTableWidgetItem *header = new QTableWidgetItem( QString::number( mFeatureList.at( i ).id() ) );
    // The id is stored as data besides the visible text; rowFeatureId() depends on it to tell
    // feature rows from others.
    header->setData( Qt::UserRole, mFeatureList.at( i ).id() );
    mTableWidget->setVerticalHeaderItem( i + 1, header );
  }
  mTableWidget->setVerticalHeaderItem( mergeRow, new QTableWidgetItem( tr( "Merge" ) ) );

  for ( int i = 0; i < mFeatureList.size(); ++i )
  {
    const SkrAttributeMap &attributes = mFeatureList.at( i ).attributeMap();
    for ( int col = 0; col < mTableWidget->columnCount(); ++col )
    {
      const int idx = fieldIndexOfColumn( col );
      const QVariant value = attributes.value( idx );
      // The item lies under the editor and keeps the text of the opening value. mergedValue()
      // takes its statistics from these items, so they must exist even though the editor covers
      // them. An attribute the feature lacks becomes an empty text.
      QTableWidgetItem *item = new QTableWidgetItem( valueText( value ) );
      item->setFlags( Qt::ItemIsEnabled | Qt::ItemIsSelectable );
      mTableWidget->setItem( i + 1, col, item );
      mTableWidget->setCellWidget( i + 1, col, createValueEditor( mTableWidget, mVectorLayer, idx, value ) );
    }
  }

  // The choice boxes gave no signal for their first entry, so the merge row is filled here.
  for ( int col = 0; col < mTableWidget->columnCount(); ++col )
    refreshMergedValue( col );
}

// The entry data, not the labels, tells the other methods what an entry means, so labels can be
// translated freely. The first entry is the first feature, which makes its value the default of
// each column.
QComboBox *SkrMergeAttributesDialog::createMergeComboBox( QVariant::Type columnType ) const
{
  QComboBox *cb = new QComboBox();

  for ( const SkrFeature &feature : mFeatureList )
  {
    cb->addItem( tr( "feature %1" ).arg( feature.id() ) );
    cb->setItemData( cb->count() - 1, FeatureValue, CHOICE_ROLE );
    cb->setItemData( cb->count() - 1, feature.id(), FID_ROLE );
  }

  if ( isNumericType( columnType ) )
  {
    cb->addItem( tr( "Minimum" ), Minimum );
    cb->addItem( tr( "Maximum" ), Maximum );
    cb->addItem( tr( "Median" ), Median );
    cb->addItem( tr( "Sum" ), Sum );
    // The integer branch of mergedValue() has no case for Mean; offering it for integer fields
    // without adding one would yield a null.
    if ( columnType == QVariant::Double )
      cb->addItem( tr( "Mean" ), Mean );
  }
  else if ( columnType == QVariant::String )
  {
    cb->addItem( tr( "Concatenation" ), Concatenation );
  }
  cb->addItem( tr( "Skip attribute" ), Skip );

  // Set before the connection below, so that creating the box does not call comboValueChanged().
  cb->setCurrentIndex( 0 );
  connect( cb, &QComboBox::currentTextChanged, this, &SkrMergeAttributesDialog::comboValueChanged );
  return cb;
}

// Compares widget pointers, so a box needs no knowledge of its own column.
int SkrMergeAttributesDialog::findComboColumn( const QObject *combo ) const
{
  for ( int col = 0; col < mTableWidget->columnCount(); ++col )
  {
    if ( mTableWidget->cellWidget( 0, col ) == combo )
      return col;
  }
  return -1;
}

int SkrMergeAttributesDialog::fieldIndexOfColumn( int column ) const
{
  const QTableWidgetItem *header = mTableWidget->horizontalHeaderItem( column );
  return header ? header->data( Qt::UserRole ).toInt() : -1;
}

// A missing box or one without a current entry reads as Skip, so such a column adds nothing to the
// result. For entries that name no feature, fid becomes 0 and has no meaning.
SkrMergeAttributesDialog::MergeChoice SkrMergeAttributesDialog::columnChoice( int column, SkrFeatureId *fid ) const
{
  const QComboBox *cb = qobject_cast<const QComboBox *>( mTableWidget->cellWidget( 0, column ) );
  if ( !cb || cb->currentIndex() < 0 )
    return Skip;
  const MergeChoice choice = static_cast<MergeChoice>( cb->currentData( CHOICE_ROLE ).toInt() );
  if ( fid )
    *fid = cb->currentData( FID_ROLE ).toLongLong();
  return choice;
}

// Depends on sender(), so it works only when called by a box's signal; called directly it finds no
// column and does nothing.
void SkrMergeAttributesDialog::comboValueChanged( const QString &text )
{
  Q_UNUSED( text )
  const int col = findComboColumn( sender() );
  if ( col >= 0 )
    refreshMergedValue( col );
}

// Bounds first, then the header: with three features, rows 1 to 3 succeed while 0 and 4 are
// refused. On false, fid is left untouched, and callers must not read it.
bool SkrMergeAttributesDialog::rowFeatureId( int row, SkrFeatureId &fid ) const
{
  if ( row < 1 || row >= mTableWidget->rowCount() - 1 )
    return false;
  const QTableWidgetItem *header = mTableWidget->verticalHeaderItem( row );
  if ( !header )
    return false;
  const QVariant data = header->data( Qt::UserRole );
  if ( !data.isValid() )
    return false;
  fid = data.toLongLong();
  return true;
}

// Reads what the editor holds at the moment of the call, so a value edited in a feature row counts
// for a feature choice. The row is searched by id, because row numbers shift when a feature is
// removed.
QVariant SkrMergeAttributesDialog::featureEditorValue( int column, SkrFeatureId fid ) const
{
  for ( int row = 1; row < mTableWidget->rowCount() - 1; ++row )
  {
    SkrFeatureId rowFid;
    if ( !rowFeatureId( row, rowFid ) || rowFid != fid )
      continue;
    QVariant value;
    if ( retrieveEditorValue( mTableWidget->cellWidget( row, column ), mVectorLayer, fieldIndexOfColumn( column ), value ) )
      return value;
    return QVariant();
  }
  return QVariant();
}

// Puts a new item into the merge row. setItem() deletes the old one, so text the user typed there
// is lost whenever the column is recomputed.
void SkrMergeAttributesDialog::refreshMergedValue( int column )
{
  if ( !mVectorLayer || column < 0 || column >= mTableWidget->columnCount() )
    return;

  SkrFeatureId fid = 0;
  const MergeChoice choice = columnChoice( column, &fid );

  QString text;
  QVariant value;
  if ( choice == Skip )
  {
    text = tr( "Skipped" );
  }
  else
  {
    // The text is only for display, as the item also stores the exact value. The mean of 1, 0 and
    // 0 shows as "0.333333", while columnResult() returns the full double as long as the text is
    // untouched. A feature's own value is shown unrounded.
    value = mergedValue( column, choice, fid );
    if ( value.isNull() )
      text.clear();
    else if ( value.type() == QVariant::Double && choice != FeatureValue )
      text = QString::number( value.toDouble(), 'f', 6 );
    else
      text = valueText( value );
  }

  QTableWidgetItem *item = new QTableWidgetItem( text );
  item->setFlags( Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable );
  item->setData( VALUE_ROLE, value );
  item->setData( SHOWN_TEXT_ROLE, text );
  mTableWidget->setItem( mTableWidget->rowCount() - 1, column, item );
}

// Works in three ways: a feature choice reads that feature's editor, concatenation joins texts,
// and statistics convert the texts to numbers, in 64-bit integers for integer fields and in
// doubles for real ones. A returned string for an integer field means the number did not fit.
QVariant SkrMergeAttributesDialog::mergedValue( int column, MergeChoice choice, SkrFeatureId fid ) const
{
  const int fieldIndex = fieldIndexOfColumn( column );
  const QVariant::Type type = fieldType( mVectorLayer, fieldIndex );

  if ( choice == FeatureValue )
    return featureEditorValue( column, fid );

  // the values the dialog was opened with
  QStringList texts;
  // Row 0 and the last row are left out, so the merge row never feeds its own result.
  for ( int row = 1; row < mTableWidget->rowCount() - 1; ++row )
  {
    const QTableWidgetItem *item = mTableWidget->item( row, column );
    texts << ( item ? item->text() : QString() );
  }

  // Empty texts take part too: "a", a null and "b" give "a,,b".
  if ( choice == Concatenation )
    return QVariant( texts.join( QLatin1Char( ',' ) ) );

  // Integers stay out of the double branch because a double cannot hold every integer beyond 2^53
  // exactly.
  if ( isIntegerType( type ) )
  {
    QVector<qlonglong> values;
    for ( const QString &t : qAsConst( texts ) )
    {
      bool ok = false;
      // The empty text of a null fails to convert and is left out rather than counted as 0: a
      // null, 4 and 6 have the median 5.
      const qlonglong v = t.toLongLong( &ok );
      if ( ok )
        values << v;
    }

    QVariant result;
    switch ( choice )
    {
      case Minimum:
        if ( !values.isEmpty() )
          result = *std::min_element( values.constBegin(), values.constEnd() );
        break;
      case Maximum:
        if ( !values.isEmpty() )
          result = *std::max_element( values.constBegin(), values.constEnd() );
        break;
      case Median:
        if ( !values.isEmpty() )
        {
          std::sort( values.begin(), values.end() );
          // An odd count has a middle value. An even one takes the mean of the two middle values:
          // 2 and 5 give 3.5 and so 4, -2 and -5 give -3.5 and so -4. The long double keeps the
          // addition of two large values from overflowing.
          const int n = values.size();
          if ( n % 2 == 1 )
            result = values.at( n / 2 );
          else
            result = static_cast<qlonglong>( std::llround( ( static_cast<long double>( values.at( n / 2 - 1 ) ) + values.at( n / 2 ) ) / 2 ) );
        }
        break;
      case Sum:
      {
        // Two sums run side by side. After the first overflow the exact one is no longer added to,
        // since the || stops there, while the wide one goes on to provide the total for display.
        // Without any number the sum is 0, not null.
        qlonglong sum = 0;
        bool overflow = false;
        long double wideSum = 0;
        for ( qlonglong v : qAsConst( values ) )
        {
          wideSum += v;
          overflow = overflow || __builtin_add_overflow( sum, v, &sum );
        }
        // too large for any integer field: shown as it is, refused on OK
        result = overflow ? QVariant( QString::number( static_cast<double>( wideSum ), 'f', 0 ) ) : QVariant( sum );
        break;
      }
      default:
        break;
    }

    // Minimum, maximum and median of no numbers end here as a null of the field's type.
    if ( !result.isValid() )
      return QVariant( type );
    QVariant typed;
    // The result has to fit the field as well: in an Int field 2000000000 + 2000000000 gives
    // 4000000000, which is refused here and returned as text. columnResult() then fails on it, and
    // accept() names the column.
    if ( textToFieldValue( result.toString(), type, typed ) )
      return typed;
    return QVariant( result.toString() );
  }

  QVector<double> values;
  for ( const QString &t : qAsConst( texts ) )
  {
    bool ok = false;
    const double v = t.toDouble( &ok );
    if ( ok )
      values << v;
  }

  switch ( choice )
  {
    case Minimum:
    {
      double minimum = std::numeric_limits<double>::max();
      // Tells a found minimum from the starting value, so that a column without numbers yields a
      // null and not the largest double.
      bool taken = false;
      for ( double v : qAsConst( values ) )
      {
        if ( v < minimum )
        {
          minimum = v;
          taken = true;
        }
      }
      return taken ? QVariant( minimum ) : QVariant( QVariant::Double );
    }
    case Maximum:
    {
      // The lowest double is -max(); min() would be the smallest positive normal number, and
      // negative values would never exceed it.
      double maximum = -std::numeric_limits<double>::max();
      bool taken = false;
      for ( double v : qAsConst( values ) )
      {
        if ( v > maximum )
        {
          maximum = v;
          taken = true;
        }
      }
      return taken ? QVariant( maximum ) : QVariant( QVariant::Double );
    }
    case Median:
    {
      if ( values.isEmpty() )
        return QVariant( QVariant::Double );
      std::sort( values.begin(), values.end() );
      // 1, 2, 4 and 10 have the middle values 2 and 4 and so the median 3. Unlike in an integer
      // field, a fraction is kept.
      const int n = values.size();
      return n % 2 == 1 ? QVariant( values.at( n / 2 ) ) : QVariant( ( values.at( n / 2 - 1 ) + values.at( n / 2 ) ) / 2.0 );
    }
    case Sum:
    {
      // A column without numbers sums to 0, as in an integer field, whereas its mean is null.
      double sum = 0.0;
      for ( double v : qAsConst( values ) )
        sum += v;
      return QVariant( sum );
    }
    case Mean:
    {
      // no number, no mean
      if ( values.isEmpty() )
        return QVariant( QVariant::Double );
      double sum = 0.0;
      for ( double v : qAsConst( values ) )
        sum += v;
      // Divides by the numbers found, not by the features: 1, a null and 4 give 5 / 2 = 2.5.
      return QVariant( sum / values.size() );
    }
    default:
      return QVariant();
  }
}

// Decides what a merge cell means when it is stored. An untouched cell returns its exact value if
// the type fits; other cells are converted from their text, which can fail. Both accept() and
// resultAttributeValues() depend on it, so what was checked is also what is delivered.
bool SkrMergeAttributesDialog::columnResult( int column, QVariant &value ) const
{
  const QTableWidgetItem *item = mTableWidget->item( mTableWidget->rowCount() - 1, column );
  const QVariant::Type type = fieldType( mVectorLayer, fieldIndexOfColumn( column ) );
  if ( !item )
  {
    value = QVariant( type );
    return true;
  }

  // the merged value as computed, unless the user typed over it
  const QVariant computed = item->data( VALUE_ROLE );
  // Without the text comparison, typed input would be ignored; without the stored value, a real
  // number would lose all digits after the sixth decimal. Typing the same text again counts as
  // untouched.
  if ( item->data( SHOWN_TEXT_ROLE ).toString() == item->text() && computed.isValid() )
  {
    if ( computed.type() == type || type == QVariant::Invalid )
    {
      value = computed;
      return true;
    }
    // A null of another type is replaced by one of the field's type.
    if ( computed.isNull() )
    {
      value = QVariant( type );
      return true;
    }
  }
  // Takes typed text and also computed values of another type, such as the string mergedValue()
  // returns for a sum that does not fit.
  return textToFieldValue( item->text(), type, value );
}

SkrAttributeMap SkrMergeAttributesDialog::resultAttributeValues() const
{
  SkrAttributeMap results;
  if ( mFeatureList.isEmpty() || !mVectorLayer )
    return results;

  for ( int col = 0; col < mTableWidget->columnCount(); ++col )
  {
    if ( columnChoice( col ) == Skip )
      continue;
    QVariant value;
    // Can happen only if the values are asked for without a successful accept(), which refuses
    // such a column; the field then gets a null.
    if ( !columnResult( col, value ) )
      value = QVariant( fieldType( mVectorLayer, fieldIndexOfColumn( col ) ) );
    results.insert( fieldIndexOfColumn( col ), value );
  }
  return results;
}

// Checks the columns from left to right and stops at the first that cannot be stored, leaving the
// dialog open for a correction. Skipped columns are not checked, and without a layer or features
// there is nothing to check.
void SkrMergeAttributesDialog::accept()
{
  if ( mVectorLayer && !mFeatureList.isEmpty() )
  {
    for ( int col = 0; col < mTableWidget->columnCount(); ++col )
    {
      QVariant value;
      if ( columnChoice( col ) == Skip || columnResult( col, value ) )
        continue;

      const QTableWidgetItem *item = mTableWidget->item( mTableWidget->rowCount() - 1, col );
      const QTableWidgetItem *header = mTableWidget->horizontalHeaderItem( col );
      // Brings the cell in question to the user before the message appears.
      mTableWidget->setCurrentCell( mTableWidget->rowCount() - 1, col );
      SkrShownText::warning( this, tr( "Invalid merged value" ),
                             tr( "The merged value \"%1\" cannot be stored in the field %2." )
                             .arg( item ? item->text() : QString(), header ? header->text() : QString() ) );
      return;
    }
  }
  QDialog::accept();
}

// Can be called at any time, since deleting a null pointer does nothing; the reset keeps a later
// call from deleting the outline twice.
void SkrMergeAttributesDialog::deleteRubberBand()
{
  delete mSelectionRubberBand;
  mSelectionRubberBand = nullptr;
}

void SkrMergeAttributesDialog::selectedRowChanged()
{
  const QModelIndexList selected = mTableWidget->selectionModel()->selectedIndexes();
  if ( selected.isEmpty() )
  {
    deleteRubberBand();
    return;
  }

  const int row = selected.first().row();
  if ( !mVectorLayer || !mMapCanvas || row < 1 || row >= mTableWidget->rowCount() )
    return;

  SkrFeatureId fid;
  // True of the merge row, which stands for no feature and so gets no outline.
  if ( !rowFeatureId( row, fid ) )
  {
    deleteRubberBand();
    return;
  }

  // The old outline goes before the lookup, so a feature that is not found or has no geometry
  // leaves none, rather than that of the row selected before.
  deleteRubberBand();
  SkrFeature feature;
  if ( !mVectorLayer->featureAtId( fid, feature, true, false ) || !feature.geometry() )
    return;

  mSelectionRubberBand = new SkrRubberBand( mMapCanvas, mVectorLayer->geometryType() == Skerry::Polygon );
  mSelectionRubberBand->setColor( QColor( 255, 0, 0, 255 ) );
  mSelectionRubberBand->setToGeometry( feature.geometry(), mVectorLayer );
}

// Only moves the choice boxes; their signals then recompute the merge row through
// comboValueChanged().
void SkrMergeAttributesDialog::on_mFromSelectedPushButton_clicked()
{
  if ( !mVectorLayer )
    return;

  const QModelIndexList selected = mTableWidget->selectionModel()->selectedIndexes();
  SkrFeatureId fid;
  if ( selected.isEmpty() || !rowFeatureId( selected.first().row(), fid ) )
    return;

  for ( int col = 0; col < mTableWidget->columnCount(); ++col )
  {
    QComboBox *cb = qobject_cast<QComboBox *>( mTableWidget->cellWidget( 0, col ) );
    if ( !cb )
      continue;
    for ( int i = 0; i < cb->count(); ++i )
    {
      // Without the first test, a statistic, whose missing id reads as 0, would match the feature
      // with id 0.
      if ( cb->itemData( i, CHOICE_ROLE ).toInt() == FeatureValue && cb->itemData( i, FID_ROLE ).toLongLong() == fid )
      {
        cb->setCurrentIndex( i );
        break;
      }
    }
  }
}

// Takes the feature out of four places that must agree: the table, the layer's selection, the
// choice boxes and mFeatureList. The merge row is recomputed last, when all of them have changed.
void SkrMergeAttributesDialog::on_mRemoveFeatureFromSelectionButton_clicked()
{
  if ( !mVectorLayer )
    return;

  const QModelIndexList selected = mTableWidget->selectionModel()->selectedIndexes();
  if ( selected.isEmpty() )
    return;

  const int row = selected.first().row();
  SkrFeatureId fid;
  if ( !rowFeatureId( row, fid ) )
  {
    selectedRowChanged();
    return;
  }

  // The id had to be read before this, as the row's header goes with it. The merge row moves up by
  // one and is still the last. The outline is then matched to whatever row is selected now.
  mTableWidget->removeRow( row );
  selectedRowChanged();

  SkrFeatureIds ids = mVectorLayer->selectedFeaturesIds();
  ids.remove( fid );
  mVectorLayer->setSelectedFeatures( ids );
  if ( mMapCanvas )
    mMapCanvas->refresh();

  for ( int col = 0; col < mTableWidget->columnCount(); ++col )
  {
    QComboBox *cb = qobject_cast<QComboBox *>( mTableWidget->cellWidget( 0, col ) );
    if ( !cb )
      continue;
    // Removing the current entry makes the box choose another and signal it; with signals blocked,
    // the merge row is computed once, at the end.
    cb->blockSignals( true );
    // Backwards, so that a removal does not shift entries still to be looked at.
    for ( int i = cb->count() - 1; i >= 0; --i )
    {
      if ( cb->itemData( i, CHOICE_ROLE ).toInt() == FeatureValue && cb->itemData( i, FID_ROLE ).toLongLong() == fid )
        cb->removeItem( i );
    }
    cb->blockSignals( false );
  }

  // accept() and resultAttributeValues() test this list for emptiness, so it has to shrink with
  // the table.
  for ( int i = 0; i < mFeatureList.size(); ++i )
  {
    if ( mFeatureList.at( i ).id() == fid )
    {
      mFeatureList.removeAt( i );
      break;
    }
  }

  // the merge row must not keep what only the removed feature contributed
  for ( int col = 0; col < mTableWidget->columnCount(); ++col )
    refreshMergedValue( col );
}
